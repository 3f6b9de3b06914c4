// The thread that starts the stream slots' poll threads and joins those a
// slot stopped on the UI thread. A slot that goes waits here first
// (WaitPollJobs), so that no poll thread outlives the slot it reads for.
#pragma once

// Returns once every start and join asked for before has run. Not on a
// poll thread.
void WaitPollJobs();
