/*
 * Implements the readers-writer lock with counters guarded by one mutex, which is held only while
 * the counts are checked and changed, not during the protected work. Each Lock call must be paired
 * with its own Unlock.
 */
#include "ptz/CRWLock.h"

#include <chrono>

int CRWLock::ClampInterval(int nWaitMs)
{
    if (nWaitMs <= 0)
        return 1000;
    if (nWaitMs < 20)
        return 20;
    if (nWaitMs > 10000)
        return 10000;
    return nWaitMs;
}

void CRWLock::LockRead()
{
    std::unique_lock lock(m_mtx);
    ++m_nReadersWaiting;
    // Only an active writer holds a reader back, not a waiting one; a thread that already writes
    // would wait here for itself.
    while (m_nWriters > 0)
        m_cvReader.wait_for(lock, std::chrono::milliseconds(m_nWaitMs));
    --m_nReadersWaiting;
    ++m_nReaders;
}

void CRWLock::UnlockRead()
{
    std::lock_guard lock(m_mtx);
    if (m_nReaders > 0)
        --m_nReaders;
    if (m_nReaders == 0 && m_nWritersWaiting > 0)
        m_cvWriter.notify_one();
}

void CRWLock::LockWrite()
{
    std::unique_lock lock(m_mtx);
    ++m_nWritersWaiting;
    while (m_nWriters > 0 || m_nReaders > 0)
        m_cvWriter.wait_for(lock, std::chrono::milliseconds(m_nWaitMs));
    --m_nWritersWaiting;
    ++m_nWriters;
}

void CRWLock::UnlockWrite()
{
    std::lock_guard lock(m_mtx);
    if (m_nWriters > 0)
        --m_nWriters;
    // When a write ends, a waiting writer is woken in preference to waiting readers.
    if (m_nWriters == 0 && m_nReaders == 0 && m_nWritersWaiting > 0)
        m_cvWriter.notify_one();
    else if (m_nWriters == 0 && m_nReadersWaiting > 0)
        m_cvReader.notify_all();
}
