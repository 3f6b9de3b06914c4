// The UDP login at the cloud service's alarm server: one worker thread that
// owns the socket, sends the login, the keep-alives and the logout, and
// posts every state change and notice to its window.
//
// Every datagram is authenticated with the session key that the TLS cloud
// login handed out (platform/README.md): the login carries a keyed proof
// instead of the password digest, and a server datagram is taken only from
// the server's address and port, with the magic, the lengths, the session,
// a rising sequence number and its HMAC tag right.
#pragma once

#include "foundation/Thread.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <map>
#include <string>

class QObject;

struct CUdpLoginTimes {
    int nStartDelayMs = 0; // pause before the login (the retry pause)
    int nKeepAliveMs = 7000;
    int nReplyTimeoutMs = 22000;
};

class CUdpLogin final : public CThread {
public:
    CUdpLogin(const std::string& strUser, const std::string& strKey, const std::string& strServer,
              unsigned short nPort, CUdpLoginTimes times = {});
    ~CUdpLogin() override;

    // The receiver of WM_UDP_LOGIN_STATUS and WM_UDP_ALARM_NOTIFY; set before
    // Start().
    void SetMsgWnd(QObject* pWnd);

    DWORD Run() override;
    // Tells the thread to end, wakes it, then joins it.
    void Stop() override;
    void StopLogin() { Stop(); }
    // Asks the login thread to send the logout (when it holds a session)
    // and waits up to nWaitMs for it. UI thread.
    void Logout(int nWaitMs = 1000);

    // Any thread.
    uint64_t Session() const { return m_nSession.load(); }
    bool HadSession() const { return m_bHadSession.load(); }

    // Called by the destructor (UI thread): the owner's pointer goes.
    void SetGoneCallback(std::function<void(CUdpLogin*)> fn) { m_fnGone = std::move(fn); }

    // The datagram handling, for the login thread (and tests).
    void OnPacket(const unsigned char* data, int length);

private:
    void LoginLoop();
    void Wake();
    void Post(int nState);
    bool SendPacket(const std::vector<unsigned char>& v);
    void SendLogout();
    // A datagram that was not taken: logged once per kind, then counted
    // and told at most once per DROP_LOG_INTERVAL_MS (all with bAll).
    void Dropped(const char* pszWhy, int nLength);
    void TellDrops(bool bAll);

    // set before Start(), read-only after
    std::string m_strUser; // at most 32 bytes are sent
    std::string m_strKey; // the session key; never logged
    std::string m_strServer;
    unsigned short m_nPort;
    CUdpLoginTimes m_times;
    QPointer<QObject> m_pWnd;
    std::function<void(CUdpLogin*)> m_fnGone;
    // login thread only
    static constexpr uint32_t DROP_LOG_INTERVAL_MS = 10000;
    struct SDrops {
        bool bTold = false;   // the first one was logged
        uint32_t nCount = 0;  // since the last line
        uint32_t nToldTick = 0;
    };
    std::map<std::string, SDrops> m_mapDrops; // by reason
    int m_nSocket = -1;
    sockaddr_in m_addrServer{};
    uint32_t m_nLastSequence = 0;
    uint32_t m_nLastReplyTick = 0;
    bool m_bEnded = false; // a state was posted
    // any thread
    int m_nWakeFd = -1; // eventfd
    std::atomic<uint64_t> m_nSession{0};
    std::atomic<bool> m_bHadSession{false};
    std::atomic<bool> m_bLogoutAsked{false};
    std::atomic<bool> m_bQuit{false}; // set by Stop() before it wakes the thread
    std::mutex m_mtxLogout;
    std::condition_variable m_cvLogout;
    bool m_bLogoutDone = false; // under m_mtxLogout
};
