// CVideoWnd: opening and closing device streams, stream switching, the
// pane window. The mouse goes to the video manager.
#include "video/CVideoWnd.h"

#include "compat/Post.h"
#include "compat/UiThread.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "foundation/Log.h"
#include "foundation/OnvifReq.h"
#include "sdk/onvif/Onvif.h"
#include "shell/MainWindowFace.h"
#include "shell/ConnectStatus.h"
#include "foundation/LoginSession.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/COnvifProfileQuery.h"
#include "video/CVideoManagerDlg.h"
#include "video/VideoHost.h"
#include "video/CVideoWndCoord.h"
#include "video/PaneSnapshot.h"
#include "video/StreamAddress.h"
#include "sdk/fennick/CVideoSurface.h"

#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

// Runs one video pane: it takes a device record, finds or opens one of that device's two stream
// slots in the shared list g_lstDevInfo, and shows it on the pane's inner surface. AddWatch opens;
// StopWatch, ClearWatchInfo and ResetWatchInfo take the state down to different depths; the switch
// methods change m_stDevInfo.Resolution and go through Reopen, which feeds the pane's own copy
// back to AddWatch. The pane keeps a copy, so the live record is looked up again by name and id
// under g_csDevInfo. Slots are shared between panes, alarm players, relays and recording, so
// closing a pane does not by itself close the stream.
std::vector<CVideoWnd*> CVideoWnd::s_vecPanes;

namespace {

// The answer of an ONVIF device information query (SOnvifProfileAnswer).
constexpr unsigned WM_ONVIF_PROFILES = WM_USER + 0x7F10;

// Returns a pointer into the shared list, so the caller must hold g_csDevInfo for as long as the
// pointer is used. Both name and id must match; null means the device is no longer in the list.
_DEV_INFO* FindListRecord(const std::string& strName, const std::string& strId)
{
    ASSERT_UI_THREAD();
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName && d.DevId == strId)
            return &d;
    return nullptr;
}

// Gives the record's own note of a slot's stream id for writing. Slot 1 maps to lStreamId1 and
// every other number to lStreamId2, so callers pass 1 or 2; the value 0 is written when the slot
// is freed.
int32_t& IdField(_DEV_INFO& rec, int nSlot)
{
    return nSlot == 1 ? rec.lStreamId1 : rec.lStreamId2;
}

// An alarm player is a second viewer on a slot, beside its ordinary renderer. While one exists the
// stream has to stay open even when the ordinary pane lets go. A null slot counts as having none.
bool HoldsAlarmPlayer(const CRtspEvents* p)
{
    return p && p->AlarmPlayer() != nullptr;
}

} // namespace

// The two flags exclude each other and alarm linkage wins: with both set, the pane is an alarm
// pane and m_bMapVideo stays 0. The owner is taken as the video manager only when neither is set,
// and the cast leaves m_pVideoManager null for another kind of owner.
CVideoWnd::CVideoWnd(QWidget* pOwner, int bAlarmLinkage, int bMapVideo) : QWidget(pOwner)
{
    ASSERT_UI_THREAD();
    setObjectName(QString::number(IDD));
    m_bAlarmLinkage = bAlarmLinkage ? 1 : 0;
    m_bMapVideo = (bMapVideo && !bAlarmLinkage) ? 1 : 0;
    if (m_bMapVideo)
        m_pMapVideoDlg = pOwner;
    else if (!m_bAlarmLinkage)
        m_pVideoManager = dynamic_cast<CVideoManagerDlg*>(pOwner);
    m_pSurface = new QWidget(this);
    m_pSurface->setObjectName(QString::number(IDC_SURFACE));
    m_pSurface->setAutoFillBackground(true);
    QPalette pal = m_pSurface->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(247, 113, 33));
    m_pSurface->setPalette(pal);
    // Mouse presses on the surface and on the players in it reach the pane.
    m_pSurface->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setFocusPolicy(Qt::ClickFocus);
    // The note is a child of the surface, as the players are, so SetOffline has to raise it over
    // them when it is shown.
    m_pOfflineNote = new QLabel(ResText(326), m_pSurface);
    m_pOfflineNote->setAlignment(Qt::AlignCenter);
    m_pOfflineNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pOfflineNote->setStyleSheet("color: rgb(247,113,33); background: transparent;");
    m_pOfflineNote->hide();
    m_pOnvifQuery = std::make_unique<COnvifProfileQuery>();
    // The ONVIF query's answer comes back as a posted event, so the pane has to be registered
    // before the first query; the destructor takes the registration back.
    RegisterPostTarget(this);
    setMouseTracking(true);
    // Qt does not pass mouse tracking on to children, so both widgets need it to report moves
    // without a pressed button.
    m_pSurface->setMouseTracking(true);
    s_vecPanes.push_back(this);
}

CVideoWnd::~CVideoWnd()
{
    // No answer is delivered from here on; a query still running is waited
    // for (it ends at the ONVIF library's time-out at the latest).
    UnregisterPostTarget(this);
    m_pOnvifQuery.reset();
    std::erase(s_vecPanes, this);
}

const std::vector<CVideoWnd*>& CVideoWnd::AllPanes()
{
    return s_vecPanes;
}

