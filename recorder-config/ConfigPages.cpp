/*
 * Keeps the page table with its parallel string-id lists, a bounded reply queue and an auto-reset
 * event for signalling between threads. Replies join the queue at the back and leave singly from
 * the front or as a filtered batch, and ownership moves with them. The list is touched only under
 * the queue's mutex.
 */
#include "recorder-config/ConfigPages.h"

#include <chrono>

// Rows follow the PAGE_ numbers, as do the two id lists below, so all three must change together:
// PAGE_USERS (1) gives codes 2510 and 2530, name id 1032 and description id 1136.
_CONFIG_PAGE_ENTRY g_ConfigPages[CONFIG_PAGE_COUNT] = {
    {2500, 2520, {}}, {2510, 2530, {}}, {2505, 2525, {}}, {2005, 2025, {}}, {3700, 3720, {}},
    {3725, 3725, {}}, {3710, 3730, {}}, {3715, 3735, {}}, {3600, 3601, {}}, {3005, 3005, {}},
    {3020, 3025, {}}, {3000, 3000, {}}, {3500, 3500, {}},
};

const unsigned g_anPageNameIds[CONFIG_PAGE_COUNT] = {1031, 1032, 1033, 1041, 1045, 1046, 1047,
                                                     1048, 1042, 1050, 1051, 1052, 1053};
const unsigned g_anPageDescIds[CONFIG_PAGE_COUNT] = {1135, 1136, 1137, 1138, 1139, 1140, 1141,
                                                     1142, 1143, 1144, 1145, 1146, 1147};

CAutoResetEvent g_hEventLoginStatus("EVENT_LOGIN_STATUS");
CAutoResetEvent g_hEventStopMedia("EVENT_STOP_MEDIA");
CAutoResetEvent g_hEventGetVersion("EVENT_GET_VERSION");

void CSDKEventQueue::Push(std::unique_ptr<CSDKEvent> pEvent)
{
    if (!pEvent)
        return;
    std::lock_guard lock(m_mtx);
    if (m_lst.size() > MAX_HELD)
        m_lst.pop_front(); // the oldest reply is dropped
    m_lst.push_back(std::move(pEvent));
}

std::unique_ptr<CSDKEvent> CSDKEventQueue::Pop()
{
    std::lock_guard lock(m_mtx);
    if (m_lst.empty())
        return nullptr;
    auto p = std::move(m_lst.front());
    m_lst.pop_front();
    return p;
}

std::vector<std::unique_ptr<CSDKEvent>> CSDKEventQueue::TakeIf(const std::function<bool(int nCode)>& pred)
{
    std::vector<std::unique_ptr<CSDKEvent>> vecOut;
    std::lock_guard lock(m_mtx);
    for (auto it = m_lst.begin(); it != m_lst.end();) {
        // pred runs with the mutex held, so it must not call this queue. It sees the code without
        // the failure byte; the event handed out keeps it.
        if (pred(ReplyCode((*it)->nCode))) {
            vecOut.push_back(std::move(*it));
            it = m_lst.erase(it);
        } else {
            ++it;
        }
    }
    return vecOut;
}

void CSDKEventQueue::Clear()
{
    std::lock_guard lock(m_mtx);
    m_lst.clear();
}

size_t CSDKEventQueue::Size() const
{
    std::lock_guard lock(m_mtx);
    return m_lst.size();
}

void CAutoResetEvent::Set()
{
    {
        std::lock_guard lock(m_mtx);
        m_bSignalled = true;
    }
    m_cv.notify_one();
}

bool CAutoResetEvent::Wait(int nTimeoutMs)
{
    std::unique_lock lock(m_mtx);
    // The flag catches a Set() made before the wait began; several such calls release just one
    // wait.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [this] { return m_bSignalled; }))
        return false;
    m_bSignalled = false;
    return true;
}
