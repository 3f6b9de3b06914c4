/*
 * Runs device calls on one thread per device key, made at the first Post for that key. Post queues
 * a job and wakes the worker, whose Run takes jobs from the front and runs them without holding
 * the lock. Two kinds of lock are used: one for the map of workers and one in each worker for its
 * queue and flags.
 */
#include "ptz/COnvifPtzWorkers.h"

#include <algorithm>

bool COnvifPtzWorkers::Post(const std::string& strDevice, EJob eKind, std::function<void()> fnJob, int nTag)
{
    CWorker* pWorker = nullptr;
    {
        std::lock_guard lock(m_mtx);
        if (m_bClosed)
            return false;
        std::unique_ptr<CWorker>& p = m_mapWorkers[strDevice];
        if (!p) {
            p = std::make_unique<CWorker>();
            p->th = std::thread([w = p.get()] { w->Run(); });
        }
        // The pointer is used after the map lock is released; it stays valid because workers leave
        // the map only in Close.
        pWorker = p.get();
    }
    {
        std::lock_guard lock(pWorker->mtx);
        auto& jobs = pWorker->jobs;
        // A backlog (a stop still waiting, then a move): the move is
        // dropped, and the stop already waiting serves for this one too.
        if (eKind == EJob::Stop && jobs.size() >= 2 && jobs.back().eKind == EJob::Move &&
            jobs[jobs.size() - 2].eKind == EJob::Stop) {
            // With stop(1), move waiting, a new stop(1) leaves just stop(1); a new stop(2) leaves
            // stop(1), stop(2).
            jobs.pop_back();
            if (jobs.back().nTag == nTag)
                return true;
        }
        jobs.push_back({eKind, nTag, std::move(fnJob)});
    }
    pWorker->cv.notify_one();
    return true;
}

void COnvifPtzWorkers::CWorker::Run()
{
    std::unique_lock lock(mtx);
    for (;;) {
        cv.wait(lock, [this] { return bEnd || !jobs.empty(); });
        if (jobs.empty()) {
            if (bEnd)
                return;
            continue;
        }
        auto job = std::move(jobs.front());
        jobs.pop_front();
        if (bEnd) {
            // Closing: only the last queued stop still goes out.
            const bool bLaterStop = std::any_of(jobs.begin(), jobs.end(),
                                                [](const CJob& j) { return j.eKind == EJob::Stop; });
            if (job.eKind != EJob::Stop || bLaterStop)
                continue;
        }
        // Unlocked during the call so Post can queue meanwhile; bBusy tells WaitIdle that an empty
        // queue is not yet idle.
        bBusy = true;
        lock.unlock();
        job.fn();
        lock.lock();
        bBusy = false;
        if (jobs.empty())
            cvIdle.notify_all();
    }
}

void COnvifPtzWorkers::Close()
{
    // Swapped out so the joins run without the map lock. All workers are told to end before the
    // first join.
    std::map<std::string, std::unique_ptr<CWorker>> mapWorkers;
    {
        std::lock_guard lock(m_mtx);
        m_bClosed = true;
        mapWorkers.swap(m_mapWorkers);
    }
    for (auto& [key, p] : mapWorkers) {
        {
            std::lock_guard lock(p->mtx);
            p->bEnd = true;
        }
        p->cv.notify_one();
    }
    for (auto& [key, p] : mapWorkers)
        if (p->th.joinable())
            p->th.join();
}

void COnvifPtzWorkers::WaitIdle(const std::string& strDevice)
{
    CWorker* pWorker = nullptr;
    {
        std::lock_guard lock(m_mtx);
        auto it = m_mapWorkers.find(strDevice);
        if (it == m_mapWorkers.end())
            return;
        pWorker = it->second.get();
    }
    std::unique_lock lock(pWorker->mtx);
    pWorker->cvIdle.wait(lock, [pWorker] { return pWorker->jobs.empty() && !pWorker->bBusy; });
}

size_t COnvifPtzWorkers::WorkerCount() const
{
    std::lock_guard lock(m_mtx);
    return m_mapWorkers.size();
}