// Answers from other threads arrive here as posted events and are handled on the pane's own
// thread. The two messages known here end with true; everything else goes on to QWidget.
bool CVideoWnd::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* pPosted = static_cast<CPostedEvent*>(pEvent);
        if (pPosted->Message() == WM_ONVIF_PROFILES) {
            if (auto pAnswer = pPosted->TakePayload<SOnvifProfileAnswer>())
                OnOnvifProfiles(*pAnswer);
            return true;
        }
        if (pPosted->Message() == WM_PANE_SNAPSHOT_WRITTEN) {
            // A pane of a grid tells in the grid's message box, as the
            // snapshot button and the pane menu did.
            const std::string* pFile = pPosted->Payload<std::string>();
            CResMsgDlg* pBox = m_pVideoManager ? m_pVideoManager->MsgDlg() : MsgDlg();
            if (pPosted->WParam() != 0 && pFile)
                pBox->ShowMessage(ResText(440) + QString::fromStdString(*pFile), CResMsgDlg::MSG_NOTICE);
            else
                pBox->ShowMessage(ResText(441), CResMsgDlg::MSG_NOTICE);
            return true;
        }
    }
    return QWidget::event(pEvent);
}

// Goes from the surface back to its pane: the object name must be the surface's, and the cast of
// the parent then rejects a window that merely has the same name.
CVideoWnd* CVideoWnd::FromSurface(QWidget* pWnd)
{
    ASSERT_UI_THREAD();
    if (!pWnd || pWnd->objectName() != QString::number(IDC_SURFACE))
        return nullptr;
    return dynamic_cast<CVideoWnd*>(pWnd->parentWidget());
}

// ---------------------------------------------------------------- opening

void CVideoWnd::ShowSlot(CRtspEvents* pSlot, int nSlot, int bResetPrevious, const std::string& strDevName)
{
    // The pane's copy is filled after this: the name comes with the call.
    WriteLog(LOG_TRACE, "CVideoWnd::AddWatch(): RtspEvent%d open media render. DevName=%s", nSlot,
             strDevName.c_str());
    // bResetPrevious is 1 only when AddWatch reuses a watched stream with nFlag 0; the other
    // callers pass 0.
    pSlot->DisplayMediaStream(m_pSurface, bResetPrevious);
    // The zoom mode belongs to the pane while the slot may have been shown elsewhere, so it is set
    // each time the slot comes to this surface.
    pSlot->SetZoomMode(m_nEZoomMode);
}

// Starts a new stream on a free slot and ties it to this surface. The slot and the id come from
// the list record, the address and login from the caller's copy. Returns 0 or -1; AddWatch calls
// it with g_csDevInfo held and has already checked that the slot is free.
int CVideoWnd::AddStreamToSlot(_DEV_INFO& rec, const _DEV_INFO& passed, int nSlot, int nKind,
                               const std::string& strUrl, const std::string& strStreamName)
{
    CRtspEvents* pSlot = nSlot == 1 ? rec.pRtspEvent1 : rec.pRtspEvent2;
    if (!g_pSelvaneCtrl)
        return -1;
    pSlot->SetZoomMode(m_nEZoomMode);
    pSlot->SetMediaRenderMod(m_pSurface, 1);
    // Cleared before the stream is asked for, so that the flag speaks of this stream and not of
    // the slot's former one.
    pSlot->m_bFrameSeen = 0;
    long lId;
    // A NAT device is reached by serial number, port and stream name; the others are reached by
    // the full address in strUrl.
    if (rec.VisitMod == VISIT_NAT)
        lId = g_pSelvaneCtrl->AddNatStream(passed.DevSN, static_cast<unsigned short>(passed.VideoPort),
                                           strStreamName, passed.LoginName, passed.LoginPsw, passed.RtpOverRtsp);
    else
        lId = g_pSelvaneCtrl->AddStream(strUrl, passed.LoginName, passed.LoginPsw, passed.RtpOverRtsp);
    // Valid ids are positive. 0 cannot be one, because a StreamId of 0 is how the rest of this
    // code recognises a free slot.
    if (lId <= 0) {
        // A refused add leaves the slot free: nothing would ever fill it.
        pSlot->SetMediaRenderMod(m_pSurface, 0);
        WriteLog(LOG_ERROR, "CVideoWnd::AddWatch(): the pull client refused the stream, DevName=%s, Ret=%ld",
                 passed.DevName.c_str(), lId);
        return -1;
    }
    // The id is kept twice, in the list record and in the slot. StopSlots and StopWatch zero the
    // record's field when they stop the stream, so both places must be kept in step.
    IdField(rec, nSlot) = static_cast<int32_t>(lId);
    pSlot->SetStreamInfo(lId, nKind, 0, 0);
    pSlot->m_nDevKind = rec.DevType;
    // The address is logged without credentials (the log masks them too).
    WriteLog(LOG_TRACE, "CVideoWnd::AddWatch(): Add a surveillance stream, Url=%s, DevName=%s, pRtspEvent%d set StreamId=%ld",
             strUrl.c_str(), passed.DevName.c_str(), nSlot, lId);
    return 0;
}

