/*
 * Runs a virtual Run() on a std::thread and lets other threads stop, pause, prioritise and query
 * it. The atomics carry the state that is polled, while one mutex and condition variable serve
 * every wait: for the kernel thread id, for a stop request and for the end of a suspension. Start
 * resets the state and creates the thread, ThreadProc publishes the id and later the exit code,
 * and Stop requests the end, joins and frees the thread object.
 */
#include "foundation/Thread.h"

#include "foundation/Log.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Nice values for the priority levels; a level between two named ones takes
// the nearer lower one.
int NiceForPriority(int nPriority)
{
    // The outermost levels are tested first, since -15 would also satisfy the test for LOWEST. A
    // level of -10 gives nice 10, and a level of 5 gives -10.
    if (nPriority <= THREAD_PRIORITY_IDLE)
        return 19;
    if (nPriority >= THREAD_PRIORITY_TIME_CRITICAL)
        return -20;
    if (nPriority <= THREAD_PRIORITY_LOWEST)
        return 10;
    if (nPriority >= THREAD_PRIORITY_HIGHEST)
        return -10;
    return -5 * nPriority; // below normal 5, normal 0, above normal -5
}

} // namespace

CThread::CThread() = default;

CThread::~CThread()
{
    if (m_pThread.load()) {
        WriteLog(LOG_WARNING, "CThread: destroyed while its thread is held, joining it");
        // Inside a destructor the virtual call resolves to CThread::Stop, never to a subclass
        // override.
        Stop();
    }
}

BOOL CThread::Start()
{
    std::lock_guard lock(m_mtxStart);
    if (m_pThread.load())
        return 1;
    // All state is set before the thread exists, because ThreadProc may finish before the
    // constructor of std::thread returns and its exit code would then be overwritten.
    m_bStopRequested = false;
    m_nTid = 0;
    m_bRunning = true;
    m_dwExitCode = STILL_ACTIVE;
    try {
        m_pThread = new std::thread(&CThread::ThreadProc, this);
    } catch (const std::exception& e) {
        m_bRunning = false;
        m_dwExitCode = 0;
        WriteLog(LOG_ERROR, "CThread::Start(): cannot create thread, %s", e.what());
        return 0;
    }
    return 1;
}

void CThread::ThreadProc(CThread* pThis)
{
    {
        // The id is stored under the mutex so that SetPriority cannot test its condition, miss the
        // notification and sleep on.
        std::lock_guard lock(pThis->m_mtxWake);
        pThis->m_nTid = static_cast<int>(::syscall(SYS_gettid));
    }
    pThis->m_cvWake.notify_all();
    DWORD dwCode = pThis->Run();
    // The code is stored before the flag is cleared, so a GetExitCode that sees the thread as
    // ended reads the final result.
    pThis->m_dwExitCode = dwCode;
    pThis->m_bRunning = false;
}

DWORD CThread::Suspend()
{
    if (!m_pThread.load())
        return THREAD_FAILURE;
    std::lock_guard lock(m_mtxWake);
    return m_dwSuspendCount++;
}

DWORD CThread::Resume()
{
    if (!m_pThread.load())
        return THREAD_FAILURE;
    DWORD dwPrev;
    {
        std::lock_guard lock(m_mtxWake);
        dwPrev = m_dwSuspendCount;
        if (m_dwSuspendCount > 0)
            --m_dwSuspendCount;
    }
    m_cvWake.notify_all();
    return dwPrev;
}

BOOL CThread::SetPriority(int nPriority)
{
    if (!m_pThread.load())
        return 0;
    // The kernel id is known once the new thread has entered ThreadProc.
    int nTid = 0;
    {
        std::unique_lock lock(m_mtxWake);
        m_cvWake.wait_for(lock, std::chrono::seconds(2), [this] { return m_nTid.load() != 0 || !m_bRunning.load(); });
        nTid = m_nTid.load();
    }
    if (nTid == 0 || !m_bRunning.load())
        return 0;
    // On Linux, setpriority with a kernel thread id changes that one thread, not the whole
    // process.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(nTid), NiceForPriority(nPriority)) == 0 ? 1 : 0;
}

BOOL CThread::GetExitCode(DWORD* pExitCode)
{
    if (!pExitCode || !m_pThread.load())
        return 0;
    *pExitCode = m_bRunning.load() ? STILL_ACTIVE : m_dwExitCode.load();
    return 1;
}

void CThread::Stop()
{
    std::thread* pThread = m_pThread.load();
    if (!pThread)
        return;
    if (pThread->get_id() == std::this_thread::get_id()) {
        // Joining itself would never return; the owner stops it later.
        WriteLog(LOG_ERROR, "CThread::Stop(): called from its own thread, ignored");
        return;
    }
    // The exchange hands the pointer to one caller only, which then joins and deletes it.
    pThread = m_pThread.exchange(nullptr);
    if (!pThread)
        return; // another caller took it and joins
    {
        std::lock_guard lock(m_mtxWake);
        // Set under the mutex so a waiter cannot check the flag, miss the notify and sleep through
        // the stop.
        m_bStopRequested = true;
    }
    m_cvWake.notify_all();
    pThread->join();
    delete pThread;
}

DWORD CThread::Run()
{
    return 0;
}

bool CThread::WaitForStop(int nMs)
{
    std::unique_lock lock(m_mtxWake);
    // A negative time counts as 0, which makes the call a plain check of the stop flag.
    return m_cvWake.wait_for(lock, std::chrono::milliseconds(nMs < 0 ? 0 : nMs),
                             [this] { return m_bStopRequested.load(); });
}

bool CThread::WaitWhileSuspended()
{
    std::unique_lock lock(m_mtxWake);
    m_cvWake.wait(lock, [this] { return m_bStopRequested.load() || m_dwSuspendCount == 0; });
    return !m_bStopRequested.load();
}
