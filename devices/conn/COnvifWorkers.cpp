/*
 * Polls ONVIF devices on two threads and hands the results to the main window as posted messages.
 * The online loop works on the shared watch list and reports only changes of reachability, while
 * the information loop copies requests out of the device list, queries the devices, then writes
 * the answers back and subscribes to alarms. Both take a list's lock only to copy or store and
 * make their network calls without it, so records are looked up again by address afterwards.
 * Alarms arrive separately through the callback, which repacks them for the window.
 */
#include "devices/conn/COnvifWorkers.h"

#include "compat/Clock.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "sdk/onvif/Onvif.h"
#include "shell/MainWindowFace.h"

#include <chrono>
#include <deque>
#include <memory>

int COnvifOnlineThread::s_nCheckIntervalMs = 60000;
int COnvifDevInfoThread::s_nPassIntervalMs = 2000;

namespace {
constexpr int IDLE_WAIT_MS = 300;
// Pause between passes; it also sets how soon a new or removed entry is noticed, while the
// interval of each device is tested separately.
constexpr int PASS_WAIT_MS = 200;

} // namespace

void COnvifOnlineThread::RemoveWatch(_OVF_WATCH_INFO* pEntry)
{
    if (!pEntry)
        return;
    // Only queues the pointer, under a mutex of its own, so the caller does not wait for a network
    // request in progress.
    std::lock_guard lock(m_mtxRemove);
    m_vecRemove.push_back(pEntry);
}

DWORD COnvifOnlineThread::Run()
{
    std::vector<unsigned char> caps(OVF_CAPABILITIES_SIZE);
    while (!IsStopRequested()) {
        // Entries are freed only here, between passes, so the pointers
        // copied below stay valid while this pass works on them.
        std::vector<_OVF_WATCH_INFO*> vecRemove;
        {
            std::lock_guard lock(m_mtxRemove);
            vecRemove.swap(m_vecRemove);
        }
        for (_OVF_WATCH_INFO* p : vecRemove)
            RemoveOnvifReq(p);

        std::vector<_OVF_WATCH_INFO*> vecWatch;
        {
            std::lock_guard lock(g_csOnvifReq);
            vecWatch = g_vecOnvifReq;
        }
        if (vecWatch.empty()) {
            WaitForStop(IDLE_WAIT_MS);
            continue;
        }
        for (_OVF_WATCH_INFO* p : vecWatch) {
            if (IsStopRequested())
                break;
            // Unsigned subtraction stays right when the tick counter wraps: last check 4294960000
            // and now 5000 give 12296 ms, below 60000, so the entry is skipped.
            const uint32_t dwNow = SteadyTickCount();
            // -10 (never checked) is checked at once.
            if (p->nOnline != -10 && dwNow - p->dwLastCheck.load() < static_cast<uint32_t>(s_nCheckIntervalMs))
                continue;
            // Stamped before the request, so the interval runs from the start of a check and an
            // unreachable device is not retried at once.
            p->dwLastCheck = dwNow;
            const int nResult = OVF_GetCapabilities(p->szSerAddr.c_str(), p->szUser.c_str(), p->szPsw.c_str(),
                                                    caps.data());
            // A refused login still proves that the device answers, so it counts as reachable.
            const int nState = (nResult == OVF_OK || nResult == OVF_ERR_AUTH) ? 1 : 0;
            // An entry still at -10 differs from both 0 and 1, so its first result is always
            // posted.
            if (nState != p->nOnline.load()) {
                p->nOnline = nState;
                PostToWindow(m_pMainWnd.data(), WM_ONVIF_ONLINE_CHANGED, COnvifOnlineMsg{p->szSerAddr, nState}, 0,
                             0);
            }
        }
        WaitForStop(PASS_WAIT_MS);
    }
    return 0;
}

DWORD COnvifDevInfoThread::Run()
{
    while (!IsStopRequested()) {
        if (MainWindow().IsClosing())
            break;
        RunPass();
        WaitForStop(s_nPassIntervalMs);
    }
    return 0;
}

