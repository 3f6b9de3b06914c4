// Pages, the page bar and the layout: the six pages switch by the user's
// rights, the strip shows the chosen tab, pages move to extension screens
// and back, and everything hangs from B = LH * 52 / 768.
#include "ShellTestSupport.h"

#include "foundation/DevInfo.h"
#include "foundation/UserInfo.h"
#include "controls/CResMsgDlg.h"
#include "shell/CPageDlg.h"
#include "controls/CXImageButton.h"
#include "shell/AppHelpers.h"
#include "shell/MainLayout.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Gives the page shown in the main area: -1 for none, -2 for more than one. A page moved to an
// extension screen is visible too, so the PageScreen() test for 0 keeps it out of the count.
int VisiblePage(CQuelvinDlg* pDlg)
{
    int nFound = -1;
    for (int p = 0; p < PAGE_COUNT; ++p) {
        if (pDlg->PageWindow(p)->isVisible() && pDlg->PageScreen(p) == 0) {
            if (nFound != -1)
                return -2; // two pages at once
            nFound = p;
        }
    }
    return nFound;
}
} // namespace

// Visits the live page last, because the window starts there; in this order each allowed click
// really changes the page.
TEST_F(MainDlgTest, TabsSwitchPagesAndRefuseWithoutTheRight)
{
    struct {
        int nPage;
        // A pointer to the member lets each row switch off its own right. TV wall and map share
        // TVWallMap but refuse with different texts.
        int _USER_RIGHTS::*pRight;
        const char* pszRefusal;
    } tabs[] = {
        {PAGE_RECORD, &_USER_RIGHTS::Record, "Without record management permission,please contact administrator!"},
        {PAGE_ALARM, &_USER_RIGHTS::Alarm, "Without alarm management permission,please contact administrator!"},
        {PAGE_CONFIG, &_USER_RIGHTS::UserManager, "Without config management permission,please contact administrator!"},
        {PAGE_TVWALL, &_USER_RIGHTS::TVWallMap, "Without TV Wall management permission,please contact administrator!"},
        {PAGE_MAP, &_USER_RIGHTS::TVWallMap, "Without Map management permission,please contact administrator!"},
        {PAGE_LIVE, &_USER_RIGHTS::SurPTZ, "Without monitor permission,please contact administrator!"},
    };
    StartWindow();
    CPageDlg* pBar = m_pDlg->PageBar();
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.nPage);
        // Refused: page, bar and notice as before.
        g_stUserRights = {1, 1, 1, 1, 1, 1, 1};
        // The other rights are all held, so a refusal can come only from this one.
        g_stUserRights.*(t.pRight) = 0;
        const int nBefore = g_nMainPage;
        const int nTabBefore = pBar->CurrentTab();
        QTest::mouseClick(pBar->Tab(t.nPage), Qt::LeftButton);
        EXPECT_EQ(g_nMainPage, nBefore);
        EXPECT_EQ(pBar->CurrentTab(), nTabBefore);
        EXPECT_EQ(NoticeText(), t.pszRefusal);
        // Hidden so that the later check for "" proves the allowed click brought up no notice.
        m_pDlg->MessageBox()->hide();
        // Allowed: the page and only it is shown, its tab raised.
        g_stUserRights = {1, 1, 1, 1, 1, 1, 1};
        QTest::mouseClick(pBar->Tab(t.nPage), Qt::LeftButton);
        EXPECT_EQ(g_nMainPage, t.nPage);
        EXPECT_EQ(VisiblePage(m_pDlg), t.nPage);
        // Pages count from 0 and tabs from 1.
        EXPECT_EQ(pBar->CurrentTab(), t.nPage + 1);
        EXPECT_EQ(pBar->Tab(t.nPage)->GetTextColor(), RGB(247, 113, 33));
        EXPECT_TRUE(pBar->Tab(t.nPage)->ImagePath().ends_with("Images/tab2.png"));
        EXPECT_EQ(pBar->Separator(t.nPage)->height(), 34); // the slope left of the tab
        EXPECT_EQ(NoticeText(), "");
        EXPECT_EQ(m_pDlg->DeviceListPanel()->isVisible(), t.nPage != PAGE_CONFIG);
        EXPECT_EQ(m_pDlg->Button(CQuelvinDlg::IDC_BTN_PTZ)->isVisible(), t.nPage == PAGE_LIVE);
        EXPECT_EQ(g_bTreeVideoPages, t.nPage <= PAGE_ALARM ? 1 : 0);
    }
}

