/*
 * Runs queued jobs on one thread. Post fills m_jobs under the mutex; Run swaps the whole queue out
 * and works through it unlocked, so posting never waits for a job to finish.
 */
#include "compat/JobThread.h"

CJobThread::CJobThread() : m_thread([this] { Run(); }) {}

CJobThread::~CJobThread()
{
    {
        std::lock_guard lock(m_mtx);
        m_bEnd = true;
    }
    m_cvWork.notify_all();
    m_thread.join();
}

void CJobThread::Post(std::function<void()> fnJob)
{
    {
        std::lock_guard lock(m_mtx);
        m_jobs.push_back(std::move(fnJob));
    }
    m_cvWork.notify_one();
}

void CJobThread::WaitIdle()
{
    std::unique_lock lock(m_mtx);
    // An empty queue is not enough: Run empties it before the batch has run, and m_bRunning covers
    // that gap.
    m_cvIdle.wait(lock, [this] { return m_jobs.empty() && !m_bRunning; });
}

void CJobThread::Run()
{
    std::unique_lock lock(m_mtx);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_bEnd || !m_jobs.empty(); });
        // Tested on the queue, not on m_bEnd, so jobs still queued at the end are run first.
        if (m_jobs.empty())
            return; // ending, and nothing left to do
        std::deque<std::function<void()>> batch;
        batch.swap(m_jobs);
        m_bRunning = true;
        lock.unlock();
        for (auto& fnJob : batch)
            fnJob();
        batch.clear(); // what the jobs held goes here, off the lock
        lock.lock();
        m_bRunning = false;
        if (m_jobs.empty())
            m_cvIdle.notify_all();
    }
}
