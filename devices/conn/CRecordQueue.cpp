/*
 * Hands recorded frames from a producer to a writer thread through a deque, with one mutex over
 * the deque, its byte count, the flags and the counters. Push decides under that mutex whether a
 * frame enters; Run takes frames out one by one and calls the write function with the mutex
 * released. Flush and Stop rely on running totals of accepted and finished frames rather than on
 * an empty deque, because a frame being written has already left it. Log lines are prepared under
 * the mutex and written after it is released.
 */
#include "devices/conn/CRecordQueue.h"

#include "compat/Clock.h"
#include "foundation/Log.h"

#include <chrono>

namespace {
// The steady clock as of its last tick (a few milliseconds behind), read
// for every frame queued without asking the clock source; ages here are
// hundreds of milliseconds.
int64_t NowMs()
{
    return SteadyCoarseNs() / 1000000;
}
} // namespace

CRecordQueue::CRecordQueue(WriteFn fnWrite) : m_fnWrite(std::move(fnWrite)) {}

CRecordQueue::~CRecordQueue()
{
    // A std::thread destroyed while still joinable terminates the process, so the join must happen
    // before the members go.
    Stop();
}

void CRecordQueue::LogDrops(uint64_t nSince, uint64_t nTotal, long lStreamId, const char* pszWhy)
{
    WriteLog(LOG_ERROR,
             "CRecordQueue: StreamId=%ld %llu frame(s) not recorded, %s (%llu in all; the queue holds %zu frames or "
             "%zu bytes)",
             lStreamId, static_cast<unsigned long long>(nSince), pszWhy, static_cast<unsigned long long>(nTotal),
             MAX_FRAMES, MAX_BYTES);
}

bool CRecordQueue::Push(PullFramePtr pFrame, bool bVideo, long lStreamId)
{
    if (!pFrame || !pFrame->pPacket)
        return false;
    const int64_t tNow = NowMs();
    // Read now because pFrame is moved into the queue below; Run subtracts the same Size(), which
    // keeps m_nBytes balanced.
    const size_t nSize = static_cast<size_t>(pFrame->Size());
    uint64_t nLogSince = 0, nLogTotal = 0;
    const char* pszWhy = nullptr;
    bool bAccepted = false;
    bool bWake = false;
    {
        std::lock_guard lock(m_mtx);
        // An empty queue takes a frame of any size, otherwise one above MAX_BYTES could never
        // pass. With 8,000,000 bytes waiting, a 400,000-byte frame would exceed 8,388,608 and is
        // refused.
        const bool bFull =
            m_queue.size() >= MAX_FRAMES || (!m_queue.empty() && m_nBytes + nSize > MAX_BYTES);
        const bool bWaitKey = bVideo && m_bWaitKey && !pFrame->IsKey();
        if (m_bStop || bFull || bWaitKey) {
            if (bVideo && !m_bStop)
                m_bWaitKey = true;
            // Only the drop that opens a run logs at once; m_bDropping stays set, so later ones
            // just add up until DROP_LOG_MS has passed or the run ends.
            const bool bFirst = m_nDropsUnlogged == 0 && !m_bDropping;
            m_bDropping = true;
            m_nDropped += 1;
            m_nDropsUnlogged += 1;
            if (bFirst || tNow - m_tLastDropLog >= DROP_LOG_MS) {
                pszWhy = m_bStop ? "the queue is stopping"
                         : bFull ? "the writer is behind, the queue is full"
                                 : "waiting for a key frame after a drop";
                nLogSince = m_nDropsUnlogged;
                nLogTotal = m_nDropped;
                m_nDropsUnlogged = 0;
                m_tLastDropLog = tNow;
            }
        } else {
            if (bVideo)
                m_bWaitKey = false;
            if (m_bDropping) {
                // The run of drops ends: its rest goes to the log.
                m_bDropping = false;
                if (m_nDropsUnlogged > 0) {
                    pszWhy = "before the queue took frames again";
                    nLogSince = m_nDropsUnlogged;
                    nLogTotal = m_nDropped;
                    m_nDropsUnlogged = 0;
                    m_tLastDropLog = tNow;
                }
            }
            // The thread sleeps without a deadline while the queue is empty:
            // the first frame of a batch wakes it, and so does a full batch.
            // Frames in between only queue.
            const bool bWasEmpty = m_queue.empty();
            m_queue.push_back(SItem{std::move(pFrame), bVideo, lStreamId, tNow});
            m_nBytes += nSize;
            ++m_nAccepted;
            // Stop moves m_thread out, so this also restarts the writer after a stop. The new
            // thread blocks on m_mtx until this scope ends.
            if (!m_thread.joinable())
                m_thread = std::thread(&CRecordQueue::Run, this);
            bAccepted = true;
            // Wakes only on crossing a limit: growing from 2,000,000 to 2,100,000 bytes passes
            // BATCH_BYTES (2,097,152) and notifies, the next frame does not.
            bWake = bWasEmpty || m_queue.size() == BATCH_FRAMES ||
                    (m_nBytes >= BATCH_BYTES && m_nBytes - nSize < BATCH_BYTES);
        }
        m_lLastStreamId = lStreamId;
    }
    if (bWake)
        m_cvWork.notify_one();
    if (pszWhy)
        LogDrops(nLogSince, nLogTotal, lStreamId, pszWhy);
    return bAccepted;
}

