/*
 * Rotates the panes of a video grid through lists of devices, each shown for its own number of
 * seconds. TogglePatrol fills and starts the slots on the UI thread; the ticker thread then calls
 * CB_Patrol once a second, which picks the next online point and posts its entry back. The event
 * handler gives it to OnPatrolAddWatch, which checks that the slot still shows that entry before
 * opening the device. The text from PatrolEntryOf is the key throughout, so points, online checks
 * and pane lookups must all agree on its form.
 */
#include "video/CPatrolRunner.h"

#include "compat/Clock.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/XmlFile.h"
#include "sdk/wz/WZ.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"
#include "video/PatrolInfo.h"

#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The length is bounded by the array size, so a field filled to its last byte with no terminating
// zero is still read correctly.
std::string FieldText(const char* p, size_t nSize)
{
    return std::string(p, strnlen(p, nSize));
}

// "Player" on the main grid, "PlayerExK" on extension screen K.
std::string PanePrefixOf(const CVideoManagerDlg& mgr)
{
    // Screen 0 gives "Player" and screen 2 gives "PlayerEx2"; TogglePatrol compares this with the
    // prefix of each tour's name.
    return mgr.m_nScreenNo <= 0 ? std::string("Player") : "PlayerEx" + std::to_string(mgr.m_nScreenNo);
}

// A platform camera's or channel's number: the number after the last '-' of
// its name, as everywhere else a channel is read from a name.
int PlatformChannelOf(const _WZ_DEVICE_ITEM& e)
{
    if (e.nType != 0 && e.nType != 4)
        return 0;
    return ChannelFromName(FieldText(e.szName, sizeof e.szName));
}

constexpr int SNAPSHOT_MS = 1000;

} // namespace

// ---- clocks ---------------------------------------------------------------------

int64_t CSteadyPatrolClock::NowMs()
{
    return SteadyMs();
}

// tDue is turned straight into a steady_clock time point, so it must count milliseconds from that
// clock's own epoch, as NowMs does.
void CSteadyPatrolClock::SleepUntil(int64_t tDue, const std::atomic<bool>& bStop)
{
    std::unique_lock lock(m_mtx);
    const auto tWake = std::chrono::steady_clock::time_point(std::chrono::milliseconds(tDue));
    m_cv.wait_until(lock, tWake, [&] { return bStop.load(); });
}

// The stop flag is set without the mutex. Passing through the mutex before notifying means a
// sleeper has either not yet tested the flag or is already waiting, so the wake cannot fall
// between the two.
void CSteadyPatrolClock::Wake()
{
    { std::lock_guard lock(m_mtx); }
    m_cv.notify_all();
}

int64_t CManualPatrolClock::NowMs()
{
    std::lock_guard lock(m_mtx);
    return m_nNow;
}

void CManualPatrolClock::SleepUntil(int64_t tDue, const std::atomic<bool>& bStop)
{
    std::unique_lock lock(m_mtx);
    m_cv.wait(lock, [&] { return bStop.load() || m_nNow >= tDue; });
}

void CManualPatrolClock::Wake()
{
    { std::lock_guard lock(m_mtx); }
    m_cv.notify_all();
}

// One step may cover several ticks: with the first tick due at 1000, Advance(3000) from 0 lets the
// ticker make three passes. Advance(10000) gives only one, because the stall rule in TickerMain
// then moves the next tick to 11000.
void CManualPatrolClock::Advance(int64_t nMs)
{
    {
        std::lock_guard lock(m_mtx);
        m_nNow += nMs;
    }
    m_cv.notify_all();
}

// ---- entries -----------------------------------------------------------------------

std::string PatrolEntryOf(const _DEV_INFO& dev)
{
    return dev.DevType == DEV_TYPE_NVR ? dev.IPAddr + ":" + dev.DevName : dev.DevName;
}

std::string PatrolEntryOf(const _WZ_DEVICE_ITEM& e)
{
    const std::string strMac = FieldText(e.szMac, sizeof e.szMac);
    const std::string strName = FieldText(e.szName, sizeof e.szName);
    if (e.nType == 4)
        return strMac + ":" + FieldText(e.szAddress, sizeof e.szAddress) + ":" + strName;
    return strMac + ":" + strName;
}

// ---- life ----------------------------------------------------------------------------

