/*
 * Runs at most one child process and follows it by its pid, where 0 means there is no child. Start
 * spawns it, IsRunning polls it without blocking, and Stop signals and reaps it; all of them touch
 * the pid under the same mutex.
 */
#include "shell/Watchdog.h"

#include "compat/ModuleDir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CWatchdog& CWatchdog::Instance()
{
    static CWatchdog s;
    return s;
}

std::string CWatchdog::ProgramPath()
{
    return GetModuleDir() + "Watch";
}

bool CWatchdog::IsRunning()
{
    std::lock_guard lock(m_mtx);
    if (m_pid <= 0)
        return false;
    int nStatus = 0;
    pid_t r = waitpid(m_pid, &nStatus, WNOHANG);
    // ECHILD means there is no such child left to wait for, so the pid is dropped as after a
    // normal reap; a result of 0 means it still runs.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_pid = 0; // ended by itself
        return false;
    }
    return true;
}

bool CWatchdog::Start(std::string* pError)
{
    if (IsRunning())
        return true;
    std::lock_guard lock(m_mtx);
    std::string strPath = ProgramPath();
    char* argv[] = {strPath.data(), nullptr};
    pid_t pid = 0;
    int r = posix_spawn(&pid, strPath.c_str(), nullptr, nullptr, argv, environ);
    // posix_spawn returns its error code and need not set errno, hence the copy below.
    if (r != 0) {
        if (pError)
            *pError = std::strerror(r);
        errno = r;
        return false;
    }
    m_pid = pid;
    return true;
}

void CWatchdog::Stop()
{
    std::lock_guard lock(m_mtx);
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 50; ++i) { // up to 1 s
        int nStatus = 0;
        pid_t r = waitpid(m_pid, &nStatus, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            m_pid = 0;
            return;
        }
        usleep(20000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}
