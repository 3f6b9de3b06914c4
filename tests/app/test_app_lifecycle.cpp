/*
 * Runs CQuelvinApp::InitInstance from start to end of session, with callbacks standing in for the
 * login and the main window. The callbacks check the state at the moment they run; after
 * InitInstance returns, the tests look at what the session left in the configuration files, the
 * client log and the global lists. Those lists and the login flags belong to the process, so they
 * are cleared before a test, and the bigger tests also clean up after themselves. Single-instance
 * handling and the renaming of old record folders are tested here as well.
 */
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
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
        // Devices or users left by an earlier test would otherwise be carried into this one.
        g_lstDevInfo.clear();
        g_lstUserInfo.clear();
        g_nLoginType = 0;
        g_nAutoLogin = 0;
    }
    // Runs before m_prog is destroyed, so the log file is closed while the program folder object
    // still exists.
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
        // The closing log line quotes the current user, so the login has to set one for
        // "USERS:admin" to appear.
        SetCurUser("admin");
        return int(QDialog::Accepted);
    };
    app.m_fnRunMainWindow = [&] {
        steps.push_back("main");
        return int(QDialog::Accepted);
    };
    // Returns only when the session is over, so the checks below see the finished state. A
    // cancelled login also returns 0, which is why the recorded steps are compared too.
    EXPECT_EQ(app.InitInstance({}), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"login", "main"}));
    for (const char* pszFile : {"UserInfo.xml", "DevInfo.xml", "RecInfo.xml"})
        EXPECT_TRUE(fs::exists(m_prog.ConfigFile(pszFile))) << pszFile;
    EXPECT_FALSE(IsLogOpen());
    std::string strLog = LogText();
    size_t nStart = strLog.find("==================================Start VQ2=================================");
    size_t nScreen = strLog.find("Get screen size: width=");
    size_t nEnd = strLog.find("End VQ2 (USERS:admin)");
    // The positions must be known to be valid before they are compared: npos is the largest
    // size_t, so a missing end line would pass as coming after the screen line.
    ASSERT_NE(nStart, std::string::npos) << strLog;
    ASSERT_NE(nScreen, std::string::npos);
    ASSERT_NE(nEnd, std::string::npos);
    EXPECT_LT(nStart, nScreen);
    EXPECT_LT(nScreen, nEnd);
    EXPECT_NE(strLog.find("Prepare Exit: begin release RecSchemeInfo list \n"), std::string::npos);
    // The current user is global and would stay "admin" for later tests.
    SetCurUser("");
}

TEST_F(AppLifecycle, StartRemovesUnfinishedSavesOfItsOwnFilesOnly)
{
    // Saves killed in an earlier run left their temporary files beside the
    // files they were for; the same naming for files the program does not
    // write, and other names, stay.
    const std::string strProgram = m_prog.ConfigFile("../");
    // Config has to be created first: strProgram goes through it with "../", and such a path
    // resolves only when the folder exists.
    fs::create_directories(m_prog.ConfigFile(""));
    fs::create_directories(strProgram + "MapData");
    // Both the folder and the name count: DevInfo.xml.tmp-Ab12Cd goes when it lies in Config, but
    // a file of the same name in the program folder stays.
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
    // A rejected login is enough here, because the clean-up belongs to the start and does not need
    // a main window.
    app.m_fnRunLogin = [] { return int(QDialog::Rejected); };
    EXPECT_EQ(app.InitInstance({}), 0);
    for (const std::string& strPath : vecGone)
        EXPECT_FALSE(fs::exists(strPath)) << strPath;
    for (const std::string& strPath : vecKept)
        EXPECT_TRUE(fs::exists(strPath)) << strPath;
    // The log names the removed files relative to the program folder, hence the Config/ and
    // MapData/ prefixes.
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
    // Cancelling is a normal end, not an error, so the result is 0 and the settings are still
    // written.
    EXPECT_EQ(app.InitInstance({}), 0);
    EXPECT_FALSE(bMain);
    EXPECT_NE(LogText().find("CQuelvinApp: Login cancel"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_prog.ConfigFile("DevInfo.xml")));
}

