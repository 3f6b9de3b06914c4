// The platform logins of a session: CVq2Login logs in to every account of
// Config/VssInfo.xml once (three seconds after a local login), and
// CRelayLoginRetry tries the queued accounts again once a period (60 s).
// Both reach the main window only by posting WM_VQ2_LOGIN_OK /
// WM_VQ2_LOGIN_FAILED with a new _VSS_INFO; both stop at once when asked
// (the main window joins them before the relay library is released).
#pragma once

#include "foundation/Thread.h"
#include "platform/CReloginQueue.h"

#include <functional>
#include <string>

class QObject;

// The dotted IPv4 address of a host name or address; "" when it cannot be
// resolved.
std::string ResolveVssHost(const std::string& strHost);

class CVq2Login : public CThread {
public:
    explicit CVq2Login(QObject* pWnd) : m_pWnd(pWnd) {}
    ~CVq2Login() override { Stop(); }
    DWORD Run() override;

private:
    QObject* m_pWnd; // the main window; posts to a gone window are dropped
};

class CRelayLoginRetry : public CThread {
public:
    CRelayLoginRetry(QObject* pWnd, CReloginQueue& queue, std::function<int64_t()> fnClock, int nPeriodMs)
        : m_pWnd(pWnd), m_queue(queue), m_fnClock(std::move(fnClock)), m_nPeriodMs(nPeriodMs)
    {
    }
    ~CRelayLoginRetry() override { Stop(); }
    DWORD Run() override;

private:
    QObject* m_pWnd;
    CReloginQueue& m_queue; // outlives the thread
    std::function<int64_t()> m_fnClock;
    int m_nPeriodMs;
};