// The rows take the rights away in the order they are tried: live, record, alarm, configuration.
// With none of these four, as in the last row, the start page stays live.
TEST_F(MainDlgTest, StartPageFollowsTheFirstRightHeld)
{
    struct {
        _USER_RIGHTS rights;
        int nLoginType;
        int nPage;
        int nCfgSubPage;
    } cases[] = {
        {{1, 1, 1, 1, 1, 1, 1}, 0, PAGE_LIVE, -1},
        {{0, 1, 1, 0, 1, 0, 1}, 0, PAGE_RECORD, -1},
        {{0, 1, 0, 0, 1, 0, 0}, 0, PAGE_ALARM, -1},
        {{0, 0, 0, 0, 1, 0, 0}, 0, PAGE_CONFIG, 0}, // devices sub-page for a local login
        {{0, 0, 0, 0, 1, 0, 0}, 1, PAGE_CONFIG, 2}, // record settings for a cloud login
        {{0, 0, 0, 1, 0, 1, 1}, 0, PAGE_LIVE, -1}, // TV wall and map never start
    };
    m_svc.bGivesWorkers = false;
    for (const auto& c : cases) {
        g_stUserRights = c.rights;
        g_nLoginType = c.nLoginType;
        g_nMainPage = PAGE_LIVE;
        // Reset with the rest, because a row that starts on the configuration page leaves 0 or 2
        // here and a later row expects -1.
        g_nCfgSubPage = -1;
        StartWindow();
        EXPECT_EQ(g_nMainPage, c.nPage);
        EXPECT_EQ(VisiblePage(m_pDlg), c.nPage);
        EXPECT_EQ(g_nCfgSubPage, c.nCfgSubPage);
        // The start page is chosen while a window starts, so each row needs a new one.
        delete m_pDlg;
        m_pDlg = nullptr;
    }
}

// For selected tab n, the tab and the separators on both sides of it, n - 1 and n, are 34 high.
// With n = 3 these are indexes 2 and 3 for the separators and 7 + 3 - 1 = 9 for the tab. The
// selected tab has picture 2, the other tabs picture 4.
TEST(PageBarLook, SelectedTabIsRaisedWithItsNeighbours)
{
    struct {
        int nTab;
        std::array<int, 13> pictures; // separators 0..6, then tabs 1..6
        std::array<int, 13> heights;
    } cases[] = {
        {1, {1, 3, 5, 5, 5, 5, 6, 2, 4, 4, 4, 4, 4}, {34, 34, 31, 31, 31, 31, 31, 34, 31, 31, 31, 31, 31}},
        {3, {8, 5, 7, 3, 5, 5, 6, 4, 4, 2, 4, 4, 4}, {31, 31, 34, 34, 33, 31, 31, 31, 31, 34, 31, 31, 31}},
        {6, {8, 5, 5, 5, 5, 7, 9, 4, 4, 4, 4, 4, 2}, {31, 31, 31, 31, 31, 34, 34, 31, 31, 31, 31, 31, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nTab);
        auto look = CPageDlg::ComputeLook(c.nTab);
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(look[i].nPicture, c.pictures[i]) << i;
            EXPECT_EQ(look[i].nHeight, c.heights[i]) << i;
            // Separators and tabs alternate without a gap: the first separator starts at 7, is 29
            // wide and ends at 36, where the first tab begins; that tab is 136 wide and ends at
            // 172, which is 7 + 165, the next separator.
            EXPECT_EQ(look[i].rc.x(), i < 7 ? 7 + 165 * i : 36 + 165 * (i - 7)) << i;
            EXPECT_EQ(look[i].rc.width(), i < 7 ? 29 : 136) << i;
        }
    }
}