// Tries in turn: a slot already watched with the wanted kind, a second stream beside a scheduled
// record, the record's own stream, any slot that carries the kind, and last a new stream. nFlag 0
// closes what the pane shows first. Returns -1 when nothing could be opened; 0 may also mean that
// an ONVIF question is on its way and the picture comes later.
int CVideoWnd::AddWatch(const _DEV_INFO* pDev, int nFlag)
{
    ASSERT_UI_THREAD();
    // Both slots are needed even though one is used, since the search below reads them without
    // further checks.
    if (!pDev || !pDev->pRtspEvent1 || !pDev->pRtspEvent2)
        return -1;
    // A NAT stream is addressed by serial number, so with a server login an empty one is refused
    // before anything on the pane is closed.
    if (g_bLoginServer && pDev->DevSN.empty() && pDev->VisitMod == VISIT_NAT)
        return -1;
    // The caller may pass this pane's own copy or the list record itself,
    // both of which change below.
    const _DEV_INFO passed = *pDev;

    // The list record's fields change here while recording threads walk
    // the list.
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO* pRec = FindListRecord(passed.DevName, passed.DevId);
    if (!pRec || !pRec->pRtspEvent1 || !pRec->pRtspEvent2) {
        WriteLog(LOG_TRACE, "CVideoWnd::AddWatch(): no such device, DevName=%s", passed.DevName.c_str());
        return -1;
    }
    _DEV_INFO& rec = *pRec;
    // A platform stream uses the same surface and is closed by the platform side, so it has to go
    // before a direct stream is opened.
    if (m_bPltWatching)
        PlatformPaneHost().PlatformStopWatch(*this);
    // ClearWatchInfo locks g_csDevInfo again while it is held here, so that mutex must stay
    // recursive. It keeps m_stDevInfo and the switch flags, which a reopening pane still needs.
    if (m_bWatching && nFlag == 0)
        ClearWatchInfo();

    const int nKind = WantedStreamKind(rec.VisitMod, passed.Resolution);
    rec.nWatchStreamType = nKind;
    // Index 0 is a filler so that the slot numbers 1 and 2 can be used directly as indexes.
    CRtspEvents* aSlot[3] = {nullptr, rec.pRtspEvent1, rec.pRtspEvent2};
    bool bShown = false;

    // Reuse: a stream of the wanted kind that a pane already shows.
    if (rec.bWatching && (rec.Resolution == passed.Resolution || rec.szCurResolution == passed.Resolution)) {
        for (int n = 1; n <= 2 && !bShown; ++n) {
            CRtspEvents* pSlot = aSlot[n];
            if (pSlot->StreamId() == 0 || pSlot->StreamType() != nKind)
                continue;
            // An alarm pane adds its own player to the running stream and leaves the slot's
            // ordinary renderer where it is. Another pane takes over the ordinary rendering.
            if (m_bAlarmLinkage) {
                pSlot->CreateAlarmActPlayer(m_pSurface);
            } else {
                ShowSlot(pSlot, n, nFlag == 0 ? 1 : 0, passed.DevName);
            }
            bShown = true;
        }
        // No slot carries the kind: open it as if nothing were shown.
    }

    int nRet = 0;
    if (!bShown && rec.bSchemeRec && (rec.DevType == DEV_TYPE_CAMERA || rec.DevType == DEV_TYPE_NVR) &&
        rec.nRecStreamType != nKind) {
        // Recorded on the other kind: a second stream beside the record.
        SStreamAddress addr;
        // Slot 1 must have neither a type nor an id, slot 2 only no id. For example, with the
        // record on slot 1 under id 7 and slot 2 at id 0, the new stream gets slot 2; with both
        // ids set the result is 0 and the open is refused.
        const int nSlot = aSlot[1]->StreamType() == -1 && aSlot[1]->StreamId() == 0 ? 1
                          : (aSlot[2]->StreamId() == 0 ? 2 : 0);
        if (nSlot == 0 || !BuildStreamAddress(rec.VisitMod, rec.DevType, passed, addr))
            nRet = -1;
        else
            nRet = AddStreamToSlot(rec, passed, nSlot, nKind, addr.strUrl, addr.strStreamName);
        // On failure nRet stays -1, which also keeps the general branch below from trying the same
        // device a second time.
        bShown = nRet == 0;
    } else if (!bShown && rec.bSchemeRec) {
        // The record's own stream is shown as it is.
        const int nSlot = aSlot[1]->IsRecording() ? 1 : 2;
        ShowSlot(aSlot[nSlot], nSlot, 0, passed.DevName);
        bShown = true;
    }

    // Reached when the device has no scheduled record and no watched slot was reused. A slot may
    // still carry the wanted kind, for instance when the record is not marked as watched, and is
    // then shown instead of opening a duplicate.
    if (!bShown && nRet == 0) {
        int nSlot = 0;
        for (int n = 1; n <= 2 && !nSlot; ++n)
            if (aSlot[n]->StreamId() != 0 && aSlot[n]->StreamType() == nKind)
                nSlot = n;
        if (nSlot) {
            ShowSlot(aSlot[nSlot], nSlot, 0, passed.DevName);
        } else {
            SStreamAddress addr;
            _ONVIF_STREAM onvif;
            bool bOk = BuildStreamAddress(rec.VisitMod, rec.DevType, passed, addr);
            if (rec.OnvifDev == 1) {
                // Profile 0 is the main stream and 1 the sub stream. Asked for "cif" with
                // nProfileCount 1, 1 >= 1 holds and the device is asked; if the answer again has
                // one profile, m_bOnvifAnswered stops a second question and an empty address leads
                // to the refusal below.
                const int nIndex = passed.Resolution == "cif" ? 1 : 0;
                const _OVF_DEV_INFO& info = rec.stOvfDevInfo;
                // The device is asked on a worker: the SOAP calls may wait
                // seconds, and this thread holds the device list lock.
                if ((info.nProfileCount <= 0 || nIndex >= info.nProfileCount ||
                     info.stProfile[static_cast<size_t>(nIndex)].szUri.empty()) &&
                    !m_bOnvifAnswered && !rec.OnvifSerAddr.empty())
                    return AskOnvifProfiles(rec, passed, nFlag);
                _OVF_STREAM_INFO entry;
                GetOnvifStream(&rec.stOvfDevInfo, nIndex, &entry);
                onvif.uri = entry.szUri;
                onvif.width = entry.nWidth;
                onvif.height = entry.nHeight;
                addr.strUrl = entry.szUri;
                // For an ONVIF device only the address it gave counts; the result of
                // BuildStreamAddress is replaced.
                bOk = !addr.strUrl.empty();
            }
            // Both slots busy with the other kind: refused rather than
            // writing over a live stream that would then have no owner.
            nSlot = aSlot[1]->StreamId() == 0 ? 1 : (aSlot[2]->StreamId() == 0 ? 2 : 0);
            if (!bOk || nSlot == 0) {
                WriteLog(LOG_TRACE, "CVideoWnd::AddWatch(): refused, DevName=%s, %s", passed.DevName.c_str(),
                         nSlot == 0 ? "both stream slots busy" : "no usable stream address");
                nRet = -1;
            } else {
                // The slot gets the profile's address and picture size before the stream is
                // started on it.
                if (rec.OnvifDev == 1) {
                    aSlot[nSlot]->SetOnvifStreamInfo(&onvif);
                    aSlot[nSlot]->m_bOnvifInfo = 1;
                }
                nRet = AddStreamToSlot(rec, passed, nSlot, nKind, addr.strUrl, addr.strStreamName);
                // Devices of the platform get a note with slot and start tick in g_lstRcvStatus.
                // StopWatch calls FlushRcvStatus with the same device id when the pane closes.
                if (nRet == 0 && rec.nPltDev != 0) {
                    _RCV_STATUS note;
                    note.DevId = rec.DevId;
                    note.nSlot = nSlot;
                    note.nP2PType = rec.UseP2P == 0 ? 1 : 0;
                    note.dwTick = GetTickCount32();
                    g_lstRcvStatus.push_back(note);
                }
            }
        }
    }
    // With nFlag 0 the former stream is already closed by now and is not brought back.
    if (nRet != 0) {
        // Nothing is shown: the pane stays idle.
        m_pSurface->update();
        return -1;
    }

    // The alarm pane writes its own field, so the resolution the other panes chose is kept. The
    // reuse test above accepts a match with either field.
    if (m_bAlarmLinkage)
        rec.szCurResolution = passed.Resolution;
    else
        rec.Resolution = passed.Resolution;
    // Copied after the resolution is stored, because the switch methods read it from this copy.
    // Its bWatching still has the value from before the next line.
    m_stDevInfo = rec;
    rec.bWatching = 1;
    RefreshDevStatus();
    m_bWatching = 1;
    return 0;
}

