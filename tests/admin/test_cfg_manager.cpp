// The configuration page inside a real main window: reaching the device
// settings page from the page bar, the device tree's clicks on it, the tool
// bar's sub-pages and rights, the default-record button and the layout.
#include "admin/CCfgManagerDlg.h"
#include "admin/CConfigToolDlg.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/CDeviceModule.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "foundation/AppGlobals.h"
#include "controls/CXImageButton.h"
#include "shell/CPageDlg.h"
#include "shell/CQuelvinDlg.h"
#include "support/DialogCheck.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The device connections' services with the configuration page; no
// workers, so the test decides what runs.
class CAdminServices : public CDeviceModule,
                       public CShellSessionFace,
                       public CShellRecordFace,
                       public CShellConfigFace {
public:
    // What GetExtensionMonitors() reports. Empty means no second screen; a test that wants one
    // fills it before StartWindow().
    std::vector<CMonitorRect> vecMonitors;
    // Log of the SetRecordAllOverride() calls in order, so a test can compare both their number
    // and their values.
    std::vector<bool> vecRecordAll;
    // The base class installs first, then this object takes over three of the shell's faces. The
    // shell holds plain pointers to it, so Uninstall() has to clear them, and does so in reverse
    // order before the base class goes.
    void Install() override
    {
        CDeviceModule::Install();
        SetShellSession(this);
        SetShellRecord(this);
        SetShellConfig(this);
    }
    void Uninstall() override
    {
        SetShellConfig(nullptr);
        SetShellRecord(nullptr);
        SetShellSession(nullptr);
        CDeviceModule::Uninstall();
    }
    std::vector<EShellWorker> Workers() const override
    {
        return {EShellWorker::OnvifOnline, EShellWorker::OnvifInfo, EShellWorker::RelayLoginRetry,
                EShellWorker::RecScheme,   EShellWorker::RecFile,   EShellWorker::PlatformLogin,
                EShellWorker::UdpLogin,    EShellWorker::WatchdogStart};
    }
    // Null for each worker listed by Workers(), so no background thread of this module changes the
    // state a test is looking at.
    std::unique_ptr<CThread> CreateWorker(EShellWorker, QWidget*) override { return nullptr; }
    std::vector<CMonitorRect> GetExtensionMonitors() const override { return vecMonitors; }
    void SetRecordAllOverride(bool b) override { vecRecordAll.push_back(b); }
    CConfigPage* CreateConfigPage(QWidget* pDlg, const QRect& rc) override
    {
        auto* p = new CCfgManagerDlg(rc, pDlg);
        p->OnInitDialog();
        return p;
    }
};

