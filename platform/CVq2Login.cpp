/*
 * Logs relay accounts in from two workers that share the name lookup and a login call which a stop
 * request can break off. CVq2Login makes one pass over the stored accounts and posts the outcome
 * of each login it tries. CRelayLoginRetry goes over its queue once per period and takes an
 * account out when its login succeeds. Both log out again when a login completes just as a stop
 * comes.
 */
#include "platform/CVq2Login.h"

#include "compat/Post.h"
#include "devices/settings/VssInfoFile.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "sdk/wz/WZ.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace {

// The relay login of a worker: broken off as soon as the worker is asked to
// stop, so that the close sequence never waits on a slow platform.
int LoginUnlessStopped(const CThread& worker, const std::string& strHost, const _VSS_INFO& v)
{
    auto fnStopped = [](void* p) { return static_cast<const CThread*>(p)->IsStopRequested() ? 1 : 0; };
    return WZ_LoginEx(strHost.c_str(), v.nPort, v.LoginName.c_str(), v.Password.c_str(), fnStopped,
                      const_cast<CThread*>(&worker));
}

} // namespace

// Returns an IPv4 literal as it is, otherwise the first IPv4 address found for the name, and an
// empty string when the name is empty or cannot be resolved; both workers test for that.
std::string ResolveVssHost(const std::string& strHost)
{
    in_addr a{};
    if (inet_pton(AF_INET, strHost.c_str(), &a) == 1)
        return strHost;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (strHost.empty() || getaddrinfo(strHost.c_str(), nullptr, &hints, &pList) != 0 || !pList)
        return {};
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(pList->ai_addr)->sin_addr, sz, sizeof(sz));
    freeaddrinfo(pList);
    return sz;
}

DWORD CVq2Login::Run()
{
    std::list<_VSS_INFO> lst;
    LoadVssInfo(lst); // a missing file is written from its template
    for (const _VSS_INFO& v : lst) {
        if (IsStopRequested())
            break;
        const std::string strHost = ResolveVssHost(v.IPAddr);
        if (strHost.empty()) {
            WriteLog(LOG_ERROR, "CVq2Login: cannot resolve the platform server %s, account skipped", v.IPAddr.c_str());
            continue;
        }
        _VSS_INFO r = v;
        r.pDevList = nullptr;
        r.nLoginId = LoginUnlessStopped(*this, strHost, v);
        if (IsStopRequested()) {
            if (r.nLoginId)
                WZ_LoginOut(r.nLoginId);
            break;
        }
        WriteLog(LOG_TRACE, "CVq2Login: login to %s:%d %s", v.IPAddr.c_str(), v.nPort,
                 r.nLoginId ? "succeeded" : "failed");
        const unsigned nMsg = r.nLoginId ? WM_VQ2_LOGIN_OK : WM_VQ2_LOGIN_FAILED;
        PostToWindow(m_pWnd, nMsg, std::move(r), 0, 0);
    }
    // Marks the end of the pass, also after a stop or with no accounts: the same message, but with
    // 0 and 1 instead of an account record.
    PostToWindow(m_pWnd, WM_VQ2_LOGIN_OK, intptr_t(0), intptr_t(1));
    return 0;
}

DWORD CRelayLoginRetry::Run()
{
    int64_t nLast = m_fnClock() - m_nPeriodMs; // the first pass runs at once
    while (!IsStopRequested()) {
        const int64_t nNow = m_fnClock();
        if (nNow - nLast < m_nPeriodMs) {
            if (WaitForStop(200))
                break;
            continue;
        }
        // Taken before the logins, so the period counts from start to start: with a period of
        // 10000, a pass begun at 50000 makes the next one due at 60000.
        nLast = nNow;
        for (const _VSS_INFO& v : m_queue.Copy()) {
            if (IsStopRequested())
                break;
            const std::string strHost = ResolveVssHost(v.IPAddr);
            const int nId = strHost.empty() ? 0 : LoginUnlessStopped(*this, strHost, v);
            // The account stays queued, so the next pass tries it again.
            if (nId <= 0)
                continue;
            if (IsStopRequested()) {
                WZ_LoginOut(nId);
                break;
            }
            // The operator may have deleted the account meanwhile: only a
            // login of an account still queued is handed on.
            if (m_queue.Remove(&v) != 0) {
                WZ_LoginOut(nId);
                continue;
            }
            _VSS_INFO r = v;
            r.nLoginId = nId;
            WriteLog(LOG_TRACE, "relay: account %s:%d logged in again", v.IPAddr.c_str(), v.nPort);
            // The account has already left the queue, so a login that cannot be posted is given
            // back instead of staying open with no holder.
            if (!PostToWindow(m_pWnd, WM_VQ2_LOGIN_OK, std::move(r), 0, 0))
                WZ_LoginOut(nId);
        }
    }
    return 0;
}