// Starts the question and returns 0 at once, which AddWatch hands to its caller as success. The
// opening goes on in OnOnvifProfiles. The caller's copy is kept because it holds the resolution
// asked for, which the list record may not have yet.
int CVideoWnd::AskOnvifProfiles(const _DEV_INFO& rec, const _DEV_INFO& passed, int nFlag)
{
    m_nOnvifTicket = m_pOnvifQuery->Ask(this, WM_ONVIF_PROFILES, rec.OnvifSerAddr, rec.LoginName, rec.LoginPsw);
    m_stOnvifPending = passed;
    m_nOnvifFlag = nFlag;
    // The pane belongs to the device while it waits: it is not free for
    // another one, and stopping it drops the answer.
    m_stDevInfo = rec;
    m_bWatching = 1;
    WriteLog(LOG_TRACE, "CVideoWnd::AddWatch(): asking the ONVIF device for its streams, DevName=%s",
             passed.DevName.c_str());
    return 0;
}

void CVideoWnd::OnOnvifProfiles(const SOnvifProfileAnswer& answer)
{
    // Only the answer to this pane's latest question, while the pane still
    // waits with it for the same device.
    if (answer.nTicket != m_nOnvifTicket || !m_bWatching || m_stDevInfo.DevId != m_stOnvifPending.DevId ||
        m_stDevInfo.DevName != m_stOnvifPending.DevName)
        return;
    // The ticket is used up, so a repeated answer with the same number no longer matches.
    m_nOnvifTicket = 0;
    if (answer.nResult == OVF_OK) {
        // Every ONVIF record with this address gets the profiles, so other entries of the same
        // device need not ask again. The lock ends with this block, before AddWatch takes it anew.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.OnvifDev == 1 && d.OnvifSerAddr == answer.strAddr)
                d.stOvfDevInfo = answer.info;
    } else {
        WriteLog(LOG_ERROR, "CVideoWnd: the ONVIF device of %s gave no stream addresses, result=%d",
                 m_stOnvifPending.DevName.c_str(), answer.nResult);
    }
    const _DEV_INFO pending = m_stOnvifPending;
    // Opened with the answer in hand: a device without the profile is
    // refused rather than asked again.
    m_bWatching = 0;
    // Raised for this one call only, so a later opening may ask the device again. m_bWatching was
    // cleared just before so that AddWatch does not run ClearWatchInfo for a stream that never
    // started.
    m_bOnvifAnswered = true;
    const int nRet = AddWatch(&pending, m_nOnvifFlag);
    m_bOnvifAnswered = false;
    // The pane was reserved for the device during the wait; this makes it free again.
    if (nRet != 0)
        ResetWatchInfo();
}

// ---------------------------------------------------------------- closing

bool CVideoWnd::OtherPaneShows(const _DEV_INFO& rec) const
{
    // Looks only at the slots' ordinary renderers. Alarm players do not show up here, so callers
    // that care test them with HoldsAlarmPlayer.
    for (const CRtspEvents* pSlot : {rec.pRtspEvent1, rec.pRtspEvent2})
        if (pSlot && pSlot->StreamId() != 0 && pSlot->IsRendering() && pSlot->RenderWnd() &&
            pSlot->RenderWnd() != m_pSurface)
            return true;
    return false;
}

// Takes this pane off the device's slots. The caller holds g_csDevInfo and has checked that both
// slots exist. A slot that records loses only its picture; one that does not loses its decoders,
// and its stream too if nobody else needs it.
void CVideoWnd::StopSlots(_DEV_INFO& rec, const char* pszWho)
{
    // The device stays watched while another pane (the grid's, a pop-up's)
    // shows its other stream.
    const bool bOtherShows = OtherPaneShows(rec);
    for (int n = 1; n <= 2; ++n) {
        CRtspEvents* pSlot = n == 1 ? rec.pRtspEvent1 : rec.pRtspEvent2;
        // Only the slot this pane renders is this pane's business.
        if (!pSlot->IsRendering() || pSlot->RenderWnd() != m_pSurface)
            continue;
        if (!pSlot->IsRecording()) {
            WriteLog(LOG_TRACE, "CVideoWnd::%s(): RtspEvent%d Stop decoder delete stream id=%ld, DevName=%s", pszWho, n,
                     pSlot->StreamId(), rec.DevName.c_str());
            // With an alarm pop-up on the slot, for example, the decoders of this pane close but
            // the stream and its id stay, and the pop-up goes on playing. A wanted relay keeps the
            // stream in the same way.
            if (!HoldsAlarmPlayer(pSlot) && !pSlot->m_bRelayWanted.load()) {
                pSlot->StopStream();
                IdField(rec, n) = 0;
            }
            pSlot->CloseAllDecoder();
        } else {
            // The recording needs the stream, so only the drawing on this surface is switched off.
            pSlot->SetMediaRenderMod(m_pSurface, 0);
            WriteLog(LOG_TRACE, "CVideoWnd::%s(): pRtspEvent%d close media render.", pszWho, n);
        }
    }
    if (!bOtherShows && !HoldsAlarmPlayer(rec.pRtspEvent1) && !HoldsAlarmPlayer(rec.pRtspEvent2))
        rec.bWatching = 0;
}

// The full stop: closes the stream where possible, then forgets the device and the switch flags.
// Returns -1 for an idle pane. bRefreshTree 0 leaves the device status display for the caller to
// refresh.
int CVideoWnd::StopWatch(int bRefreshTree)
{
    ASSERT_UI_THREAD();
    if (m_bPltWatching && !m_bWatching) {
        // A platform stream: the platform side closes it and its renderer.
        PlatformPaneHost().PlatformStopWatch(*this);
        return 0;
    }
    if (!m_bWatching)
        return -1;
    WriteLog(LOG_TRACE, "CVideoWnd::StopWatch(): Stop watch, DevName=%s", m_stDevInfo.DevName.c_str());
    EndTalkAndSound();
    // Done before the slots are looked at, because StopSlots keeps the stream of a slot that is
    // still recording.
    StopManualRec();
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO* pRec = FindListRecord(m_stDevInfo.DevName, m_stDevInfo.DevId);
        if (pRec && pRec->pRtspEvent1 && pRec->pRtspEvent2) {
            if (pRec->nPltDev != 0)
                MainWindow().FlushRcvStatus(pRec->DevId);
            // An alarm pane has an alarm player only if AddWatch joined it to a stream already
            // shown. If it opened the stream itself, it renders like any other pane and is closed
            // through StopSlots.
            CRtspEvents* pAlarmSlot = nullptr;
            if (m_bAlarmLinkage)
                pAlarmSlot = HoldsAlarmPlayer(pRec->pRtspEvent1)   ? pRec->pRtspEvent1
                             : HoldsAlarmPlayer(pRec->pRtspEvent2) ? pRec->pRtspEvent2
                                                                   : nullptr;
            if (pAlarmSlot) {
                const int n = pAlarmSlot == pRec->pRtspEvent1 ? 1 : 2;
                // Player() is the slot's ordinary player. While it exists, or a relay wants the
                // stream, only the alarm player goes and the stream runs on.
                if (!pAlarmSlot->Player() && !pAlarmSlot->m_bRelayWanted.load()) {
                    pAlarmSlot->StopStream();
                    IdField(*pRec, n) = 0;
                    if (!OtherPaneShows(*pRec))
                        pRec->bWatching = 0;
                }
                pAlarmSlot->DestroyAlarmActPlayer();
            } else {
                StopSlots(*pRec, "StopWatch");
            }
            if (bRefreshTree)
                RefreshDevStatus();
        }
    }
    m_pOfflineNote->hide();
    m_pSurface->update();
    m_bSoundOn = m_bSpeakOn = m_bSpeakRequested = m_bWatching = 0;
    // An ONVIF answer still under way finds no matching ticket and is dropped.
    m_nOnvifTicket = 0;
    // Cleared last, since the lookup and the log above need the name and id.
    m_stDevInfo = _DEV_INFO{};
    m_bAllowAutoSwitch = 1;
    // A remembered or automatic switch belongs to the stream that stopped.
    m_bRememberSub = 0;
    m_bAutoSwitchedSub = 0;
    return 0;
}

// The lighter stop that AddWatch uses before opening the next stream. Unlike StopWatch it keeps
// m_stDevInfo, the automatic-switch flags and the offline note, so a switch can go on from them.
int CVideoWnd::ClearWatchInfo()
{
    ASSERT_UI_THREAD();
    WriteLog(LOG_TRACE, "CVideoWnd::ClearWatchInfo(): clear watch info, DevName=%s", m_stDevInfo.DevName.c_str());
    if (m_bWatching)
        EndTalkAndSound();
    StopManualRec();
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO* pRec = FindListRecord(m_stDevInfo.DevName, m_stDevInfo.DevId);
        if (pRec && pRec->pRtspEvent1 && pRec->pRtspEvent2) {
            // Here only the alarm player is removed; the stream and the record's watch mark are
            // left alone.
            if (m_bAlarmLinkage) {
                if (HoldsAlarmPlayer(pRec->pRtspEvent1))
                    pRec->pRtspEvent1->DestroyAlarmActPlayer();
                else if (HoldsAlarmPlayer(pRec->pRtspEvent2))
                    pRec->pRtspEvent2->DestroyAlarmActPlayer();
            } else {
                StopSlots(*pRec, "ClearWatchInfo");
                RefreshDevStatus();
            }
        }
    }
    m_pSurface->update();
    m_bSoundOn = m_bSpeakOn = m_bSpeakRequested = m_bWatching = 0;
    m_nOnvifTicket = 0;
    return 0;
}

void CVideoWnd::SetOffline(bool bOffline)
{
    ASSERT_UI_THREAD();
    // An idle pane cannot be offline, so for it a request to show the note becomes a request to
    // hide it.
    bOffline = bOffline && m_bWatching;
    if (bOffline == IsOfflineShown())
        return;
    m_pOfflineNote->setGeometry(m_pSurface->rect());
    m_pOfflineNote->setVisible(bOffline);
    if (bOffline)
        m_pOfflineNote->raise(); // over the player, which keeps its last picture
}

bool CVideoWnd::IsOfflineShown() const
{
    ASSERT_UI_THREAD();
    // isHidden asks about the note itself. isVisible would also be false whenever the pane or its
    // page is hidden, and SetOffline would then misjudge the state.
    return !m_pOfflineNote->isHidden();
}

// Forgets the device without touching any slot, for a pane whose stream never started or is
// already closed. A running stream must go through StopWatch instead.
int CVideoWnd::ResetWatchInfo()
{
    ASSERT_UI_THREAD();
    m_pOfflineNote->hide();
    m_pSurface->update();
    m_bSoundOn = m_bSpeakOn = m_bSpeakRequested = m_bWatching = 0;
    m_nOnvifTicket = 0;
    m_stDevInfo = _DEV_INFO{};
    return 0;
}

// Lets the device's players go without waiting for them, except on slots that record. The pane's
// flags and copy are not changed, so it still counts as watching afterwards.
int CVideoWnd::ReleaseStream()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching)
        return -1;
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevName != m_stDevInfo.DevName || !d.pRtspEvent1 || !d.pRtspEvent2)
            continue;
        for (int n = 1; n <= 2; ++n) {
            CRtspEvents* pSlot = n == 1 ? d.pRtspEvent1 : d.pRtspEvent2;
            if (pSlot->IsRendering() && !pSlot->IsRecording()) {
                WriteLog(LOG_TRACE, "CVideoWnd:RtspEvent%d release without wait stream id=%ld, DevName=%s", n,
                         pSlot->StreamId(), d.DevName.c_str());
                pSlot->ReleasePlayerNoWait();
            }
        }
        break;
    }
    return 0;
}

void CVideoWnd::RefreshDevStatus()
{
    ShellDevices().UpdateDevStatusAll();
}

// ---------------------------------------------------------------- switching

int CVideoWnd::Reopen()
{
    // The new stream starts unzoomed. This has to come before AddWatch, which passes the zoom mode
    // on to the slot.
    if (m_nEZoomMode != 0)
        m_nEZoomMode = 0;
    // The old picture has to be taken now: AddWatch closes the player that holds it.
    HoldLastPicture();
    // The copy carries the resolution the switch method has just set, and that is what selects the
    // other stream.
    const _DEV_INFO copy = m_stDevInfo;
    const int r = AddWatch(&copy, 0);
    // Without a new stream there is nothing to wait for, so the old picture must not stay over an
    // idle pane.
    if (r != 0)
        DropHeldPicture();
    else if (m_pHeld)
        m_pHeld->raise(); // over the new stream's player until it draws
    return r;
}

namespace {

// The last picture of a pane, drawn scaled over the pane's surface.
class CHeldPictureWidget : public QWidget {
public:
    CHeldPictureWidget(QWidget* pParent, QPixmap px, bool bStretch)
        : QWidget(pParent), m_px(std::move(px)), m_bStretch(bStretch)
    {
        setObjectName(QStringLiteral("HeldPicture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Tells Qt that every pixel gets painted, which is why paintEvent fills the whole area
        // black before it draws the picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(pParent->rect());
        // The surface is not laid out by Qt, so the cover watches its resize events to keep the
        // same size.
        pParent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pWatched == parent() && pEvent->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        dc.fillRect(rect(), Qt::black);
        QSize sz = m_px.size();
        // A 1920x1080 picture on an 800x600 surface becomes 800x450 and is centred at y = (600 -
        // 450) / 2 = 75, with black above and below. With stretch on it fills all 800x600.
        sz.scale(size(), m_bStretch ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio);
        const QRect rc(QPoint((width() - sz.width()) / 2, (height() - sz.height()) / 2), sz);
        dc.setRenderHint(QPainter::SmoothPixmapTransform);
        dc.drawPixmap(rc, m_px);
    }

private:
    QPixmap m_px;
    bool m_bStretch;
};

constexpr int HELD_CHECK_MS = 40;
// 10000 / 40 gives 250 checks, about ten seconds.
constexpr int HELD_MAX_TICKS = 10000 / HELD_CHECK_MS; // a stream that never draws frees the pane

} // namespace

// Covers the surface with the last picture while the stream changes, so the pane does not go black
// in between. If no visible player has received a picture yet, nothing is covered.
void CVideoWnd::HoldLastPicture()
{
    DropHeldPicture();
    CVideoSurface* pShown = nullptr;
    for (CVideoSurface* p : m_pSurface->findChildren<CVideoSurface*>())
        if (p->isVisible() && p->Mailbox().Serial() > 0)
            pShown = p;
    if (!pShown)
        return;
    // The picture itself, not the player's view of it: the pane may already
    // have its new size, at which the old picture shows small.
    const PicturePtr pPicture = pShown->Mailbox().Get();
    // When the mailbox has no usable image, what the player shows on screen is taken instead.
    const QPixmap px = pPicture && !pPicture->image.isNull() ? QPixmap::fromImage(pPicture->image) : pShown->grab();
    // The count of each present player is noted so that CheckHeldPicture can tell a new picture
    // from an old one. A player at 120 has to reach 121; one created later is not in the list and
    // counts from 0.
    for (CVideoSurface* p : m_pSurface->findChildren<CVideoSurface*>())
        m_vecHeldSerials.emplace_back(p, p->Mailbox().Serial());
    m_pHeld = new CHeldPictureWidget(m_pSurface, px, pShown->Stretch());
    m_pHeld->show();
    m_pHeld->raise();
    if (!m_pHeldTimer) {
        m_pHeldTimer = new QTimer(this);
        m_pHeldTimer->setInterval(HELD_CHECK_MS);
        connect(m_pHeldTimer, &QTimer::timeout, this, &CVideoWnd::CheckHeldPicture);
    }
    m_nHeldTicks = 0;
    m_pHeldTimer->start();
}

void CVideoWnd::CheckHeldPicture()
{
    // Also ends the cover when the pane is stopped meanwhile, so StopWatch does not need to know
    // about it; the next tick removes it.
    if (!m_pHeld || !m_bWatching || ++m_nHeldTicks > HELD_MAX_TICKS) {
        DropHeldPicture();
        return;
    }
    for (CVideoSurface* p : m_pSurface->findChildren<CVideoSurface*>()) {
        if (!p->isVisible())
            continue;
        uint64_t nBefore = 0;
        // The stored pointers are only compared and not followed, as players from before the
        // switch may be gone by now.
        for (const auto& [pOld, nSerial] : m_vecHeldSerials)
            if (pOld == p)
                nBefore = nSerial;
        if (p->Mailbox().Serial() > nBefore) {
            DropHeldPicture();
            return;
        }
    }
    // A player created since the last tick would lie on top, so the cover is raised again each
    // time.
    m_pHeld->raise();
}

// May be called with nothing held: deleting null does nothing, and the timer exists only after the
// first hold.
void CVideoWnd::DropHeldPicture()
{
    if (m_pHeldTimer)
        m_pHeldTimer->stop();
    m_vecHeldSerials.clear();
    delete m_pHeld;
    m_pHeld = nullptr;
}

// The user's switch between the streams. An empty Resolution means the main stream and "cif" the
// sub stream. The result of Reopen is not passed on, so 0 says only that a switch was tried.
int CVideoWnd::SwitchStream()
{
    ASSERT_UI_THREAD();
    // A pane with only a platform stream is switched by the platform side, whose result 1 means
    // success and becomes 0 here.
    if (m_bPltWatching && !m_bWatching)
        return PlatformPaneHost().PlatformSwitchStream(*this, m_nPltStreamType == 1 ? 0 : 1) == 1 ? 0 : -1;
    if (!m_bWatching || m_stDevInfo.DevType == DEV_TYPE_VIDEO_SERVER)
        return -1;
    if (m_stDevInfo.Resolution != "cif") {
        m_stDevInfo.Resolution = "cif";
        WriteLog(LOG_TRACE, "Action: switch D1 to CIF");
    } else {
        m_stDevInfo.Resolution.clear();
        WriteLog(LOG_TRACE, "Action: switch CIF to D1");
    }
    Reopen();
    m_bRememberSub = 0;
    // The user's choice blocks automatic switching until StopWatch allows it again.
    m_bAllowAutoSwitch = 0;
    return 0;
}

// Goes to the sub stream only from the main one and leaves m_bAutoSwitchedSub as a mark, so that
// AutoSwitchToD1 takes back automatic switches but not one the user made.
int CVideoWnd::AutoSwitchCIF()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching || m_stDevInfo.DevType == DEV_TYPE_VIDEO_SERVER || !m_stDevInfo.Resolution.empty())
        return -1;
    WriteLog(LOG_TRACE, "CVideoWnd::AutoSwitchCIF(): switch main-stream to sub-stream");
    m_stDevInfo.Resolution = "cif";
    m_bAutoSwitchedSub = 1;
    return Reopen();
}

