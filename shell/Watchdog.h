// The watchdog program "Watch" that the client starts a few seconds into the
// session and ends when it exits.
//
// Only the child this process started is ever ended: a process of the same
// name that belongs to someone else is neither killed nor taken as ours.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>

class CWatchdog {
public:
    static CWatchdog& Instance();

    // The program beside the executable: GetModuleDir() + "Watch".
    static std::string ProgramPath();

    // True while the child started by Start() runs.
    bool IsRunning();
    // Starts the program. False (with errno's text in pError) when it could
    // not be started; true also when our child already runs.
    bool Start(std::string* pError = nullptr);
    // Ends our child (SIGTERM, then SIGKILL after a grace time) and reaps it.
    // Nothing when none runs.
    void Stop();

private:
    CWatchdog() = default;
    std::mutex m_mtx;
    pid_t m_pid = 0; // 0: none started
};