// Fixture with one camera, Lobby, in the group Hall. SetUp() does not create the window: a test
// first sets the login type, user, monitors or schemes it needs and then calls StartWindow(),
// which builds the window from those globals.
class CfgPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English captions and messages. The language is set afresh each time
        // because a test can leave another one behind, as the layout test does with Russian.
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_nLoginType = 0;
        g_szCurUser = "admin";
        g_stUserRights = {1, 1, 1, 1, 1, 1, 1};
        g_nMainPage = PAGE_LIVE;
        // No sub-page chosen yet. Opening the configuration tab moves this to 0, or to 2 in a
        // cloud session.
        g_nCfgSubPage = -1;
        g_nMonitorMode = 0;
        {
            // The surrounding braces release g_csDevInfo before the module is registered below.
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
            g_lstRecSchemeInfo.clear();
            _DEV_INFO d;
            d.DevName = "Lobby";
            d.DevId = "LOBBY0001";
            d.GroupName = "Hall";
            d.IPAddr = "10.1.1.5";
            d.DevType = DEV_TYPE_CAMERA;
            d.VideoPort = 554;
            d.PtzPort = 8091;
            d.LoginName = "viewer";
            g_lstDevInfo.push_back(d);
        }
        g_lstDevGroupInfo = {{"Default", 1}, {"Hall", 0}};
        RegisterModule(m_svc);
    }
    // The window goes first, while the module that made its configuration page is still
    // registered, and events still queued are delivered before the module is taken out. Deleting a
    // null m_pDlg is harmless, so a test may already have closed its window if it also set the
    // pointer to null.
    void TearDown() override
    {
        delete m_pDlg;
        m_pDlg = nullptr;
        QCoreApplication::sendPostedEvents();
        UnregisterModule(m_svc);
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        g_lstRecSchemeInfo.clear();
    }

    void StartWindow()
    {
        m_pDlg = new CQuelvinDlg;
        // Comes before show(), because show() runs OnInitDialog and timers started there should
        // already follow the manual clock.
        m_pDlg->Timers().UseManualClock();
        m_pDlg->show(); // runs OnInitDialog
        m_pPage = dynamic_cast<CCfgManagerDlg*>(m_pDlg->ConfigPage());
        ASSERT_NE(m_pPage, nullptr);
        CDeviceListDlg::RefreshAllTrees();
    }
    void OpenConfigTab() { QTest::mouseClick(m_pDlg->PageBar()->Tab(PAGE_CONFIG), Qt::LeftButton); }
    void PressTool(int nSubPage) { QTest::mouseClick(m_pPage->ConfigTool()->Button(nSubPage), Qt::LeftButton); }
    QString Field(int nId) const
    {
        auto* p = m_pPage->DevInfoPage()->findChild<QLineEdit*>(QString::number(nId));
        return p ? p->text() : QStringLiteral("<none>");
    }
    // Searches the whole tree below the groups too, for the exact text, and returns the first
    // match or null when there is none.
    QTreeWidgetItem* TreeItem(const std::string& strText) const
    {
        auto items = m_pPage->DevList()->Tree()->findItems(QString::fromStdString(strText),
                                                           Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    // The text of the refusal box on the device page. A box that was never made and one that is
    // hidden both give an empty string, which the tests read as "the click was allowed".
    QString Refusal() const
    {
        CResMsgDlg* p = m_pPage->DevInfoPage()->m_pMsgDlg;
        if (!p || !p->isVisible())
            return {};
        auto* pText = p->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return pText ? pText->text() : QString();
    }
    // Appends to the global list, so the order of the calls is the order of the schemes; the
    // default-record test relies on this when it takes front() as Night.
    void AddScheme(const std::string& strName, int nOnOff)
    {
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = strName;
        p->OnOff = nOnOff;
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(p));
    }
    // Returns -1 when no scheme has this name, which differs from both off (0) and on (1).
    int SchemeOnOff(const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        for (const auto& p : g_lstRecSchemeInfo)
            if (p->SchemeName == strName)
                return p->OnOff;
        return -1;
    }

    CTestProgramDir m_dir;
    // A member of the fixture, so it outlives the window and its registration, both of which end
    // in TearDown().
    CAdminServices m_svc;
    // Owned by the fixture. A test that deletes the window itself must set this to null, or
    // TearDown() deletes it a second time.
    CQuelvinDlg* m_pDlg = nullptr;
    // Borrowed from the window: it dangles once the window is deleted, until the next
    // StartWindow() sets it again.
    CCfgManagerDlg* m_pPage = nullptr;
};

