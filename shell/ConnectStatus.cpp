/*
 * Holds the note list and the report queue, lets callers pull chosen notes out of the first, and
 * drains the second from the front on a worker thread.
 */
#include "shell/ConnectStatus.h"

#include "compat/Clock.h"

std::list<_RCV_STATUS> g_lstRcvStatus;
std::list<std::unique_ptr<_CONNECT_STATUS>> g_lstConnectStatus;
std::mutex g_csConnectStatus;

uint32_t GetTickCount32()
{
    return SteadyTickCount();
}

void TakeRcvStatus(std::list<_RCV_STATUS>& lst, const std::function<bool(const _RCV_STATUS&)>& fnTake,
                   const std::function<void(const _RCV_STATUS&)>& fnReport)
{
    for (auto it = lst.begin(); it != lst.end();) {
        if (fnTake(*it)) {
            fnReport(*it);
            it = lst.erase(it);
        } else {
            ++it;
        }
    }
}

CConnectStatusReporter::CConnectStatusReporter(Sender fnSend) : m_fnSend(std::move(fnSend)) {}

// Stops here because Run uses m_fnSend and m_breakOff, which are gone once the base destructor
// runs.
CConnectStatusReporter::~CConnectStatusReporter()
{
    Stop();
}

void CConnectStatusReporter::Stop()
{
    // Triggered before the base Stop, so that a send under way is cut short.
    m_breakOff.Trigger();
    CThread::Stop();
}

DWORD CConnectStatusReporter::Run()
{
    SetThreadBreakOff(&m_breakOff);
    while (!IsStopRequested()) {
        std::unique_ptr<_CONNECT_STATUS> pItem;
        {
            // The lock ends before the send, so a slow send does not block code that queues
            // reports.
            std::lock_guard lock(g_csConnectStatus);
            if (!g_lstConnectStatus.empty()) {
                pItem = std::move(g_lstConnectStatus.front());
                g_lstConnectStatus.pop_front();
            }
        }
        if (!pItem) {
            WaitForStop(100);
            continue;
        }
        if (m_fnSend)
            m_fnSend(*pItem);
    }
    SetThreadBreakOff(nullptr);
    return 0;
}
