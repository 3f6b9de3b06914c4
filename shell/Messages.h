// Message numbers of the main window (posted through compat/Post.h).
// Numbers are per window: the same number may mean something else in
// another window.
#pragma once

#include "compat/Post.h"

constexpr unsigned WM_START_THREAD_END = WM_USER + 6003; // the watchdog start thread ended