bool CRecordQueue::BatchDue() const
{
    return m_bStop || m_nFlushWaiters > 0 || m_queue.size() >= BATCH_FRAMES || m_nBytes >= BATCH_BYTES;
}

void CRecordQueue::Run()
{
    std::unique_lock lock(m_mtx);
    bool bDraining = false; // writing a batch: go on while frames are queued
    for (;;) {
        if (!bDraining || m_queue.empty()) {
            m_cvWork.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (!m_bStop && !BatchDue()) {
                // The deadline follows the oldest frame: queued at 5000 ms, it is due at 5200, and
                // later arrivals do not postpone it. tQueued must share steady_clock's epoch for
                // this to hold.
                const auto tDue = std::chrono::steady_clock::time_point(
                    std::chrono::milliseconds(m_queue.front().tQueued + BATCH_MS));
                m_cvWork.wait_until(lock, tDue, [this] { return BatchDue(); });
            }
        }
        // Checked before each frame, even in mid-batch, so what remains queued is left for Stop to
        // count.
        if (m_bStop)
            return;
        if (m_queue.empty()) {
            bDraining = false;
            continue;
        }
        bDraining = true;
        SItem item = std::move(m_queue.front());
        m_queue.pop_front();
        m_nBytes -= static_cast<size_t>(item.pFrame->Size());
        // Push can go on queueing while a slow write runs.
        lock.unlock();
        m_fnWrite(*item.pFrame, item.bVideo, item.lStreamId);
        item.pFrame.reset(); // the packet goes back outside the lock
        lock.lock();
        ++m_nWritten;
        ++m_nFinished;
        m_cvDone.notify_all();
    }
}

bool CRecordQueue::Flush(int nTimeoutMs)
{
    std::unique_lock lock(m_mtx);
    if (m_thread.get_id() == std::this_thread::get_id())
        return true; // the write function waiting for itself
    // Frames pushed after this point do not lengthen the wait: with 10 accepted and 7 finished, it
    // ends at 10.
    const uint64_t nTarget = m_nAccepted;
    if (m_nFinished >= nTarget)
        return true;
    // Keeps BatchDue true until the wait is over; a notification alone would fail the predicate
    // and the thread would sleep on.
    ++m_nFlushWaiters;
    m_cvWork.notify_one(); // the batch is due now
    const bool bDone = m_cvDone.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                         [&] { return m_nFinished >= nTarget; });
    --m_nFlushWaiters;
    return bDone;
}

void CRecordQueue::Stop()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mtx);
        m_bStop = true;
        // Joined outside the lock, since Run needs m_mtx to see the stop and return.
        thread = std::move(m_thread);
    }
    m_cvWork.notify_all();
    if (thread.joinable())
        thread.join();
    uint64_t nLogSince = 0, nLogTotal = 0;
    long lStreamId = 0;
    std::deque<SItem> left;
    {
        std::lock_guard lock(m_mtx);
        const uint64_t nLeft = m_queue.size();
        m_nDropped += nLeft;
        m_nDropsUnlogged += nLeft;
        // Discarded frames count as finished, or a waiting Flush could never reach its target.
        m_nFinished += nLeft;
        // The frames are released when left goes out of scope, after the mutex is free.
        left.swap(m_queue);
        m_nBytes = 0;
        nLogSince = m_nDropsUnlogged;
        nLogTotal = m_nDropped;
        lStreamId = m_lLastStreamId;
        m_nDropsUnlogged = 0;
        m_bDropping = false;
        m_bWaitKey = false;
        // Cleared only after the join; earlier, Run could miss the stop and the join would hang.
        m_bStop = false;
        m_cvDone.notify_all();
    }
    if (nLogSince > 0)
        LogDrops(nLogSince, nLogTotal, lStreamId, "when the queue stopped");
}

uint64_t CRecordQueue::Written() const
{
    std::lock_guard lock(m_mtx);
    return m_nWritten;
}

uint64_t CRecordQueue::Dropped() const
{
    std::lock_guard lock(m_mtx);
    return m_nDropped;
}

size_t CRecordQueue::Queued() const
{
    std::lock_guard lock(m_mtx);
    // Leaves out the frame being written at the moment.
    return m_queue.size();
}
