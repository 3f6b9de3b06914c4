// The plug-in's trace sink (the debugger output of the Windows plug-in).
// Lines go to the file named by ZOLT_TRACE_FILE ("-" = standard error), or
// nowhere when it is unset. Callers never pass a password.
#pragma once

#include <string>

void ZoltTrace(const std::string& strLine);