// Follows one session from the live page to the device settings, on to another sub-page and back
// to live. The device page takes tree clicks while its sub-page is shown and otherwise keeps its
// fields.
TEST_F(CfgPageTest, ConfigTabOpensTheDeviceSettingsPageAndTreeClicksFillIt)
{
    StartWindow();
    OpenConfigTab();
    EXPECT_EQ(g_nMainPage, PAGE_CONFIG);
    EXPECT_EQ(g_nCfgSubPage, 0);
    EXPECT_TRUE(m_pPage->isVisible());
    EXPECT_TRUE(m_pPage->DevInfoPage()->isVisible());
    EXPECT_TRUE(m_pPage->DevList()->isVisible());
    EXPECT_FALSE(m_pDlg->DeviceListPanel()->isVisible()); // the page has its own list
    EXPECT_EQ(m_pPage->ConfigTool()->Button(0)->GetTextColor(), CAPTION_HIGHLIGHT);
    // The page's list offers no map view.
    EXPECT_FALSE(m_pPage->DevList()->findChild<QWidget*>("1255")->isEnabled());

    // A group prepares a new device of it; a device shows its fields.
    QTreeWidgetItem* pGroup = TreeItem("Hall");
    ASSERT_NE(pGroup, nullptr) << "the configuration page's tree lists the groups";
    // The handler is called directly with the item, so the result does not depend on where the
    // tree has scrolled or which branches are open.
    m_pPage->DevList()->OnClickDevTree(pGroup);
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_GROUP_NAME), "Hall");
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_DEVNAME), "");

    QTreeWidgetItem* pDev = TreeItem("Lobby");
    ASSERT_NE(pDev, nullptr);
    m_pPage->DevList()->OnClickDevTree(pDev);
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_DEVNAME), "Lobby");
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_ADDR), "10.1.1.5");
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_LOGIN), "viewer");

    // On another sub-page the device page keeps what it showed.
    PressTool(3);
    EXPECT_EQ(g_nCfgSubPage, 3);
    m_pPage->DevList()->OnClickDevTree(pGroup);
    m_pPage->DevList()->OnClickDevTree(TreeItem("Lobby"));
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_DEVNAME), "Lobby");
    EXPECT_FALSE(m_pPage->DevInfoPage()->isVisible());

    // Back on the live page the configuration page is hidden and clicks in
    // the main list leave the device page alone.
    QTest::mouseClick(m_pDlg->PageBar()->Tab(PAGE_LIVE), Qt::LeftButton);
    EXPECT_FALSE(m_pPage->isVisible());
    PressTool(0);
    m_pDlg->OnTreeDeviceClick(nullptr);
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_DEVNAME), "Lobby");
}

TEST_F(CfgPageTest, ConfigurationPageFitsItsTextsAndSpeaksTheLanguage)
{
    // The tool bar, the device list and the device settings page as the
    // operator sees them, on screens of 1366 and 1920 pixels.
    m_dir.CopySkinPictures();
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        for (QSize sz : {QSize(1366, 768), QSize(1920, 1080)}) {
            // Language, string table and screen size are globals that the window is built from, so
            // they are set before each StartWindow(). Two languages by two sizes make four
            // windows.
            LoadStringTable(nLanguage);
            g_nLanguage = nLanguage;
            g_nScreenWidth = sz.width();
            g_nScreenHeight = g_nLayoutHeight = sz.height();
            StartWindow();
            OpenConfigTab();
            // Lets queued layout events run, so the texts are measured at their final sizes.
            QCoreApplication::processEvents();
            const std::string strWhere = "language " + std::to_string(nLanguage) + ", screen " +
                                         std::to_string(sz.width());
            EXPECT_THAT(TextsCutOff(m_pDlg), ::testing::IsEmpty()) << strWhere;
            // Chinese texts are expected in the Chinese round, so the search for leftovers makes
            // sense in English alone.
            if (nLanguage == LANGUAGE_ENGLISH) {
                EXPECT_THAT(ChineseTexts(m_pDlg), ::testing::IsEmpty()) << strWhere;
            }
            EXPECT_THAT(ButtonsWithoutFrame(m_pPage), ::testing::IsEmpty()) << strWhere;
            // The record sub-page's two buttons.
            PressTool(2);
            QCoreApplication::processEvents();
            EXPECT_THAT(TextsCutOff(m_pDlg), ::testing::IsEmpty()) << strWhere << ", records";
            delete m_pDlg;
            // Set to null because the next round makes a new window and TearDown() deletes
            // whatever this points to.
            m_pDlg = nullptr;
            QCoreApplication::sendPostedEvents();
        }
    }
    // SetUp() resets the language but not the screen size, so without these lines the following
    // tests would run with 1920 x 1080.
    g_nScreenWidth = 1024;
    g_nScreenHeight = g_nLayoutHeight = 768;
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLanguage = LANGUAGE_ENGLISH;
}

