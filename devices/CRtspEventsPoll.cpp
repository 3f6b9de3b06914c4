// CRtspEvents: the frame poll thread. One per open stream; it reads every
// frame from the pull client's reader queues and hands it, without a further
// copy, to the players, the relay session and the recorders. Players keep the
// newest picture and repaint on their own clock, so no event is posted per
// frame.
#include "devices/CRtspEvents.h"

#include "compat/JobThread.h"
#include "devices/CFennickCtrl.h"
#include "devices/CSelvaneCtrl.h"
#include "foundation/Log.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr int IDLE_SLEEP_MS = 5; // a read that finds nothing waits this long
constexpr int64_t MISS_LOG_MS = 10000;
constexpr int64_t ALIVE_LOG_MS = 30000;
// How long a gathered picture waits for a further slice once nothing more
// is queued. Slices of a small picture arrive together; the slices of a key
// picture are large and a camera may pace them over tens of milliseconds.
// A picture is handed on at the latest when the next picture begins.
constexpr int64_t SLICE_WAIT_MS = 12;
constexpr int64_t KEY_SLICE_WAIT_MS = 80;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

namespace {
// Creates the slots' poll threads. A new thread's stack is mapped into the
// process, and mapping waits for the process's memory-map lock; while a
// grid of decoders starts and faults its frame pools in, that wait reached
// tens of milliseconds. The UI thread asks, this thread waits.
CJobThread& PollLauncher()
{
    static CJobThread s_launcher;
    return s_launcher;
}
} // namespace

void CRtspEvents::WarmPollLauncher()
{
    PollLauncher();
}

bool CRtspEvents::IsPolling() const
{
    std::lock_guard lock(m_pPoll->mtx);
    return m_pPoll->bWanted;
}

void CRtspEvents::StartPollThread()
{
    const long lStreamId = m_lStreamId.load();
    if (lStreamId == 0)
        return;
    std::lock_guard lock(m_pPoll->mtx);
    if (m_pPoll->bWanted)
        return;
    m_pPoll->bWanted = true;
    const uint64_t nGeneration = ++m_pPoll->nGeneration;
    m_bPollRun = true;
    m_nVideoFrames = 0;
    // The job uses the slot only while the control block says this start
    // is still wanted: a stop, or the slot's deletion, cancels it first.
    PollLauncher().Post([this, pCtl = m_pPoll, nGeneration, lStreamId] {
        std::lock_guard lockCtl(pCtl->mtx);
        if (pCtl->bWanted && pCtl->nGeneration == nGeneration && !pCtl->thread.joinable())
            pCtl->thread = std::thread(&CRtspEvents::PollThread, this, lStreamId);
    });
}

void CRtspEvents::StopPollThread()
{
    m_bPollRun = false;
    std::thread thread;
    {
        std::lock_guard lock(m_pPoll->mtx);
        m_pPoll->bWanted = false;
        ++m_pPoll->nGeneration;
        thread = std::move(m_pPoll->thread);
    }
    if (thread.joinable())
        thread.join();
}

