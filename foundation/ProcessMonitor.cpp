/*
 * Measures memory and CPU load by parsing /proc text afresh on each call. GetCpuUsage takes the
 * system and process tick counters, subtracts the readings stored for that process and stores the
 * new ones, so its result covers the time between two calls.
 */
#include "foundation/ProcessMonitor.h"

#include "compat/AtomicFile.h"

#include <sstream>
#include <string>
#include <unistd.h>

CProcessMonitor g_processMonitor;

namespace {

std::string ProcPath(pid_t nPid, const char* pszName)
{
    return "/proc/" + std::to_string(nPid) + "/" + pszName;
}

} // namespace

bool ReadTotalCpuTicks(uint64_t& nTotal)
{
    std::string strStat;
    if (!ReadWholeFile("/proc/stat", strStat) || strStat.compare(0, 4, "cpu ") != 0)
        return false;
    std::istringstream in(strStat.substr(4, strStat.find('\n') - 4));
    uint64_t n = 0;
    nTotal = 0;
    // user nice system idle iowait irq softirq steal; guest time is already
    // counted in user and nice.
    for (int i = 0; i < 8 && (in >> n); ++i)
        nTotal += n;
    return nTotal > 0;
}

bool ReadProcessCpuTicks(pid_t nPid, uint64_t& nTicks)
{
    if (nPid <= 0)
        return false;
    std::string strStat;
    if (!ReadWholeFile(ProcPath(nPid, "stat"), strStat))
        return false;
    // The command name is in parentheses and may hold blanks and ')'; the
    // fields after the last ')' start with the state (field 3).
    size_t nClose = strStat.rfind(')');
    if (nClose == std::string::npos)
        return false;
    std::istringstream in(strStat.substr(nClose + 1));
    std::string strField;
    uint64_t nUser = 0, nSystem = 0;
    // Skips fields 3 to 13, eleven in all, which leaves the stream at user time (14) and system
    // time (15).
    for (int nField = 3; nField <= 13; ++nField)
        if (!(in >> strField))
            return false;
    if (!(in >> nUser >> nSystem))
        return false;
    nTicks = nUser + nSystem;
    return true;
}

float CProcessMonitor::GetProcessMemoryMB(pid_t nPid)
{
    std::string strStatus;
    if (nPid <= 0 || !ReadWholeFile(ProcPath(nPid, "status"), strStatus))
        return 0.0f;
    // The leading line break ties the match to the start of a line; the 7 added below is the
    // length of this search text.
    size_t nPos = strStatus.find("\nVmRSS:");
    if (nPos == std::string::npos)
        return 0.0f;
    std::istringstream in(strStatus.substr(nPos + 7));
    uint64_t nKiB = 0;
    if (!(in >> nKiB))
        return 0.0f;
    return static_cast<float>(static_cast<double>(nKiB) * 1024.0 / 1048576.0);
}

float CProcessMonitor::GetMemoryUsageMB(const void* pWindow)
{
    if (!pWindow)
        return 0.0f;
    return GetProcessMemoryMB(::getpid());
}

int CProcessMonitor::GetCpuUsage(pid_t nPid)
{
    uint64_t nTotal = 0, nProcess = 0;
    if (!ReadTotalCpuTicks(nTotal) || !ReadProcessCpuTicks(nPid, nProcess))
        return 0;
    std::lock_guard lock(m_mtx);
    // A process not seen before gets a zero entry here, so its first result is its average share
    // since the system started.
    CPrevious& prev = m_mapPrevious[nPid];
    int64_t nDeltaTotal = static_cast<int64_t>(nTotal - prev.nTotal);
    int64_t nDeltaProcess = static_cast<int64_t>(nProcess - prev.nProcess);
    // Stored before the check below, so that even a rejected reading becomes the base for the next
    // call.
    prev.nTotal = nTotal;
    prev.nProcess = nProcess;
    // The process count can fall when an identifier is reused by a new process; no time passed
    // gives a zero divisor. Both return 0.
    if (nDeltaTotal <= 0 || nDeltaProcess < 0)
        return 0;
    // The total covers all CPUs: one fully busy thread on 8 CPUs gives 100 of 800 ticks, so 12.
    return static_cast<int>(nDeltaProcess * 100 / nDeltaTotal);
}
