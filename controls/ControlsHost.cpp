/*
 * Holds the host's two callbacks and passes caption requests and formatted log lines to them,
 * doing without whichever is null.
 */
#include "controls/ControlsHost.h"

#include <cstdarg>
#include <cstdio>

namespace {
CControlsCaptionFn s_pfnCaption = nullptr;
CControlsLogFn s_pfnLog = nullptr;
} // namespace

void SetControlsHost(CControlsCaptionFn pfnCaption, CControlsLogFn pfnLog)
{
    s_pfnCaption = pfnCaption;
    s_pfnLog = pfnLog;
}

std::string ControlsCaption()
{
    return s_pfnCaption ? s_pfnCaption() : std::string();
}

void ControlsLog(const char* pszFormat, ...)
{
    if (!s_pfnLog)
        return;
    char szLine[1024];
    va_list args;
    va_start(args, pszFormat);
    // Longer lines are cut to 1023 characters plus the terminating zero.
    vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    s_pfnLog(szLine);
}
