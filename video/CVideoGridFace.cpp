/*
 * Turns device-side requests into calls on the grids in CVideoManagerDlg::s_aScreens, where slot 0
 * is the main grid and later slots are extension grids. Slots may be null, so each is checked
 * before use. Panes are found by index, by the device they are watching or by the widget they
 * render into. No state is kept here; the grids and panes hold it.
 */
#include "video/CVideoGridFace.h"

#include "foundation/UserInfo.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QWidget>

// Null stands for both an index out of range and an empty slot, so callers need one check.
CVideoManagerDlg* CVideoGridFace::Grid(int nGrid)
{
    if (nGrid < 0 || nGrid >= static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        return nullptr;
    return CVideoManagerDlg::s_aScreens[static_cast<size_t>(nGrid)];
}

void CVideoGridFace::SelectPaneOf(_DEV_INFO* pDev)
{
    CVideoManagerDlg* pGrid = Grid(0);
    if (!pGrid)
        return;
    if (pDev && pDev->bWatching) {
        for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
            const CVideoWnd* p = pGrid->Wnd(n);
            if (p && p->m_bWatching && p->m_stDevInfo.DevName == pDev->DevName) {
                pGrid->SelectWnd(n);
                return;
            }
        }
    }
    // Also reached when the device is marked as watched but no main pane shows it.
    if (CVideoWnd* p = pGrid->Wnd(pGrid->SelectedWnd()))
        p->SetSelected(false);
}

void CVideoGridFace::PlayInSelectedWnd(_DEV_INFO* pDev)
{
    CVideoManagerDlg* pMain = Grid(0);
    if (!pMain || !pDev)
        return;
    // The selected pane, or the next free one when it is busy; a full main
    // grid hands the device to the first extension grid with room.
    CVideoManagerDlg* pTarget = pMain;
    // With g_nMonitorMode 0 the extension grids are not tried. If none has room, the target stays
    // the main grid even though it is full.
    if (!pMain->HasFreeWnd() && g_nMonitorMode != 0) {
        for (size_t n = 1; n < CVideoManagerDlg::s_aScreens.size(); ++n) {
            CVideoManagerDlg* pExt = CVideoManagerDlg::s_aScreens[n];
            if (pExt && pExt->HasFreeWnd()) {
                pTarget = pExt;
                break;
            }
        }
    }
    pTarget->AddWatch(pTarget->SelectedWnd(), pDev, 1, 1, 0, 0, 1);
}

void CVideoGridFace::PlayInDroppedWnd(QWidget* pTarget, _DEV_INFO* pDev)
{
    if (!pTarget || !pDev)
        return;
    for (CVideoManagerDlg* pGrid : CVideoManagerDlg::s_aScreens) {
        if (!pGrid)
            continue;
        for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
            QWidget* pWnd = pGrid->Wnd(n);
            // The drop may land on a widget nested inside the pane. isAncestorOf does not count
            // the widget itself, so the pane is compared separately.
            if (pWnd && (pWnd == pTarget || pWnd->isAncestorOf(pTarget))) {
                pGrid->AddWatch(n, pDev, 1, 0, 0, 0, 1);
                return;
            }
        }
    }
}

int CVideoGridFace::GridCount() const
{
    int nCount = 0;
    for (CVideoManagerDlg* pGrid : CVideoManagerDlg::s_aScreens)
        nCount += pGrid != nullptr;
    // Reports at least one grid even before any exists; GridPaneCount(0) then gives 0.
    return nCount > 0 ? nCount : 1;
}

int CVideoGridFace::GridPaneCount(int nGrid) const
{
    CVideoManagerDlg* pGrid = Grid(nGrid);
    return pGrid ? pGrid->ShownWnds() : 0;
}

int CVideoGridFace::AddWatch(int nGrid, int nPane, _DEV_INFO* pDev)
{
    CVideoManagerDlg* pGrid = Grid(nGrid);
    // Panes beyond the shown layout are refused with -100: with 4 shown, 0 to 3 are accepted.
    // Other results come from the grid itself.
    if (!pGrid || nPane < 0 || nPane >= pGrid->ShownWnds())
        return -100;
    return pGrid->AddWatch(nPane, pDev, 1, 0, 0, 1, 1);
}

void CVideoGridFace::StopAllPanes(int nGrid)
{
    if (CVideoManagerDlg* pGrid = Grid(nGrid))
        pGrid->RemoveAllWatch();
}

void CVideoGridFace::ClearAllPanes()
{
    for (CVideoManagerDlg* pGrid : CVideoManagerDlg::s_aScreens)
        if (pGrid)
            pGrid->RemoveAllWatch();
}

void CVideoGridFace::StopWatchEverywhere(_DEV_INFO* pDev)
{
    if (!pDev)
        return;
    for (CVideoManagerDlg* pGrid : CVideoManagerDlg::s_aScreens) {
        if (!pGrid)
            continue;
        for (int n = 0; n < CVideoManagerDlg::WND_COUNT; ++n) {
            CVideoWnd* pWnd = pGrid->Wnd(n);
            // Name and id must both match. The scan goes on after a hit, since several panes may
            // show the same device.
            if (pWnd && pWnd->m_bWatching && pWnd->m_stDevInfo.DevName == pDev->DevName &&
                pWnd->m_stDevInfo.DevId == pDev->DevId)
                pGrid->StopWatchWnd(n, 0);
        }
    }
}

void CVideoGridFace::ResetWatchInfo(QWidget* pRenderWnd)
{
    // A surface that belongs to no pane yields null and is ignored; the two queries below answer
    // false for it.
    if (CVideoWnd* p = CVideoWnd::FromSurface(pRenderWnd))
        p->ResetWatchInfo();
}

bool CVideoGridFace::IsAlarmPane(QWidget* pRenderWnd)
{
    CVideoWnd* p = CVideoWnd::FromSurface(pRenderWnd);
    return p && p->m_bAlarmLinkage;
}

bool CVideoGridFace::IsMapPane(QWidget* pRenderWnd)
{
    CVideoWnd* p = CVideoWnd::FromSurface(pRenderWnd);
    return p && p->m_bMapVideo;
}

bool CVideoGridFace::PaneAskedTalk(int nWhere)
{
    return nWhere == TALK_PANE_ALARM_POPUP && AlarmLinkHost().AlarmPaneAskedTalk();
}

bool CVideoGridFace::SetSpeakStatus(int nWhere, const std::string& strPane, int bOn)
{
    if (nWhere == TALK_PANE_ALARM_POPUP)
        return AlarmLinkHost().SetAlarmPaneSpeakStatus(strPane, bOn);
    if (nWhere == TALK_PANE_MAIN_GRID) {
        CVideoManagerDlg* pGrid = Grid(0);
        return pGrid && pGrid->SetSpeakStatus(strPane, bOn) == 0;
    }
    if (nWhere != TALK_PANE_EXT_GRIDS)
        return false;
    // The grid's result 0 means success. The call stands left of the || so that it still runs
    // after an earlier grid has succeeded; swapped, the remaining grids would be skipped.
    bool bFound = false;
    for (int n = 1; n < static_cast<int>(CVideoManagerDlg::s_aScreens.size()); ++n)
        if (CVideoManagerDlg* pGrid = Grid(n))
            bFound = pGrid->SetSpeakStatus(strPane, bOn) == 0 || bFound;
    return bFound;
}
