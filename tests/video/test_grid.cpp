// The video grid without streams: layouts place exactly the panes of the
// layout at the calculator's rectangles, selection draws the border,
// double-clicks maximize, restore and toggle full screen, and a saved
// status from a broken file cannot index outside the grid.
#include "foundation/DevInfo.h"
#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"
#include "video/CVideoWndCoord.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nDefDisplayMode = 9;
        g_nAutoSwitchStream = 1;
        // The main screen's grid is a child of the main window.
        m_pMain = std::make_unique<QWidget>();
        m_pMain->resize(1024, 768);
        m_pMgr = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 1003, 761), m_pMain.get(), 0);
        m_pMgr->OnInitDialog();
        m_pMain->show();
    }
    void TearDown() override
    {
        m_pMgr.reset();
        m_pMain.reset();
    }

    // Panes shown (and in the layout) now, by index.
    std::vector<int> Shown() const
    {
        std::vector<int> v;
        for (int i = 0; i < CVideoManagerDlg::WND_COUNT; ++i)
            if (m_pMgr->Wnd(i)->isVisibleTo(m_pMgr.get()))
                v.push_back(i);
        return v;
    }

    CTestProgramDir m_dir;
    std::unique_ptr<QWidget> m_pMain;
    std::unique_ptr<CVideoManagerDlg> m_pMgr;
};

TEST_F(GridTest, EveryLayoutPlacesItsPanes)
{
    EXPECT_EQ(m_pMgr->DispMode(), 9);
    for (int n : CVideoWndCoord::LAYOUTS) {
        if (n == 1)
            continue; // the one-pane layout shows the selected pane only
        m_pMgr->SetDisplayMode(n, 0, 0);
        ASSERT_EQ(m_pMgr->DispMode(), n);
        ASSERT_EQ(m_pMgr->ShownWnds(), n);
        const CVideoWndCoord coord({0, 0, 1003, 761}, n);
        const std::vector<int> shown = Shown();
        ASSERT_EQ(static_cast<int>(shown.size()), n) << "layout " << n;
        for (int i = 0; i < n; ++i) {
            const _WND_COORD& c = coord.At(i);
            CVideoWnd* p = m_pMgr->Wnd(i);
            EXPECT_EQ(p->geometry(), QRect(c.x, c.y, c.cx, c.cy)) << "layout " << n << " pane " << i;
            // The surface sits 2 pixels inside the pane on every side.
            EXPECT_EQ(p->Surface()->geometry(), QRect(2, 2, c.cx - 4, c.cy - 4));
            EXPECT_TRUE(p->IsInLayout());
        }
        EXPECT_FALSE(m_pMgr->Wnd(n < 100 ? n : 99)->IsInLayout() && n < 100);
    }
    // A count that is no layout changes nothing.
    m_pMgr->SetDisplayMode(2, 0, 0);
    EXPECT_EQ(m_pMgr->DispMode(), 100);
    EXPECT_EQ(Shown().size(), 100u);
}

TEST_F(GridTest, SelectionDrawsTheBorderAndFollowsLayoutChanges)
{
    m_pMgr->SetDisplayMode(16, 0, 0);
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DOWN, 12);
    EXPECT_EQ(m_pMgr->SelectedWnd(), 12);
    const QImage sel = m_pMgr->Wnd(12)->grab().toImage();
    const QImage other = m_pMgr->Wnd(3)->grab().toImage();
    EXPECT_EQ(QColor(sel.pixel(1, sel.height() / 2)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(other.pixel(1, other.height() / 2)), QColor(236, 233, 216));
    // The surface stays black where no video is drawn.
    EXPECT_EQ(QColor(sel.pixel(sel.width() / 2, sel.height() / 2)), QColor(Qt::black));

    // Fewer panes than the selected index: pane 0 is selected.
    m_pMgr->SetDisplayMode(9, 0, 0);
    EXPECT_EQ(m_pMgr->SelectedWnd(), 0);
    EXPECT_TRUE(m_pMgr->Wnd(0)->m_bSelected);
    EXPECT_FALSE(m_pMgr->Wnd(12)->m_bSelected);
}