CPatrolRunner::CPatrolRunner(CVideoManagerDlg* pMgr, std::shared_ptr<IPatrolClock> pClock, bool bTicker)
    : QObject(pMgr), m_pMgr(pMgr), m_pClock(pClock ? std::move(pClock) : std::make_shared<CSteadyPatrolClock>())
{
    // Find looks the runner up by this name, so the two strings must stay equal.
    setObjectName("PatrolRunner");
    // Registration comes before the ticker starts, since the ticker posts to this object.
    RegisterPostTarget(this);
    if (bTicker)
        StartTicker();
}

// The order matters: the flag is set before the wake so the sleeper sees it, and the object stays
// registered until the join because a last pass may still post.
CPatrolRunner::~CPatrolRunner()
{
    m_bStop = true;
    m_pClock->Wake();
    if (m_ticker.joinable())
        m_ticker.join();
    UnregisterPostTarget(this);
}

void CPatrolRunner::StartTicker()
{
    if (m_ticker.joinable())
        return;
    // The first due time is taken here, on the caller's thread, so a clock
    // stepped right after the start counts from the start.
    m_tNextTick = m_pClock->NowMs() + TICK_MS;
    m_ticker = std::thread([this] { TickerMain(); });
}

void CPatrolRunner::TickerMain()
{
    while (!m_bStop) {
        m_pClock->SleepUntil(m_tNextTick, m_bStop);
        if (m_bStop)
            break;
        // A wake before the due time must not count as a second, so the loop goes back to sleep.
        if (m_pClock->NowMs() < m_tNextTick)
            continue;
        CB_Patrol();
        m_tNextTick += TICK_MS;
        // After a long stall (a suspended machine) count on from now instead
        // of replaying every missed second at once.
        const int64_t tNow = m_pClock->NowMs();
        // If a tick due at 10000 runs at 15500, the next is due at 11000, only 4500 behind, and
        // the missed passes follow at once. At 17000 it is 6000 behind, so the next tick moves to
        // 18000.
        if (tNow - m_tNextTick > 5 * TICK_MS)
            m_tNextTick = tNow + TICK_MS;
    }
}

CPatrolRunner* CPatrolRunner::Find(const CVideoManagerDlg& mgr)
{
    return mgr.findChild<CPatrolRunner*>("PatrolRunner", Qt::FindDirectChildrenOnly);
}

// The new runner belongs to the grid as its child, uses the steady clock and has its ticker
// running at once, so the caller must not delete it.
CPatrolRunner* CPatrolRunner::Of(CVideoManagerDlg& mgr)
{
    if (CPatrolRunner* p = Find(mgr))
        return p;
    return new CPatrolRunner(&mgr);
}

// ---- ticker ----------------------------------------------------------------------------

bool CPatrolRunner::IsPointOnline(const std::string& strEntry)
{
    if (m_fnOnline)
        return m_fnOnline(strEntry);
    {
        // A local device first, by its exact entry text: a DevName that holds
        // a ':' is still a local device. Only a device known to be online
        // counts: -1 (unreachable, or not yet heard of since the start) is
        // skipped like 0, as the device tree shows it.
        std::lock_guard lock(g_csDevInfo);
        // CB_Patrol already holds g_csDevInfo when it calls this, so that lock has to be one the
        // same thread can take twice.
        for (const _DEV_INFO& dev : g_lstDevInfo)
            if (PatrolEntryOf(dev) == strEntry)
                return dev.Online == 1;
    }
    std::lock_guard lock(m_mtxPlatform);
    const auto it = m_mapPlatformState.find(strEntry);
    // A platform entry missing from the snapshot counts as offline; any state other than 0 counts
    // as online.
    return it != m_mapPlatformState.end() && it->second != 0;
}

// The caller holds m_mtxPatrol and has set nCurPoint to a valid index. The pane is only asked for
// by a post, because windows may be touched on the UI thread alone.
void CPatrolRunner::ShowCurrentPoint(int nWnd, _WND_PATROL_INFO& slot)
{
    const _WND_PATROL_POINT& pt = slot.lstPoint[static_cast<size_t>(slot.nCurPoint)];
    slot.nStayTime = pt.nStayTime;
    if (pt.szName.empty())
        return;
    const bool bPosted = m_fnShow ? m_fnShow(nWnd, pt.szName)
                                  : PostToWindow(this, WM_PATROL_ADD_WATCH, pt.szName, nWnd);
    WriteLog(LOG_TRACE, "CB_Patrol:Add a patrol point watch, DevName = %s, staytime = %d%s", pt.szName.c_str(),
             pt.nStayTime, bPosted ? "" : " (not posted)");
}

