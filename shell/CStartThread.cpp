/*
 * Starts the watchdog program on a worker thread unless it is already running, and reports the end
 * of the attempt, successful or not, to the window.
 */
#include "shell/CStartThread.h"

#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "shell/Watchdog.h"

#include <cerrno>

CStartThread::CStartThread(QObject* pNotify) : m_pNotify(pNotify) {}

CStartThread::~CStartThread()
{
    // Joined here, while m_pNotify, which Run() uses, still exists.
    Stop();
}

DWORD CStartThread::Run()
{
    CWatchdog& watchdog = CWatchdog::Instance();
    if (watchdog.IsRunning()) {
        WriteLog(LOG_TRACE, "watch is running.");
        return 1;
    }
    std::string strPath = CWatchdog::ProgramPath();
    WriteLog(LOG_TRACE, "start watch: %s.", strPath.c_str());
    if (watchdog.Start())
        WriteLog(LOG_TRACE, "start watch success.");
    else
        WriteLog(LOG_TRACE, "start watch failed, error=%d. ", errno);
    PostToWindow(m_pNotify, WM_START_THREAD_END);
    return 1;
}