TEST_F(CfgPageTest, SubPagesShowTheirOwnPanes)
{
    StartWindow();
    OpenConfigTab();
    using E = CCfgManagerDlg::EPane;
    struct Case {
        int nSubPage;
        bool bDevList, bDevInfo, bUserList, bUserInfo, bRemote, bMaint, bRecButtons;
    };
    // Sub-page 0 stands last on purpose of the check: the tab opens on it, so the switch to it is
    // exercised only when another sub-page was shown before.
    const Case cases[] = {
        {1, false, false, true, true, false, false, false},
        {2, true, false, false, false, false, false, true},
        {3, true, false, false, false, true, false, false},
        {4, true, false, false, false, false, true, false},
        {0, true, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        PressTool(c.nSubPage);
        // Adds the sub-page number to the failure messages of this round.
        SCOPED_TRACE(c.nSubPage);
        EXPECT_EQ(g_nCfgSubPage, c.nSubPage);
        EXPECT_EQ(m_pPage->DevList()->isVisible(), c.bDevList);
        EXPECT_EQ(m_pPage->DevInfoPage()->isVisible(), c.bDevInfo);
        EXPECT_EQ(m_pPage->Pane(E::UserList)->isVisible(), c.bUserList);
        EXPECT_EQ(m_pPage->Pane(E::UserInfo)->isVisible(), c.bUserInfo);
        EXPECT_EQ(m_pPage->Pane(E::RemoteConfig)->isVisible(), c.bRemote);
        EXPECT_EQ(m_pPage->Pane(E::Maintenance)->isVisible(), c.bMaint);
        EXPECT_FALSE(m_pPage->Pane(E::Record)->isVisible()); // only its own button opens it
        EXPECT_EQ(m_pPage->DefaultRecButton()->isVisible(), c.bRecButtons);
        EXPECT_EQ(m_pPage->RecDetailButton()->isVisible(), c.bRecButtons);
        // Compares "is highlighted" with "is the chosen one" for the five buttons, so a highlight
        // left on the previous button fails as well as a missing one.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(m_pPage->ConfigTool()->Button(i)->GetTextColor() == CAPTION_HIGHLIGHT, i == c.nSubPage) << i;
    }
    // The record details open in the pane area, 40 pixels down, 50 shorter.
    PressTool(2);
    QTest::mouseClick(m_pPage->RecDetailButton(), Qt::LeftButton);
    // Starting 40 lower and being 50 shorter leaves 10 pixels free at the bottom: in a pane area
    // 600 high the details run from 40 to 590.
    const QRect rcPanes = m_pPage->PanesRect();
    EXPECT_TRUE(m_pPage->Pane(E::Record)->isVisible());
    EXPECT_EQ(m_pPage->Pane(E::Record)->geometry(),
              QRect(rcPanes.left(), rcPanes.top() + 40, rcPanes.width(), rcPanes.height() - 50));
    // The record sub-page shows the schemes' tree; the devices sub-page
    // brings back the plain device tree.
    PressTool(0);
    EXPECT_NE(TreeItem("Lobby"), nullptr);
}

TEST_F(CfgPageTest, ToolBarChecksRights)
{
    struct Case {
        const char* pszUser;
        int nRecordRight;
        int nSubPage;
        int nExpectSubPage; // after the click
        const char* pszRefusal;
    };
    // User management depends on the exact user name: "Admin" with a capital is refused, and so is
    // "operator", although SetUp() sets the rights to 1. The record right closes sub-page 2 alone;
    // with it at 0, sub-page 4 still opens.
    const Case cases[] = {
        {"admin", 1, 1, 1, ""},
        {"Admin", 1, 1, 0, "Without user management permission,please contact administrator!"},
        {"operator", 1, 1, 0, "Without user management permission,please contact administrator!"},
        {"operator", 1, 2, 2, ""},
        {"operator", 0, 2, 0, "Without record management permission,please contact administrator!"},
        {"operator", 0, 4, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszUser) + " " + std::to_string(c.nSubPage));
        g_szCurUser = c.pszUser;
        g_stUserRights.Record = c.nRecordRight;
        // The previous case left the configuration page and a sub-page selected; each case has to
        // start from the live page with none chosen.
        g_nMainPage = PAGE_LIVE;
        g_nCfgSubPage = -1;
        StartWindow();
        OpenConfigTab();
        // The starting point of the case: a refused click must leave the sub-page at this 0.
        ASSERT_EQ(g_nCfgSubPage, 0);
        PressTool(c.nSubPage);
        EXPECT_EQ(g_nCfgSubPage, c.nExpectSubPage);
        EXPECT_EQ(Refusal(), QString::fromUtf8(c.pszRefusal));
        delete m_pDlg;
        m_pDlg = nullptr;
    }
}

