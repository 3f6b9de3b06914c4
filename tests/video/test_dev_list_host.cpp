// A device tree click on the live page selects the pane of the main grid
// that shows the device, or leaves no pane drawn as selected.
#include "devices/CMainDevPage.h"
#include "foundation/DevInfo.h"
#include "shell/CQuelvinDlg.h"
#include "support/TestSupport.h"
#include "video/CVideoGridFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(VideoDevListHostTest, TreeClickSelectsTheWatchedPaneOnTheLivePage)
{
    CTestProgramDir dir;
    auto pMain = std::make_unique<QWidget>();
    auto pGrid = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 800, 600), pMain.get(), 0);
    pGrid->OnInitDialog();
    pGrid->SetDisplayMode(4, 0, 1);
    CVideoManagerDlg* pSaved = CVideoManagerDlg::s_aScreens[0];
    CVideoManagerDlg::s_aScreens[0] = pGrid.get();
    const int nSavedPage = g_nMainPage;

    _DEV_INFO lobby;
    lobby.DevName = "Lobby";
    lobby.DevId = "LOBBY1";
    lobby.bWatching = 1;
    pGrid->Wnd(2)->m_stDevInfo = lobby;
    pGrid->Wnd(2)->m_bWatching = 1;
    _DEV_INFO gate = lobby;
    gate.DevName = "Gate";
    gate.DevId = "GATE1";

    // A tree click goes through the device code's page face, which asks the
    // installed grids to select the device's pane.
    struct SGrids {
        CVideoGridFace grid;
        SGrids() { SetDevGrid(&grid); }
        ~SGrids() { SetDevGrid(nullptr); }
    } grids;
    CMainDevPage host;
    g_nMainPage = PAGE_LIVE;
    host.OnTreeDeviceClick(&lobby);
    EXPECT_EQ(pGrid->SelectedWnd(), 2);
    EXPECT_TRUE(pGrid->Wnd(2)->m_bSelected);

    // A device no pane shows, or none at all: nothing is drawn selected.
    for (_DEV_INFO* p : {&gate, static_cast<_DEV_INFO*>(nullptr)}) {
        pGrid->SelectWnd(2);
        host.OnTreeDeviceClick(p);
        EXPECT_FALSE(pGrid->Wnd(2)->m_bSelected);
    }

    // Other pages leave the grid alone.
    pGrid->SelectWnd(1);
    g_nMainPage = PAGE_CONFIG;
    host.OnTreeDeviceClick(&lobby);
    EXPECT_EQ(pGrid->SelectedWnd(), 1);
    EXPECT_TRUE(pGrid->Wnd(1)->m_bSelected);

    pGrid->Wnd(2)->m_bWatching = 0;
    g_nMainPage = nSavedPage;
    CVideoManagerDlg::s_aScreens[0] = pSaved;
}

} // namespace
