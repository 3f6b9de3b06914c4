// Which thread may call what.
//
// Widgets, dialogs and page state belong to the UI thread (the thread of the
// QCoreApplication); workers post to them (compat/Post.h). Methods that other
// classes call and that touch such state start with ASSERT_UI_THREAD();
// methods that block or that run only on a worker start with
// ASSERT_WORKER_THREAD().
//
// In a debug build a failed check ends the program at once with a message
// that names the function, file and line (qFatal), so a wrong-thread call
// shows where it was made instead of as a rare crash later. Both checks pass
// while no QCoreApplication exists (plain unit tests, start-up before the
// application object). In a release build (NDEBUG or QT_NO_DEBUG) they
// compile to nothing.
#pragma once

#include <QtGlobal>

// True on the thread that runs the application's event loop; false while
// no QCoreApplication exists.
bool IsUiThread();

namespace compat_detail {
// True when no QCoreApplication exists or the caller runs on its thread.
bool OnUiThreadOrNoApp();
[[noreturn]] void ThreadCheckFailed(const char* pszWanted, const char* pszFunction, const char* pszFile, int nLine);
} // namespace compat_detail

#if defined(NDEBUG) || defined(QT_NO_DEBUG)
#define ASSERT_UI_THREAD() static_cast<void>(0)
#define ASSERT_WORKER_THREAD() static_cast<void>(0)
#else
#define ASSERT_UI_THREAD()                                                                                             \
    (::compat_detail::OnUiThreadOrNoApp()                                                                              \
         ? static_cast<void>(0)                                                                                        \
         : ::compat_detail::ThreadCheckFailed("the UI thread", Q_FUNC_INFO, __FILE__, __LINE__))
#define ASSERT_WORKER_THREAD()                                                                                         \
    (!::IsUiThread() ? static_cast<void>(0)                                                                            \
                     : ::compat_detail::ThreadCheckFailed("a worker thread", Q_FUNC_INFO, __FILE__, __LINE__))
#endif
