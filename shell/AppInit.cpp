// The start and end steps around a session, and the registry readings of
// start-up.
#include "foundation/AppGlobals.h"
#include "shell/CQuelvinApp.h"

#include "compat/ModuleDir.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/Registry.h"
#include "foundation/StartupLoad.h"
#include "foundation/UserInfo.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <filesystem>

void ReadLanguageSetting()
{
    g_nLanguage = LanguageFromText(ReadLanguageValue());
}

void CheckAutoRun()
{
    if (IsAutoRunSet()) {
        g_nAutoRun = 1;
        g_nAutoLogin = 1;
    } else {
        g_nAutoRun = 0;
    }
}

void RegisterActiveXDlls()
{
    // The six media controls (auxiliary control, RTSP pull client, AVI
    // recording, LAN search, playback and stream player) are built into the
    // program: there is nothing to load or register at start-up.
}

void RenameOldRecordFolders()
{
    namespace fs = std::filesystem;
    std::lock_guard lock(g_csDevInfo);
    for (const auto& pScheme : g_lstRecSchemeInfo) {
        if (!pScheme)
            continue;
        for (const std::string* pPath : {&pScheme->StoragePath1, &pScheme->StoragePath2, &pScheme->StoragePath3}) {
            if (pPath->empty())
                continue;
            std::string strBase = *pPath;
            if (strBase.back() != '/')
                strBase += '/';
            std::error_code ec;
            const std::string strOld = strBase + "VQRecord";
            const std::string strNew = strBase + "Record";
            if (fs::is_directory(strOld, ec) && !fs::exists(strNew, ec))
                fs::rename(strOld, strNew, ec); // failures are left alone
        }
    }
}

void AppInit()
{
    g_nSyncTimeEnable = 0;
    g_nSyncTimeDiff = 10;
    g_nSyncTimeInterval = 60;
    CreateDirectoryRecursive(GetModuleDir() + "Config");
    // The device file and the record schemes are read on their own thread
    // from now until the main window needs them (FinishStartupLoad).
    BeginStartupLoad();
    if (LoadUserInfo() != 0)
        LoadUserInfo();

    std::string strPartner;
    if (ReadPartnerNumber(strPartner)) {
        std::transform(strPartner.begin(), strPartner.end(), strPartner.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        g_szPartnerNumber = strPartner.substr(0, 199);
    }
    ReadLanguageSetting();
    CheckAutoRun();
    WriteLog(LOG_TRACE, "==================================Start VQ2=================================");
    RegisterActiveXDlls();

    if (QScreen* pScreen = QGuiApplication::primaryScreen()) {
        g_nScreenWidth = pScreen->geometry().width();
        g_nScreenHeight = pScreen->geometry().height();
    }
    g_nLayoutHeight = g_nScreenHeight;
    WriteLog(LOG_TRACE, "Get screen size: width=%d, height=%d", g_nScreenWidth, g_nScreenHeight);
}

void AppExit()
{
    // A session that ends before its main window saves the lists it read.
    FinishStartupLoad();
    SaveUserInfo();
    if (g_nLoginType == 0)
        SaveDevInfo();
    SaveRecInfo();
    {
        std::lock_guard lock(g_csDevInfo);
        WriteLog(LOG_TRACE, "Prepare Exit: begin release RecSchemeInfo list ");
        FreeRecSchemeList();
    }
    WriteLog(LOG_TRACE, "====================================End VQ2 (USERS:%s)=================================",
             GetCurUser().c_str());
    CloseLogFile();
}
