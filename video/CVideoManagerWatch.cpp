// CVideoManagerDlg: putting device streams into panes, the automatic
// main/sub stream policy, the pane swap and the saved surveillance status.
#include "video/CVideoManagerDlg.h"

#include "foundation/Log.h"
#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "shell/Faces.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QPointer>

namespace {

// Opens, moves and stops device streams in panes and mirrors them in g_lstSurStatusInfo, from
// which RecoverWatchStatus reopens them. AddWatch is the common way in: it chooses the pane, frees
// the device elsewhere if asked, moves the selection and hands the device to the pane. The stream
// policy reads Resolution, where "cif" marks the sub stream and empty the main one, and runs from
// the layout and maximize code. g_csDevInfo guards the device list and is held only for short
// searches and edits.
bool SameDevice(const _DEV_INFO& a, const _DEV_INFO& b)
{
    // Both must agree, since a recorder and its channels can carry the same DevId.
    return a.DevName == b.DevName && a.DevId == b.DevId;
}

} // namespace

bool CVideoManagerDlg::IsBusy(int n) const
{
    const CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(n)];
    return p->m_bWatching || p->m_bPltWatching;
}

int CVideoManagerDlg::AddWatch(int nWnd, _DEV_INFO* pDev, int bSaveStatus, int bFindFreeWnd, int nFlag,
                               int bCheckRange, int bAutoStream)
{
    // A pane outside the layout gets its own code: with 4 panes shown, pane 4 gives -100, while a
    // null device or an impossible number gives -1.
    if (bCheckRange && nWnd > m_nShownWnds - 1)
        return -100;
    if (!pDev || nWnd < 0 || nWnd >= WND_COUNT)
        return -1;
    if (bAutoStream && pDev->nPltDev == 0 &&
        (m_nShownWnds == 1 || m_nShownWnds == 4 || m_nShownWnds == 6 || m_nShownWnds == 8)) {
        // A pane already showing the device is cleared first; emptying Resolution below then makes
        // the policy treat the stream as main.
        ClearWatchOfDevice(pDev);
        // A video server's stream record names its stream ("10" .. "40",
        // "cif") in Resolution; only cameras and recorders switch streams.
        if (g_nAutoSwitchStream && pDev->DevType != DEV_TYPE_VIDEO_SERVER) {
            // The caller may pass the list record itself.
            std::lock_guard lock(g_csDevInfo);
            pDev->Resolution.clear();
        }
    }
    // Only a request for the selected pane is redirected to a free one; any other number is taken
    // as given.
    if (bFindFreeWnd && nWnd == m_nSelWnd)
        nWnd = PaneForOpen();
    if (bFindFreeWnd) {
        // The device moves to the chosen pane: every pane showing it stops.
        const _DEV_INFO key = *pDev;
        // Compares with the copy, so the search stays steady even if a stop alters the record
        // behind pDev.
        for (CVideoWnd* p : m_pVideoWnd)
            if (p->m_bWatching && SameDevice(p->m_stDevInfo, key))
                p->StopWatch(1);
    }
    // The pane shows something else now: its tour ends.
    PatrolHost().StopPatrol(*this, nWnd);
    // The old pane is deselected before the number changes, which keeps one pane selected. The
    // selection moves even when the open below fails.
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->SetSelected(false);
    m_nSelWnd = nWnd;
    m_pVideoWnd[static_cast<size_t>(nWnd)]->Select();
    MakeActive();

    const int r = m_pVideoWnd[static_cast<size_t>(nWnd)]->AddWatch(pDev, nFlag);
    // The list is rebuilt before SaveRecoverInfo. RecoverWatchStatus passes 0 here, so a replay
    // does not rewrite the list it came from.
    if (r == 0 && bSaveStatus) {
        SaveWatchStatus();
        SaveRecoverInfo();
    }
    return r;
}

int CVideoManagerDlg::PaneForOpen() const
{
    if (m_nShownWnds == 1 || !IsBusy(m_nSelWnd))
        return m_nSelWnd;
    // With 6 panes shown, pane 3 selected and 3 and 4 busy, pane 5 is taken; if 5 is busy too, the
    // next loop starts again at 0.
    for (int i = m_nSelWnd; i < m_nShownWnds; ++i)
        if (!IsBusy(i))
            return i;
    for (int i = 0; i < m_nShownWnds; ++i)
        if (!IsBusy(i))
            return i;
    return m_nSelWnd;
}

void CVideoManagerDlg::ClearWatchOfDevice(const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    for (CVideoWnd* p : m_pVideoWnd) {
        // Matches by name alone and stops at the first pane found.
        if (p->m_bWatching && p->m_stDevInfo.DevName == pDev->DevName) {
            p->ClearWatchInfo();
            return;
        }
    }
}

