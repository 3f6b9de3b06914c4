// CRtspEvents: the frame poll thread. One per open stream; it sleeps until the
// pull client queues a frame for it (CFrameSignal; no timer looks at empty
// queues), takes every frame by reference and hands it on, without a copy,
// to the players and the relay session, and into the record queue. Players
// keep the newest picture and repaint on their own clock, so no event is
// posted per frame.
//
// While nobody watches the stream (no player, no relay session) its frames
// only go to the record queue, which writes them in batches anyway: the
// thread then takes them in bunches, every LAZY_WAKE_MS (the pull client
// wakes it sooner when its queue fills), instead of waking for each frame.
// A record stop first has the thread hand on what the pull client holds
// (DrainPoll), so the file still gets every frame read before the stop.
#include "devices/conn/CRtspEvents.h"

#include "compat/JobThread.h"
#include "compat/UiThread.h"
#include "devices/conn/PollJobs.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "foundation/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr int64_t MISS_LOG_MS = 10000;
constexpr int64_t ALIVE_LOG_MS = 30000;
// How long a gathered picture waits for a further slice once nothing more
// is queued. Slices of a small picture arrive together; the slices of a key
// picture are large and a camera may pace them over tens of milliseconds.
// A picture is handed on at the latest when the next picture begins.
constexpr int64_t SLICE_WAIT_MS = 12;
constexpr int64_t KEY_SLICE_WAIT_MS = 80;
// How often a thread whose frames only go to the record queue takes them.
constexpr int64_t LAZY_WAKE_MS = 100;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CFrameSignal::Clock::time_point AtMs(int64_t tMs)
{
    return CFrameSignal::Clock::time_point(std::chrono::milliseconds(tMs));
}

