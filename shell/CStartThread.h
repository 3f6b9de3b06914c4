// The worker that starts the watchdog program a few seconds into the
// session and tells the main window when it has done so.
#pragma once

#include "foundation/Thread.h"

class QObject;

class CStartThread : public CThread {
public:
    // pNotify: the window told by WM_START_THREAD_END; it stops and deletes
    // this thread then. It must be registered as a post target.
    explicit CStartThread(QObject* pNotify);
    ~CStartThread() override;

    DWORD Run() override;

private:
    QObject* m_pNotify;
};
