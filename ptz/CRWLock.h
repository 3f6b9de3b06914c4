// A small readers-writer lock: readers share, a writer is alone. Each wait
// is bounded by the wait interval, after which the waiter looks again, so
// no operation fails or gives up. Any thread.
#pragma once

#include <condition_variable>
#include <mutex>

class CRWLock {
public:
    // nWaitMs is clamped: 0 or less gives 1000, below 20 gives 20, above
    // 10000 gives 10000.
    explicit CRWLock(int nWaitMs = 1000) : m_nWaitMs(ClampInterval(nWaitMs)) {}
    static int ClampInterval(int nWaitMs);
    int WaitInterval() const { return m_nWaitMs; }

    void LockRead();
    void UnlockRead();
    void LockWrite();
    void UnlockWrite();

private:
    std::mutex m_mtx;
    std::condition_variable m_cvReader;
    std::condition_variable m_cvWriter;
    int m_nReaders = 0;
    int m_nWriters = 0;
    int m_nReadersWaiting = 0;
    int m_nWritersWaiting = 0;
    const int m_nWaitMs;
};
