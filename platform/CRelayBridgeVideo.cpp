// The relay bridge's live video: streams of our devices served to the
// platform (requests, answers, close), invited platform streams placed in
// the panes, and the pane operations on platform streams.
#include "platform/CRelayBridge.h"

#include "compat/Clock.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/tree/CDevTree.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/LoginSession.h"
#include "foundation/UserInfo.h"
#include "platform/CPlatformStreamRender.h"
#include "platform/CRelaySlotSession.h"
#include "platform/RelayRules.h"
#include "video/CPatrolRunner.h"
#include "video/CVideoManagerDlg.h"
#include "video/VideoHost.h"
#include "video/CVideoWnd.h"

#include <QTimer>

#include <algorithm>

namespace {
// Returns a reference so that callers can set and clear the id in the device record. It has to
// follow the slot's stream: set when a stream opens, 0 when it stops. Any n other than 1 means the
// second slot.
int32_t& SlotId(_DEV_INFO& d, int n)
{
    return n == 1 ? d.lStreamId1 : d.lStreamId2;
}

// The result can be null, so callers that have not checked both pointers beforehand must test it.
CRtspEvents* Slot(_DEV_INFO& d, int n)
{
    return n == 1 ? d.pRtspEvent1 : d.pRtspEvent2;
}

// A pane's player, the alarm-linkage player or a record uses the slot.
bool SlotInUse(CRtspEvents& slot)
{
    // Relay use is not among these tests. That lets the close paths tell a stream kept for the
    // platform alone from one that still has a local use.
    return slot.IsRendering() || slot.Player() || slot.AlarmPlayer() || slot.IsRecording() || slot.IsManualRecording();
}
} // namespace

// ------------------------------------------------------- served streams
_DEV_INFO* CRelayBridge::FindNodeDevice(const std::string& strAddress, int nChannel, bool bForPtz)
{
    // Callers hold g_csDevInfo for the search and for as long as they use the result, because it
    // points into the list.
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.IPAddr != strAddress)
            continue;
        // For PTZ the online state is not looked at, and the channel counts only for video
        // servers. With two server records at one address whose names give channels 1 and 2, a
        // request for 2 passes over the first and returns the second; for other types the first
        // record with the address is taken.
        if (bForPtz) {
            if (d.DevType != DEV_TYPE_VIDEO_SERVER)
                return &d;
            if (ChannelFromName(d.DevName) == nChannel)
                return &d;
            continue;
        }
        // From here on a stream is wanted, which needs a device that is online.
        if (d.Online <= 0)
            continue;
        if (d.DevType != DEV_TYPE_VIDEO_SERVER && d.DevType != DEV_TYPE_NVR)
            return &d;
        // A recorder record with channel 0 is passed over before the comparison, so even a request
        // for channel 0 cannot match it.
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
            continue;
        // A recorder channel carries its channel; a video server's stream
        // record names it after the last '-'.
        const int nOwn = d.DevType == DEV_TYPE_NVR ? d.CurNVRChannel : ChannelFromName(d.DevName);
        if (nOwn == nChannel)
            return &d;
    }
    return nullptr;
}

// A bad key, another node's MAC, an unknown device and a failed start all leave nAttached at 0 and
// share the one failure answer at the end. Success sends nothing here: the answer is left to the
// session, with CheckAnswerTimeouts as the fallback.
int CRelayBridge::OnWzVideoRequest(_WZ_VIDEO_REQ* pReq, int nSession)
{
    if (!pReq)
        return 1;
    const _WZ_VIDEO_REQ req = *pReq;
    WZ_Delete(pReq, 1);
    const std::string strKey = EntryField(req.head.szKey, sizeof req.head.szKey);
    std::string strMac, strAddr;
    int nAttached = 0;
    if (SplitDeviceKey(strKey, strMac, strAddr) && strMac == LocalMac()) {
        // The lock ends with this block, so the failure answer below is sent without holding the
        // device list.
        std::lock_guard lock(g_csDevInfo);
        if (_DEV_INFO* pDev = FindNodeDevice(strAddr, req.head.nChannel, false))
            nAttached = StartRelaySession(pDev, req, nSession);
    }
    if (!nAttached) {
        WriteLog(LOG_TRACE, "relay: video request for %s refused", strKey.c_str());
        AnswerVideoFailure(strKey.c_str(), req.head.nStream, req.head.nChannel, req.nRequester, nSession);
    }
    return 1;
}

