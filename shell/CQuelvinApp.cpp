#include "shell/CQuelvinApp.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "controls/ControlsHost.h"
#include "controls/StringTable.h"
#include "controls/SystemMessageBox.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Registry.h"
#include "foundation/Secret.h"
#include "foundation/StartupLoad.h"
#include "shell/AppHelpers.h"
#include "shell/CLoginDlg.h"
#include "shell/CQuelvinDlg.h"
#include "shell/CSplashDlg.h"
#include "shell/SingleInstance.h"
#include "sdk/wz/WZ.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <unistd.h>

CQuelvinApp* g_pApp = nullptr;

void InstallClientControlsHost()
{
    SetControlsHost([] { return g_strTitle; }, [](const char* pszLine) { WriteLog(LOG_ERROR, "%s", pszLine); });
}

CQuelvinApp::CQuelvinApp()
{
    g_pApp = this;
    // Every box of the client carries its display title; the controls'
    // error lines go to its log.
    InstallClientControlsHost();
    m_fnRunLogin = [] {
        CLoginDlg dlg(nullptr, 0, 0);
        return dlg.exec();
    };
    m_fnRunMainWindow = [this] {
        CQuelvinDlg dlg;
        m_pSingle->SetWindow(&dlg);
        // Shown without modality: the full-screen grid and the extension
        // screens' grids are windows of their own, which a modal main window
        // would cut off from the mouse and the keyboard.
        const int nResult = RunModeless(dlg);
        m_pSingle->SetWindow(nullptr);
        return nResult;
    };
}

CQuelvinApp::~CQuelvinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

bool CQuelvinApp::CheckElevation()
{
    if (geteuid() == 0)
        WriteLog(LOG_TRACE, "CQuelvinApp: running as root; the client needs no special rights");
    return true;
}

bool CQuelvinApp::IsDirExist(const std::string& strPath)
{
    std::error_code ec;
    return std::filesystem::is_directory(strPath, ec);
}

void CQuelvinApp::RemoveUnfinishedSaves()
{
    // Every folder the crash-safe writer writes into: the program's own
    // folders whole, the shared ones for the program's files only.
    const std::string strProgram = GetModuleDir();
    const std::string strAutorun = GetAutoRunEntryPath();
    const std::string strSecret = GetSecretKeyPath();
    auto folderOf = [](const std::string& strPath) { return strPath.substr(0, strPath.rfind('/') + 1); };
    auto nameOf = [](const std::string& strPath) { return strPath.substr(strPath.rfind('/') + 1); };
    const struct {
        std::string strDir;
        std::vector<std::string> vecNames; // empty: every temporary file
    } folders[] = {
        {strProgram + "Config/", {}},
        {strProgram + "MapData/", {}},
        {strProgram,
         {"KeyboardParams.txt", "Alarm1.wav", "Alarm2.wav", "Alarm3.wav", "Alarm4.wav", "Alarm5.wav"}},
        {folderOf(strSecret), {nameOf(strSecret)}},
        {folderOf(strAutorun), {nameOf(strAutorun)}},
    };
    for (const auto& f : folders) {
        // Shown as the program shows its folders: relative to its own.
        const std::string strShown =
            f.strDir.rfind(strProgram, 0) == 0 ? f.strDir.substr(strProgram.size()) : f.strDir;
        for (const std::string& strName : RemoveStaleTempFiles(f.strDir, f.vecNames))
            WriteLog(LOG_TRACE, "CQuelvinApp: removed the unfinished save %s%s", strShown.c_str(), strName.c_str());
    }
}

int CQuelvinApp::InitInstance(const QStringList& args)
{
    AppInit();
    CheckElevation();
    // The screen saver stays as the desktop has it: a desktop client has no
    // business switching it off for the whole session.
    m_bLanguageLoaded = LoadStringTable(g_nLanguage) && g_nLanguage != 0;
    // Qt's own standard texts follow the interface's language too.
    InstallQtTranslations(GetStringTableLanguage());

    m_pSingle = std::make_unique<CSingleInstance>(g_strTitle);
    if (!m_pSingle->Acquire()) {
        m_pSingle->AskRunningToRaise();
        std::unique_ptr<QMessageBox> pBox(
            CreateSystemMessageBox(nullptr, QMessageBox::NoIcon, ResText(228), QMessageBox::Ok));
        pBox->setObjectName(QStringLiteral("228"));
        pBox->exec();
        return 0;
    }
    // Only now is this the one running client: a save killed in an earlier
    // run left its temporary file beside the file it was for, and none can
    // be under way.
    RemoveUnfinishedSaves();

    // The server switches of the Windows client's automation registration have no
    // counterpart here; such a start does nothing and ends.
    for (const QString& strArg : args) {
        const QString s = strArg.toLower();
        if (s == "-regserver" || s == "/regserver" || s == "-unregserver" || s == "/unregserver" ||
            s == "-embedding" || s == "/embedding" || s == "-automation" || s == "/automation") {
            AppExit();
            return 0;
        }
    }

    g_pSplashDlg = new CSplashDlg(nullptr);
    g_pSplashDlg->show();
    g_bCmdAutoLogin = (args.size() == 1 && args.front() == QLatin1String("autologin")) ? 1 : 0;

    if (m_bEndRequested || m_fnRunLogin() != QDialog::Accepted) {
        delete g_pSplashDlg;
        g_pSplashDlg = nullptr;
        WriteLog(LOG_TRACE, "CQuelvinApp: Login cancel");
        AppExit();
        return 0;
    }
    if (g_pSplashDlg)
        g_pSplashDlg->SetStatusText(ResText(275));
    // The main window and every subsystem it starts work on the devices
    // and the record schemes from here on.
    FinishStartupLoad();
    RenameOldRecordFolders();

    WZ_Init();
    if (!m_bEndRequested)
        m_fnRunMainWindow();

    delete g_pSplashDlg;
    g_pSplashDlg = nullptr;
    m_pSingle->Release();
    AppExit();
    WZ_Release();
    return 0;
}

void CQuelvinApp::OnTermSignal(int nSignal)
{
    WriteLog(LOG_TRACE, "CQuelvinApp: signal %d received, the session ends without confirmation", nSignal);
    if (m_bEndRequested)
        return;
    m_bEndRequested = true;
    // Dialogs with event loops of their own unwind first; the main window's
    // close starts once none is left.
    m_pEndTimer = new QTimer(qApp);
    m_pEndTimer->setInterval(50);
    QObject::connect(m_pEndTimer, &QTimer::timeout, qApp, [this] { EndStep(); });
    m_pEndTimer->start();
    EndStep();
}

void CQuelvinApp::EndStep()
{
    if (QWidget* pModal = QApplication::activeModalWidget()) {
        if (auto* pDlg = qobject_cast<QDialog*>(pModal))
            pDlg->reject();
        else
            pModal->close();
        return;
    }
    if (g_pMainDlg && !g_pMainDlg->IsClosing())
        g_pMainDlg->CloseWithoutConfirmation();
    m_pEndTimer->stop();
    m_pEndTimer->deleteLater();
    m_pEndTimer = nullptr;
}

int CQuelvinApp::ExitInstance()
{
    return 0;
}
