// The page table of the configuration window, its reply messages and the
// queue that carries the recorder's configuration replies to the pages.
#pragma once

#include "compat/Post.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Messages of the configuration window and its pages.
enum : unsigned {
    WM_CFG_STATUS_EVENT = WM_USER + 22, // the window: a status record
    WM_CFG_GENERAL_REPLY = WM_USER + 23,
    WM_CFG_USER_REPLY = WM_USER + 24,
    WM_CFG_TIME_REPLY = WM_USER + 25,
    WM_CFG_LAN_REPLY = WM_USER + 26,
    WM_CFG_RECORD_REPLY = WM_USER + 27,
    WM_CFG_SYSINFO_REPLY = WM_USER + 32,
    WM_CFG_DISK_REPLY = WM_USER + 33,
    WM_CFG_STORAGE_POLICY_REPLY = WM_USER + 34,
    WM_CFG_MAINTAIN_REPLY = WM_USER + 35,
    WM_CFG_AUX_REPLY = WM_USER + 40, // the window: a configuration reply taken from the library's thread
};

// Page numbers (index of g_ConfigPages).
enum : int {
    PAGE_GENERAL = 0,
    PAGE_USERS = 1,
    PAGE_TIME = 2,
    PAGE_ETHERNET = 3,
    PAGE_EMAIL = 4,
    PAGE_MOTION = 5,
    PAGE_VIDEO_LOSS = 6,
    PAGE_ALARM_SCHEDULE = 7,
    PAGE_RECORD = 8,
    PAGE_LOG = 9,
    PAGE_MAINTAIN = 10,
    PAGE_SYSINFO = 11,
    PAGE_STORAGE = 12,
    CONFIG_PAGE_COUNT = 13,
};

constexpr int REPLY_FAILURE_MASK = static_cast<int>(0xFF000000u);
inline int ReplyCode(int nCode)
{
    return nCode & 0x00FFFFFF;
}
inline bool ReplyFailed(int nCode)
{
    return (nCode & REPLY_FAILURE_MASK) != 0;
}

struct _CONFIG_PAGE_ENTRY {
    int nGetCode;
    int nSetCode;
    QString strName; // loaded from the string table when the window is made
};

extern _CONFIG_PAGE_ENTRY g_ConfigPages[CONFIG_PAGE_COUNT];

// The string ids of the page names and descriptions, in page order.
extern const unsigned g_anPageNameIds[CONFIG_PAGE_COUNT];
extern const unsigned g_anPageDescIds[CONFIG_PAGE_COUNT];

// One configuration reply of the recorder.
struct CSDKEvent {
    int nHandle = 0;
    int nCode = 0; // low 24 bits the request or set code, high byte failure
    std::string strData; // the reply's XML text
};

// The replies on their way to the pages: first in, first out, at most 1001
// held (a push above 1000 drops the oldest). Its lock is the only one of
// the plug-in's windows and is never held while another is taken.
class CSDKEventQueue {
public:
    static constexpr size_t MAX_HELD = 1000;

    void Push(std::unique_ptr<CSDKEvent> pEvent);
    std::unique_ptr<CSDKEvent> Pop();
    // Removes, in order, the events whose reply code (low 24 bits) pred accepts.
    std::vector<std::unique_ptr<CSDKEvent>> TakeIf(const std::function<bool(int nCode)>& pred);
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex m_mtx;
    std::deque<std::unique_ptr<CSDKEvent>> m_lst;
};

// An auto-reset event, not signalled at first (the named events of the window).
class CAutoResetEvent {
public:
    explicit CAutoResetEvent(const char* pszName) : m_pszName(pszName) {}
    void Set();
    // True when signalled within nTimeoutMs; the signal is consumed.
    bool Wait(int nTimeoutMs);
    const char* Name() const { return m_pszName; }

private:
    const char* m_pszName;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
};

extern CAutoResetEvent g_hEventLoginStatus; // "EVENT_LOGIN_STATUS"
extern CAutoResetEvent g_hEventStopMedia; // "EVENT_STOP_MEDIA"
extern CAutoResetEvent g_hEventGetVersion; // "EVENT_GET_VERSION"
