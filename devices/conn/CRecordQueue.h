// CRecordQueue: one stream slot's frames on their way to its recorders (the
// AVI recording control and the MP4 writer), written on a thread of the
// queue's own. The slot's poll thread only queues a reference to each frame,
// so a slow or stalled disk never holds up the live picture, and live view
// never delays a file.
//
// Bounded: at most MAX_FRAMES frames or MAX_BYTES bytes wait (about eight
// seconds of a 1080p camera; packets are shared with the decoder, so a
// queued frame costs no copy). Drop rule, when it is full: the frame that
// arrives is dropped, not a queued one (a file keeps its past whole rather
// than trade it for its present), and after a dropped video frame every
// video frame up to the next key frame is dropped too, since a recording
// cannot use pictures whose reference is gone; audio frames are dropped one
// by one. Every drop is counted (Dropped) and logged: at the first drop, at
// most every DROP_LOG_MS while drops go on, and with the total once frames
// are taken again or the queue stops. Nothing is dropped silently.
//
// Frames are written in batches: the thread wakes when the first frame of a
// batch has waited BATCH_MS, when BATCH_FRAMES or BATCH_BYTES are queued, or
// at once for a Flush or Stop. A file lags its camera by at most that much,
// and a camera costs a few wake-ups a second instead of one a frame.
//
// Threads: Push from the producer (the poll thread); Flush, Stop and the
// counters from any thread but the queue's own. The write function runs on
// the queue's thread, one frame at a time, in the order pushed. The thread
// starts with the first frame pushed, and Stop joins it; the owner stops the
// queue before anything the write function uses goes.
#pragma once

#include "sdk/selvane/PullFrame.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CRecordQueue {
public:
    static constexpr size_t MAX_FRAMES = 200;
    static constexpr size_t MAX_BYTES = 8u << 20;
    static constexpr int64_t DROP_LOG_MS = 10000;
    static constexpr int64_t BATCH_MS = 200;
    static constexpr size_t BATCH_FRAMES = 32;
    static constexpr size_t BATCH_BYTES = MAX_BYTES / 4;

    // One frame of stream lStreamId; bVideo false for audio.
    using WriteFn = std::function<void(const CPullFrame& frame, bool bVideo, long lStreamId)>;

    explicit CRecordQueue(WriteFn fnWrite);
    ~CRecordQueue(); // Stop
    CRecordQueue(const CRecordQueue&) = delete;
    CRecordQueue& operator=(const CRecordQueue&) = delete;

    // Queues a frame; false when the drop rule dropped it.
    bool Push(PullFramePtr pFrame, bool bVideo, long lStreamId);
    // Waits until every frame queued before the call has been written, at
    // most nTimeoutMs; false at the time-out (a write that hangs). At once
    // true on the queue's own thread.
    bool Flush(int nTimeoutMs);
    // Ends the thread: a write in progress finishes, the frames still
    // queued are dropped (counted and logged), the thread is joined. A later
    // Push starts a new one.
    void Stop();

    uint64_t Written() const;
    uint64_t Dropped() const;
    size_t Queued() const;

private:
    struct SItem {
        PullFramePtr pFrame;
        bool bVideo = true;
        long lStreamId = 0;
        int64_t tQueued = 0; // steady milliseconds
    };
    // Under m_mtx: the queue holds a whole batch, or someone waits for it.
    bool BatchDue() const;
    void Run();
    void LogDrops(uint64_t nSince, uint64_t nTotal, long lStreamId, const char* pszWhy);

    const WriteFn m_fnWrite;

    mutable std::mutex m_mtx;
    std::condition_variable m_cvWork; // frames queued, or stop
    std::condition_variable m_cvDone; // a frame written or dropped
    std::deque<SItem> m_queue;
    size_t m_nBytes = 0;
    bool m_bStop = false;
    int m_nFlushWaiters = 0;        // Flush calls waiting: write at once
    bool m_bWaitKey = false;        // a video frame was dropped: the next to queue is a key frame
    bool m_bDropping = false;       // in a run of drops
    uint64_t m_nAccepted = 0;       // frames queued since the start
    uint64_t m_nFinished = 0;       // of those, written or dropped at a stop
    uint64_t m_nWritten = 0;
    uint64_t m_nDropped = 0;
    uint64_t m_nDropsUnlogged = 0;  // dropped since the last log line
    int64_t m_tLastDropLog = 0;     // steady milliseconds
    long m_lLastStreamId = 0;
    std::thread m_thread;
};