// The slices of one picture joined into one frame: the one case that
// copies, since a decoder or a file sample needs the whole picture in one
// buffer.
PullFramePtr JoinSlices(const std::vector<PullFramePtr>& slices, const _FRAME_HEADER& head)
{
    int nTotal = 0;
    for (const PullFramePtr& p : slices)
        nTotal += p->pPacket->size;
    auto pJoined = std::make_shared<CPullFrame>();
    pJoined->pPacket = MakePacket();
    if (!pJoined->pPacket || av_new_packet(pJoined->pPacket.get(), nTotal) < 0)
        return nullptr;
    int nAt = 0;
    for (const PullFramePtr& p : slices) {
        memcpy(pJoined->pPacket->data + nAt, p->pPacket->data, p->pPacket->size);
        nAt += p->pPacket->size;
    }
    av_packet_copy_props(pJoined->pPacket.get(), slices.front()->pPacket.get());
    pJoined->pPacket->flags = (head.nFlag & FRAME_FLAG_KEY) ? AV_PKT_FLAG_KEY : 0;
    pJoined->header = head;
    return pJoined;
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

void WaitPollJobs()
{
    PollLauncher().WaitIdle();
}

uint64_t CRtspEvents::PullFramesDropped() const
{
    const long lStreamId = m_lStreamId.load();
    uint64_t n = 0;
    if (m_pSelvaneCtrl && lStreamId != 0)
        m_pSelvaneCtrl->ReaderDropped(lStreamId, lStreamId, &n); // the poll thread reads as lStreamId
    return n;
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
    m_pPoll->pSignal = std::make_shared<CFrameSignal>();
    m_bPollRun = true;
    m_nVideoFrames = 0;
    // The job uses the slot only while the control block says this start
    // is still wanted: a stop, or the slot's deletion, cancels it first.
    PollLauncher().Post([this, pCtl = m_pPoll, nGeneration, lStreamId] {
        std::lock_guard lockCtl(pCtl->mtx);
        if (pCtl->bWanted && pCtl->nGeneration == nGeneration && !pCtl->thread.joinable())
            pCtl->thread = std::thread(&CRtspEvents::PollThread, this, lStreamId, pCtl->pSignal);
    });
}

void CRtspEvents::StopPollThread()
{
    m_bPollRun = false;
    std::thread thread;
    std::shared_ptr<CFrameSignal> pSignal;
    {
        std::lock_guard lock(m_pPoll->mtx);
        m_pPoll->bWanted = false;
        ++m_pPoll->nGeneration;
        thread = std::move(m_pPoll->thread);
        pSignal = std::move(m_pPoll->pSignal);
    }
    if (pSignal)
        pSignal->Stop(); // ends the thread's wait, also one not begun yet
    if (!thread.joinable())
        return;
    // On the UI thread the join goes to the launcher: a thread in the middle
    // of a picture finishes it first, and closing a grid of panes waited for
    // each in turn. Jobs run in order, so a new start of this slot follows
    // the end of the old thread; the slot's destructor waits for both. A
    // slot that records keeps the plain join: its queue is flushed next and
    // nothing may still be pushed into it.
    if (IsUiThread() && !RecordWantsFrames()) {
        PollLauncher().Post([t = std::make_shared<std::thread>(std::move(thread))] { t->join(); });
        return;
    }
    thread.join();
}

void CRtspEvents::PollThread(long lStreamId, std::shared_ptr<CFrameSignal> pSignal)
{
    CSelvaneCtrl* pCtrl = m_pSelvaneCtrl;
    if (!pCtrl) {
        WriteLog(LOG_ERROR, "RTSPDataPollThread: no pull client, StreamId=%ld", lStreamId);
        while (pSignal->WaitUntil(CFrameSignal::Clock::now() + std::chrono::hours(1))) {
        }
        return;
    }
    const long lReg = pCtrl->RegisterReader(lStreamId, lStreamId, pSignal);
    WriteLog(LOG_TRACE, "RTSPDataPollThread RegisterReader ret=%ld, StreamId=%ld", lReg, lStreamId);

    // Cameras that encode a picture in several slices deliver several
    // packets of one time stamp; they are gathered and joined into one
    // frame before anyone sees it. A picture of one packet (the usual case)
    // goes on as it is.
    std::vector<PullFramePtr> pending;
    pending.reserve(16);
    _FRAME_HEADER pendingHead{};
    long nPending = 0;
    int64_t tPendingLast = 0; // when the gathered picture last grew
    bool bWaitKey = false;    // a frame was too large: skip to the next key frame
    int nVideoMiss = 0, nAudioMiss = 0;
    int64_t tNow = NowMs(); // read once a round, not for each frame
    int64_t tLastVideo = tNow, tLastAlive = tNow;
    bool bLazy = false; // frames are taken in bunches (nobody watches)
    bool bLive = false; // a player or relay session took the last picture
    auto handOn = [&] {
        if (pending.empty())
            return;
        PullFramePtr pFrame = pending.size() == 1 ? std::move(pending.front()) : JoinSlices(pending, pendingHead);
        pending.clear();
        nPending = 0;
        if (!pFrame)
            return;
        bLive = FeedVideo(lStreamId, pFrame);
        m_bFrameSeen = 1;
        ++m_nVideoFrames;
        tLastVideo = tNow;
    };
    auto gather = [&](PullFramePtr pFrame) {
        const long nLen = pFrame->Size();
        if (nLen > FRAME_BUFFER_SIZE || (bWaitKey && !pFrame->IsKey())) {
            if (nLen > FRAME_BUFFER_SIZE)
                WriteLog(LOG_ERROR, "RTSPDataPollThread: frame of %ld bytes exceeds %ld, dropped, StreamId=%ld", nLen,
                         FRAME_BUFFER_SIZE, lStreamId);
            handOn();
            bWaitKey = true; // what follows depends on the frame that is lost
            return;
        }
        bWaitKey = false;
        if (nPending > 0 && pFrame->header.dTimeStamp == pendingHead.dTimeStamp &&
            nPending + nLen <= FRAME_BUFFER_SIZE) {
            pendingHead.nFlag |= pFrame->header.nFlag; // a further slice of the same picture
        } else {
            handOn();
            pendingHead = pFrame->header;
        }
        nPending += nLen;
        pending.push_back(std::move(pFrame));
        tPendingLast = tNow;
    };
    for (;;) {
        // Sleep until a frame comes (or, lazy, until the next bunch is due),
        // the gathered picture is due, or a log line is.
        tNow = NowMs();
        int64_t tWake = std::min(tLastAlive + ALIVE_LOG_MS, tLastVideo + MISS_LOG_MS);
        // Taking frames in bunches, the last picture of a bunch waits for
        // the next one (which begins the picture after it, or shows that no
        // slice came since).
        if (bLazy)
            tWake = std::min(tWake, tNow + LAZY_WAKE_MS);
        else if (nPending > 0)
            tWake = std::min(tWake, tPendingLast + ((pendingHead.nFlag & FRAME_FLAG_KEY) ? KEY_SLICE_WAIT_MS
                                                                                          : SLICE_WAIT_MS));
        if (!pSignal->WaitUntil(AtMs(std::max(tWake, tNow))) || !m_bPollRun)
            break;
        tNow = NowMs();
        // A record stop waits for this round (DrainPoll).
        const uint64_t nDrainAsked = m_nPollDrainAsked.load();
        const bool bDrain = nDrainAsked > m_nPollDrained.load();
        bool bAny = false;
        for (bool bGot = true; bGot && m_bPollRun;) {
            bGot = false;
            PullFramePtr pFrame;
            if (pCtrl->TakeVideoFrame(lStreamId, lStreamId, &pFrame) == 0 && pFrame) {
                bGot = true;
                nVideoMiss = 0;
                gather(std::move(pFrame));
            }
            if (m_bHaveAudio && pCtrl->TakeAudioFrame(lStreamId, lStreamId, &pFrame) == 0 && pFrame) {
                bGot = true;
                FeedAudio(lStreamId, pFrame);
            }
            bAny |= bGot;
        }
        if (!bAny) {
            ++nVideoMiss;
            if (m_bHaveAudio)
                ++nAudioMiss;
        }
        // Nothing more queued: the gathered picture is whole once no slice
        // has come for a moment, or at once when a record stop waits for it.
        const int64_t nWait = (pendingHead.nFlag & FRAME_FLAG_KEY) ? KEY_SLICE_WAIT_MS : SLICE_WAIT_MS;
        if (nPending > 0 && (tNow - tPendingLast >= nWait || bDrain))
            handOn();
        // Frames in bunches while they flow and nobody watches; a round that
        // found none goes back to waking at the next frame, so an idle
        // stream costs no timer.
        const bool bWantLazy = bAny && !bLive;
        if (bWantLazy != bLazy) {
            bLazy = bWantLazy;
            pSignal->SetLazy(bLazy);
        }
        if (bDrain) {
            {
                std::lock_guard lockCtl(m_pPoll->mtx);
                m_nPollDrained = nDrainAsked;
            }
            m_pPoll->cvDrained.notify_all();
        }
        const int64_t tAfter = tNow;
        if (tAfter - tLastAlive >= ALIVE_LOG_MS) {
            tLastAlive = tAfter;
            WriteLog(LOG_ERROR, "RTSPDataPollThread Read Frame data , StreamId=%ld", lStreamId);
        }
        if (tAfter - tLastVideo > MISS_LOG_MS) {
            WriteLog(LOG_ERROR,
                     "RTSPDataPollThread Read Frame data failed. streamId=%ld,  ReadVideoFailedCount=%d "
                     ",ReadAudioFailedCount=%d, bHaveAudio=%d",
                     lStreamId, nVideoMiss, nAudioMiss, m_bHaveAudio.load());
            nVideoMiss = nAudioMiss = 0;
            tLastVideo = tAfter;
        }
    }
    WriteLog(LOG_TRACE, "RTSPDataPollThread UnregisterReader ret=%ld, StreamId=%ld",
             pCtrl->UnregisterReader(lStreamId, lStreamId), lStreamId);
    WriteLog(LOG_TRACE, "RTSPDataPollThread finish.");
}

bool CRtspEvents::FeedVideo(long lStreamId, const PullFramePtr& pFrame)
{
    const auto* pHeader = reinterpret_cast<const unsigned char*>(&pFrame->header);
    // The decoders are taken under m_cs and fed after it: a 1080p picture
    // takes tens of milliseconds to decode, and closing a pane (the UI
    // thread, under m_cs) must not wait for one. A decoder closed meanwhile
    // finishes this picture and refuses the next.
    CFennickPlayer::VideoFeed pMain, pAlarm;
    bool bLive = false;
    {
        std::lock_guard lock(m_cs);
        bLive = m_pPlayer || m_pAlarmPlayer || (m_bRelayActive && m_pRelaySession);
        if (m_bRelayActive && m_pRelaySession) {
            if (!m_pRelaySession->HasAnswered()) {
                std::lock_guard lockParam(m_csParam);
                m_pRelaySession->Answer(&m_VideoParam, &m_AudioParam);
            }
            m_pRelaySession->ReportVideo(pFrame->Data(), pFrame->Size(), pHeader);
        }
        if (m_pPlayer)
            pMain = m_pPlayer->TakeVideoFeed(m_nRenderId);
        if (m_pAlarmPlayer)
            pAlarm = m_pAlarmPlayer->TakeVideoFeed(m_nAlarmRenderId);
    }
    for (const auto& pFeed : {pMain, pAlarm})
        if (pFeed)
            CFennickPlayer::InputVideoPacket(*pFeed, pFrame->pPacket.get());
    if (RecordWantsFrames())
        m_pRecQueue->Push(pFrame, true, lStreamId);
    return bLive;
}

void CRtspEvents::FeedAudio(long lStreamId, const PullFramePtr& pFrame)
{
    const auto* pHeader = reinterpret_cast<const unsigned char*>(&pFrame->header);
    {
        std::lock_guard lock(m_cs);
        if (m_bRelayActive && m_pRelaySession)
            m_pRelaySession->ReportAudio(pFrame->Data(), pFrame->Size(), pHeader);
        if (m_pPlayer)
            m_pPlayer->InputPacket(0, m_nRenderId, pFrame->pPacket.get(), pFrame->header);
        if (m_pAlarmPlayer)
            m_pAlarmPlayer->InputPacket(0, m_nAlarmRenderId, pFrame->pPacket.get(), pFrame->header);
    }
    if (RecordWantsFrames())
        m_pRecQueue->Push(pFrame, false, lStreamId);
}

void CRtspEvents::DrainPoll(int nTimeoutMs)
{
    std::unique_lock lock(m_pPoll->mtx);
    if (!m_pPoll->thread.joinable() || m_pPoll->thread.get_id() == std::this_thread::get_id() || !m_pPoll->pSignal)
        return;
    // A round that began before the request may have looked at the pull
    // client's queues already; one that reads the request after it was made
    // has not, and says so in m_nPollDrained.
    const uint64_t nAsk = ++m_nPollDrainAsked;
    const std::shared_ptr<CFrameSignal> pSignal = m_pPoll->pSignal;
    lock.unlock();
    pSignal->Raise(true);
    lock.lock();
    const bool bDone = m_pPoll->cvDrained.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] {
        return m_nPollDrained.load() >= nAsk || !m_pPoll->thread.joinable();
    });
    lock.unlock();
    if (!bDone)
        WriteLog(LOG_ERROR, "CRtspEvents::DrainPoll(): the poll thread did not answer within %d ms, StreamId=%ld",
                 nTimeoutMs, m_lStreamId.load());
}