// Attaches the requester to a stream of the device, opening one if needed, and returns 1 once the
// peer is registered. The caller must hold g_csDevInfo. Each return of 0 comes before a peer or a
// pending entry exists, so there is nothing to undo.
int CRelayBridge::StartRelaySession(_DEV_INFO* pDev, const _WZ_VIDEO_REQ& req, int nSession)
{
    // Both slots are needed because the searches below call into each without a null test.
    if (!pDev || !pDev->pRtspEvent1 || !pDev->pRtspEvent2)
        return 0;
    // A NAT stream is opened by the device's serial number, so without one there is nothing to
    // address while logged in to the server.
    if (g_bLoginServer && pDev->DevSN.empty() && pDev->VisitMod == VISIT_NAT)
        return 0;
    _DEV_INFO& d = *pDev;
    // Any value other than 1 is served as stream 0.
    const int nStream = req.head.nStream == 1 ? 1 : 0;
    int nSlot = 0;
    // A running stream of the wanted type is shared before a new one is opened. If slot 1 is idle
    // and slot 2 already runs stream 1, a request for stream 1 takes slot 2 and skips the opening
    // below.
    for (int n = 1; n <= 2 && !nSlot; ++n)
        if (Slot(d, n)->StreamId() != 0 && Slot(d, n)->StreamType() == nStream)
            nSlot = n;
    if (!nSlot) {
        // Otherwise the first idle slot is taken. A busy slot is never taken over, since its
        // stream may be in a pane or a record.
        for (int n = 1; n <= 2 && !nSlot; ++n)
            if (Slot(d, n)->StreamId() == 0)
                nSlot = n;
        if (!nSlot) {
            WriteLog(LOG_ERROR, "relay: both stream slots of %s are busy, request refused", d.DevName.c_str());
            return 0;
        }
        const CRelayStreamAddr a = RelayStreamAddress(d, nStream);
        long lId = 0;
        // Without the control object, or with an empty URL, lId stays 0 and ends in the failure
        // branch below.
        if (g_pSelvaneCtrl) {
            if (a.bNat)
                lId = g_pSelvaneCtrl->AddNatStream(d.DevSN, static_cast<unsigned short>(d.VideoPort), a.strNatName,
                                                  d.LoginName, d.LoginPsw, d.RtpOverRtsp);
            else if (!a.strUrl.empty())
                lId = g_pSelvaneCtrl->AddStream(a.strUrl, d.LoginName, d.LoginPsw, d.RtpOverRtsp);
        }
        // Nothing has been written to the slot or the record yet, so a failed opening leaves the
        // slot idle for the next request.
        if (lId <= 0) {
            WriteLog(LOG_ERROR, "relay: the stream of %s could not be opened (%ld)", d.DevName.c_str(), lId);
            return 0;
        }
        CRtspEvents* pSlot = Slot(d, nSlot);
        // The id is stored twice, in the device record and in the slot. The slot's copy is what
        // the searches above read to tell busy from idle.
        SlotId(d, nSlot) = static_cast<int32_t>(lId);
        pSlot->SetStreamInfo(lId, nStream, 0, 0);
        pSlot->m_nDevKind = d.DevType;
    }
    CRtspEvents* pSlot = Slot(d, nSlot);
    // A second requester of the same stream joins the session already on the slot. The cast also
    // gives null when the slot has no session, and then a new one is made.
    auto* pSession = dynamic_cast<CRelaySlotSession*>(pSlot->RelaySession());
    if (!pSession)
        pSession = new CRelaySlotSession;
    CRelaySlotSession::CPeer peer;
    peer.strKey = EntryField(req.head.szKey, sizeof req.head.szKey);
    peer.nStream = req.head.nStream;
    peer.nChannel = req.head.nChannel;
    peer.nRequester = req.nRequester;
    peer.nSession = nSession;
    // Kept with the peer because a close request is matched by this number and the requester, not
    // by the session number it arrives on.
    peer.nPeer = WZ_GetSessionPeer(nSession);
    // The peer is added before the session is attached, so the slot is not handed a new session
    // that has nobody to serve.
    pSession->AddPeer(std::move(peer));
    pSlot->AttachRelaySession(pSession);
    // The entry keeps a plain pointer to the session, which may be gone by the deadline;
    // CheckAnswerTimeouts therefore asks IsLive first.
    m_vecPending.push_back({pSlot, pSession, 0, req.nRequester, nSession, SteadyMs() + m_nAnswerTimeoutMs});
    // The check is timed 50 ms after the deadline, for instance at 3050 ms for a timeout of 3000,
    // because an entry seen before its deadline is merely left in the list. Passing the host
    // object as context makes Qt drop the call if that object is destroyed first.
    QTimer::singleShot(m_nAnswerTimeoutMs + 50, m_pTimerHost.get(), [this] { CheckAnswerTimeouts(); });
    return 1;
}