void CVideoManagerDlg::AutoSwitchStreams(int nCount, int bMain)
{
    if (!g_nAutoSwitchStream)
        return;
    for (int i = 0; i < nCount && i < WND_COUNT; ++i) {
        CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(i)];
        if (!p->m_bWatching || !p->m_bAllowAutoSwitch)
            continue;
        // ShowLayout passes 1 for layouts up to 8 panes and 0 when it grows past them: going from
        // 4 to 16 turns main streams into sub streams, going back turns "cif" into main.
        if (bMain) {
            if (p->m_stDevInfo.Resolution == "cif" && p->m_stDevInfo.nPltDev == 0)
                p->AutoSwitchMainStream();
        } else if (p->m_stDevInfo.Resolution.empty()) {
            p->AutoSwitchCIF();
        }
    }
}

void CVideoManagerDlg::ApplySinglePaneRule(CVideoWnd* p)
{
    if (!g_nAutoSwitchStream)
        return;
    if (p->m_bWatching && p->m_stDevInfo.Resolution == "cif" && p->m_stDevInfo.nPltDev == 0) {
        // The flags are cleared before the pane's stream is exchanged.
        m_bGridTalkOn = 0;
        m_bGridSoundOn = 0;
        p->AutoSwitchMainStreamRemember();
    }
}

void CVideoManagerDlg::ApplyMaximizeRule(CVideoWnd* p, int nShownBefore)
{
    if (!g_nAutoSwitchStream)
        return;
    // The earlier count comes as a parameter because MaximizeInto has already set m_nShownWnds to
    // 1. Maximizing out of 9 panes switches to the main stream, out of 8 does not.
    if (p->m_bWatching && p->m_stDevInfo.Resolution == "cif" && p->m_stDevInfo.nPltDev == 0 && nShownBefore >= 9) {
        m_bGridTalkOn = 0;
        m_bGridSoundOn = 0;
        p->AutoSwitchMainStreamRemember();
    }
}

void CVideoManagerDlg::ApplyRestoreRule(CVideoWnd* p)
{
    // g_nAutoSwitchStream is not asked here, so a remembered pane returns to its sub stream even
    // if the option was turned off meanwhile.
    if (p->m_bRememberSub && p->m_bWatching) {
        m_bGridTalkOn = 0;
        m_bGridSoundOn = 0;
        p->OnRecoverSubStream();
    }
}

int CVideoManagerDlg::StopSelectedWatch()
{
    // The tour ends before the stream does, so it cannot put its next device into the pane just
    // emptied.
    PatrolHost().StopPatrol(*this, m_nSelWnd);
    m_bGridTalkOn = 0;
    m_bGridSoundOn = 0;
    const int r = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->StopWatch(1);
    if (r == 0) {
        SaveWatchStatus();
        SaveRecoverInfo();
    }
    return r;
}

int CVideoManagerDlg::StopWatchWnd(int nWnd, int bRefreshTree)
{
    if (nWnd < 0 || nWnd >= WND_COUNT)
        return -1;
    const int r = m_pVideoWnd[static_cast<size_t>(nWnd)]->StopWatch(bRefreshTree);
    // Saved only after a successful stop, so a failed one leaves the stored status as it was.
    if (r == 0) {
        SaveWatchStatus();
        SaveRecoverInfo();
    }
    return r;
}

int CVideoManagerDlg::RemoveAllWatch()
{
    WriteLog(LOG_TRACE, "CVideoManagerDlg: Begin remove all watch.");
    PatrolHost().StopAllPatrol(*this);
    m_bGridTalkOn = 0;
    m_bGridSoundOn = 0;
    // All streams are released in a first pass, before any pane is stopped. The saved status is
    // not rewritten here, so RecoverWatchStatus can still find these panes.
    for (CVideoWnd* p : m_pVideoWnd)
        p->ReleaseStream();
    // The device panels' marks are redrawn once, after the last pane: with a
    // large device list a redraw per pane held the UI thread for each.
    bool bStopped = false;
    // StopWatch stands left of the || on purpose: with the operands swapped, the first success
    // would skip the stop of all later panes.
    for (CVideoWnd* p : m_pVideoWnd)
        bStopped = p->StopWatch(0) == 0 || bStopped;
    if (bStopped)
        ShellDevices().UpdateDevStatusAll();
    WriteLog(LOG_TRACE, "CVideoManagerDlg: End remove all watch.");
    return 0;
}