void COnvifDevInfoThread::RunPass()
{
    struct SRequest {
        std::string strAddr, strUser, strPsw;
    };
    std::deque<SRequest> queue;
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            // A profile count above zero marks information already fetched; a successful answer
            // without profiles leaves the record eligible for another try.
            if (d.OnvifDev == 1 && d.stOvfDevInfo.nProfileCount <= 0 && !d.OnvifSerAddr.empty() &&
                d.nOvfInfoTries < MAX_INFO_TRIES) {
                // Counted before the request, so every outcome uses up a try: the count goes 0, 1,
                // 2, 3 over three passes and then the record is no longer selected.
                ++d.nOvfInfoTries;
                queue.push_back({d.OnvifSerAddr, d.LoginName, d.LoginPsw});
            }
        }
    }
    for (const SRequest& req : queue) {
        if (IsStopRequested())
            return;
        // A fresh, value-initialised structure for each device keeps one answer from leaking into
        // the next.
        auto pInfo = std::make_unique<_OVF_DEV_INFO>();
        const int nResult = OVF_GetDevInfo(req.strAddr.c_str(), req.strUser.c_str(), req.strPsw.c_str(), pInfo.get());
        if (nResult == OVF_ERR_AUTH) {
            PostToWindow(m_pMainWnd.data(), WM_ONVIF_ONLINE_CHANGED, COnvifOnlineMsg{req.strAddr, -1}, 0, 1);
            continue;
        }
        if (nResult != OVF_OK)
            continue;
        // The subscription is a network call: made without the list lock,
        // then kept by a record that still has none.
        struct SSubscribe {
            std::string strEvent, strUser, strPsw;
        };
        std::vector<SSubscribe> vecSub;
        bool bWasRefused = false;
        {
            std::lock_guard lock(g_csDevInfo);
            // No break here: several records may share one address, and each gets the information
            // and, if it has no alarm handle, its own subscription request.
            for (_DEV_INFO& d : g_lstDevInfo) {
                if (d.OnvifSerAddr != req.strAddr)
                    continue;
                d.stOvfDevInfo = *pInfo;
                if (d.lOvfAlarmHandle == 0 && pInfo->nEventFlag != 0 && !pInfo->szEventAddr.empty())
                    vecSub.push_back({pInfo->szEventAddr, d.LoginName, d.LoginPsw});
                // Online is only read in this thread; the window learns of the recovery from the
                // message posted below, after the subscriptions.
                if (d.Online == -1)
                    bWasRefused = true;
            }
        }
        for (const SSubscribe& s : vecSub) {
            const long lHandle = OVF_SetCallBackAlarmInfo(s.strEvent.c_str(), s.strUser.c_str(), s.strPsw.c_str(),
                                                          &OnvifAlarmCallback, nullptr);
            if (lHandle == 0)
                continue;
            bool bKept = false;
            {
                std::lock_guard lock(g_csDevInfo);
                for (_DEV_INFO& d : g_lstDevInfo) {
                    // The handle is tested again because the lock was released meanwhile. With two
                    // records at one address, the first handle goes to the first record and the
                    // second to the next one still at 0.
                    if (d.OnvifSerAddr == req.strAddr && d.lOvfAlarmHandle == 0) {
                        d.lOvfAlarmHandle = static_cast<int>(lHandle);
                        bKept = true;
                        break;
                    }
                }
            }
            if (!bKept)
                OVF_UnSetCallBackAlarmInfo(lHandle); // the device went meanwhile
        }
        if (bWasRefused)
            PostToWindow(m_pMainWnd.data(), WM_ONVIF_ONLINE_CHANGED, COnvifOnlineMsg{req.strAddr, 1}, 0, 1);
    }
}

int OnvifAlarmCallback(const _OVF_ALARM_INFO* pAlarm, void*)
{
    if (!pAlarm || pAlarm->nType <= 0)
        return 0;
    CDeviceAlarmMsg msg{};
    msg.stSource.kind = ALARM_SOURCE_ONVIF;
    // The length is bounded by the field, so text that fills it without a terminator is not read
    // past its end.
    SetAlarmText(msg.stSource.address, std::string(pAlarm->szDevAddr, strnlen(pAlarm->szDevAddr, sizeof(pAlarm->szDevAddr))));
    _ALARM_INFO& a = msg.stAlarm;
    a.year = pAlarm->stTime.wYear;
    a.month = pAlarm->stTime.wMonth;
    a.day = pAlarm->stTime.wDay;
    a.weekday = pAlarm->stTime.wDayOfWeek;
    a.hour = pAlarm->stTime.wHour;
    a.minute = pAlarm->stTime.wMinute;
    a.second = pAlarm->stTime.wSecond;
    a.type = pAlarm->nType;
    a.value = 1;
    a.reserved = 1;
    SetAlarmText(a.info, std::string(pAlarm->szText, strnlen(pAlarm->szText, sizeof(pAlarm->szText))));
    // The subscription passes a null user pointer, so the target is looked up here rather than
    // taken from a thread object.
    PostToWindow(MainWindowTarget(), WM_DEVICE_ALARM, std::move(msg));
    return 0;
}
