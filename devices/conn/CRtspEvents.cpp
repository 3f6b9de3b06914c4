// CRtspEvents: construction, the pull client's events and the end of a
// stream.
#include "devices/conn/CRtspEvents.h"

#include "devices/conn/PollJobs.h"

#include "devices/conn/CBrennicCtrl.h"
#include "devices/conn/CFennickCtrl.h"
#include "media/CMP4Writer.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/face/DevMessages.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "shell/MainWindowFace.h"

#include <chrono>
#include <cstring>
#include <thread>

QPointer<QObject> CRtspEvents::s_pPtzWnd;

CRtspEvents::CRtspEvents(QWidget* pRenderWnd, CSelvaneCtrl* pSelvaneCtrl)
    : m_pRenderWnd(pRenderWnd), m_pSelvaneCtrl(pSelvaneCtrl)
{
    m_pBrennicCtrl = std::make_unique<CBrennicCtrl>();
    m_pBrennicEvents = std::make_unique<CBrennicEvents>();
    m_pMp4Writer = std::make_unique<CMP4Writer>();
    m_pRecQueue = std::make_unique<CRecordQueue>(
        [this](const CPullFrame& frame, bool bVideo, long lStreamId) { WriteRecordFrame(frame, bVideo, lStreamId); });
    ReadRect(pRenderWnd, m_rcRender);
    // The thread that will start this slot's poll threads exists before any
    // stream connects.
    WarmPollLauncher();
}

CRtspEvents::~CRtspEvents()
{
    WriteLog(LOG_TRACE, "CRtspEvents: Stop RTSP poll thread.");
    // A stop handed to the record closer uses the slot until its file is
    // whole.
    WaitOwnRecordsClosed();
    StopRecord();
    StopManualRecord();
    StopStream();
    // A poll thread whose join went to the launcher still reads for this
    // slot until it has ended.
    WaitPollJobs();
    WriteLog(LOG_TRACE, "CRtspEvents: Close video & audio decoder");
    CloseAllDecoder();
    DestroyAlarmActPlayer();
    CloseRelaySession();
    WriteLog(LOG_TRACE, "CRtspEvents: delete m_pBrennicEvents");
    m_pBrennicEvents.reset();
    // The queue's thread writes through the writers below: it ends first
    // (StopStream stopped it; a record started since is stopped here).
    m_pRecQueue->Stop();
    WriteLog(LOG_TRACE, "CRtspEvents: delete m_pBrennicCtrl");
    std::lock_guard lock(m_csRec);
    m_pBrennicCtrl.reset();
    m_pMp4Writer.reset();
}

void CRtspEvents::SetStreamInfo(long lStreamId, int nStreamType, int nRecBufTime, int bRecAudio)
{
    m_lStreamId = lStreamId;
    m_nStreamType = nStreamType;
    std::lock_guard lock(m_csRec);
    m_nRecBufTime = nRecBufTime;
    m_bRecAudio = bRecAudio;
}

void CRtspEvents::SetOnvifStreamInfo(const _ONVIF_STREAM* pStream)
{
    if (pStream)
        m_OnvifStream = *pStream;
}