void CRtspEvents::PollThread(long lStreamId)
{
    // Two buffers: the frame being gathered and the one being read. Cameras
    // that encode a picture in several slices arrive as several packets of
    // one time stamp; they are joined into one frame before anyone sees it,
    // since a decoder or a file sample needs the whole picture.
    std::unique_ptr<unsigned char[]> pPending(new (std::nothrow) unsigned char[FRAME_BUFFER_SIZE]);
    std::unique_ptr<unsigned char[]> pBuffer(new (std::nothrow) unsigned char[FRAME_BUFFER_SIZE]);
    if (!pPending || !pBuffer) {
        WriteLog(LOG_ERROR, "RTSPDataPollThread malloc memory exception!");
        return;
    }
    CSelvaneCtrl* pCtrl = m_pSelvaneCtrl;
    const long lReg = pCtrl ? pCtrl->RegisterReader(lStreamId, lStreamId) : -1;
    WriteLog(LOG_TRACE, "RTSPDataPollThread RegisterReader ret=%ld, StreamId=%ld", lReg, lStreamId);

    unsigned char header[FRAME_HEADER_LEN];
    _FRAME_HEADER pendingHead{};
    long nPending = 0;
    int64_t tPendingLast = 0; // when the gathered picture last grew
    int nVideoMiss = 0, nAudioMiss = 0;
    int64_t tLastVideo = NowMs(), tLastAlive = NowMs();
    auto handOn = [&] {
        if (nPending <= 0)
            return;
        FeedVideo(lStreamId, pPending.get(), nPending, reinterpret_cast<const unsigned char*>(&pendingHead));
        m_bFrameSeen = 1;
        ++m_nVideoFrames;
        tLastVideo = NowMs();
        nPending = 0;
    };
    while (m_bPollRun) {
        if (!pCtrl) {
            WriteLog(LOG_ERROR, "RTSPDataPollThread: no pull client, StreamId=%ld", lStreamId);
            std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_SLEEP_MS));
            continue;
        }
        const int64_t tNow = NowMs();
        if (tNow - tLastAlive >= ALIVE_LOG_MS) {
            tLastAlive = tNow;
            WriteLog(LOG_ERROR, "RTSPDataPollThread Read Frame data , StreamId=%ld", lStreamId);
        }
        bool bGot = false;
        long nLen = FRAME_BUFFER_SIZE, nHeadLen = FRAME_HEADER_LEN;
        if (pCtrl->ReadVideoFrame(lStreamId, lStreamId, pBuffer.get(), &nLen, header, &nHeadLen) == 0 && nLen > 0) {
            bGot = true;
            nVideoMiss = 0;
            _FRAME_HEADER head;
            memcpy(&head, header, sizeof(head));
            if (nPending > 0 && head.dTimeStamp == pendingHead.dTimeStamp && nPending + nLen <= FRAME_BUFFER_SIZE) {
                memcpy(pPending.get() + nPending, pBuffer.get(), nLen); // a further slice of the same picture
                nPending += nLen;
                pendingHead.nFlag |= head.nFlag;
                tPendingLast = NowMs();
            } else {
                handOn();
                std::swap(pPending, pBuffer);
                nPending = nLen;
                pendingHead = head;
                tPendingLast = NowMs();
            }
        } else {
            // Nothing more queued: the gathered picture is whole once no
            // slice has come for a moment.
            const int64_t nWait = (pendingHead.nFlag & FRAME_FLAG_KEY) ? KEY_SLICE_WAIT_MS : SLICE_WAIT_MS;
            if (nPending > 0 && NowMs() - tPendingLast >= nWait)
                handOn();
            ++nVideoMiss;
        }
        if (m_bHaveAudio) {
            nLen = FRAME_BUFFER_SIZE;
            nHeadLen = FRAME_HEADER_LEN;
            if (pCtrl->ReadAudioFrame(lStreamId, lStreamId, pBuffer.get(), &nLen, header, &nHeadLen) == 0 &&
                nLen > 0) {
                bGot = true;
                FeedAudio(lStreamId, pBuffer.get(), nLen, header);
            } else {
                ++nAudioMiss;
            }
        }
        if (NowMs() - tLastVideo > MISS_LOG_MS) {
            WriteLog(LOG_ERROR,
                     "RTSPDataPollThread Read Frame data failed. streamId=%ld,  ReadVideoFailedCount=%d "
                     ",ReadAudioFailedCount=%d, bHaveAudio=%d",
                     lStreamId, nVideoMiss, nAudioMiss, m_bHaveAudio.load());
            nVideoMiss = nAudioMiss = 0;
            tLastVideo = NowMs();
        }
        if (!bGot)
            std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_SLEEP_MS));
    }
    if (pCtrl)
        WriteLog(LOG_TRACE, "RTSPDataPollThread UnregisterReader ret=%ld, StreamId=%ld",
                 pCtrl->UnregisterReader(lStreamId, lStreamId), lStreamId);
    WriteLog(LOG_TRACE, "RTSPDataPollThread finish.");
}

void CRtspEvents::FeedVideo(long lStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHeader)
{
    {
        std::lock_guard lock(m_cs);
        if (m_bRelayActive && m_pRelaySession) {
            if (!m_pRelaySession->HasAnswered()) {
                std::lock_guard lockParam(m_csParam);
                m_pRelaySession->Answer(&m_VideoParam, &m_AudioParam);
            }
            m_pRelaySession->ReportVideo(pFrame, nLen, pHeader);
        }
        if (m_pPlayer)
            m_pPlayer->InputData(1, m_nRenderId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
        if (m_pAlarmPlayer)
            m_pAlarmPlayer->InputData(1, m_nAlarmRenderId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
    }
    WriteAviFrame(1, lStreamId, pFrame, nLen, pHeader);
    WriteMp4Frame(1, pFrame, nLen, pHeader);
}

void CRtspEvents::FeedAudio(long lStreamId, const unsigned char* pFrame, long nLen, const unsigned char* pHeader)
{
    {
        std::lock_guard lock(m_cs);
        if (m_bRelayActive && m_pRelaySession)
            m_pRelaySession->ReportAudio(pFrame, nLen, pHeader);
        if (m_pPlayer)
            m_pPlayer->InputData(0, m_nRenderId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
        if (m_pAlarmPlayer)
            m_pAlarmPlayer->InputData(0, m_nAlarmRenderId, pFrame, nLen, pHeader, FRAME_HEADER_LEN);
    }
    WriteAviFrame(0, lStreamId, pFrame, nLen, pHeader);
    WriteMp4Frame(0, pFrame, nLen, pHeader);
}
