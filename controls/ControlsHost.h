// What the controls take from the program that hosts them: the caption of
// every box and a place for their error lines. The client gives its display
// title and its log (app start-up); a host that gives nothing, such as the
// recorder-configuration plug-in, gets an empty caption and no log lines, so
// the controls carry nothing of the client with them.
#pragma once

#include <string>

using CControlsCaptionFn = std::string (*)();
using CControlsLogFn = void (*)(const char* pszLine);

// Either may be null. Call on the UI thread before the first box is made.
void SetControlsHost(CControlsCaptionFn pfnCaption, CControlsLogFn pfnLog);
std::string ControlsCaption();
void ControlsLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