TEST_F(CfgPageTest, CloudLoginLeavesOnlyTheRecordsButton)
{
    // Set before StartWindow() because the buttons are checked before the tab is even opened.
    g_nLoginType = 1;
    StartWindow();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_pPage->ConfigTool()->Button(i)->isEnabled(), i == 2) << i;
    OpenConfigTab(); // a cloud session opens on the record schemes
    EXPECT_EQ(g_nCfgSubPage, 2);
}

TEST_F(CfgPageTest, DefaultRecordButtonSwitchesTheDefaultScheme)
{
    // Night is added first and so stays at the front of the list, where it is switched off further
    // down.
    AddScheme("Night", 1);
    AddScheme("Default Strategy", 1);
    StartWindow();
    OpenConfigTab();
    PressTool(2);
    CGdipButton* pBtn = m_pPage->DefaultRecButton();
    ASSERT_TRUE(pBtn->isVisible());
    EXPECT_EQ(pBtn->Caption(), "Stop Record"); // the scheme was on at start

    QTest::mouseClick(pBtn, Qt::LeftButton);
    EXPECT_EQ(SchemeOnOff("Default Strategy"), 0);
    EXPECT_EQ(SchemeOnOff("Night"), 1);
    EXPECT_EQ(pBtn->Caption(), "Start Record");
    EXPECT_FALSE(m_pDlg->IsRecordAll());

    QTest::mouseClick(pBtn, Qt::LeftButton);
    EXPECT_EQ(SchemeOnOff("Default Strategy"), 1);
    EXPECT_EQ(pBtn->Caption(), "Stop Record");
    EXPECT_TRUE(m_pDlg->IsRecordAll()); // every scheme is on now

    {
        // Changes the scheme behind the page's back; the page has to notice it by reading the list
        // at the next click.
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.front()->OnOff = 0; // Night off
    }
    QTest::mouseClick(pBtn, Qt::LeftButton);
    QTest::mouseClick(pBtn, Qt::LeftButton);
    EXPECT_EQ(SchemeOnOff("Default Strategy"), 1);
    EXPECT_FALSE(m_pDlg->IsRecordAll());
    // One entry per click. First the default scheme goes off (false), then on with Night on as
    // well (true), then off again (false), and last on while Night is off (false), so recording
    // everything needs all schemes on.
    EXPECT_EQ(m_svc.vecRecordAll, (std::vector<bool>{false, true, false, false}));

    // The main window's record-all switch shows on this button too.
    m_pDlg->OnDefaultRec();
    EXPECT_EQ(pBtn->Caption(), "Stop Record");
}

