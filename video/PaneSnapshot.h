// A pane's snapshot is taken on the UI thread and written on the player's
// snapshot thread (encoding a 1080p picture and flushing it to the disk
// takes tens of milliseconds); the result is posted back to the pane with
// this message (wParam 1 written, 0 failed; the payload the file written,
// or for a platform snapshot its prefix),
// and the pane tells the operator in its grid's message box, or in its own
// when it belongs to no grid.
#pragma once

#include "compat/Post.h"

constexpr unsigned WM_PANE_SNAPSHOT_WRITTEN = WM_USER + 0x7F11;