// For 1080 lines B is 1080 * 52 / 768 = 73 in whole numbers, and the rest follows: page bar at B -
// 35 = 38, toolbar at B - 1 = 72, page top at B + 39 = 112. The page ends 10 above the bottom, at
// 1070. Without full screen the layout is 1024 x 768 even on the larger screen, so B is 52 again
// and the close button sits at 1024 - 32 = 992.
TEST(MainLayoutFormula, EverythingHangsFromTheBaseLine)
{
    struct {
        int nWidth, nHeight;
        bool bFull;
        int B, nBarY, nToolbarY, nDevListY, nDevListH, nPageTop, nPageBottom, nRecordH, nCloseX;
    } cases[] = {
        {1366, 768, true, 52, 17, 51, 91, 621, 91, 758, 1000, 1334},
        {1920, 1080, true, 73, 38, 72, 112, 912, 112, 1070, 1000, 1888},
        {1920, 1080, false, 52, 17, 51, 91, 621, 91, 758, 1000, 992},
        {2560, 2160, true, 146, 111, 145, 185, 1919, 185, 2150, 1965, 2528},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + "x" + std::to_string(c.nHeight));
        MainLayout l = ComputeMainLayout(c.nWidth, c.nHeight, c.bFull);
        EXPECT_EQ(l.B, c.B);
        EXPECT_EQ(l.rcPageBar, QRect(0, c.nBarY, 1030, 34));
        EXPECT_EQ(l.rcToolbar.y(), c.nToolbarY);
        EXPECT_EQ(l.rcDevListLive, QRect(10, c.nDevListY, 219, c.nDevListH));
        EXPECT_EQ(l.rcPage.top(), c.nPageTop);
        EXPECT_EQ(l.rcPage.left(), 235);
        EXPECT_EQ(l.rcPage.y() + l.rcPage.height(), c.nPageBottom);
        // The record page is at least 1000 high: 1070 - 112 = 958 is raised to 1000, while 2150 -
        // 185 = 1965 stays.
        EXPECT_EQ(l.rcRecordPage.height(), c.nRecordH);
        EXPECT_EQ(l.rcClose.x(), c.nCloseX);
    }
}

TEST_F(MainDlgTest, WindowPlacesItsChildrenByTheLayoutAndSwitchesMode)
{
    // Overrides the 1366 x 768 from SetUp() before the window is built from it.
    g_nScreenWidth = 1920;
    g_nScreenHeight = 1080;
    StartWindow();
    const MainLayout full = ComputeMainLayout(1920, 1080, true);
    EXPECT_EQ(m_pDlg->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(m_pDlg->PageBar()->geometry(), full.rcPageBar);
    EXPECT_EQ(m_pDlg->VideoToolbar()->geometry(), full.rcToolbar);
    EXPECT_EQ(m_pDlg->DeviceListPanel()->geometry(), full.rcDevListLive);
    EXPECT_EQ(m_pDlg->PageWindow(PAGE_LIVE)->geometry(), full.rcPage);
    EXPECT_EQ(m_pDlg->PageWindow(PAGE_RECORD)->geometry(), full.rcRecordPage);
    EXPECT_EQ(m_pDlg->Button(CQuelvinDlg::IDC_BTN_ALARM)->geometry(), full.rcAlarmBtn);
    for (int nId : {1064, 1253, 1484, 1254, 1061, 1062})
        EXPECT_TRUE(m_pDlg->Button(nId)->isVisible()) << nId;
    EXPECT_EQ(m_pDlg->Button(CQuelvinDlg::IDC_BTN_CLOSE)->geometry(), QRect(1920 - 32, 2, 26, 17));

    m_pDlg->OnBnClickedAlarmInfo(); // the alarm panel opens in the left column
    EXPECT_TRUE(m_pDlg->AlarmList()->isVisible());
    EXPECT_EQ(m_pDlg->DeviceListPanel()->geometry(), full.rcDevListLiveAlarm);
    EXPECT_EQ(m_pDlg->Button(CQuelvinDlg::IDC_BTN_PTZ)->geometry(), full.rcPtzBtnAlarm);

    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_MAX), Qt::LeftButton);
    EXPECT_FALSE(m_pDlg->IsFullScreen());
    EXPECT_EQ(g_nLayoutHeight, 768);
    EXPECT_EQ(m_pDlg->size(), QSize(1024, 768));
    // The screen size is still passed, but the windowed layout does not follow it. The alarm panel
    // was left open, so the device list is checked against rcDevListLiveAlarm here too.
    const MainLayout win = ComputeMainLayout(1920, 1080, false);
    EXPECT_EQ(m_pDlg->PageBar()->geometry(), win.rcPageBar);
    EXPECT_EQ(m_pDlg->PageWindow(PAGE_LIVE)->geometry(), win.rcPage);
    EXPECT_EQ(m_pDlg->DeviceListPanel()->geometry(), win.rcDevListLiveAlarm);
    EXPECT_EQ(m_pDlg->Button(CQuelvinDlg::IDC_BTN_CLOSE)->geometry(), QRect(992, 2, 26, 17));
    // The same button is the way back, and g_nLayoutHeight returns to the screen's height.
    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_MAX), Qt::LeftButton);
    EXPECT_EQ(m_pDlg->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(g_nLayoutHeight, 1080);
}