void CPatrolRunner::CB_Patrol()
{
    // The device list first, then the slots: the order every thread keeps.
    std::lock_guard devLock(g_csDevInfo);
    std::lock_guard lock(m_mtxPatrol);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(i)];
        if (!slot.bRunning || slot.lstPoint.empty())
            continue;
        const int n = static_cast<int>(slot.lstPoint.size());
        // Nothing has been shown yet, so the search starts at point 0 and no time is counted. If
        // every point is offline, nCurPoint stays -1 and the next pass searches again.
        if (slot.nCurPoint < 0) {
            for (int k = 0; k < n; ++k) {
                if (IsPointOnline(slot.lstPoint[static_cast<size_t>(k)].szName)) {
                    slot.nCurPoint = k;
                    slot.nElapsed = 0;
                    ShowCurrentPoint(i, slot);
                    break;
                }
            }
            continue;
        }
        slot.nElapsed += 1;
        // A stay of 5 moves on at the fifth pass after the show; a stay of 0 or less moves on at
        // every pass.
        if (slot.nElapsed < slot.nStayTime)
            continue;
        const int nStart = slot.nCurPoint;
        bool bFound = false;
        // The search begins after the current point and reaches that point last: with 3 points and
        // point 1 current it tries 2, 0, 1. A tour whose only online point is the current one
        // therefore shows it again.
        for (int k = 0; k < n && !bFound; ++k) {
            slot.nCurPoint = (slot.nCurPoint + 1) % n;
            slot.nElapsed = 0;
            bFound = IsPointOnline(slot.lstPoint[static_cast<size_t>(slot.nCurPoint)].szName);
        }
        // With no point online nothing is posted and the current point stays. nElapsed was cleared
        // by the search, so a full stay passes before the next attempt.
        if (bFound)
            ShowCurrentPoint(i, slot);
        else
            slot.nCurPoint = nStart;
    }
    // The count rises at the end of a pass, including passes in which no slot was running.
    m_nTicks.fetch_add(1);
}

// Returns a copy taken under the lock, so the caller can read it while the ticker goes on. A pane
// number out of range gives an empty slot that does not run.
_WND_PATROL_INFO CPatrolRunner::Slot(int nWnd) const
{
    std::lock_guard lock(m_mtxPatrol);
    if (nWnd < 0 || nWnd >= SLOT_COUNT)
        return {};
    return m_stWndPatrol[static_cast<size_t>(nWnd)];
}

// ---- UI thread ---------------------------------------------------------------------------

void CPatrolRunner::ResetSlot(_WND_PATROL_INFO& slot)
{
    // The points go too, so a stopped slot must be filled again before it can start. The caller
    // holds m_mtxPatrol.
    slot = _WND_PATROL_INFO{};
}

// Returns 0 only when an idle slot with points begins to run, else -1. Nothing is opened here:
// nCurPoint is still -1, and the next ticker pass shows the first online point.
int CPatrolRunner::StartPatrol(int nWnd)
{
    int r = -1;
    {
        std::lock_guard lock(m_mtxPatrol);
        if (nWnd >= 0 && nWnd < SLOT_COUNT) {
            _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(nWnd)];
            if (!slot.bRunning && !slot.lstPoint.empty()) {
                WriteLog(LOG_TRACE, "Start Patrol %d", nWnd);
                slot.bRunning = true;
                r = 0;
            }
        }
    }
    // This must stay outside the block above: it calls IsPatrolOn, which locks m_mtxPatrol again,
    // and a std::mutex locked twice by one thread would hang.
    UpdateSnapshotTimer();
    return r;
}

// Ends the tour only; the pane's present video is not touched. A slot that does not run keeps its
// points, and the call returns 0 in either case.
int CPatrolRunner::StopPatrol(int nWnd)
{
    {
        std::lock_guard lock(m_mtxPatrol);
        if (nWnd < 0 || nWnd >= SLOT_COUNT)
            return 0;
        _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(nWnd)];
        if (!slot.bRunning)
            return 0;
        WriteLog(LOG_TRACE, "Stop Patrol %d", nWnd);
        ResetSlot(slot);
    }
    UpdateSnapshotTimer();
    return 0;
}

void CPatrolRunner::StopAllPatrol()
{
    for (int i = 0; i < SLOT_COUNT; ++i)
        StopPatrol(i);
}

bool CPatrolRunner::IsPatrolOn() const
{
    std::lock_guard lock(m_mtxPatrol);
    for (const _WND_PATROL_INFO& slot : m_stWndPatrol)
        if (slot.bRunning)
            return true;
    return false;
}

