// Marks code that must run on the UI thread (the thread of the
// application object). ASSERT_UI_THREAD() at the entry of a UI-only method
// stops a debug build at once, with the function's name, when a worker
// calls it; release builds check nothing. Without an application object
// (plain unit tests) every thread passes.
#pragma once

#include <QCoreApplication>
#include <QThread>

namespace vq_detail {
[[noreturn]] void UiThreadViolation(const char* pszFunction);

inline bool IsUiThread()
{
    const QCoreApplication* pApp = QCoreApplication::instance();
    return !pApp || QThread::currentThread() == pApp->thread();
}
} // namespace vq_detail

#ifdef NDEBUG
#define ASSERT_UI_THREAD() ((void)0)
#else
#define ASSERT_UI_THREAD() \
    ((void)(vq_detail::IsUiThread() || (vq_detail::UiThreadViolation(__func__), false)))
#endif