// Adds two extension screens side by side, right of the 1366 wide main screen: the second begins
// at 1366 + 1280 = 2646. Screen numbers count from 1, with 0 for the main area, hence the - 1 in
// the helpers.
class ExtScreenTest : public MainDlgTest {
protected:
    void SetUp() override
    {
        // The base call goes first, since it resets the globals and registers m_svc; the monitors
        // are in place before a test starts the window.
        MainDlgTest::SetUp();
        m_svc.bGivesWorkers = false;
        m_svc.vecMonitors = {{QRect(1366, 0, 1280, 1024), QRect(1366, 0, 1280, 1000)},
                             {QRect(2646, 0, 1280, 1024), QRect(2646, 0, 1280, 1000)}};
    }
    // Right-press on a tab, then the menu command for a screen.
    void MoveTo(int nPage, int nScreen)
    {
        QMenu* pMenu = m_pDlg->PageBar()->OnTabRightPress(m_pDlg->PageBar()->Tab(nPage)->objectName().toInt(), false);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(pMenu, nullptr);
        pMenu->actions()[nScreen - 1]->trigger();
        delete pMenu;
    }
    QWidget* Grid(int nScreen) { return m_pDlg->Monitors()[nScreen - 1].pVideoMgr; }
};

TEST_F(ExtScreenTest, TabMenuOnlyWhereAPageCanMove)
{
    StartWindow();
    CPageDlg* pBar = m_pDlg->PageBar();
    ASSERT_EQ(m_pDlg->Monitors().size(), 2u);
    EXPECT_EQ(pBar->OnTabRightPress(CPageDlg::IDC_TAB_LIVE, false), nullptr);
    QMenu* pMenu = pBar->OnTabRightPress(CPageDlg::IDC_TAB_MAP, false);
    ASSERT_NE(pMenu, nullptr);
    // The menu has three entries though two screens exist; the third is tried below and moves
    // nothing.
    ASSERT_EQ(pMenu->actions().size(), 3);
    EXPECT_EQ(pMenu->actions()[2]->data().toInt(), CQuelvinDlg::ID_MOVE_TO_SCREEN3);
    EXPECT_EQ(pMenu->actions()[0]->text(), "Move to expansion screen 1");
    delete pMenu;

    QTest::mouseClick(pBar->Tab(PAGE_MAP), Qt::LeftButton); // the current page never moves
    EXPECT_EQ(pBar->OnTabRightPress(CPageDlg::IDC_TAB_MAP, false), nullptr);
    g_stUserRights.Record = 0;
    EXPECT_EQ(pBar->OnTabRightPress(CPageDlg::IDC_TAB_RECORD, false), nullptr);
    g_stUserRights.Record = 1;
    // A screen beyond the list, or the monitors switched off, moves nothing.
    ASSERT_NE(pBar->OnTabRightPress(CPageDlg::IDC_TAB_RECORD, false), nullptr);
    // Acts on the tab pressed last, the record tab, as the command itself names no page.
    m_pDlg->OnMoveToScreen3();
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_RECORD), 0);
    g_nMonitorMode = 0;
    m_pDlg->MovePageToScreen(1);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_RECORD), 0);
    EXPECT_EQ(pBar->OnTabRightPress(CPageDlg::IDC_TAB_RECORD, false), nullptr);
}

