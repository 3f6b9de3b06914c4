// The settings menu and the main window's own buttons.
#include "ShellTestSupport.h"

#include "compat/AtomicFile.h"
#include "compat/ModuleDir.h"
#include "foundation/DevInfo.h"
#include "foundation/Registry.h"
#include "foundation/UserInfo.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "support/DialogCheck.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace {
// Matches on the command number kept in each action's data, not on the text, so it works in any
// language; null when no entry carries the number.
QAction* Action(QMenu* pMenu, int nCommand)
{
    for (QAction* p : pMenu->actions())
        if (p->data().toInt() == nCommand)
            return p;
    return nullptr;
}
} // namespace

TEST_F(MainDlgTest, SettingsMenuFollowsRightsAndSwitches)
{
    m_svc.bGivesWorkers = false;
    StartWindow();
    struct {
        int nConfigRight;
        bool bEnabled;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        // Changed before the menu is made, since each new menu takes its enabled states from the
        // rights of that moment.
        g_stUserRights.UserManager = c.nConfigRight;
        std::unique_ptr<QMenu> pMenu(m_pDlg->CreateSettingsMenu());
        ASSERT_EQ(pMenu->actions().size(), 7);
        EXPECT_EQ(Action(pMenu.get(), CQuelvinDlg::ID_MENU_SYSCONFIG)->text(), "System Configuration ");
        EXPECT_EQ(Action(pMenu.get(), CQuelvinDlg::ID_MENU_ABOUT)->text(), "About...");
        // The configuration right also guards the unattended-login switches.
        for (int nCmd : {CQuelvinDlg::ID_MENU_SYSCONFIG, CQuelvinDlg::ID_MENU_AUTOLOGIN, CQuelvinDlg::ID_MENU_AUTORUN})
            EXPECT_EQ(Action(pMenu.get(), nCmd)->isEnabled(), c.bEnabled) << nCmd;
        EXPECT_TRUE(Action(pMenu.get(), CQuelvinDlg::ID_MENU_HELP)->isEnabled());
    }
    // Without the right the handlers change nothing either.
    m_pDlg->OnAutoRunMenu();
    // The loop's last case left UserManager at 0, so the call above and the next one run without
    // the right; giving it back afterwards shows that nothing else held the dialog back.
    EXPECT_FALSE(IsAutoRunSet());
    m_pDlg->OnSysConfig();
    EXPECT_FALSE(m_pDlg->SysSettingDlg()->isVisible());
    g_stUserRights.UserManager = 1;
    m_pDlg->OnSysConfig();
    EXPECT_TRUE(m_pDlg->SysSettingDlg()->isVisible());
}

TEST_F(MainDlgTest, AutoLoginAndAutostartSwitchTogether)
{
    m_svc.bGivesWorkers = false;
    g_lstLoginInfo.clear();
    // Two entries, so the test can tell that SaveFlg is set for one of them and not for the whole
    // list.
    g_lstLoginInfo.push_back({"op", "", "", "", "", 0, 0, 0});
    g_lstLoginInfo.push_back({"admin", "", "", "", "", 0, 0, 1});
    StartWindow();

    m_svc.bConfirmPassword = false; // turning on needs the password
    // With the password refused, neither switch may move, not even the one that was asked for.
    m_pDlg->OnAutoRunMenu();
    EXPECT_FALSE(IsAutoRunSet());
    EXPECT_EQ(g_nAutoLogin, 0);

    m_svc.bConfirmPassword = true;
    m_pDlg->OnAutoRunMenu(); // autostart on brings automatic login
    EXPECT_TRUE(IsAutoRunSet());
    EXPECT_EQ(g_nAutoLogin, 1);
    EXPECT_EQ(g_lstLoginInfo.back().SaveFlg, 1); // the last used entry keeps its password
    EXPECT_EQ(g_lstLoginInfo.front().SaveFlg, 0);
    EXPECT_TRUE(FileExists(m_dir.ConfigFile("UserInfo.xml")));
    // Built after the switches, so its check marks show the new state.
    std::unique_ptr<QMenu> pMenu(m_pDlg->CreateSettingsMenu());
    EXPECT_TRUE(Action(pMenu.get(), CQuelvinDlg::ID_MENU_AUTORUN)->isChecked());
    EXPECT_TRUE(Action(pMenu.get(), CQuelvinDlg::ID_MENU_AUTOLOGIN)->isChecked());

    m_pDlg->OnAutoLoginMenu(); // automatic login off also ends the autostart
    EXPECT_EQ(g_nAutoLogin, 0);
    EXPECT_FALSE(IsAutoRunSet());

    // Both are off at this point: automatic login goes to 1, autostart on and off again, and login
    // must still be 1. Autostart needs automatic login, but not the other way round.
    m_pDlg->OnAutoLoginMenu();
    EXPECT_EQ(g_nAutoLogin, 1);
    m_pDlg->OnAutoRunMenu(); // on
    m_pDlg->OnAutoRunMenu(); // off: automatic login stays
    EXPECT_FALSE(IsAutoRunSet());
    EXPECT_EQ(g_nAutoLogin, 1);
    // SetUp() does not reset this list, so the test empties it for the next one.
    g_lstLoginInfo.clear();
}

