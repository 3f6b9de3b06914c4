// How many heaps the C library's allocator keeps for the process's threads.
//
// By default it makes a new arena for a thread that finds the others busy,
// up to eight per core. A grid of live panes runs two threads a camera, and
// every layout opened anew starts new ones, which land in further arenas:
// the memory freed in the earlier ones stays with them, so the process grew
// by tens of megabytes each time a 100-pane layout was opened again, until
// every arena had been used. With one arena per core the process stays at
// the size of one layout, and the decoding cost per picture measured the
// same.
#pragma once

// Call first thing in main, before any thread starts.
void LimitAllocatorArenas();