int CVideoManagerDlg::ChangeDispWnd(CVideoWnd* pSrc, QWidget* pTarget)
{
    // The drop target is a pane, its surface or a player on the surface.
    CVideoWnd* pDest = nullptr;
    // Climbs from the drop target to the nearest pane; a null target or one outside any pane
    // leaves pDest null.
    for (QWidget* w = pTarget; w && !pDest; w = w->parentWidget())
        pDest = dynamic_cast<CVideoWnd*>(w);
    if (!pSrc || !pDest)
        return 0;
    // The target may lie in another screen's grid, so nDest belongs to pDestMgr and nSrc to this
    // grid.
    CVideoManagerDlg* pDestMgr = pDest->m_pVideoManager ? pDest->m_pVideoManager : this;
    m_bGridSoundOn = 0;
    if (pDest == pSrc)
        return 0;
    m_bGridTalkOn = 0;
    const int nDest = pDest->GetWndNo(), nSrc = pSrc->GetWndNo();
    if (pDest->m_bWatching) {
        // Both records are copied before the exchange, because the first AddWatch replaces what
        // the destination pane holds.
        _DEV_INFO destCopy = pDest->m_stDevInfo;
        _DEV_INFO srcCopy = pSrc->m_stDevInfo;
        if (pSrc->m_bWatching)
            pDestMgr->AddWatch(nDest, &srcCopy, 1, 0, 1, 0, 0);
        AddWatch(nSrc, &destCopy, 1, 0, 1, 0, 0);
        // Resets the destination when the source had nothing to give or its device did not arrive
        // there.
        if (!pSrc->m_bWatching || !SameDevice(pDest->m_stDevInfo, srcCopy))
            pDest->ResetWatchInfo(); // its stream went to the source pane
    } else if (pSrc->m_bWatching) {
        // A copy is needed: in the layouts where AddWatch applies the stream policy, it clears the
        // pane showing this device, which can be the source itself.
        _DEV_INFO srcCopy = pSrc->m_stDevInfo;
        // The player moves to the destination; the source forgets it.
        pDestMgr->AddWatch(nDest, &srcCopy, 1, 0, 0, 0, 1);
        pSrc->ResetWatchInfo();
    }
    WriteLog(LOG_TRACE, "ChangeDispWnd: nDestNo=%d, DestDevName=%s, nSrcNo=%d, SrcDevName=%s", nDest,
             pDest->m_stDevInfo.DevName.c_str(), nSrc, pSrc->m_stDevInfo.DevName.c_str());
    return 0;
}

int CVideoManagerDlg::SaveWatchStatus()
{
    // All screens share the list, so only this screen's entries are replaced.
    g_lstSurStatusInfo.remove_if([&](const _SUR_STATUS_INFO& e) { return e.MonitorNum == m_nScreenNo; });
    // Runs to m_nDispMode, not m_nShownWnds: with one pane of 9 maximized the shown count is 1,
    // yet all 9 are looked at.
    for (int i = 0; i < m_nDispMode && i < WND_COUNT; ++i) {
        const CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(i)];
        if (!p->m_bWatching)
            continue;
        _SUR_STATUS_INFO e;
        e.DevId = p->m_stDevInfo.DevId;
        e.DevName = p->m_stDevInfo.DevName;
        e.WndNo = i;
        e.MonitorNum = m_nScreenNo;
        e.DispMode = m_nDispMode;
        g_lstSurStatusInfo.push_back(e);
    }
    return 0;
}

int CVideoManagerDlg::RecoverWatchStatus()
{
    WriteLog(LOG_TRACE, "CVideoManagerDlg: Recover recently surveillance status.");
    int nMode = g_nDefDisplayMode;
    // Entries are reopened from a copy: AddWatch with bSaveStatus 0 leaves
    // the list alone, but nothing here should depend on that.
    const std::list<_SUR_STATUS_INFO> lst = g_lstSurStatusInfo;
    for (const _SUR_STATUS_INFO& e : lst) {
        if (e.MonitorNum != m_nScreenNo)
            continue;
        // A stored pane or layout outside the grid is skipped, not used as an
        // index.
        if (!CVideoWndCoord::IsLayout(e.DispMode) || e.WndNo < 0 || e.WndNo >= e.DispMode) {
            // For a layout of 9, panes 0 to 8 are accepted and 9 is skipped.
            WriteLog(LOG_TRACE, "CVideoManagerDlg: skipped a saved pane, WndNo=%d, DispMode=%d", e.WndNo, e.DispMode);
            continue;
        }
        _DEV_INFO* pDev = nullptr;
        {
            // Released at the end of this block, before AddWatch, which may take the same lock
            // itself. pDev is the list record, not a copy.
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo) {
                if (d.DevId == e.DevId && d.DevName == e.DevName) {
                    pDev = &d;
                    if (d.DevType == DEV_TYPE_CAMERA)
                        d.Resolution = d.DefRes;
                    break;
                }
            }
        }
        if (!pDev)
            continue;
        // Set ahead of the real layout because AddWatch reads the count for its stream policy.
        m_nShownWnds = e.DispMode;
        nMode = e.DispMode;
        AddWatch(e.WndNo, pDev, 0, 0, 0, 0, 1);
    }
    // The panes are laid out once, after the last entry, whose layout wins; with no usable entry
    // the default is used.
    SetDisplayMode(nMode, 0, 0);
    return 0;
}

int CVideoManagerDlg::HasFreeWnd() const
{
    // Asked on its own because a maximized pane can have a number beyond the shown count of 1.
    if (!IsBusy(m_nSelWnd))
        return 1;
    for (int i = 0; i < m_nShownWnds && i < WND_COUNT; ++i)
        if (!IsBusy(i))
            return 1;
    return 0;
}

int CVideoManagerDlg::GetSelectedDevInfo(_DEV_INFO** ppDev) const
{
    const CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo) {
        // The caller gets the live list record and the lock ends on return, so reading fields that
        // other threads change needs g_csDevInfo again. A null ppDev just tests for a match.
        if (p->m_bWatching && d.DevId == p->m_stDevInfo.DevId) {
            if (ppDev)
                *ppDev = &d;
            return 0;
        }
    }
    return -1;
}
