// CProcessMonitor: memory and CPU share of processes, read from /proc.
//
// One process-wide instance, g_processMonitor. GetMemoryUsageMB measures the
// client's own process (every window of the client belongs to it), which the
// device panels use to refuse more video when the process grows too large.
// Any thread may call both operations; GetCpuUsage keeps its previous
// readings per measured process under a lock, so callers measuring different
// processes do not disturb each other.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <sys/types.h>

class CProcessMonitor {
public:
    // Resident memory (the working set) of the process that owns the window,
    // in MiB. 0 for no window or when it cannot be measured.
    float GetMemoryUsageMB(const void* pWindow);
    // The same for a process identifier (0 when it cannot be read).
    static float GetProcessMemoryMB(pid_t nPid);

    // The share, in percent, of all CPU time (every CPU, idle included)
    // since the previous call for the same process that went to it. The
    // first call compares with zero totals. 0 for an unknown process or
    // when the counters cannot be read.
    int GetCpuUsage(pid_t nPid);

private:
    struct CPrevious {
        uint64_t nTotal = 0;
        uint64_t nProcess = 0;
    };
    std::mutex m_mtx;
    std::map<pid_t, CPrevious> m_mapPrevious; // under m_mtx
};

extern CProcessMonitor g_processMonitor;

// The CPU time counters behind GetCpuUsage, in clock ticks: all CPUs
// together from /proc/stat, and user plus system time of one process from
// /proc/PID/stat. False when they cannot be read.
bool ReadTotalCpuTicks(uint64_t& nTotal);
bool ReadProcessCpuTicks(pid_t nPid, uint64_t& nTicks);