long CRtspEvents::OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm)
{
    // Every slot sees every event of the pull client; exactly one handles
    // it: the slot that carries the stream, or for a device's login stream
    // its first slot. Repeats are real events and are all handled.
    // Which device the stream is of: looked up once per delivery, not by
    // each of the thousands of slots that see the event (a lookup each
    // under the device list lock held the user-interface thread for tens of
    // milliseconds per event with a large list).
    struct SOwner {
        uint64_t nDelivery = 0;
        long lStreamId = 0;
        std::string strDevId;
        int32_t lLoginStreamId = 0;
        const CRtspEvents* pLoginSlot = nullptr; // the first slot when it is the device's login stream
    };
    static SOwner s_owner; // the delivery's, user-interface thread
    SOwner ownCall; // a call from outside a delivery looks up for itself
    const uint64_t nDelivery = CSelvaneCtrl::DeliveryInProgress();
    SOwner& owner = nDelivery != 0 ? s_owner : ownCall;
    if (nDelivery == 0 || owner.nDelivery != nDelivery || owner.lStreamId != lStreamId) {
        owner = SOwner{};
        owner.nDelivery = nDelivery;
        owner.lStreamId = lStreamId;
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.lStreamId1 == lStreamId || d.lStreamId2 == lStreamId || d.lLoginStreamId == lStreamId) {
                if (d.lLoginStreamId == lStreamId)
                    owner.pLoginSlot = d.pRtspEvent1;
                owner.strDevId = d.DevId;
                owner.lLoginStreamId = d.lLoginStreamId;
                break;
            }
        }
    }
    const bool bMine = (lStreamId != 0 && m_lStreamId.load() == lStreamId) || owner.pLoginSlot == this;
    if (!bMine || owner.strDevId.empty())
        return 0;
    const std::string strDevId = owner.strDevId;
    const int32_t lLoginStreamId = owner.lLoginStreamId;
    m_szDevId = strDevId;
    // Why a stream went away is the camera's own story: the log keeps it
    // (the pull client reports each loss once).
    if (lCode == RTSP_STATUS_OFFLINE && pszText && *pszText)
        WriteLog(LOG_TRACE, "CRtspEvents: stream offline, DevId=%s, StreamId=%ld: %.200s", strDevId.c_str(), lStreamId,
                 pszText);
    PostStatus(strDevId, lCode, pszText, pAlarm, lLoginStreamId);
    return 0;
}

void CRtspEvents::PostStatus(const std::string& strDevId, long lCode, const char* pszText, const _ALARM_INFO* pAlarm,
                             int32_t lLoginStreamId)
{
    if (lCode == RTSP_STATUS_ONLINE || lCode == RTSP_STATUS_OFFLINE ||
        (lCode >= RTSP_STATUS_NOTE_FIRST && lCode <= RTSP_STATUS_NOTE_LAST)) {
        PostToWindow(MainWindowTarget(), WM_STREAM_STATUS, strDevId.substr(0, 127), 0, lCode);
    } else if (lCode == RTSP_STATUS_ALARM) {
        if (!pAlarm)
            return;
        CDeviceAlarmMsg msg{};
        msg.stSource.kind = ALARM_SOURCE_STREAM;
        SetAlarmText(msg.stSource.DevId, strDevId);
        msg.stAlarm = *pAlarm;
        PostToWindow(MainWindowTarget(), WM_DEVICE_ALARM, std::move(msg));
    } else if (lCode == RTSP_STATUS_PTZ) {
        if (!pszText || !*pszText)
            return;
        // The panel gets its own copy of the DevId: the slot's field changes
        // with the next event and goes with the slot.
        PostToWindow(s_pPtzWnd.data(), WM_PTZ_RESPONSE, CPtzResponseMsg{0, strDevId, pszText});
    } else if (lCode == RTSP_STATUS_CHANNEL_STATE) {
        PostToWindow(MainWindowTarget(), WM_DEV_CHANNEL_STATE, std::string(pszText ? pszText : ""), lLoginStreamId,
                     CHANNEL_KEY_LOGIN_STREAM);
    }
}

