/*
 * Hooks exit() with one on_exit handler that runs the last step and leaves through _exit, so
 * handlers and destructors still due are skipped; arming and disarming only set the atomics it
 * reads.
 */
#include "compat/AbruptExit.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {

std::atomic<bool> s_bArmed{false};
std::atomic<PfnAbruptExitStep> s_pfnLastStep{nullptr};

void OnExit(int nStatus, void*)
{
    if (!s_bArmed.load())
        return;
    if (PfnAbruptExitStep pfn = s_pfnLastStep.load())
        pfn(nStatus);
    ::_exit(nStatus);
}

} // namespace

void ArmAbruptExit(PfnAbruptExitStep pfnLastStep)
{
    static const bool s_bRegistered = ::on_exit(OnExit, nullptr) == 0;
    (void)s_bRegistered;
    // Stored before the flag, so a handler that sees the flag also sees this step.
    s_pfnLastStep.store(pfnLastStep);
    s_bArmed.store(true);
}

void DisarmAbruptExit()
{
    s_bArmed.store(false);
}