TEST_F(CfgPageTest, DefaultRecordButtonIsOffWithoutTheDefaultScheme)
{
    AddScheme("Night", 1);
    StartWindow();
    OpenConfigTab();
    PressTool(2);
    CGdipButton* pBtn = m_pPage->DefaultRecButton();
    EXPECT_EQ(pBtn->Caption(), "Start Record");
    EXPECT_FALSE(pBtn->isEnabled());
    // Qt drops mouse clicks on a disabled widget, so neither the override nor the Night scheme may
    // change.
    QTest::mouseClick(pBtn, Qt::LeftButton);
    EXPECT_TRUE(m_svc.vecRecordAll.empty());
    EXPECT_EQ(SchemeOnOff("Night"), 1);

    // Once the scheme exists the next visit of the sub-page enables it.
    AddScheme("Default Strategy", 0);
    // Adding to the list tells the page nothing, so the sub-page is left and entered again. The
    // new scheme is off, which shows that the button needs the scheme to exist and not to be on.
    PressTool(0);
    PressTool(2);
    EXPECT_TRUE(pBtn->isEnabled());
}

TEST_F(CfgPageTest, LayoutFollowsThePageRectangle)
{
    StartWindow();
    OpenConfigTab();
    // Expected rectangles are built from the page's own size, so the checks hold for any screen
    // the test runs on.
    const int W = m_pPage->width(), H = m_pPage->height();
    EXPECT_EQ(m_pPage->geometry(), m_pPage->PageRect());
    EXPECT_EQ(m_pPage->ConfigTool()->geometry(), QRect(0, 0, W, 40));
    EXPECT_EQ(m_pPage->DevList()->geometry(), QRect(0, 40, 220, H - 40));
    // The list is 220 wide and a gap of 5 follows, which puts the panes at 225.
    EXPECT_EQ(m_pPage->DevInfoPage()->geometry(), QRect(225, 40, W - 225, H - 40));
    // The record buttons side by side, 77 px or as wide as their captions.
    const QRect rcDefault = m_pPage->DefaultRecButton()->geometry();
    // Five pixels inside the pane area, whose corner is at (225, 40).
    EXPECT_EQ(rcDefault.topLeft(), QPoint(230, 45));
    EXPECT_GE(rcDefault.width(), 77);
    EXPECT_EQ(rcDefault.height(), 28);
    const QRect rcDetail = m_pPage->RecDetailButton()->geometry();
    // QRect::right() is the last pixel inside, so adding 3 leaves a gap of 2: a button 77 wide at
    // 230 ends at 306 and the next starts at 309.
    EXPECT_EQ(rcDetail.topLeft(), QPoint(rcDefault.right() + 3, 45));
    EXPECT_GE(rcDetail.width(), 77);
    EXPECT_EQ(rcDetail.height(), 28);
    EXPECT_EQ(m_pPage->PanesRect(), QRect(225, 40, W - 225, H - 40));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_pPage->ConfigTool()->Button(i)->geometry(), QRect(i * 100, 5, 100, 28));

    // The windowed layout: within 1016 x 758.
    m_pPage->ResizeForScreen(false);
    // With a layout height of 768 this is 52 - 1 = 51, so the page is 707 high and 1006 wide; its
    // edges then fall on 10 + 1006 = 1016 and 51 + 707 = 758.
    const int nTop = g_nLayoutHeight * 52 / 768 - 1;
    EXPECT_EQ(m_pPage->geometry(), QRect(10, nTop, 1006, 758 - nTop));
    EXPECT_EQ(m_pPage->DevInfoPage()->geometry(), QRect(225, 40, 1006 - 225, 758 - nTop - 40));

    // Russian captions need wider buttons.
    g_nLanguage = LANGUAGE_RUSSIAN;
    // Changing the language variable moves nothing by itself. One more pixel of width triggers a
    // resize and with it a new layout; the same size would send no event. The fifth button then
    // starts at 4 * 160 = 640.
    m_pPage->ConfigTool()->resize(m_pPage->ConfigTool()->width() + 1, 40);
    EXPECT_EQ(m_pPage->ConfigTool()->Button(4)->geometry(), QRect(640, 5, 160, 28));
}

