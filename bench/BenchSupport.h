// Small helpers the benchmark programs share (header-only: each benchmark
// program is built from one file).
#pragma once

#include <cstdlib>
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

} // namespace bench
