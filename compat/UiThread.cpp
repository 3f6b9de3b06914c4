/*
 * Compares the calling thread with the one the QCoreApplication lives on; while no application
 * exists, IsUiThread answers false and OnUiThreadOrNoApp true.
 */
#include "compat/UiThread.h"

#include <QCoreApplication>
#include <QThread>

bool IsUiThread()
{
    auto* pApp = QCoreApplication::instance();
    return pApp && QThread::currentThread() == pApp->thread();
}

namespace compat_detail {

bool OnUiThreadOrNoApp()
{
    auto* pApp = QCoreApplication::instance();
    return !pApp || QThread::currentThread() == pApp->thread();
}

void ThreadCheckFailed(const char* pszWanted, const char* pszFunction, const char* pszFile, int nLine)
{
    qFatal("%s must be called on %s only (%s:%d)", pszFunction, pszWanted, pszFile, nLine);
}

} // namespace compat_detail
