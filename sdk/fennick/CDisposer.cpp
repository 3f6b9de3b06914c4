/*
 * Moves the pointer into a job for one process-wide thread, so the caller's reference is dropped
 * there.
 */
#include "sdk/fennick/CDisposer.h"

#include "compat/JobThread.h"

namespace {
CJobThread& Disposer()
{
    static CJobThread s_thread;
    return s_thread;
}
} // namespace

void DisposeLater(std::shared_ptr<void> pObject)
{
    if (pObject)
        Disposer().Post([p = std::move(pObject)]() mutable { p.reset(); }); // the free happens here
}
