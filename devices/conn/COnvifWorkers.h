// The ONVIF workers of the main window: the online thread checks every
// watched ONVIF device (g_vecOnvifReq) about once a minute and posts changes
// of reachability; the information thread fetches each ONVIF device's
// information once (at most three tries) and subscribes to its alarms,
// whose callback turns each alarm into WM_DEVICE_ALARM.
//
// Both are CThreads owned by the main window, which stops and joins them at
// close. They reach the window only by posting to the target given to them.
#pragma once

#include "foundation/OnvifReq.h"
#include "foundation/Thread.h"

#include <QObject>
#include <QPointer>

#include <mutex>
#include <vector>

struct _OVF_ALARM_INFO;

class COnvifOnlineThread final : public CThread {
public:
    explicit COnvifOnlineThread(QObject* pMainWnd) : m_pMainWnd(pMainWnd) {}
    ~COnvifOnlineThread() override { Stop(); }

    // Any thread: the entry is removed from g_vecOnvifReq and freed at the
    // thread's next pass (it may be in use by the pass now running).
    void RemoveWatch(_OVF_WATCH_INFO* pEntry);

    DWORD Run() override;

    // Milliseconds between two checks of one device; tests shorten it.
    static int s_nCheckIntervalMs;

private:
    QPointer<QObject> m_pMainWnd;
    std::mutex m_mtxRemove;
    std::vector<_OVF_WATCH_INFO*> m_vecRemove; // under m_mtxRemove
};

class COnvifDevInfoThread final : public CThread {
public:
    explicit COnvifDevInfoThread(QObject* pMainWnd) : m_pMainWnd(pMainWnd) {}
    ~COnvifDevInfoThread() override { Stop(); }

    DWORD Run() override;
    // One pass: select, fetch, store and subscribe.
    void RunPass();

    // Milliseconds between passes; tests shorten it.
    static int s_nPassIntervalMs;
    // Information requests a device gets in the life of the program.
    static constexpr int MAX_INFO_TRIES = 3;

private:
    QPointer<QObject> m_pMainWnd;
};

// The alarm callback given to the ONVIF library (runs on its thread): posts
// the alarm to the main window (MainWindowTarget()). 0 posted or ignored.
int OnvifAlarmCallback(const _OVF_ALARM_INFO* pAlarm, void* pUser);