// Each request starts its own timer, but a run goes through the whole list. One run can settle
// several entries, and a later one may find nothing to do.
void CRelayBridge::CheckAnswerTimeouts()
{
    const int64_t nNow = SteadyMs();
    for (auto it = m_vecPending.begin(); it != m_vecPending.end();) {
        // The session may have gone with its slot's stream; nothing here
        // waits for the slot's lock (its poll thread may be busy).
        if (!CRelaySlotSession::IsLive(it->pSession) || it->pSession->IsAnswered(it->nSession)) {
            it = m_vecPending.erase(it);
            continue;
        }
        // Younger requests stay in the list; the timer set for them comes later.
        if (nNow < it->nDeadline) {
            ++it;
            continue;
        }
        // The entry is erased right after the failure, so one request is not failed twice from
        // here.
        it->pSession->FailUnanswered(it->nSession);
        it = m_vecPending.erase(it);
    }
}

int CRelayBridge::PendingAnswers() const
{
    return static_cast<int>(m_vecPending.size());
}

// Removes one requester from the device's relay streams and stops a stream only when nobody is
// left. If peers A and B share a slot, A's close leaves PeerCount at 1 and the stream runs on; B's
// close brings it to 0 and the slot is released. The caller holds g_csDevInfo.
void CRelayBridge::CloseMatchingSlots(_DEV_INFO& d, int nStream, int nPeer, int nRequester)
{
    for (int n = 1; n <= 2; ++n) {
        CRtspEvents* pSlot = Slot(d, n);
        if (!pSlot || !pSlot->IsRelayActive() || pSlot->StreamType() != nStream)
            continue;
        auto* pSession = dynamic_cast<CRelaySlotSession*>(pSlot->RelaySession());
        if (!pSession || pSession->ClosePeers(nPeer, nRequester) == 0)
            continue; // another peer's stream: not this request's to close
        if (pSession->PeerCount() > 0)
            continue; // still served to others
        // The device's other slot may be what a pane shows: only a slot
        // that nothing else uses stops.
        if (!SlotInUse(*pSlot)) {
            // The stream stops before its relay session is closed, and the id in the record is
            // cleared with it so that it does not name a stream that has ended.
            pSlot->StopStream();
            SlotId(d, n) = 0;
        }
        // Done whether or not the stream was stopped: a pane or a record that still uses the slot
        // keeps its picture, and only the relaying ends.
        pSlot->CloseRelaySession();
        pSlot->m_bRelayWanted = 0;
    }
}

int CRelayBridge::OnWzCloseVideo(_WZ_VIDEO_REQ* pReq, int nSession)
{
    if (!pReq)
        return 0;
    const _WZ_VIDEO_REQ req = *pReq;
    WZ_Delete(pReq, 1);
    std::string strMac, strAddr;
    if (!SplitDeviceKey(EntryField(req.head.szKey, sizeof req.head.szKey), strMac, strAddr) || strMac != LocalMac())
        return 0;
    // The same lookup as in StartRelaySession, so the number can be compared with the one stored
    // for the peer.
    const int nPeer = WZ_GetSessionPeer(nSession);
    std::lock_guard lock(g_csDevInfo);
    // The matching is that of FindNodeDevice for streams, but without the online test. A device
    // that dropped off after its stream was opened can therefore still have its session closed.
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.IPAddr != strAddr)
            continue;
        if (d.DevType != DEV_TYPE_VIDEO_SERVER && d.DevType != DEV_TYPE_NVR) {
            CloseMatchingSlots(d, req.head.nStream, nPeer, req.nRequester);
            break;
        }
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
            continue;
        const int nOwn = d.DevType == DEV_TYPE_NVR ? d.CurNVRChannel : ChannelFromName(d.DevName);
        if (nOwn == req.head.nChannel) {
            CloseMatchingSlots(d, req.head.nStream, nPeer, req.nRequester);
            break;
        }
    }
    return 0;
}