void CPatrolRunner::AppendPoints(int nWnd, const std::vector<_WND_PATROL_POINT>& vecPoints)
{
    std::lock_guard lock(m_mtxPatrol);
    if (nWnd < 0 || nWnd >= SLOT_COUNT)
        return;
    _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(nWnd)];
    // The ticker walks the points of a running slot by index, so such a slot is not changed. On an
    // idle one the new points follow those already there.
    if (slot.bRunning)
        return;
    slot.lstPoint.insert(slot.lstPoint.end(), vecPoints.begin(), vecPoints.end());
}

// The lowest pane whose current point is this entry wins. On false *pnWnd is left as it was, and
// pnWnd may be null.
bool CPatrolRunner::FindPatrolWnd(const std::string& strEntry, int* pnWnd) const
{
    std::lock_guard lock(m_mtxPatrol);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(i)];
        if (slot.bRunning && slot.nCurPoint >= 0 && slot.nCurPoint < static_cast<int>(slot.lstPoint.size()) &&
            slot.lstPoint[static_cast<size_t>(slot.nCurPoint)].szName == strEntry) {
            if (pnWnd)
                *pnWnd = i;
            return true;
        }
    }
    return false;
}

// The toggle works pane by pane: if panes 1 and 2 run while 3 and 4 are idle, one press stops the
// first two and starts the others that have points. It returns 0 in all cases.
int CPatrolRunner::TogglePatrol()
{
    if (!m_pMgr)
        return 0;
    EnsurePatrolListLoaded();
    // Taken now so that the first pass knows the platform states, without waiting a second for the
    // snapshot timer.
    RefreshPlatformSnapshot();
    const std::string strPrefix = PanePrefixOf(*m_pMgr);
    bool bStopped = false, bFilled = false;
    // Panes beyond those shown are neither started nor stopped by the button.
    const int nShown = std::min(m_pMgr->ShownWnds(), SLOT_COUNT);
    for (int i = 0; i < nShown; ++i) {
        if (Slot(i).bRunning) {
            StopPatrol(i);
            bStopped = true;
            continue;
        }
        StopPatrol(i);
        // A slot that does not run may hold points of an earlier press that
        // found nothing to start; start again from the list as it is now.
        {
            std::lock_guard lock(m_mtxPatrol);
            ResetSlot(m_stWndPatrol[static_cast<size_t>(i)]);
        }
        std::vector<_WND_PATROL_POINT> vecPoints;
        for (const _PATROL_INFO& info : PatrolList()) {
            std::string strTourPrefix;
            int nNumber = 0;
            // Tour numbers count from 1 and panes from 0, so on the main screen the tour
            // "Player-3" belongs to pane 2. Several tours with the same name are joined in list
            // order.
            if (!SplitPanePatrolName(info.szDecodeName, &strTourPrefix, &nNumber) || strTourPrefix != strPrefix ||
                nNumber != i + 1)
                continue;
            for (const _PATROL_POINT& pt : info.lstPoint)
                vecPoints.push_back({pt.szDevName[0], TextToInt(pt.szStayTime)});
        }
        if (!vecPoints.empty()) {
            AppendPoints(i, vecPoints);
            bFilled = true;
        }
        StartPatrol(i);
    }
    // The notice appears only when the press had no effect at all; one pane stopped or filled is
    // enough to suppress it.
    if (!bStopped && !bFilled) {
        m_nLastMsg = IDS_PATROL_EMPTY;
        if (CResMsgDlg* pBox = m_pMgr->MsgDlg())
            pBox->ShowMessage(ResText(IDS_PATROL_EMPTY), CResMsgDlg::MSG_NOTICE);
    }
    return 0;
}

// The map is built before the lock is taken and then swapped in, so the ticker waits only for the
// swap. If two items give the same entry, emplace keeps the state of the first.
void CPatrolRunner::RefreshPlatformSnapshot()
{
    std::map<std::string, int> map;
    for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
        if (!acc.pItems)
            continue;
        for (const _WZ_DEVICE_ITEM& e : *acc.pItems)
            map.emplace(PatrolEntryOf(e), e.nState);
    }
    std::lock_guard lock(m_mtxPlatform);
    m_mapPlatformState.swap(map);
}