long CRtspEvents::MediaRecv(long lStreamId, long lMediaType, const _MEDIA_INFO* pInfo)
{
    if (lStreamId == 0 || lStreamId != m_lStreamId.load() || !pInfo)
        return 0;
    WriteLog(LOG_TRACE, "CRtspEvents::MediaRecv(): StreamId=%ld, MediaType=%lx", lStreamId, lMediaType);
    if (lMediaType != MEDIA_TYPE_AV || strncmp(pInfo->szFormat, MEDIA_FORMAT_NAME, sizeof(pInfo->szFormat)) != 0)
        return 0;

    bool bChanged = false;
    {
        std::lock_guard lock(m_csParam);
        if (m_VideoParam.nWidth != 0 && memcmp(&pInfo->video, &m_VideoParam, sizeof(_VIDEO_PARAM)) != 0)
            bChanged = true;
        if (memcmp(&pInfo->audio, &m_AudioParam, sizeof(_AUDIO_PARAM)) != 0) {
            bChanged = true;
            if (m_AudioParam.nSampleRate != 0) {
                PostNumbers(MainWindowTarget(), WM_AUDIO_PARAM_CHANGED, lStreamId, 0);
                WriteLog(LOG_TRACE,
                         "CRtspEvents::MediaRecv():Notify GUI audio parameter changed.StreamId=%ld, AudioParam=%.255s",
                         lStreamId, pInfo->audio.szCodec);
            }
        }
    }
    OnParamChangedBefore(bChanged);

    if (pInfo->hasVideo) {
        {
            std::lock_guard lock(m_csParam);
            m_VideoParam = pInfo->video;
            m_VideoParam.szCodec[sizeof(m_VideoParam.szCodec) - 1] = '\0';
            m_nVideoParamLen = VIDEO_PARAM_LEN;
            if (m_bOnvifInfo == 1) {
                m_VideoParam.nWidth = m_OnvifStream.width;
                m_VideoParam.nHeight = m_OnvifStream.height;
            }
        }
        WriteLog(LOG_TRACE, "CRtspEvents::MediaRecv(): VideoParam=%.255s, stramId=%ld", pInfo->video.szCodec,
                 lStreamId);
        if (m_bRenderMedia) {
            CreatMediaRenderCtrl();
            SetupMpeg4Decoder();
        } else if (!IsPolling()) {
            StartPollThread();
            WriteLog(LOG_TRACE, "CRtspEvents::MediaRecv(): StreamId = %ld, RTSPDataPollThread create.", lStreamId);
        }
    }
    m_bHaveAudio = 0;
    if (pInfo->hasAudio) {
        m_bHaveAudio = 1;
        {
            std::lock_guard lock(m_csParam);
            m_AudioParam = pInfo->audio;
            m_AudioParam.szCodec[sizeof(m_AudioParam.szCodec) - 1] = '\0';
            m_nAudioParamLen = AUDIO_PARAM_LEN;
        }
        WriteLog(LOG_TRACE, "CRtspEvents::MediaRecv(): AudioParam=%.255s, stramId=%ld", pInfo->audio.szCodec,
                 lStreamId);
        if (m_bRenderMedia)
            SetupG711Decoder();
    } else {
        std::lock_guard lock(m_csParam);
        m_AudioParam = _AUDIO_PARAM{};
        m_nAudioParamLen = 0;
    }

    OnParamChangedAfter(bChanged);

    if (m_bRelayWanted) {
        std::lock_guard lock(m_cs);
        if (m_pRelaySession) {
            m_bRelayActive = 1;
            if (!m_pRelaySession->HasAnswered()) {
                std::lock_guard lockParam(m_csParam);
                m_pRelaySession->Answer(&m_VideoParam, &m_AudioParam);
            }
        }
    }
    return 0;
}

// The pull client hands frames to the poll thread only (its readers); these
// events are never raised, and if they were, feeding the players here too
// would show and record every frame twice.
long CRtspEvents::OnVideoFrame(long, const unsigned char*, long, const unsigned char*, long)
{
    return 0;
}

long CRtspEvents::OnAudioFrame(long, const unsigned char*, long, const unsigned char*, long)
{
    return 0;
}

void CRtspEvents::StopStream()
{
    const long lStreamId = m_lStreamId.load();
    WriteLog(LOG_TRACE, "CRtspEvents::StopStream(): stop all threads and delete the stream, StreamId=%ld", lStreamId);
    {
        std::lock_guard lock(m_csRec);
        if (m_pBrennicCtrl && lStreamId != 0)
            m_pBrennicCtrl->EndStream(lStreamId);
    }
    // A recording gets what the pull client still holds for the slot.
    if (RecordWantsFrames())
        DrainPoll(RECORD_FLUSH_MS);
    StopPollThread();
    // Nothing is queued any more: what was read is written, then the
    // queue's thread ends.
    m_pRecQueue->Flush(RECORD_FLUSH_MS);
    m_pRecQueue->Stop();
    if (lStreamId != 0 && m_pSelvaneCtrl)
        m_pSelvaneCtrl->DelStream(lStreamId);
    {
        std::lock_guard lock(m_csParam);
        m_AudioParam = _AUDIO_PARAM{};
        m_VideoParam = _VIDEO_PARAM{};
        m_nAudioParamLen = m_nVideoParamLen = 0;
    }
    m_lStreamId = 0;
    m_nStreamType = -1;
    m_bRelayActive = 0;
    m_bHaveAudio = 0;
}