// Ends the relaying for all peers at once, without asking who they are, unlike CloseMatchingSlots.
void CRelayBridge::CloseAllRelaySessions()
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        for (int n = 1; n <= 2; ++n) {
            CRtspEvents* pSlot = Slot(d, n);
            if (!pSlot || !pSlot->RelaySession())
                continue;
            // A stream that a pane or a record still uses is left to them.
            if (!SlotInUse(*pSlot)) {
                pSlot->StopStream();
                SlotId(d, n) = 0;
            }
            pSlot->CloseRelaySession();
            pSlot->m_bRelayWanted = 0;
        }
    // Timers already started still fire; they find an empty list and do nothing.
    m_vecPending.clear();
}

int CRelayBridge::OnWzRealData(int, const char*, int, int nKind, const unsigned char* pData, int nLen,
                               const _WZ_REPLAY_FRAME_INFO* pInfo, void* pUser)
{
    // pUser is the renderer registered by AddPlatformWatch. It stays valid during this call
    // because DestroyPaneRenderer withdraws the registration before it frees the renderer.
    if (auto* pRender = static_cast<CPlatformStreamRender*>(pUser))
        pRender->InputData(nKind, pData, nLen, pInfo);
    return 1;
}

// ------------------------------------------------------- invited streams
int CRelayBridge::OnWzOpenVideo(_WZ_OPEN_VIDEO* pOpen)
{
    if (!pOpen)
        return 0;
    const _WZ_OPEN_VIDEO rec = *pOpen;
    WZ_Delete(pOpen, 1);
    _VIDEO_PARAM video{};
    _AUDIO_PARAM audio{};
    // The record carries both headers as raw bytes, so they are copied into proper structures
    // instead of being read in place.
    std::memcpy(&video, rec.video, sizeof video);
    std::memcpy(&audio, rec.audio, sizeof audio);
    // The codec names come from outside and may lack an end mark, so both are terminated before
    // anything reads them as text.
    video.szCodec[sizeof video.szCodec - 1] = audio.szCodec[sizeof audio.szCodec - 1] = 0;
    // With neither a video nor an audio codec there is nothing to play.
    if (video.szCodec[0] == 0 && audio.szCodec[0] == 0)
        return 0;
    const std::string strKey = EntryField(rec.head.szKey, sizeof rec.head.szKey);
    int nFoundLogin = 0;
    size_t nFoundIndex = 0;
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        for (size_t i = 0; i < pList->vecItems.size(); ++i) {
            const _WZ_DEVICE_ITEM& e = pList->vecItems[i];
            if (EntryKey(e) != strKey)
                continue;
            // An entry of a type other than 0 and 4 matches by key alone and is only a provisional
            // hit: the search goes on, and a later entry that also agrees on the channel replaces
            // it.
            if (e.nType != 0 && e.nType != 4) {
                nFoundLogin = a.nLoginId;
                nFoundIndex = i;
                continue;
            }
            const std::string strName = EntryField(e.szName, sizeof e.szName);
            // A type 4 entry counts only if its name starts with "Channel", and for both types the
            // channel must equal the invited one.
            if ((e.nType == 4 && strName.rfind("Channel", 0) != 0) || PlatformChannelOf(e) != rec.head.nChannel)
                continue;
            nFoundLogin = a.nLoginId;
            nFoundIndex = i;
            break;
        }
    }
    // A login id of 0 stands for no match, so the index is meaningful only past this point.
    if (!nFoundLogin) {
        WriteLog(LOG_TRACE, "relay: invited video of %s matches no platform entry", strKey.c_str());
        return 0;
    }
    // A pane whose running tour waits for this point takes it, the
    // extension screens' tours first, then the main screen's.
    {
        const _WZ_DEVICE_ITEM& e = ListOf(nFoundLogin)->vecItems[nFoundIndex];
        const std::string strPoint = PatrolEntryOf(e);
        auto& screens = CVideoManagerDlg::s_aScreens;
        // The remainder puts screen 0 last: with three screens, k runs 1, 2, 3 and visits screens
        // 1, 2, 0.
        for (size_t k = 1; k <= screens.size(); ++k) {
            CVideoManagerDlg* pMgr = screens[k % screens.size()];
            int nWnd = -1;
            if (pMgr && PatrolHost().FindPatrolWnd(*pMgr, strPoint, &nWnd) && pMgr->Wnd(nWnd)) {
                AddPlatformWatch(pMgr->Wnd(nWnd), nFoundLogin, nFoundIndex, rec.head.nStream, rec.head.nChannel,
                                 &video, &audio);
                return 0;
            }
        }
    }
    CVideoManagerDlg* pMain = CVideoManagerDlg::s_aScreens[0];
    CVideoManagerDlg* pTarget = nullptr;
    // The main screen is preferred while it has a free pane, unless this invitation was meant for
    // an extension screen. The others are tried in order, and only when g_nMonitorMode is set.
    if (pMain && pMain->HasFreeWnd() && !m_bInviteForExtScreen)
        pTarget = pMain;
    else if (g_nMonitorMode)
        for (size_t n = 1; n < CVideoManagerDlg::s_aScreens.size() && !pTarget; ++n)
            if (CVideoManagerDlg::s_aScreens[n] && CVideoManagerDlg::s_aScreens[n]->HasFreeWnd())
                pTarget = CVideoManagerDlg::s_aScreens[n];
    // The wish for an extension screen holds for one invitation, so it is cleared once the target
    // has been chosen.
    m_bInviteForExtScreen = false;
    // No free pane anywhere: as with a device opened in the selected pane,
    // the main screen's selected pane takes it in place of what it shows.
    if (!pTarget)
        pTarget = pMain;
    if (!pTarget) {
        // Nobody can show it: the platform stops sending.
        WZ_InviteCloseDeviceVideo(nFoundLogin, strKey.c_str(), rec.head.nStream, rec.head.nChannel);
        return 0;
    }
    // The pane a device would take; the selection moves there, so that the
    // PTZ panel and the toolbar act on the platform camera just shown.
    const int nWnd = pTarget->PaneForOpen();
    // The tour in this pane is stopped before the stream is placed, otherwise its next step could
    // replace the picture just invited.
    PatrolHost().StopPatrol(*pTarget, nWnd);
    pTarget->SelectWnd(nWnd);
    AddPlatformWatch(pTarget->Wnd(nWnd), nFoundLogin, nFoundIndex, rec.head.nStream, rec.head.nChannel, &video,
                     &audio);
    return 0;
}

