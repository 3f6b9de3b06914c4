#include "recorder-config/ZoltTrace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

void ZoltTrace(const std::string& strLine)
{
    static std::mutex s_mtx;
    const char* pszPath = std::getenv("ZOLT_TRACE_FILE");
    if (!pszPath || !*pszPath)
        return;
    std::lock_guard lock(s_mtx);
    if (pszPath[0] == '-' && pszPath[1] == 0) {
        std::fputs(strLine.c_str(), stderr);
        return;
    }
    if (FILE* f = std::fopen(pszPath, "a")) {
        std::fputs(strLine.c_str(), f);
        std::fclose(f);
    }
}