TEST_F(MainDlgTest, AboutPtzAndHelpButtons)
{
    m_svc.bGivesWorkers = false;
    StartWindow();
    // An empty version string falls back to 5.0.1.
    g_strVersion.clear();
    m_pDlg->OnAbout();
    EXPECT_EQ(NoticeText(), "Version:5.0.1");
    g_strVersion = "5.2.7";
    m_pDlg->OnAbout();
    EXPECT_EQ(NoticeText(), "Version:5.2.7");
    g_strVersion.clear();

    // The right is checked before the panes: at 0 the click stops at the permission notice, at 1
    // it gets as far as asking for a playing window.
    g_stUserRights.PTZ = 0;
    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_PTZ), Qt::LeftButton);
    EXPECT_EQ(NoticeText(), "Without PTZ permission, please contact administrator!");
    g_stUserRights.PTZ = 1;
    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_PTZ), Qt::LeftButton); // no pane shows video
    EXPECT_EQ(NoticeText(), "Please select a window that is playing video!");

    struct {
        int nLanguage;
        const char* pszCode;
    } help[] = {{0, "CH"}, {1, "EN"}, {2, "TC"}, {3, "RS"}, {4, "EN"}, {5, "EN"}, {6, "EN"}};
    for (const auto& h : help) {
        // Three candidates in the order CHM, PDF, DOC. Languages 0, 2 and 3 have their own code
        // here, while 1, 4, 5 and 6 give EN, so 5 yields EN.chm, EN.pdf and EN.doc in the program
        // folder.
        auto names = CQuelvinDlg::HelpFileNames(h.nLanguage);
        const std::string strBase = GetModuleDir() + h.pszCode;
        EXPECT_EQ(names[0], strBase + ".chm");
        EXPECT_EQ(names[1], strBase + ".pdf");
        EXPECT_EQ(names[2], strBase + ".doc");
    }
}

TEST_F(MainDlgTest, HelpOpensTheLanguagesFileOrSaysThereIsNoneAndLeavesTheWindowAsItWas)
{
    m_svc.bGivesWorkers = false;
    StartWindow();
    std::vector<QString> vecOpened;
    bool bOpens = true;
    // The opener holds references to vecOpened and bOpens, both local to this test, so it must be
    // taken out again before the test returns.
    CQuelvinDlg::SetHelpOpener([&](const QString& strPath) {
        vecOpened.push_back(strPath);
        return bOpens;
    });
    auto windowAsItWas = [&] {
        EXPECT_TRUE(m_pDlg->isVisible());
        EXPECT_FALSE(m_pDlg->isMinimized());
        EXPECT_FALSE(m_pDlg->IsMinimized());
    };

    // No help file: the window stays, the message box says why nothing opened.
    m_pDlg->OnMenuCommand(CQuelvinDlg::ID_MENU_HELP);
    EXPECT_TRUE(vecOpened.empty());
    windowAsItWas();
    EXPECT_EQ(NoticeText(), "No help file was found in the program folder.");
    // NoticeText() reads a visible box, so hiding it makes the later check for "" mean that no new
    // message came up.
    m_pDlg->MessageBox()->hide();

    // The English PDF is there (the CHM is not): it is opened, nothing else.
    const std::string strPdf = CQuelvinDlg::HelpFileNames(LANGUAGE_ENGLISH)[1];
    WriteFileText(strPdf, "%PDF-1.4\n");
    // A CHM of another language is the trap here: CHM is the first candidate, yet only names in
    // the current language count.
    WriteFileText(CQuelvinDlg::HelpFileNames(LANGUAGE_SIMPLIFIED_CHINESE)[0], "other language");
    m_pDlg->OnHelp();
    EXPECT_EQ(vecOpened, std::vector<QString>{QString::fromStdString(strPdf)});
    windowAsItWas();
    EXPECT_EQ(NoticeText(), "");

    // A file that the desktop cannot open is named.
    bOpens = false;
    m_pDlg->OnHelp();
    windowAsItWas();
    EXPECT_EQ(NoticeText(), "The help file could not be opened: " + QString::fromStdString(strPdf));
    CQuelvinDlg::SetHelpOpener({});
}

TEST_F(MainDlgTest, CaptionButtonsAndSettingsMenuSpeakTheLanguage)
{
    m_svc.bGivesWorkers = false;
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        // Each language gets a new window, built after its string table is loaded.
        LoadStringTable(nLanguage);
        StartWindow();
        const std::string strWhere = "language " + std::to_string(nLanguage);
        EXPECT_THAT(TextsCutOff(m_pDlg), ::testing::IsEmpty()) << strWhere;
        std::unique_ptr<QMenu> pMenu(m_pDlg->CreateSettingsMenu());
        if (nLanguage == LANGUAGE_ENGLISH) {
            EXPECT_THAT(ChineseTexts(m_pDlg), ::testing::IsEmpty()) << strWhere;
            EXPECT_THAT(ChineseTexts(pMenu.get()), ::testing::IsEmpty()) << strWhere;
        } else {
            EXPECT_EQ(Action(pMenu.get(), CQuelvinDlg::ID_MENU_HELP)->text(), QStringLiteral("帮助"));
        }
        pMenu.reset(); // before its owner
        delete m_pDlg;
        m_pDlg = nullptr;
        Deliver();
    }
    LoadStringTable(LANGUAGE_ENGLISH);
}

TEST_F(MainDlgTest, FindDevByName)
{
    AddDevice("gate", "ID-1");
    AddDevice("yard", "ID-2");
    StartWindow();
    _DEV_INFO* pDev = nullptr;
    EXPECT_EQ(m_pDlg->FindDevByName("yard", &pDev), 0);
    ASSERT_NE(pDev, nullptr);
    EXPECT_EQ(pDev->DevId, "ID-2");
    EXPECT_EQ(m_pDlg->FindDevByName("hall", &pDev), -1);
    // A null name is refused like an unknown one instead of being read.
    EXPECT_EQ(m_pDlg->FindDevByName(nullptr, &pDev), -1);
}