// ---------------------------------------------------------- pane operations
CRelayBridge::CPaneState* CRelayBridge::PaneState(const CVideoWnd* pWnd) const
{
    // The pointer serves only as a map key and is not followed here, which is why
    // SwitchPlatformStream can call this before it tests pWnd for null.
    auto it = m_mapPanes.find(pWnd);
    return it == m_mapPanes.end() ? nullptr : it->second.get();
}

const _WZ_DEVICE_ITEM* CRelayBridge::PaneEntry(const CVideoWnd* pWnd) const
{
    const CPaneState* p = PaneState(pWnd);
    // The result points to the pane's own copy of the entry, not into the device list. It must not
    // be used after StopPlatformWatch, which can erase the state that holds it.
    return p && pWnd->m_bPltWatching ? &p->stPltChannel : nullptr;
}

CPlatformStreamRender* CRelayBridge::PaneRenderer(const CVideoWnd* pWnd) const
{
    const CPaneState* p = PaneState(pWnd);
    return p ? p->pRender.get() : nullptr;
}

// The order matters: frames are cut off first, then the device lists forget the renderer, and only
// then is it closed and freed. The key, stream type and channel must still be those used at
// registration, so ResetPlatformWatchInfo may run only afterwards.
void CRelayBridge::DestroyPaneRenderer(CPaneState& st)
{
    if (!st.pRender)
        return;
    // The library returns only once a frame call in progress has ended;
    // after that no frame reaches the renderer.
    if (st.pWnd)
        WZ_SetRealDataCallback(nullptr, EntryKey(st.stPltChannel).c_str(), st.pWnd->m_nPltStreamType,
                               st.pWnd->m_nPltChannel, nullptr);
    // The lists hold plain pointers to the renderer, which would dangle once the pane state frees
    // it.
    for (auto& [n, pList] : m_mapLists)
        for (CPlatformDevList::CExtra& x : pList->vecExtra)
            if (x.pRender == st.pRender.get())
                x.pRender = nullptr;
    st.pRender->Close();
    st.pRender.reset();
}

