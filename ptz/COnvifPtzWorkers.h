// The ONVIF calls of the PTZ panel run off the UI thread, on one serial
// worker per device: a press and its stop reach the camera in the order the
// operator gave them, and a silent or slow camera never holds the UI.
//
// Post from the UI thread. Close (and the destructor) stops taking jobs,
// drops queued moves and queries, still runs the last queued stop of each
// device (a head must not keep turning because the program closed) and
// joins every worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class COnvifPtzWorkers {
public:
    enum class EJob { Move, Stop, Query };

    COnvifPtzWorkers() = default;
    ~COnvifPtzWorkers() { Close(); }
    COnvifPtzWorkers(const COnvifPtzWorkers&) = delete;
    COnvifPtzWorkers& operator=(const COnvifPtzWorkers&) = delete;

    // False once closed (the job is dropped). While a slow camera has a
    // backlog (a stop waiting, then a move), the next stop drops that move
    // (its press is over: moving late and stopping at once would only jerk
    // the head) and is not queued again when the waiting stop has its tag
    // (pan-tilt 1, zoom 2); so the queue stays short and ends with a stop.
    bool Post(const std::string& strDevice, EJob eKind, std::function<void()> fnJob, int nTag = 0);
    void Close();
    // Returns once every job posted so far for the device has run (tests,
    // benchmark).
    void WaitIdle(const std::string& strDevice);
    size_t WorkerCount() const;

private:
    struct CWorker {
        std::mutex mtx;
        std::condition_variable cv;
        std::condition_variable cvIdle;
        struct CJob {
            EJob eKind;
            int nTag;
            std::function<void()> fn;
        };
        std::deque<CJob> jobs;
        bool bBusy = false;
        bool bEnd = false;
        std::thread th;
        void Run();
    };

    mutable std::mutex m_mtx;
    bool m_bClosed = false;
    std::map<std::string, std::unique_ptr<CWorker>> m_mapWorkers;
};
