// The device settings page finds the main grid's pane of a device by kind:
// cameras by DevId, recorder channels by DevId and channel, others never;
// a renamed device's pane follows the new name.
#include "foundation/DevInfo.h"
#include "support/TestSupport.h"
#include "video/CVideoDevPageHost.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

_DEV_INFO Dev(const char* pszId, int nType, int nChannel)
{
    _DEV_INFO d;
    d.DevId = pszId;
    d.DevName = std::string(pszId) + "-" + std::to_string(nChannel);
    d.DevType = nType;
    d.CurNVRChannel = nChannel;
    return d;
}

TEST(DevPageHostTest, PanesAreFoundByKindAndFollowRenames)
{
    CTestProgramDir dir;
    auto pMain = std::make_unique<QWidget>();
    auto pGrid = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 800, 600), pMain.get(), 0);
    pGrid->OnInitDialog();
    CVideoManagerDlg* pSaved = CVideoManagerDlg::s_aScreens[0];
    CVideoManagerDlg::s_aScreens[0] = pGrid.get();

    // What the panes show (as a watch leaves them).
    const std::pair<int, _DEV_INFO> shown[] = {
        {3, Dev("CAM1", DEV_TYPE_CAMERA, 0)},
        {5, Dev("NVR1", DEV_TYPE_NVR, 2)},
        {7, Dev("NVR1", DEV_TYPE_NVR, 4)},
        {8, Dev("DVS1", 0, 1)},
    };
    for (const auto& [n, d] : shown) {
        pGrid->Wnd(n)->m_stDevInfo = d;
        pGrid->Wnd(n)->m_bWatching = 1;
    }
    pGrid->Wnd(9)->m_stDevInfo = Dev("CAM2", DEV_TYPE_CAMERA, 0); // stopped pane

    CVideoDevPageHost host;
    struct Case {
        _DEV_INFO dev;
        int nPane;
    };
    const Case cases[] = {
        {Dev("CAM1", DEV_TYPE_CAMERA, 0), 3},  {Dev("NVR1", DEV_TYPE_NVR, 4), 7},
        {Dev("NVR1", DEV_TYPE_NVR, 2), 5},     {Dev("NVR1", DEV_TYPE_NVR, 3), -1},
        {Dev("DVS1", 0, 1), -1},               {Dev("CAM2", DEV_TYPE_CAMERA, 0), -1},
        {Dev("CAM9", DEV_TYPE_CAMERA, 0), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.FindWatchPane(c.dev), c.nPane) << c.dev.DevName;

    host.RenamePaneDevice(7, "Hall", "Gate");
    EXPECT_EQ(pGrid->Wnd(7)->m_stDevInfo.DevName, "Gate");
    EXPECT_EQ(pGrid->Wnd(7)->m_stDevInfo.GroupName, "Hall");
    EXPECT_EQ(pGrid->Wnd(5)->m_stDevInfo.DevName, "NVR1-2");
    host.RenamePaneDevice(100, "x", "y"); // outside the grid: nothing

    for (const auto& [n, d] : shown)
        pGrid->Wnd(n)->m_bWatching = 0;
    CVideoManagerDlg::s_aScreens[0] = pSaved;
}

} // namespace