// Finds the account whose list has a top-level entry with this MAC. Accounts are tried in list
// order and the first hit wins; 0 means none, and callers then send nothing to the platform.
int CRelayBridge::FindPlatformLoginId(const std::string& strMac) const
{
    for (const _VSS_INFO& a : g_lstVssInfo) {
        const CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        for (const _WZ_DEVICE_ITEM& e : pList->vecItems)
            if (EntryField(e.szMac, sizeof e.szMac) == strMac && e.nParent == 0)
                return a.nLoginId;
    }
    return 0;
}

// Binds one list entry to a pane. The renderer is owned by the pane state, while the list entry
// and the library's callback hold plain pointers to it. The result is 1 on each path, so it does
// not tell whether a picture was placed.
int CRelayBridge::AddPlatformWatch(CVideoWnd* pWnd, int nLoginId, size_t nIndex, int nStream, int nChannel,
                                   const _VIDEO_PARAM* pVideo, const _AUDIO_PARAM* pAudio)
{
    CPlatformDevList* pList = ListOf(nLoginId);
    if (!pWnd || !pList || nIndex >= pList->vecItems.size())
        return 1;
    // Whatever the pane showed, device or platform stream, is ended before the new renderer takes
    // its surface.
    if (pWnd->m_bWatching)
        pWnd->ClearWatchInfo();
    if (pWnd->m_bPltWatching)
        StopPlatformWatch(pWnd);
    auto pRender = std::make_unique<CPlatformStreamRender>(pWnd->Surface());
    // Nothing has been recorded yet; the renderer is freed on return and the pane stays without a
    // stream.
    if (!pRender->IsOpen())
        return 1;
    // The headers are set before the callback is registered, because frames may arrive from that
    // moment on.
    pRender->SetVideoHeader(pVideo);
    pRender->SetAudioHeader(pAudio);
    pRender->SetEZoomMode(pWnd->m_nEZoomMode);
    _WZ_DEVICE_ITEM& e = pList->vecItems[nIndex];
    pList->vecExtra[nIndex].pRender = pRender.get();
    pWnd->m_nPltStreamType = nStream;
    pWnd->m_nPltChannel = nChannel;
    pWnd->m_bPltWatching = 1;
    auto& pState = m_mapPanes[pWnd];
    if (!pState)
        pState = std::make_unique<CPaneState>();
    pState->pWnd = pWnd;
    // Registered while pRender still holds the object, since get() would give null after the move
    // below. Key, stream and channel must equal those DestroyPaneRenderer later uses to withdraw
    // it.
    WZ_SetRealDataCallback(&CRelayBridge::OnWzRealData, EntryKey(e).c_str(), nStream, nChannel, pRender.get());
    pState->pRender = std::move(pRender);
    // The state is changed in the list first, so that the copy kept for the pane carries the shown
    // state too.
    e.nState = ShownState(e.nState);
    pState->stPltChannel = e;
    WriteLog(LOG_TRACE, "relay: platform stream %s shown in pane %d", EntryKey(e).c_str(), pWnd->m_nWndNo);
    RefreshTrees();
    return 1;
}

