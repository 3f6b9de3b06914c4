#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "foundation/AppGlobals.h"
#include "shell/CQuelvinApp.h"
#include "shell/SingleInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lstDevInfo.clear();
        g_lstUserInfo.clear();
        g_nLoginType = 0;
        g_nAutoLogin = 0;
    }
    void TearDown() override { CloseLogFile(); }
    std::string LogText() const { return ReadFileText(GetLogFolder() + "clientlog.txt"); }
    CTestProgramDir m_prog;
};

TEST_F(AppLifecycle, FirstStartWritesTheSettingsAndASessionEndsInOrder)
{
    CQuelvinApp app;
    std::vector<std::string> steps;
    app.m_fnRunLogin = [&] {
        steps.push_back("login");
        EXPECT_TRUE(IsLogOpen());
        SetCurUser("admin");
        return int(QDialog::Accepted);
    };
    app.m_fnRunMainWindow = [&] {
        steps.push_back("main");
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(app.InitInstance({}), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"login", "main"}));
    for (const char* pszFile : {"UserInfo.xml", "DevInfo.xml", "RecInfo.xml"})
        EXPECT_TRUE(fs::exists(m_prog.ConfigFile(pszFile))) << pszFile;
    EXPECT_FALSE(IsLogOpen());
    std::string strLog = LogText();
    size_t nStart = strLog.find("==================================Start VQ2=================================");
    size_t nScreen = strLog.find("Get screen size: width=");
    size_t nEnd = strLog.find("End VQ2 (USERS:admin)");
    ASSERT_NE(nStart, std::string::npos) << strLog;
    ASSERT_NE(nScreen, std::string::npos);
    ASSERT_NE(nEnd, std::string::npos);
    EXPECT_LT(nStart, nScreen);
    EXPECT_LT(nScreen, nEnd);
    EXPECT_NE(strLog.find("Prepare Exit: begin release RecSchemeInfo list \n"), std::string::npos);
    SetCurUser("");
}

TEST_F(AppLifecycle, StartRemovesUnfinishedSavesOfItsOwnFilesOnly)
{
    // Saves killed in an earlier run left their temporary files beside the
    // files they were for; the same naming for files the program does not
    // write, and other names, stay.
    const std::string strProgram = m_prog.ConfigFile("../");
    fs::create_directories(m_prog.ConfigFile(""));
    fs::create_directories(strProgram + "MapData");
    const std::vector<std::string> vecGone = {
        m_prog.ConfigFile("DevInfo.xml.tmp-Ab12Cd"), m_prog.ConfigFile("UserInfo.xml.tmp-x9y8z7"),
        strProgram + "KeyboardParams.txt.tmp-Q1w2E3", strProgram + "MapData/MapInfo.dll.tmp-a1b2c3",
        strProgram + "MapData/MapDevInfo.dll.next.tmp-zzzzz9", strProgram + "Alarm3.wav.tmp-AAAAAA"};
    const std::vector<std::string> vecKept = {strProgram + "DevInfo.xml.tmp-Ab12Cd", m_prog.ConfigFile("Mine.tmp-keep"),
                                              strProgram + "Other.txt.tmp-Q1w2E3"};
    for (const std::string& strPath : vecGone)
        WriteFileText(strPath, "<half");
    for (const std::string& strPath : vecKept)
        WriteFileText(strPath, "<half");
    CQuelvinApp app;
    app.m_fnRunLogin = [] { return int(QDialog::Rejected); };
    EXPECT_EQ(app.InitInstance({}), 0);
    for (const std::string& strPath : vecGone)
        EXPECT_FALSE(fs::exists(strPath)) << strPath;
    for (const std::string& strPath : vecKept)
        EXPECT_TRUE(fs::exists(strPath)) << strPath;
    EXPECT_NE(LogText().find("removed the unfinished save Config/DevInfo.xml.tmp-Ab12Cd"), std::string::npos);
    EXPECT_NE(LogText().find("removed the unfinished save KeyboardParams.txt.tmp-Q1w2E3"), std::string::npos);
    EXPECT_NE(LogText().find("removed the unfinished save MapData/MapInfo.dll.tmp-a1b2c3"), std::string::npos);
}

TEST_F(AppLifecycle, CancelledLoginSavesAndEndsWithoutTheMainWindow)
{
    CQuelvinApp app;
    bool bMain = false;
    app.m_fnRunLogin = [] { return int(QDialog::Rejected); };
    app.m_fnRunMainWindow = [&] {
        bMain = true;
        return 0;
    };
    EXPECT_EQ(app.InitInstance({}), 0);
    EXPECT_FALSE(bMain);
    EXPECT_NE(LogText().find("CQuelvinApp: Login cancel"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_prog.ConfigFile("DevInfo.xml")));
}

TEST_F(AppLifecycle, AutologinArgumentIsExact)
{
    struct Case {
        QStringList args;
        int expected;
    } cases[] = {{{"autologin"}, 1}, {{"AUTOLOGIN"}, 0}, {{"autologin", "x"}, 0}, {{}, 0}};
    for (const auto& c : cases) {
        CQuelvinApp app;
        int nSeen = -1;
        app.m_fnRunLogin = [&] {
            nSeen = g_bCmdAutoLogin;
            return int(QDialog::Rejected);
        };
        app.InitInstance(c.args);
        EXPECT_EQ(nSeen, c.expected) << c.args.join(' ').toStdString();
        CloseLogFile();
    }
}

TEST_F(AppLifecycle, SecondInstanceAsksTheFirstToRaiseAndEnds)
{
    CSingleInstance first("VQ");
    ASSERT_TRUE(first.Acquire());
    int nRaised = 0;
    QObject::connect(&first, &CSingleInstance::RaiseRequested, [&] { ++nRaised; });

    CQuelvinApp app;
    bool bLogin = false;
    app.m_fnRunLogin = [&] {
        bLogin = true;
        return int(QDialog::Rejected);
    };
    // The refusal box is modal: close it as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* p : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(p); pBox && pBox->isVisible())
                pBox->accept();
    });
    closer.start(50);
    EXPECT_EQ(app.InitInstance({}), 0);
    EXPECT_FALSE(bLogin);
    // Both instances share this thread here, so the first one serves the
    // request once the event loop runs again.
    QCoreApplication::processEvents();
    EXPECT_EQ(nRaised, 1);
}

TEST_F(AppLifecycle, OldRecordFoldersAreRenamedOnlyWhenTheNewNameIsFree)
{
    CTempDir a, b;
    fs::create_directories(a.Path() + "VQRecord/x");
    fs::create_directories(b.Path() + "VQRecord");
    fs::create_directories(b.Path() + "Record");
    auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
    pScheme->StoragePath1 = a.Path();
    pScheme->StoragePath2 = b.Path();
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(pScheme));
    }
    RenameOldRecordFolders();
    EXPECT_TRUE(fs::exists(a.Path() + "Record/x"));
    EXPECT_FALSE(fs::exists(a.Path() + "VQRecord"));
    EXPECT_TRUE(fs::exists(b.Path() + "VQRecord"));
    std::lock_guard lock(g_csDevInfo);
    FreeRecSchemeList();
}

} // namespace