TEST_F(ExtScreenTest, PagesMoveToScreensAndBack)
{
    StartWindow();
    QWidget* pTvWall = m_pDlg->PageWindow(PAGE_TVWALL);
    QWidget* pMap = m_pDlg->PageWindow(PAGE_MAP);
    EXPECT_TRUE(Grid(1)->isVisible());

    MoveTo(PAGE_MAP, 1);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_MAP), 1);
    EXPECT_TRUE(pMap->isVisible());
    EXPECT_TRUE(pMap->isWindow());
    EXPECT_EQ(pMap->geometry(), QRect(1366, 0, 1280, 1024));
    EXPECT_FALSE(Grid(1)->isVisible());

    // The TV wall takes screen 1: the map goes back to the main area, hidden.
    MoveTo(PAGE_TVWALL, 1);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_TVWALL), 1);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_MAP), 0);
    EXPECT_FALSE(pMap->isVisible());
    EXPECT_FALSE(pMap->isWindow());
    EXPECT_TRUE(pTvWall->isVisible());

    // A page on a screen stays there whatever the main area shows; its tab
    // does nothing.
    QTest::mouseClick(m_pDlg->PageBar()->Tab(PAGE_TVWALL), Qt::LeftButton);
    EXPECT_EQ(g_nMainPage, PAGE_LIVE);
    QTest::mouseClick(m_pDlg->PageBar()->Tab(PAGE_RECORD), Qt::LeftButton);
    EXPECT_TRUE(pTvWall->isVisible());

    // Screen 1 to screen 2: screen 1 gets its grid back.
    MoveTo(PAGE_TVWALL, 2);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_TVWALL), 2);
    EXPECT_TRUE(Grid(1)->isVisible());
    EXPECT_FALSE(Grid(2)->isVisible());
    // 0 here means that the screen holds no page.
    EXPECT_EQ(m_pDlg->Monitors()[0].nPage, 0);

    // The same command again is the way back.
    MoveTo(PAGE_TVWALL, 2);
    EXPECT_EQ(m_pDlg->PageScreen(PAGE_TVWALL), 0);
    EXPECT_FALSE(pTvWall->isVisible());
    EXPECT_TRUE(Grid(2)->isVisible());
}

TEST_F(ExtScreenTest, ClosingDestroysPagesOnExtensionScreens)
{
    StartWindow();
    MoveTo(PAGE_RECORD, 2);
    // QPointer turns null when its object is destroyed. As m_pDlg itself still exists after
    // CloseWindow(), a null pointer shows that the close sequence destroyed the widget, not the
    // window's destructor.
    QPointer<QWidget> pRecord = m_pDlg->PageWindow(PAGE_RECORD);
    QPointer<QWidget> pGrid = Grid(1);
    ASSERT_TRUE(pRecord->isWindow());
    CloseWindow();
    EXPECT_TRUE(m_pDlg->IsClosing());
    EXPECT_TRUE(pRecord.isNull());
    EXPECT_TRUE(pGrid.isNull());
}

namespace {

// The main window runs without modality: another window of the program (a
// grid in full screen, an extension screen's grid) keeps its input while it
// is up, and the window's end ends the run with its result.
TEST(MainWindowRun, ModelessAndEndsWithTheResult)
{
    QDialog dlg;
    QWidget other;
    other.show();
    bool bModal = true;
    // Both start values are the failing ones: if the timer never ran, bModal would stay true and
    // pModal non-null, and the checks below would fail. The pointer is compared, never followed.
    QWidget* pModal = reinterpret_cast<QWidget*>(1);
    // Fires inside the event loop of RunModeless(), so it sees the dialog while it runs; done(7)
    // then ends that loop and supplies the result.
    QTimer::singleShot(0, [&] {
        bModal = dlg.isModal() || dlg.windowModality() != Qt::NonModal;
        pModal = QApplication::activeModalWidget();
        dlg.done(7);
    });
    EXPECT_EQ(RunModeless(dlg), 7);
    EXPECT_FALSE(bModal);
    EXPECT_EQ(pModal, nullptr);
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace
