// CRtspEvents: the main player and the alarm-linkage player. UI thread; the
// poll thread feeds the players under m_cs, so every change of a player
// pointer takes m_cs too.
#include "devices/conn/CRtspEvents.h"

#include "devices/conn/CFennickCtrl.h"
#include "devices/face/DevFaces.h"
#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"

// A null window gives an empty rectangle, so a pane pointer that is not set can be passed as it
// is. Otherwise the rectangle is in the widget's own coordinates, with its corner at 0,0.
void CRtspEvents::ReadRect(QWidget* pWnd, QRect& rc)
{
    rc = pWnd ? pWnd->rect() : QRect();
}

// Touches no member, so callers can run it without m_cs. The render id comes back through
// lRenderId, and the caller publishes the player and the id itself.
std::unique_ptr<CFennickCtrl> CRtspEvents::MakePlayer(QWidget* pWnd, const QRect& rc, long& lRenderId)
{
    auto pPlayer = std::make_unique<CFennickCtrl>();
    pPlayer->Create(pWnd, rc);
    lRenderId = pPlayer->CreateRender("TEST");
    return pPlayer;
}

// A new player knows nothing of settings made on an earlier one, so they are replayed here. Zoom,
// speak state and buffering go to the main player only; zoom uses m_nRenderId, which must
// therefore already be the new player's id.
void CRtspEvents::ApplyPlayerSettings(CFennickCtrl& player, bool bMain)
{
    player.SetFullPane(g_nFullDisp);
    if (bMain)
        player.SetZoomMode(m_nRenderId, m_nZoomMode);
    player.SetKeepLastFrame(g_nShowLastFrame);
    if (m_bRecording || m_bManualRec)
        player.SetRecordMark(m_lStreamId, 1);
    if (bMain) {
        if (m_bBroadcast == 1)
            player.SetSpeakState(m_lStreamId, 1);
        player.SetBufferTick(g_nBufferTick);
        player.SetBufferCount(g_nBufferCount);
    }
}

// An existing player is kept and gives 0; -1 means that a newly made player has no window.
long CRtspEvents::CreatMediaRenderCtrl()
{
    long lResult = 0;
    if (!m_pPlayer) {
        long lRenderId = 0;
        auto pPlayer = MakePlayer(m_pRenderWnd, m_rcRender, lRenderId);
        {
            // The pointer and its render id change under one lock, so the poll thread cannot pair
            // the new player with the old id. The player is built before the lock to keep that
            // thread from waiting.
            std::lock_guard lock(m_cs);
            m_pPlayer = std::move(pPlayer);
            m_nRenderId = lRenderId;
        }
        ApplyPlayerSettings(*m_pPlayer, true);
        lResult = m_pPlayer->GetWindow() ? 0 : -1;
        WriteLog(LOG_TRACE, "CRtspEvents::CreatMediaRenderCtrl(): Create stream player,StreamId=%ld, RenderId=%ld",
                 m_lStreamId.load(), m_nRenderId);
    }
    // Checked even when the player already existed: a call made while the stream id was still 0
    // starts no thread, and a later call makes up for it.
    if (!IsPolling() && m_lStreamId != 0) {
        StartPollThread();
        WriteLog(LOG_TRACE, "CRtspEvents::CreatMediaRenderCtrl(): RTSPDataPollThread create. StreamId=%ld",
                 m_lStreamId.load());
    }
    return lResult;
}

long CRtspEvents::SetupMpeg4Decoder()
{
    if (!m_pPlayer)
        return -1;
    _VIDEO_PARAM param;
    {
        // Defaults are written into m_VideoParam itself, so CreateAlarmActPlayer copies them later
        // too. Each field is filled on its own: a width of 1280 with a height of 0 becomes 1280 by
        // 1080.
        std::lock_guard lock(m_csParam);
        if (m_VideoParam.nWidth == 0)
            m_VideoParam.nWidth = 1920;
        if (m_VideoParam.nHeight == 0)
            m_VideoParam.nHeight = 1080;
        if (m_VideoParam.nFrameRate == 0)
            m_VideoParam.nFrameRate = 25;
        param = m_VideoParam;
    }
    // Not under m_cs: the poll thread holds it while it decodes a frame, and
    // the player takes the block without waiting for that (the player
    // pointer changes on this thread only).
    const long lRet = m_pPlayer->SetupDecoder(1, m_nRenderId, &param, VIDEO_PARAM_LEN);
    WriteLog(LOG_TRACE, "CRtspEvents::SetupMpeg4Decoder():Setup video decoder, StreamId=%ld, RenderId=%ld, Ret=%ld",
             m_lStreamId.load(), m_nRenderId, lRet);
    return lRet;
}

long CRtspEvents::SetupG711Decoder()
{
    if (!m_pPlayer)
        return -1;
    _AUDIO_PARAM param;
    int nLen;
    {
        // The block and its length are copied under one lock so that they belong together, and the
        // lock is free again before the decoder is set up.
        std::lock_guard lock(m_csParam);
        param = m_AudioParam;
        nLen = m_nAudioParamLen;
    }
    const long lRet = m_pPlayer->SetupDecoder(0, m_nRenderId, &param, nLen);
    WriteLog(LOG_TRACE, "CRtspEvents::SetupG711Decoder():Setup audio decoder, StreamId=%ld, RenderId=%ld, Ret=%ld",
             m_lStreamId.load(), m_nRenderId, lRet);
    return lRet;
}

void CRtspEvents::CloseAllDecoder()
{
    // Declared outside the locked block: the decoders and the render are closed under m_cs, so no
    // frame is fed halfway through, but the widget is deleted only after the lock is released.
    std::unique_ptr<CFennickCtrl> pOld;
    {
        std::lock_guard lock(m_cs);
        if (m_pPlayer) {
            m_pPlayer->CloseDecoder(1, m_nRenderId);
            m_pPlayer->CloseDecoder(0, m_nRenderId);
            m_pPlayer->DestroyRender(m_nRenderId);
        }
        pOld = std::move(m_pPlayer);
        m_nRenderId = 0;
    }
    pOld.reset();
    WriteLog(LOG_TRACE, "CRtspEvents: CloseAllDecoder m_bRenderMedia=FALSE, streamid=%ld", m_lStreamId.load());
    // Callers that go on showing the stream must set this flag again, as DisplayMediaStream does.
    m_bRenderMedia = 0;
}

// Leaving an alarm pane builds two players, one for each pane. Otherwise an existing player is
// moved, or a first one is created.
long CRtspEvents::DisplayMediaStream(QWidget* pWnd, int bFlag)
{
    // Kept because m_pRenderWnd is overwritten below, while the old pane is still needed for the
    // reset and for the alarm player.
    QWidget* pOld = m_pRenderWnd;
    const bool bOldIsAlarm = pOld && DevGrid().IsAlarmPane(pOld);
    if (bFlag && pOld && pOld != pWnd && !bOldIsAlarm)
        DevGrid().ResetWatchInfo(pOld);
    long lResult = 0;
    m_pRenderWnd = pWnd;
    ReadRect(pWnd, m_rcRender);
    // The main player must be closed first, since CreatMediaRenderCtrl builds one only when
    // m_pPlayer is null. The new one then opens in pWnd, because m_pRenderWnd and m_rcRender are
    // already set.
    if (bOldIsAlarm) {
        // The alarm pane keeps showing the stream in a player of its own.
        CloseAllDecoder();
        CreatMediaRenderCtrl();
        SetupMpeg4Decoder();
        lResult = SetupG711Decoder();
        m_bRenderMedia = 1;
        CreateAlarmActPlayer(pOld);
    } else if (m_pPlayer) {
        // Moving the widget keeps its render id and decoders, so no setup follows.
        m_pPlayer->SetParent(pWnd);
        m_pPlayer->MoveWindow(m_rcRender);
    } else {
        m_bRenderMedia = 1;
        CreatMediaRenderCtrl();
        // A length of 0 means there is no parameter block of that kind yet, so that decoder is
        // left alone.
        if (m_nVideoParamLen)
            lResult = SetupMpeg4Decoder();
        if (m_nAudioParamLen)
            lResult = SetupG711Decoder();
    }
    m_bRenderMedia = 1;
    WriteLog(LOG_TRACE, "CRtspEvents: DisplayMediaStream m_bRenderMedia=TRUE, streamid=%ld", m_lStreamId.load());
    return lResult;
}

// Turning rendering on only stores the flag and the pane; no player is created here. Turning it
// off closes the player and resets the old pane, which must happen before m_pRenderWnd is
// replaced.
void CRtspEvents::SetMediaRenderMod(QWidget* pWnd, int bRender)
{
    m_bRenderMedia = bRender;
    if (!bRender) {
        CloseAllDecoder();
        if (m_pRenderWnd && m_pRenderWnd != pWnd)
            DevGrid().ResetWatchInfo(m_pRenderWnd);
    }
    m_pRenderWnd = pWnd;
    ReadRect(pWnd, m_rcRender);
    WriteLog(LOG_TRACE, "CRtspEvents: SetMediaRenderMod m_bRenderMedia=%d, streamid=%ld", bRender, m_lStreamId.load());
}

void CRtspEvents::CreateAlarmActPlayer(QWidget* pAlarmWnd)
{
    // An alarm player that exists stays in its pane, even if pAlarmWnd is a different one.
    if (m_pAlarmPlayer)
        return;
    m_pAlarmWnd = pAlarmWnd;
    ReadRect(pAlarmWnd, m_rcAlarm);
    long lRenderId = 0;
    auto pPlayer = MakePlayer(pAlarmWnd, m_rcAlarm, lRenderId);
    ApplyPlayerSettings(*pPlayer, false);
    WriteLog(LOG_TRACE, "StreamId=%ld, Create alarm act player, RenderId=%ld", m_lStreamId.load(), lRenderId);
    _VIDEO_PARAM video;
    _AUDIO_PARAM audio;
    int nVideoLen, nAudioLen;
    {
        std::lock_guard lock(m_csParam);
        video = m_VideoParam;
        audio = m_AudioParam;
        nVideoLen = m_nVideoParamLen;
        nAudioLen = m_nAudioParamLen;
    }
    // The SetupDecoder call is an argument of the log call, here and for audio below: removing the
    // log line would remove the decoder setup with it.
    if (nVideoLen)
        WriteLog(LOG_TRACE, "Setup video decoder, StreamId=%ld, RenderId=%ld, Ret=%ld", m_lStreamId.load(), lRenderId,
                 pPlayer->SetupDecoder(1, lRenderId, &video, nVideoLen));
    if (nAudioLen)
        WriteLog(LOG_TRACE, "Setup audio decoder, StreamId=%ld, RenderId=%ld, Ret=%ld", m_lStreamId.load(), lRenderId,
                 pPlayer->SetupDecoder(0, lRenderId, &audio, nAudioLen));
    // Published last, so the poll thread first sees this player with its settings and decoders in
    // place.
    std::lock_guard lock(m_cs);
    m_pAlarmPlayer = std::move(pPlayer);
    m_nAlarmRenderId = lRenderId;
}

void CRtspEvents::DestroyAlarmActPlayer()
{
    // Outlives the locked block, so the widget is deleted at the end of the function, without
    // m_cs.
    std::unique_ptr<CFennickCtrl> pOld;
    {
        std::lock_guard lock(m_cs);
        if (m_pAlarmPlayer) {
            m_pAlarmPlayer->CloseDecoder(1, m_nAlarmRenderId);
            m_pAlarmPlayer->CloseDecoder(0, m_nAlarmRenderId);
            m_pAlarmPlayer->DestroyRender(m_nAlarmRenderId);
        }
        pOld = std::move(m_pAlarmPlayer);
        m_nAlarmRenderId = 0;
    }
}

// The rectangles are refreshed even without players, because CreatMediaRenderCtrl later creates
// the main player with m_rcRender.
void CRtspEvents::ResizePlayers()
{
    ReadRect(m_pRenderWnd, m_rcRender);
    ReadRect(m_pAlarmWnd, m_rcAlarm);
    if (m_pPlayer)
        m_pPlayer->MoveWindow(m_rcRender);
    if (m_pAlarmPlayer)
        m_pAlarmPlayer->MoveWindow(m_rcAlarm);
}

int CRtspEvents::SnapShot(const std::string& strPath)
{
    if (!m_pPlayer)
        return -1;
    // A picture that could not be written is a failure, not a success.
    return m_pPlayer->SnapShot(m_nRenderId, g_nCapturePicFmt, strPath) == 0 ? 0 : -1;
}

// PlaySound takes 1 for on and 0 for off; without a main player the result is -1.
long CRtspEvents::OpenSound()
{
    return m_pPlayer ? m_pPlayer->PlaySound(m_nRenderId, 1) : -1;
}

long CRtspEvents::CloseSound()
{
    return m_pPlayer ? m_pPlayer->PlaySound(m_nRenderId, 0) : -1;
}

// Without an alarm player the main player is used, since it may be the one showing in the alarm
// pane.
long CRtspEvents::OpenSoundAlarmPane()
{
    if (m_pAlarmPlayer)
        return m_pAlarmPlayer->PlaySound(m_nAlarmRenderId, 1);
    return OpenSound();
}

long CRtspEvents::CloseSoundAlarmPane()
{
    if (m_pAlarmPlayer)
        return m_pAlarmPlayer->PlaySound(m_nAlarmRenderId, 0);
    return CloseSound();
}

// A main player in a map pane is addressed directly, even when an alarm player exists; otherwise
// the alarm pane's choice applies.
long CRtspEvents::OpenSoundMapPane()
{
    if (m_pRenderWnd && DevGrid().IsMapPane(m_pRenderWnd))
        return OpenSound();
    return OpenSoundAlarmPane();
}

long CRtspEvents::CloseSoundMapPane()
{
    if (m_pRenderWnd && DevGrid().IsMapPane(m_pRenderWnd))
        return CloseSound();
    return CloseSoundAlarmPane();
}

// An m_nTalkPane of 1 picks the alarm player, if there is one, for this call only. It is then set
// to 2, so the next call goes to the main player unless 1 is set again.
void CRtspEvents::SetSpeakState(int bOn)
{
    m_nSpeakState = bOn;
    if (m_nTalkPane == 1 && m_pAlarmPlayer)
        m_pAlarmPlayer->SetSpeakState(m_lStreamId, bOn);
    else if (m_pPlayer)
        m_pPlayer->SetSpeakState(m_lStreamId, bOn);
    m_nTalkPane = 2;
}

void CRtspEvents::SetBroadcastState(int bOn)
{
    // Kept so that ApplyPlayerSettings can turn speaking on in a main player created later.
    m_bBroadcast = bOn;
    if (m_pPlayer)
        m_pPlayer->SetSpeakState(m_lStreamId, bOn);
}

void CRtspEvents::FlipVideo()
{
    if (m_pPlayer)
        m_pPlayer->SetFlip(m_lStreamId, 2);
}

void CRtspEvents::SetZoomMode(int nMode)
{
    // Stored even without a player; the next main player gets it from ApplyPlayerSettings.
    m_nZoomMode = nMode;
    if (m_pPlayer)
        m_pPlayer->SetZoomMode(m_nRenderId, nMode);
}

// Changes existing players only: bOn is not stored, and players created later take g_nFullDisp.
void CRtspEvents::SetFullPane(int bOn)
{
    if (m_pPlayer)
        m_pPlayer->SetFullPane(bOn);
    if (m_pAlarmPlayer)
        m_pAlarmPlayer->SetFullPane(bOn);
}

void CRtspEvents::UpdateKeepLastFrame()
{
    if (m_pPlayer)
        m_pPlayer->SetKeepLastFrame(g_nShowLastFrame);
    if (m_pAlarmPlayer)
        m_pAlarmPlayer->SetKeepLastFrame(g_nShowLastFrame);
}

// The player object stays in m_pPlayer; only its own release is started.
void CRtspEvents::ReleasePlayerNoWait()
{
    if (m_pPlayer)
        m_pPlayer->ReleaseNoWait();
}

void CRtspEvents::SetRecordMarks(int bOn)
{
    // Record operations also come from the recording thread, and a player is
    // a widget: off the UI thread the mark is handed to the player's own
    // thread, and dropped if the player is gone by then.
    const long lStreamId = m_lStreamId.load();
    // Off the UI thread this lock keeps both pointers from being replaced during the loop.
    std::lock_guard lock(m_cs);
    for (CFennickCtrl* pCtrl : {m_pPlayer.get(), m_pAlarmPlayer.get()}) {
        if (!pCtrl)
            continue;
        if (IsUiThread()) {
            pCtrl->SetRecordMark(lStreamId, bOn);
            continue;
        }
        QPointer<CFennickPlayer> pPlayer = pCtrl->Player();
        if (pPlayer)
            QMetaObject::invokeMethod(pPlayer, [pPlayer, lStreamId, bOn] {
                // The player may be deleted between the posting and the running of this call, so
                // the guarded pointer is tested again.
                if (pPlayer)
                    pPlayer->SetRecordMark(lStreamId, bOn);
            });
    }
}

void CRtspEvents::SetRelaySession(CRelayVideoSession* pSession)
{
    // Closed before the lock is taken, so the old session's Close() runs outside m_cs. This also
    // leaves m_bRelayActive at 0, unlike AttachRelaySession.
    CloseRelaySession();
    std::lock_guard lock(m_cs);
    m_pRelaySession.reset(pSession);
}

void CRtspEvents::AttachRelaySession(CRelayVideoSession* pSession)
{
    {
        std::lock_guard lock(m_cs);
        // Attaching the session already held must not reach CloseRelaySession, which would delete
        // the very object passed in.
        if (m_pRelaySession.get() == pSession) {
            m_bRelayWanted = 1;
            m_bRelayActive = 1;
            return;
        }
    }
    CloseRelaySession();
    std::lock_guard lock(m_cs);
    m_pRelaySession.reset(pSession);
    m_bRelayWanted = 1;
    m_bRelayActive = 1;
}

// Ownership stays here: the pointer is valid only until the session is replaced or closed.
CRelayVideoSession* CRtspEvents::RelaySession()
{
    std::lock_guard lock(m_cs);
    return m_pRelaySession.get();
}

// The session leaves the member under the lock, so RelaySession() already returns null while
// Close() runs. It is deleted when the function ends.
void CRtspEvents::CloseRelaySession()
{
    std::unique_ptr<CRelayVideoSession> pOld;
    {
        std::lock_guard lock(m_cs);
        pOld = std::move(m_pRelaySession);
        m_bRelayActive = 0;
    }
    if (pOld)
        pOld->Close();
}
