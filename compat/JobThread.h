// One thread that runs the jobs given to it, one at a time, in the order
// given. For work a caller must not wait for (starting or joining other
// threads, freeing large memory) but that must still happen in order.
//
// Post and WaitIdle may be called from any thread but the job thread
// itself. The destructor runs every job still queued, then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CJobThread {
public:
    CJobThread();
    ~CJobThread();
    CJobThread(const CJobThread&) = delete;
    CJobThread& operator=(const CJobThread&) = delete;

    void Post(std::function<void()> fnJob);
    // Returns once every job posted before has run.
    void WaitIdle();

private:
    void Run();

    std::mutex m_mtx;
    std::condition_variable m_cvWork; // a job, or the end
    std::condition_variable m_cvIdle; // the queue ran dry
    std::deque<std::function<void()>> m_jobs;
    bool m_bRunning = false; // a batch is being run
    bool m_bEnd = false;
    std::thread m_thread; // last: starts once the rest is built
};