// Ends the stream at the platform first, then locally: sound, entry state, renderer, and last the
// pane's fields. Several of these steps read what a later one clears, so they cannot be swapped
// freely.
int CRelayBridge::StopPlatformWatch(CVideoWnd* pWnd)
{
    if (!pWnd || !pWnd->m_bPltWatching)
        return 0;
    CPaneState* pState = PaneState(pWnd);
    // A copy is taken because the pane state may be erased before the method ends.
    _WZ_DEVICE_ITEM copy = pState ? pState->stPltChannel : _WZ_DEVICE_ITEM{};
    const std::string strKey = EntryKey(copy);
    const std::string strMac = EntryField(copy.szMac, sizeof copy.szMac);
    // Without an account the platform cannot be told, but the local clean-up below still runs in
    // full.
    const int nLogin = FindPlatformLoginId(strMac);
    if (nLogin > 0)
        WZ_InviteCloseDeviceVideo(nLogin, strKey.c_str(), pWnd->m_nPltStreamType, pWnd->m_nPltChannel);
    else
        WriteLog(LOG_ERROR, "relay: no account serves %s; its stream ends here only", strKey.c_str());
    if (pState && pState->pRender && pWnd->m_bPltSoundOn)
        pState->pRender->CloseSound();
    pWnd->m_bPltSoundOn = 0;
    const std::string strAddr = EntryField(copy.szAddress, sizeof copy.szAddress);
    const std::string strName = EntryField(copy.szName, sizeof copy.szName);
    for (const _VSS_INFO& a : g_lstVssInfo) {
        CPlatformDevList* pList = ListOf(a.nLoginId);
        if (!pList)
            continue;
        bool bFound = false;
        for (size_t i = 0; i < pList->vecItems.size(); ++i) {
            _WZ_DEVICE_ITEM& e = pList->vecItems[i];
            if (EntryField(e.szMac, sizeof e.szMac) != strMac || EntryField(e.szAddress, sizeof e.szAddress) != strAddr ||
                EntryField(e.szName, sizeof e.szName) != strName)
                continue;
            bFound = true;
            // This must come before the renderer is destroyed: DestroyPaneRenderer clears these
            // pointers, and the entry would then keep its shown state in the tree.
            if (pList->vecExtra[i].pRender)
                e.nState = UnshownState(e.nState);
        }
        if (bFound)
            break;
    }
    // The renderer goes first because its clean-up needs the stream type and channel, which the
    // reset below turns into -1.
    if (pState)
        DestroyPaneRenderer(*pState);
    ResetPlatformWatchInfo(pWnd);
    pWnd->m_bAllowAutoSwitch = 1;
    pWnd->Surface()->update();
    RefreshTrees();
    return 0;
}

void CRelayBridge::ResetPlatformWatchInfo(CVideoWnd* pWnd)
{
    if (!pWnd)
        return;
    pWnd->m_nPltStreamType = -1;
    pWnd->m_nPltChannel = -1;
    pWnd->m_bPltWatching = 0;
    auto it = m_mapPanes.find(pWnd);
    // A state that still owns a renderer is kept. Erasing it would free the renderer without
    // withdrawing its callback, and the next frame would reach freed memory.
    if (it != m_mapPanes.end() && !it->second->pRender)
        m_mapPanes.erase(it);
}

int CRelayBridge::SwitchPlatformStream(CVideoWnd* pWnd, int nStream)
{
    CPaneState* pState = PaneState(pWnd);
    // Entries of type 0 have no stream to switch to here, and a pane without a platform stream is
    // left as it is.
    if (!pWnd || !pWnd->m_bPltWatching || !pState || pState->stPltChannel.nType == 0)
        return 1;
    if (pWnd->m_nEZoomMode != 0)
        CVideoManagerDlg::SetEZoomModeAll(0);
    // Key, channel and account are read before the stop, which erases the pane state and sets the
    // channel to -1.
    const std::string strKey = EntryKey(pState->stPltChannel);
    const int nChannel = pWnd->m_nPltChannel;
    const int nLogin = FindPlatformLoginId(EntryField(pState->stPltChannel.szMac, sizeof pState->stPltChannel.szMac));
    StopPlatformWatch(pWnd);
    // The new stream is only asked for here. The pane stays empty until the platform's invitation
    // arrives and is placed.
    if (nLogin > 0)
        WZ_InviteDeviceVideo(nLogin, strKey.c_str(), nStream, nChannel);
    pWnd->m_bRememberSub = nStream == 1 ? 1 : 0;
    return 1;
}

// The pane host face.
bool CRelayBridge::HasPlatformRenderer(const CVideoWnd& w) const
{
    return PaneRenderer(&w) != nullptr;
}

int CRelayBridge::PlatformSnapShot(CVideoWnd& w, const std::string& strPrefix)
{
    CPlatformStreamRender* p = PaneRenderer(&w);
    // The pane calls below follow one rule: without a platform renderer they return -1, or do
    // nothing if they have no result.
    return p ? p->SnapShot(strPrefix, g_nCapturePicFmt) : -1;
}

int CRelayBridge::PlatformSetSound(CVideoWnd& w, bool bOn)
{
    CPlatformStreamRender* p = PaneRenderer(&w);
    if (!p)
        return -1;
    const long r = bOn ? p->OpenSound() : p->CloseSound();
    return static_cast<int>(r);
}

