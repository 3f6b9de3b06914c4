// Small helpers the benchmark programs share (header-only: each benchmark
// program is built from one file).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace bench {

// The positive number in environment variable pszName, else nDefault.
inline int EnvInt(const char* pszName, int nDefault)
{
    const char* p = getenv(pszName);
    return p && atoi(p) > 0 ? atoi(p) : nDefault;
}

// User plus system time of a resource-usage record, in seconds.
inline double CpuSeconds(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// A program folder of the benchmark's own under /tmp (settings, the data
// root and Config/), so saves never touch the user's: its path, empty when
// it cannot be made. The program removes it at its end.
inline std::string UseOwnProgramFolder()
{
    char szProgram[] = "/tmp/vq-bench-program.XXXXXX";
    if (!mkdtemp(szProgram))
        return {};
    setenv("VQ_MODULE_DIR", szProgram, 1);
    setenv("VQ_DATA_ROOT", (std::string(szProgram) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", szProgram, 1);
    std::error_code ec;
    std::filesystem::create_directories(std::string(szProgram) + "/Config", ec);
    return ec ? std::string() : std::string(szProgram);
}

} // namespace bench
