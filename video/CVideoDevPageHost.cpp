/*
 * Answers the device settings page from live state: the panes of grid 0 and the monitors of the TV
 * wall. Without a grid or wall page the answers are -1, no action or false.
 */
#include "video/CVideoDevPageHost.h"

#include "video/CTVWallManager.h"

#include "foundation/DevInfo.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

namespace {

CVideoManagerDlg* MainGrid()
{
    return CVideoManagerDlg::s_aScreens[0];
}

} // namespace

int CVideoDevPageHost::FindWatchPane(const _DEV_INFO& dev) const
{
    CVideoManagerDlg* pGrid = MainGrid();
    if (!pGrid || (dev.DevType != DEV_TYPE_CAMERA && dev.DevType != DEV_TYPE_NVR))
        return -1;
    for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
        const CVideoWnd* p = pGrid->Wnd(n);
        if (!p || !p->m_bWatching || p->m_stDevInfo.DevId != dev.DevId)
            continue;
        // A camera is settled by its DevId; a recorder showing channel 1 is no match for the same
        // DevId on channel 3.
        if (dev.DevType == DEV_TYPE_CAMERA || p->m_stDevInfo.CurNVRChannel == dev.CurNVRChannel)
            return n;
    }
    return -1;
}

void CVideoDevPageHost::RenamePaneDevice(int nPane, const std::string& strGroup, const std::string& strName)
{
    // Changes the pane's own copy of the record; the device list is not touched here.
    if (CVideoManagerDlg* pGrid = MainGrid())
        if (CVideoWnd* p = pGrid->Wnd(nPane)) {
            p->m_stDevInfo.GroupName = strGroup;
            p->m_stDevInfo.DevName = strName;
        }
}

bool CVideoDevPageHost::IsDecoderInUse(const _DEV_INFO& dev) const
{
    CTVWallManager* p = TheTvWallHost().Page();
    return p && p->IsDecoderInUse(dev, 0) != 0;
}
