// CThread: the base class of the client's worker threads.
//
// A subclass overrides Run(); its owner creates it with new, calls Start()
// once, and later Stop() and delete. Stop() never kills: it sets the stop
// request, wakes a Run() that waits in WaitForStop(), and joins. A Run()
// that loops must either call WaitForStop()/IsStopRequested() or keep a run
// flag of its own that its owner clears before Stop(); otherwise Stop()
// waits until Run() returns by itself.
//
// Threads: Start, Suspend, Resume, SetPriority, GetExitCode and Stop are
// called by the owner (usually the UI thread); Run runs on the new thread.
// Stop may be called from two threads at once: exactly one joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

using DWORD = uint32_t;
using BOOL = int;

// GetExitCode's value while the thread still runs.
constexpr DWORD STILL_ACTIVE = 259;
// Suspend and Resume without a thread.
constexpr DWORD THREAD_FAILURE = 0xFFFFFFFF;

// Thread priority levels (the values the callers pass to SetPriority).
enum THREAD_PRIORITY : int {
    THREAD_PRIORITY_IDLE = -15,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};

class CThread {
public:
    CThread();
    // Joins a thread that its owner forgot to stop (and logs it), since a
    // running std::thread may not be destroyed. Owners still call Stop()
    // first: by the time this base destructor runs, the subclass part that
    // Run() uses is already gone.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Creates the thread when none is held. TRUE when one is held
    // afterwards; a second call creates nothing, also after Run() ended.
    virtual BOOL Start();
    // There is no way to freeze another thread here; suspension is
    // cooperative: the count goes up, and a Run() that calls
    // WaitWhileSuspended() waits until Resume() brings it back to 0.
    // Both return the previous count, THREAD_FAILURE without a thread.
    virtual DWORD Suspend();
    virtual DWORD Resume();
    // Maps the level onto the thread's nice value. FALSE without a thread
    // or when the system refuses (raising needs privileges).
    virtual BOOL SetPriority(int nPriority);
    // STILL_ACTIVE while Run() runs, then its result. FALSE without a thread.
    virtual BOOL GetExitCode(DWORD* pExitCode);
    // Requests the stop, wakes WaitForStop(), joins, and drops the thread.
    // Returns at once when no thread is held. Must not be called from Run().
    virtual void Stop();
    // The thread's work; its result becomes the exit code.
    virtual DWORD Run();

    // True once Stop() was called (any thread).
    bool IsStopRequested() const { return m_bStopRequested.load(); }

protected:
    // Waits up to nMs or until Stop() is called. True when a stop was
    // requested. For Run() loops that sleep between rounds.
    bool WaitForStop(int nMs);
    // Blocks while the suspend count is above 0 (returns early on a stop
    // request). False when a stop was requested.
    bool WaitWhileSuspended();

private:
    static void ThreadProc(CThread* pThis);

    std::mutex m_mtxStart; // one Start at a time
    std::atomic<std::thread*> m_pThread{nullptr};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bRunning{false};
    std::atomic<DWORD> m_dwExitCode{0};
    std::atomic<int> m_nTid{0}; // kernel thread id, for SetPriority

    std::mutex m_mtxWake; // guards the waits below
    std::condition_variable m_cvWake;
    DWORD m_dwSuspendCount = 0; // under m_mtxWake
};