TEST_F(GridTest, DoubleClicksMaximizeRestoreAndToggleFullScreen)
{
    m_pMgr->SetDisplayMode(9, 0, 1);
    const QRect rc5 = m_pMgr->Wnd(5)->geometry();
    // Windowed: maximize pane 5, then restore it.
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 5);
    EXPECT_TRUE(m_pMgr->IsWndMaximized());
    EXPECT_EQ(m_pMgr->ShownWnds(), 1);
    EXPECT_EQ(m_pMgr->SelectedWnd(), 5);
    EXPECT_EQ(Shown(), std::vector<int>{5});
    EXPECT_EQ(m_pMgr->Wnd(5)->geometry(), QRect(0, 0, 1003, 761));
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 5);
    EXPECT_FALSE(m_pMgr->IsWndMaximized());
    EXPECT_EQ(m_pMgr->ShownWnds(), 9);
    EXPECT_EQ(m_pMgr->Wnd(5)->geometry(), rc5);
    EXPECT_EQ(Shown().size(), 9u);

    // Full screen of a multi-pane grid: a double-click maximizes, the next
    // restores; Esc leaves full screen.
    m_pMgr->FullScreen();
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    EXPECT_TRUE(m_pMgr->isWindow());
    EXPECT_EQ(m_pMgr->size(), QSize(g_nScreenWidth, g_nScreenHeight));
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 2);
    EXPECT_TRUE(m_pMgr->IsMaxInFullScreen());
    EXPECT_EQ(m_pMgr->Wnd(2)->geometry(), QRect(0, 0, g_nScreenWidth, g_nScreenHeight));
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 2);
    EXPECT_FALSE(m_pMgr->IsMaxInFullScreen());
    EXPECT_EQ(m_pMgr->ShownWnds(), 9);
    m_pMgr->OnEscKey();
    EXPECT_FALSE(m_pMgr->IsFullScreen());
    EXPECT_EQ(m_pMgr->parentWidget(), m_pMain.get());
    EXPECT_EQ(m_pMgr->geometry(), QRect(0, 0, 1003, 761));

    // The main window gives the grid a new size: the panes follow.
    m_pMgr->setGeometry(0, 0, 600, 400);
    EXPECT_EQ(m_pMgr->Wnd(8)->geometry(), QRect(400, 266, 200, 133));

    // One pane: a double-click enters full screen and the next leaves it.
    m_pMgr->SetDisplayMode(1, 0, 0);
    EXPECT_EQ(Shown(), std::vector<int>{2});
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 2);
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 2);
    EXPECT_FALSE(m_pMgr->IsFullScreen());
    EXPECT_EQ(m_pMgr->DispMode(), 1);
}

TEST_F(GridTest, ExtensionScreenIsItsOwnWindowAndKeepsItsPlace)
{
    CVideoManagerDlg ext(QRect(1024, 0, 800, 600), nullptr, 1);
    ext.m_nScreenNo = 1;
    ext.OnInitDialog();
    ext.show();
    EXPECT_TRUE(ext.isWindow());
    EXPECT_FALSE(m_pMgr->isWindow());
    ext.SetDisplayMode(4, 0, 0);
    EXPECT_EQ(ext.Wnd(3)->geometry(), QRect(400, 300, 400, 300));
    ext.move(5, 5); // anybody else moving it: it goes back
    EXPECT_EQ(ext.pos(), QPoint(1024, 0));
}

// Saved entries with a pane or layout outside the grid are skipped; the
// grid keeps a real layout.
TEST_F(GridTest, BrokenSavedStatusIsSkipped)
{
    g_lstSurStatusInfo = {{"x", "cam", 250, 0, 16}, {"y", "cam2", 3, 0, 7}, {"z", "cam3", -1, 0, 4}};
    m_pMgr->RecoverWatchStatus();
    EXPECT_EQ(m_pMgr->DispMode(), 9);
    EXPECT_EQ(Shown().size(), 9u);
    g_lstSurStatusInfo.clear();
}

} // namespace
