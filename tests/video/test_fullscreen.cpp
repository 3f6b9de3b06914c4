// Full screen of a live grid: entered and left by a double-click on a
// one-pane grid, by Esc (in the grid, or in the main window through the
// video module) and by the pane menu's toggle; the grid comes back into its
// page with its pictures still coming. An extension screen's grid already
// fills its monitor: its menu offers no full screen.
#include "LiveSupport.h"

#include "controls/StringTable.h"
#include "foundation/UserInfo.h"
#include "video/CVideoWnd.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

enum class EWay { DoubleClick, EscInGrid, EscInMainWindow, Menu };

const char* WayName(EWay e)
{
    switch (e) {
    case EWay::DoubleClick: return "DoubleClick";
    case EWay::EscInGrid: return "EscInGrid";
    case EWay::EscInMainWindow: return "EscInMainWindow";
    case EWay::Menu: return "Menu";
    }
    return "?";
}

// The full-screen command of a pane's menu, null when the menu has none.
QAction* FullScreenAction(QMenu* pMenu)
{
    for (QAction* p : pMenu->actions())
        if (p->data().toInt() == CVideoWnd::ID_MENU_FULLSCREEN)
            return p;
    return nullptr;
}

class FullScreenTest : public LiveGridTest, public ::testing::WithParamInterface<EWay> {
protected:
    void SetUp() override
    {
        g_nDefDisplayMode = 1;
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        LiveGridTest::SetUp();
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get(); // as the video module makes it
    }
    long PanePictures()
    {
        CVideoWnd* p = m_pMgr->Wnd(0);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (p->m_bWatching && d.DevId == p->m_stDevInfo.DevId)
                return Pictures(SlotShownIn(d, p->Surface()));
        return 0;
    }
    void Toggle(EWay eWay)
    {
        CVideoWnd* pPane = m_pMgr->Wnd(0);
        switch (eWay) {
        case EWay::DoubleClick:
            QTest::mouseDClick(pPane, Qt::LeftButton, {}, pPane->rect().center());
            break;
        case EWay::EscInGrid:
            QTest::keyClick(m_pMgr.get(), Qt::Key_Escape);
            break;
        case EWay::EscInMainWindow:
            ShellVideo().OnEscapeKey(m_pMain.get());
            break;
        case EWay::Menu: {
            std::unique_ptr<QMenu> pMenu(pPane->CreateMenu());
            ASSERT_NE(pMenu, nullptr);
            QAction* pAction = FullScreenAction(pMenu.get());
            ASSERT_NE(pAction, nullptr);
            ASSERT_TRUE(pAction->isEnabled());
            EXPECT_EQ(pAction->text(), ResText(m_pMgr->IsFullScreen() ? 872 : 871));
            pPane->OnMenuCommand(pAction->data().toInt());
            break;
        }
        }
    }
};

TEST_P(FullScreenTest, EnteredAndLeftTheGridComesBackPlaying)
{
    CIpCameras cams;
    if (!cams.Start(1, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    _DEV_INFO& cam = AddCamera(0, cams.Port(0), "cif");
    ASSERT_EQ(m_pMgr->AddWatch(0, &cam, 1, 0, 0, 0, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures() > 3; }, 30000));
    const QRect rcPage = m_pMgr->geometry();

    // In: the two ways that enter (Esc only leaves).
    const EWay eWay = GetParam();
    Toggle(eWay == EWay::Menu ? EWay::Menu : EWay::DoubleClick);
    ASSERT_TRUE(m_pMgr->IsFullScreen());
    EXPECT_TRUE(m_pMgr->isWindow()) << "the grid has a window of its own over the screen";
    EXPECT_EQ(m_pMgr->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(m_pMgr->isVisible());
    EXPECT_TRUE(m_pMgr->Wnd(0)->isVisible());
    EXPECT_EQ(m_pMgr->Wnd(0)->geometry(), QRect(0, 0, 1024, 768));
    const long nInFull = PanePictures();
    EXPECT_TRUE(PumpUntil([&] { return PanePictures() > nInFull + 3; }, 15000)) << "pictures in full screen";

    // Out, by the way under test.
    Toggle(eWay);
    EXPECT_FALSE(m_pMgr->IsFullScreen());
    EXPECT_FALSE(m_pMgr->isWindow());
    EXPECT_EQ(m_pMgr->parentWidget(), m_pMain.get()) << "the grid is back in its page";
    EXPECT_EQ(m_pMgr->geometry(), rcPage);
    EXPECT_TRUE(m_pMgr->isVisible());
    EXPECT_TRUE(m_pMgr->Wnd(0)->m_bWatching);
    const long nBack = PanePictures();
    EXPECT_TRUE(PumpUntil([&] { return PanePictures() > nBack + 3; }, 15000)) << "pictures after full screen";

    // And in again: nothing was left half-done.
    Toggle(EWay::DoubleClick);
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    Toggle(EWay::EscInGrid);
    EXPECT_FALSE(m_pMgr->IsFullScreen());
    EXPECT_EQ(m_pMgr->parentWidget(), m_pMain.get());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FullScreenTest,
                         ::testing::Values(EWay::DoubleClick, EWay::EscInGrid, EWay::EscInMainWindow, EWay::Menu),
                         [](const ::testing::TestParamInfo<EWay>& info) { return WayName(info.param); });

// A multi-pane grid in full screen: a double-click maximizes a pane and the
// next restores the layout; Esc leaves full screen.
TEST_F(LiveGridTest, FullScreenOfAManyPaneGridMaximizesOnDoubleClick)
{
    m_pMgr->SetDisplayMode(4, 0, 0);
    std::unique_ptr<QMenu> pMenu(m_pMgr->Wnd(2)->CreateMenu());
    m_pMgr->Wnd(2)->OnMenuCommand(FullScreenAction(pMenu.get())->data().toInt());
    ASSERT_TRUE(m_pMgr->IsFullScreen());
    QTest::mouseDClick(m_pMgr->Wnd(2), Qt::LeftButton);
    EXPECT_TRUE(m_pMgr->IsMaxInFullScreen());
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    QTest::mouseDClick(m_pMgr->Wnd(2), Qt::LeftButton);
    EXPECT_FALSE(m_pMgr->IsMaxInFullScreen());
    EXPECT_TRUE(m_pMgr->IsFullScreen());
    QTest::keyClick(m_pMgr.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_pMgr->IsFullScreen());
    EXPECT_EQ(m_pMgr->parentWidget(), m_pMain.get());
}

TEST_F(LiveGridTest, ExtensionScreenGridOffersNoFullScreen)
{
    CVideoManagerDlg ext(QRect(0, 0, 640, 480), nullptr, 1);
    ext.m_nScreenNo = 1;
    ext.OnInitDialog();
    std::unique_ptr<QMenu> pMenu(ext.Wnd(0)->CreateMenu());
    ASSERT_NE(pMenu, nullptr);
    QAction* pAction = FullScreenAction(pMenu.get());
    ASSERT_NE(pAction, nullptr);
    EXPECT_FALSE(pAction->isEnabled());
}

} // namespace
