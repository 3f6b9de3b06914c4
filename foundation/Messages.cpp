/*
 * Keeps the main window's pointer in one atomic; the release store makes earlier writes visible to
 * threads that load it.
 */
#include "foundation/Messages.h"

#include <atomic>

namespace {
std::atomic<QObject*> g_pMainTarget{nullptr};
} // namespace

QObject* MainWindowTarget()
{
    return g_pMainTarget.load(std::memory_order_acquire);
}

void SetMainWindowTarget(QObject* pTarget)
{
    g_pMainTarget.store(pTarget, std::memory_order_release);
}