int CRelayBridge::PlatformApplyStretch(CVideoWnd& w)
{
    CPlatformStreamRender* p = PaneRenderer(&w);
    return p ? static_cast<int>(p->SetFullPane(g_nFullDisp)) : -1;
}

int CRelayBridge::PlatformApplyShowLastFrame(CVideoWnd& w)
{
    CPlatformStreamRender* p = PaneRenderer(&w);
    return p ? p->UpdateKeepLastFrame() : -1;
}

void CRelayBridge::PlatformSetZoomMode(CVideoWnd& w, int nMode)
{
    if (CPlatformStreamRender* p = PaneRenderer(&w))
        p->SetEZoomMode(nMode);
}

void CRelayBridge::PlatformInvitePreset(CVideoWnd& w)
{
    const _WZ_DEVICE_ITEM* e = PaneEntry(&w);
    if (!e)
        return;
    const int nLogin = FindPlatformLoginId(EntryField(e->szMac, sizeof e->szMac));
    if (nLogin <= 0) {
        WriteLog(LOG_ERROR, "relay: no account serves %s, no preset list asked for", EntryKey(*e).c_str());
        return;
    }
    // The list is not returned here; it arrives later in OnWzPresetList, which checks that the
    // selected pane still shows this entry.
    WZ_InvitePreset(nLogin, EntryKey(*e).c_str(), 0, PlatformChannelOf(*e));
}

int CRelayBridge::PlatformPtzPreset(CVideoWnd& w, int nAction, const std::string& strText)
{
    const _WZ_DEVICE_ITEM* e = PaneEntry(&w);
    if (!e)
        return -1;
    const int nLogin = FindPlatformLoginId(EntryField(e->szMac, sizeof e->szMac));
    if (nLogin <= 0) {
        WriteLog(LOG_ERROR, "relay: no account serves %s, preset command dropped", EntryKey(*e).c_str());
        // A dropped preset command gives -1, whereas the direction and advance calls below give 0
        // in the same case.
        return -1;
    }
    return WZ_SetPtzPreset(nLogin, EntryKey(*e).c_str(), e->nMain, PlatformChannelOf(*e), nAction, strText.c_str());
}

int CRelayBridge::PlatformPtzDirection(CVideoWnd& w, int nDirection, int nSpeed1, int nSpeed2)
{
    const _WZ_DEVICE_ITEM* e = PaneEntry(&w);
    if (!e)
        return 0;
    // The account is looked up anew for each command, so a change in the account or device lists
    // since the stream was opened is taken into account.
    const int nLogin = FindPlatformLoginId(EntryField(e->szMac, sizeof e->szMac));
    if (nLogin <= 0) {
        WriteLog(LOG_ERROR, "relay: no account serves %s, PTZ command dropped", EntryKey(*e).c_str());
        return 0;
    }
    return WZ_SetPtzDirection(nLogin, EntryKey(*e).c_str(), e->nMain, PlatformChannelOf(*e), nDirection, nSpeed1,
                              nSpeed2);
}

int CRelayBridge::PlatformPtzAdvance(CVideoWnd& w, int nCommand)
{
    // The entry comes from the pane, so the command goes to the camera shown there, whatever is
    // selected in the tree.
    const _WZ_DEVICE_ITEM* e = PaneEntry(&w);
    if (!e)
        return 0;
    const int nLogin = FindPlatformLoginId(EntryField(e->szMac, sizeof e->szMac));
    if (nLogin <= 0) {
        WriteLog(LOG_ERROR, "relay: no account serves %s, PTZ command dropped", EntryKey(*e).c_str());
        return 0;
    }
    return WZ_SetPtzAdvance(nLogin, EntryKey(*e).c_str(), e->nMain, PlatformChannelOf(*e), nCommand);
}

void CRelayBridge::PlatformStopWatch(CVideoWnd& w)
{
    StopPlatformWatch(&w);
}

void CRelayBridge::PlatformResize(CVideoWnd& w)
{
    // A pane without a platform stream has no renderer, so a resize passes it by.
    if (CPlatformStreamRender* p = PaneRenderer(&w))
        p->ResizeToSurface();
}

int CRelayBridge::PlatformSwitchStream(CVideoWnd& w, int nStream)
{
    return SwitchPlatformStream(&w, nStream);
}