TEST_F(CfgPageTest, PageOnAnExtensionScreenShowsDevicesAndComesBack)
{
    // One extra screen to the right of a main screen 1366 wide. Its two rectangles differ in
    // height, 1024 and 1000, and the geometry checked below follows the first.
    m_svc.vecMonitors = {{QRect(1366, 0, 1280, 1024), QRect(1366, 0, 1280, 1000)}};
    g_nMonitorMode = 1;
    StartWindow();
    OpenConfigTab();
    // Leaves the page on sub-page 4, so the 0 expected after the move shows that moving goes back
    // to the device settings.
    PressTool(4);
    QTest::mouseClick(m_pDlg->PageBar()->Tab(PAGE_LIVE), Qt::LeftButton);
    // OnMoveToScreen1() takes no page, so the right press on the tab has to come first to say
    // which page is meant.
    ASSERT_NE(m_pDlg->PageBar()->OnTabRightPress(CPageDlg::IDC_TAB_CONFIG, false), nullptr);
    m_pDlg->OnMoveToScreen1();
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_CONFIG), 1);
    EXPECT_EQ(m_pPage->IsOnOtherScreen(), 1);
    EXPECT_EQ(m_pPage->Screen(), 1);
    EXPECT_EQ(g_nCfgSubPage, 0);
    EXPECT_TRUE(m_pPage->isVisible());
    EXPECT_EQ(m_pPage->DevInfoPage()->geometry(), QRect(225, 40, 1280 - 225, 1024 - 40));
    // Tree clicks reach it there while the live page is shown.
    m_pPage->DevList()->OnClickDevTree(TreeItem("Lobby"));
    EXPECT_EQ(Field(CSettingDevInfoDlg::IDC_EDIT_DEVNAME), "Lobby");

    m_pDlg->RestorePageFromScreen(PAGE_CONFIG);
    EXPECT_EQ(m_pPage->IsOnOtherScreen(), 0);
    EXPECT_EQ(m_pPage->Screen(), 0);
    // The page is a child of the main window again and no longer a top-level window.
    EXPECT_FALSE(m_pPage->isWindow());
}

} // namespace

namespace {

TEST_F(CfgPageTest, PageChangesResetTheMainDeviceListView)
{
    StartWindow();
    auto* pPanel = qobject_cast<CDeviceListDlg*>(m_pDlg->DeviceListPanel());
    ASSERT_NE(pPanel, nullptr);
    struct Step {
        int nPage;
        int nMode;
    };
    // Live comes last because the window starts on it. Map is the one page here that expects
    // another list mode.
    const Step steps[] = {{PAGE_MAP, CDeviceListDlg::MODE_MAPLIST},     {PAGE_RECORD, CDeviceListDlg::MODE_ORIGINAL},
                          {PAGE_ALARM, CDeviceListDlg::MODE_ORIGINAL},  {PAGE_CONFIG, CDeviceListDlg::MODE_ORIGINAL},
                          {PAGE_TVWALL, CDeviceListDlg::MODE_ORIGINAL}, {PAGE_LIVE, CDeviceListDlg::MODE_ORIGINAL}};
    for (const Step& s : steps) {
        // Switches the list to another view before each page change, so the expected mode has to
        // come from the change itself and was not simply left over.
        pPanel->OnBnClickedBtnOnline();
        QTest::mouseClick(m_pDlg->PageBar()->Tab(s.nPage), Qt::LeftButton);
        EXPECT_EQ(g_nMainPage, s.nPage);
        EXPECT_EQ(pPanel->TreeMode(), s.nMode) << s.nPage;
    }
}

} // namespace