int CVideoWnd::AutoSwitchToD1()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching || m_stDevInfo.DevType == DEV_TYPE_VIDEO_SERVER || !m_bAutoSwitchedSub)
        return -1;
    WriteLog(LOG_TRACE, "Action: switch cif to D1");
    m_stDevInfo.Resolution.clear();
    m_bAutoSwitchedSub = 0;
    return Reopen();
}

// Unlike AutoSwitchMainStreamRemember, this leaves no mark, so OnRecoverSubStream will not undo
// it.
int CVideoWnd::AutoSwitchMainStream()
{
    ASSERT_UI_THREAD();
    if (!m_bWatching) {
        WriteLog(LOG_TRACE, "Action: switch CIF/D1 refused. the select window is NULL.");
        return -1;
    }
    if (m_stDevInfo.DevType == DEV_TYPE_VIDEO_SERVER || m_stDevInfo.Resolution != "cif")
        return -1;
    WriteLog(LOG_TRACE, "CVideoWnd::AutoSwitchMainStream(): switch sub-stream to main-stream");
    m_stDevInfo.Resolution.clear();
    return Reopen();
}

// Goes to the main stream for a while: m_bRememberSub lets OnRecoverSubStream bring the sub stream
// back. A device with nPltDev 1 is left as it is and reported as done.
int CVideoWnd::AutoSwitchMainStreamRemember()
{
    ASSERT_UI_THREAD();
    if (m_stDevInfo.nPltDev == 1)
        return 0;
    if (!m_bWatching) {
        WriteLog(LOG_TRACE, "Action: switch CIF/D1 refused. the select window is NULL.");
        return -1;
    }
    if (m_stDevInfo.DevType == DEV_TYPE_VIDEO_SERVER || m_stDevInfo.Resolution != "cif")
        return -1;
    WriteLog(LOG_TRACE, "CVideoWnd::AutoSwitchMainStream(): switch sub-stream to main-stream");
    m_stDevInfo.Resolution.clear();
    m_bRememberSub = 1;
    return Reopen();
}

int CVideoWnd::OnRecoverSubStream()
{
    ASSERT_UI_THREAD();
    if (!m_bRememberSub)
        return -1;
    WriteLog(LOG_TRACE, "CVideoWnd::OnRecoverSubStream(): switch mian-stream to sub-stream");
    m_stDevInfo.Resolution = "cif";
    // Cleared before reopening, so one remembered switch is undone once, even if the reopening
    // fails.
    m_bRememberSub = 0;
    return Reopen();
}

// ---------------------------------------------------------------- window

void CVideoWnd::SetSelected(bool bSelected)
{
    ASSERT_UI_THREAD();
    m_bSelected = bSelected ? 1 : 0;
    update();
}

void CVideoWnd::MoveToRect(const _WND_COORD& rc)
{
    ASSERT_UI_THREAD();
    setGeometry(rc.x, rc.y, rc.cx, rc.cy);
    // Two pixels on each side stay free for the outline: 320x240 leaves a surface of 316x236. The
    // lower bound of 0 keeps a pane under 4 pixels from getting a negative size.
    m_pSurface->setGeometry(2, 2, std::max(0, rc.cx - 4), std::max(0, rc.cy - 4));
    if (m_bWatching) {
        // The players take their size through the slots, and the slots must come from the list
        // record under the lock.
        std::lock_guard lock(g_csDevInfo);
        if (_DEV_INFO* pRec = FindListRecord(m_stDevInfo.DevName, m_stDevInfo.DevId)) {
            for (CRtspEvents* p : {pRec->pRtspEvent1, pRec->pRtspEvent2})
                if (p && p->StreamId() != 0)
                    p->ResizePlayers();
        }
    }
    if (m_bPltWatching)
        PlatformPaneHost().PlatformResize(*this);
    m_pSurface->update();
    // Kept for GetWndRect, which reports the place last assigned here and not a size the widget
    // got in another way.
    m_rcX = rc.x;
    m_rcY = rc.y;
    m_rcCx = rc.cx;
    m_rcCy = rc.cy;
}

_WND_COORD CVideoWnd::GetWndRect() const
{
    ASSERT_UI_THREAD();
    return {m_rcX, m_rcY, m_rcCx, m_rcCy};
}

// Keeps surface and note in step when the size changes other than through MoveToRect. Players of
// direct streams are resized in MoveToRect only.
void CVideoWnd::resizeEvent(QResizeEvent*)
{
    m_pSurface->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
    m_pOfflineNote->setGeometry(m_pSurface->rect());
    if (m_bPltWatching)
        PlatformPaneHost().PlatformResize(*this);
}

void CVideoWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The 2-pixel outline around the surface: red when selected.
    QPen pen(m_bSelected ? QColor(255, 0, 0) : QColor(236, 233, 216));
    pen.setWidth(2);
    painter.setPen(pen);
    // The pen is centred on the line, so the inset of 1 puts its 2 pixels exactly on the outer
    // edge: at width 320 the left stroke covers 0 to 2 and the right one 318 to 320.
    painter.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}