void CPatrolRunner::UpdateSnapshotTimer()
{
    // The platform states are copied once a second while a tour runs.
    const bool bOn = IsPatrolOn();
    // An id of 0 means no timer, so repeated starts and stops neither stack timers nor kill one
    // twice.
    if (bOn && !m_nSnapshotTimer) {
        m_nSnapshotTimer = startTimer(SNAPSHOT_MS);
    } else if (!bOn && m_nSnapshotTimer) {
        killTimer(m_nSnapshotTimer);
        m_nSnapshotTimer = 0;
    }
}

void CPatrolRunner::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_nSnapshotTimer)
        RefreshPlatformSnapshot();
    else
        QObject::timerEvent(pEvent);
}

// The show message is taken as handled even if its payload is not a string; all other events go on
// to QObject.
bool CPatrolRunner::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* pPosted = static_cast<CPostedEvent*>(pEvent);
        if (pPosted->Message() == WM_PATROL_ADD_WATCH) {
            if (const std::string* pEntry = pPosted->Payload<std::string>())
                OnPatrolAddWatch(static_cast<int>(pPosted->WParam()), *pEntry);
            return true;
        }
    }
    return QObject::event(pEvent);
}

int CPatrolRunner::OnPatrolAddWatch(int nWnd, const std::string& strEntry)
{
    if (!m_pMgr)
        return 0;
    CVideoWnd* pWnd = m_pMgr->Wnd(nWnd);
    if (!pWnd)
        return 0;
    // A show posted just before the pane's tour was stopped (the operator
    // gave the pane something else meanwhile) is dropped.
    {
        std::lock_guard lock(m_mtxPatrol);
        const _WND_PATROL_INFO& slot = m_stWndPatrol[static_cast<size_t>(nWnd)];
        if (!slot.bRunning || slot.nCurPoint < 0 ||
            slot.lstPoint[static_cast<size_t>(slot.nCurPoint)].szName != strEntry)
            return 0;
    }
    if (nWnd == m_pMgr->SelectedWnd()) {
        if (m_pMgr->m_bGridTalkOn)
            m_pMgr->OnSpeak();
        if (m_pMgr->m_bGridSoundOn)
            m_pMgr->OnSound();
    }
    if (pWnd->m_bManualRec) {
        pWnd->StopManualRec();
        if (nWnd == m_pMgr->SelectedWnd())
            if (CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main())
                pBar->SetLocalRecImage(false);
    }
    // Another pane that shows the same device gives up its record, talk and
    // sound (the stream moves to this pane).
    for (int i = 0; i < CVideoManagerDlg::WND_COUNT; ++i) {
        CVideoWnd* p = m_pMgr->Wnd(i);
        // Devices are compared by entry text, so a recorder matches only if both its address and
        // its name agree.
        if (i == nWnd || !p || !p->m_bWatching || PatrolEntryOf(p->m_stDevInfo) != strEntry)
            continue;
        if (p->m_bManualRec)
            p->StopManualRec();
        if (p->m_bSpeakOn || p->m_bSoundOn) {
            p->EndTalkAndSound();
            m_pMgr->m_bGridTalkOn = 0;
            m_pMgr->m_bGridSoundOn = 0;
            if (CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main()) {
                pBar->SetTalkImage(false);
                pBar->SetSoundImage(false);
            }
        }
        // Only the first other pane showing the device is dealt with.
        break;
    }
    // A local device first, by its exact entry text.
    for (_DEV_INFO& dev : g_lstDevInfo) {
        if (PatrolEntryOf(dev) != strEntry)
            continue;
        // The result of AddWatch becomes the return value; the other paths return 0.
        return pWnd->AddWatch(&dev, 0);
    }
    // Then a platform channel: the relay library is asked for its video,
    // which comes back later to the pane whose tour shows it (FindPatrolWnd).
    for (const CVssTreeAccount& acc : DevPlatform().VssAccounts()) {
        if (!acc.pItems)
            continue;
        for (const _WZ_DEVICE_ITEM& e : *acc.pItems) {
            if (PatrolEntryOf(e) != strEntry)
                continue;
            // This key leaves out the name that the entry carries; the channel number read from
            // the name is passed separately.
            const std::string strKey = FieldText(e.szMac, sizeof e.szMac) + ":" + FieldText(e.szAddress, sizeof e.szAddress);
            DevPlatform().InviteDeviceVideo(acc.nLoginId, strKey, e.nMain, PlatformChannelOf(e),
                                            m_pMgr->m_bExtScreen != 0);
            return 0;
        }
    }
    // An entry in neither list opens nothing, and its slot goes on counting towards the next
    // point.
    return 0;
}