// The device file and the record schemes are read beside the start-up: the
// main window finds every device in the file's order and the scheme's
// devices resolved; a broken file is kept as .bad and the template used; a
// session that ends at the login writes back every device it read.
TEST_F(AppLifecycle, DevicesReadBesideTheStartAreThereForTheWindowAndNeverLost)
{
    const int nDevices = 1200; // enough for the read to share the devices among threads
    g_lstDevInfo.clear();
    for (int i = 0; i < nDevices; ++i) {
        _DEV_INFO dev;
        dev.DevName = (i == 7 ? "\xE5\xA4\xA7\xE9\x97\xA8" : "cam") + std::to_string(i); // a Chinese name too
        dev.DevId = "ID" + std::to_string(i);
        dev.LoginPsw = "pw" + std::to_string(i);
        dev.DevType = DEV_TYPE_CAMERA;
        g_lstDevInfo.push_back(dev);
    }
    // The program's own writer produces the file; its text is kept so that each case can start
    // from the same content.
    ASSERT_TRUE(SaveDevInfo());
    const std::string strDevFile = ReadFileText(m_prog.ConfigFile("DevInfo.xml"));
    // The scheme names three devices: one by id and name, one by name alone and one that does not
    // exist. With the device file intact, two are resolved and "gone" stays unresolved; with no
    // devices, all three stay unresolved.
    const std::string strRecFile = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecInfo><RecScheme>"
                                   "<SchemeName>night</SchemeName><OnOff>1</OnOff><Dev>"
                                   "<DevName DevId=\"ID1199\">cam1199</DevName><DevName>cam3</DevName>"
                                   "<DevName>gone</DevName></Dev><RecTimeList /></RecScheme></RecInfo>\n";
    struct Case {
        const char* pszName;
        bool bBroken;
        bool bLogin;
    } cases[] = {{"window", false, true}, {"broken file", true, true}, {"cancelled login", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Both lists are emptied so that whatever the window finds must have come from the files
        // written below.
        g_lstDevInfo.clear();
        FreeRecSchemeList();
        WriteFileText(m_prog.ConfigFile("DevInfo.xml"), c.bBroken ? "<DevInfo><DevList><Dev>" : strDevFile);
        WriteFileText(m_prog.ConfigFile("RecInfo.xml"), strRecFile);
        CQuelvinApp app;
        bool bMain = false;
        app.m_fnRunLogin = [&] {
            SetCurUser("admin");
            return int(c.bLogin ? QDialog::Accepted : QDialog::Rejected);
        };
        app.m_fnRunMainWindow = [&] {
            bMain = true;
            // The device and scheme lists are shared data guarded by g_csDevInfo, so the window
            // callback holds it while reading them.
            std::lock_guard lock(g_csDevInfo);
            if (c.bBroken) {
                EXPECT_TRUE(g_lstDevInfo.empty());
                EXPECT_EQ(g_lstDevGroupInfo.size(), 1u); // the template's default group
            } else {
                EXPECT_EQ(g_lstDevInfo.size(), size_t(nDevices));
                // The literal is split before the 7 because a hex escape takes in every hex digit
                // that follows; written together, the digit would become part of the last escape.
                EXPECT_EQ(std::next(g_lstDevInfo.begin(), 7)->DevName, "\xE5\xA4\xA7\xE9\x97\xA8" "7");
                EXPECT_EQ(g_lstDevInfo.back().LoginPsw, "pw1199");
            }
            EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);
            // A plain if guards the access to front(), since the ASSERT macros return without a
            // value and cannot be used in a lambda that returns int.
            if (g_lstRecSchemeInfo.size() == 1u) {
                const _REC_SCHEME_INFO& s = *g_lstRecSchemeInfo.front();
                EXPECT_EQ(s.lstDevInfo.size(), c.bBroken ? 0u : 2u);
                EXPECT_EQ(s.lstUnresolvedDev.size(), c.bBroken ? 3u : 1u);
                if (!c.bBroken && s.lstDevInfo.size() == 2u) {
                    // The scheme keeps the order of its own file: ID1199 comes first here although
                    // it is the last device in the device list.
                    EXPECT_EQ(s.lstDevInfo.front().DevId, "ID1199");
                }
            }
            return 0;
        };
        EXPECT_EQ(app.InitInstance({}), 0);
        EXPECT_EQ(bMain, c.bLogin);
        if (c.bBroken) {
            // The copy must hold the broken text unchanged, so that nothing the operator had is
            // lost when the template takes over.
            EXPECT_EQ(ReadFileText(m_prog.ConfigFile("DevInfo.xml.bad")), "<DevInfo><DevList><Dev>");
            EXPECT_NE(LogText().find("DevInfo.xml is broken"), std::string::npos);
            // Removed so that the next case starts without a .bad file; the reload check below is
            // skipped because this case has no devices to find.
            fs::remove(m_prog.ConfigFile("DevInfo.xml.bad"));
            continue;
        }
        // What the session wrote back at its end holds every device.
        g_lstDevInfo.clear();
        ASSERT_EQ(LoadDevInfo(), 0);
        EXPECT_EQ(g_lstDevInfo.size(), size_t(nDevices));
    }
    FreeRecSchemeList();
    g_lstDevInfo.clear();
}

TEST_F(AppLifecycle, AutologinArgumentIsExact)
{
    struct Case {
        QStringList args;
        int expected;
    } cases[] = {{{"autologin"}, 1}, {{"AUTOLOGIN"}, 0}, {{"autologin", "x"}, 0}, {{}, 0}};
    for (const auto& c : cases) {
        CQuelvinApp app;
        // Stays at -1 if the login callback is never reached, so that cannot be mistaken for a
        // flag of 0.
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
    // Must hold the name before the application starts; InitInstance then finds it taken and
    // returns without reaching the login.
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
    // The timer fires inside the message box's own event loop, while InitInstance is still blocked
    // in it. It repeats, so a box that is not visible at one tick is closed at a later one.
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
    // Folder a has only the old name, with a subfolder x to show that the content moves along;
    // folder b has both names, so its old folder must stay untouched.
    CTempDir a, b;
    fs::create_directories(a.Path() + "VQRecord/x");
    fs::create_directories(b.Path() + "VQRecord");
    fs::create_directories(b.Path() + "Record");
    // The two storage paths of a scheme are where the old folders are looked for; the global list
    // owns the scheme after the move.
    auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
    pScheme->StoragePath1 = a.Path();
    pScheme->StoragePath2 = b.Path();
    {
        // The inner block gives the lock back before RenameOldRecordFolders is called.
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
