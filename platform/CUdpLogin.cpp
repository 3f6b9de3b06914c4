/*
 * Runs one UDP session on a worker thread. LoginLoop resolves the server, sends the signed login
 * and then sleeps in a poll over the socket and an eventfd, so that datagrams, deadlines and
 * requests from other threads end the same wait. Datagrams go to OnPacket, which drops or handles
 * them and sets the session id that keep-alives depend on. Stop and Logout raise an atomic flag,
 * call Wake and wait; the socket is touched by the worker alone. A failure posts a state code and
 * ends the loop, after which Run closes the socket and releases a waiting Logout.
 */
#include "platform/CUdpLogin.h"

#include "compat/Clock.h"
#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "platform/UdpPacket.h"

#include <sodium.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

CUdpLogin::CUdpLogin(const std::string& strUser, const std::string& strKey, const std::string& strServer,
                     unsigned short nPort, CUdpLoginTimes times)
    : m_strUser(strUser), m_strKey(strKey), m_strServer(strServer), m_nPort(nPort), m_times(times)
{
    m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CUdpLogin::~CUdpLogin()
{
    // The join comes first: until it has ended, the worker polls the eventfd and signs with the
    // key, so closing and wiping have to wait.
    Stop();
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
    sodium_memzero(m_strKey.data(), m_strKey.size());
    if (m_fnGone)
        m_fnGone(this);
}

void CUdpLogin::SetMsgWnd(QObject* pWnd)
{
    m_pWnd = pWnd;
}

void CUdpLogin::Wake()
{
    if (m_nWakeFd >= 0) {
        // Each write adds to the eventfd's counter, which stays readable until it is read: a
        // wake-up sent before the worker reaches its poll is not lost, and several merge into one.
        const uint64_t n = 1;
        [[maybe_unused]] ssize_t r = write(m_nWakeFd, &n, sizeof n);
    }
}

void CUdpLogin::Stop()
{
    // The flag goes up before the wake-up: a thread that wakes (from this
    // or an earlier wake-up) always finds it, instead of going back to a
    // poll as long as the keep-alive interval while the join waits.
    m_bQuit = true;
    Wake();
    CThread::Stop();
}

// The codes: 2 name not resolved, 3 no socket or no connection, 4 receive failed, 5 poll failed, 6
// no keep-alive reply in time, 7 login refused. m_bEnded makes the loop return after a code posted
// from inside OnPacket.
void CUdpLogin::Post(int nState)
{
    m_bEnded = true;
    PostToWindow(m_pWnd.data(), WM_UDP_LOGIN_STATUS, static_cast<intptr_t>(nState), intptr_t{0});
}

DWORD CUdpLogin::Run()
{
    LoginLoop();
    TellDrops(true);
    if (m_nSocket >= 0)
        close(m_nSocket);
    m_nSocket = -1;
    // A logout asked for while the loop ended is answered all the same.
    std::lock_guard lock(m_mtxLogout);
    m_bLogoutDone = true;
    m_cvLogout.notify_all();
    return 0;
}

bool CUdpLogin::SendPacket(const std::vector<unsigned char>& v)
{
    // The socket is connected to the server: the kernel sends to it and
    // takes datagrams from it only.
    return send(m_nSocket, v.data(), v.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(v.size());
}

void CUdpLogin::Dropped(const char* pszWhy, int nLength)
{
    // The first drop of a kind is told at once, later ones as one count
    // per interval: a peer that floods the port cannot flood the log.
    const uint32_t nNow = SteadyTickCount();
    SDrops& d = m_mapDrops[pszWhy];
    if (!d.bTold) {
        WriteLog(LOG_WARNING, "UdpLogin: dropped a datagram of %d bytes: %s", nLength, pszWhy);
        d.bTold = true;
        d.nToldTick = nNow;
        return;
    }
    ++d.nCount;
    TellDrops(false);
}

void CUdpLogin::TellDrops(bool bAll)
{
    const uint32_t nNow = SteadyTickCount();
    for (auto& [strWhy, d] : m_mapDrops) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 5 it
        // gives 21 ms. The seconds below are rounded up, so 10001 ms is told as 11 s.
        if (d.nCount == 0 || (!bAll && nNow - d.nToldTick < DROP_LOG_INTERVAL_MS))
            continue;
        WriteLog(LOG_WARNING, "UdpLogin: dropped %u more datagrams in %u s: %s", d.nCount,
                 (nNow - d.nToldTick + 999) / 1000, strWhy.c_str());
        d.nCount = 0;
        d.nToldTick = nNow;
    }
}

void CUdpLogin::SendLogout()
{
    const uint64_t nSession = m_nSession.load();
    if (nSession != 0 && m_nSocket >= 0) {
        std::vector<unsigned char> v = MakeUdpPacket(UDP_CMD_LOGOUT, UDP_LOGOUT_PKT_SIZE);
        memcpy(v.data() + 16, m_strUser.data(), std::min<size_t>(m_strUser.size(), 32));
        const std::string strProof = UdpLoginProof(m_strKey, m_strUser);
        memcpy(v.data() + 48, strProof.data(), 32);
        PutU64(v, 80, nSession);
        SignUdpPacket(v, m_strKey, nSession);
        SendPacket(v);
        // Without a session the loop sends no more keep-alives, and OnPacket drops notices and
        // keep-alive replies that still arrive.
        m_nSession = 0;
        WriteLog(LOG_TRACE, "UdpLogin: logout sent");
    }
    std::lock_guard lock(m_mtxLogout);
    m_bLogoutDone = true;
    m_cvLogout.notify_all();
}

void CUdpLogin::Logout(int nWaitMs)
{
    {
        std::lock_guard lock(m_mtxLogout);
        // Reset before the request flag goes up: the other way round the worker could answer
        // first, the reset would wipe that answer and the wait would last its full nWaitMs.
        m_bLogoutDone = false;
    }
    m_bLogoutAsked = true;
    Wake();
    std::unique_lock lock(m_mtxLogout);
    m_cvLogout.wait_for(lock, std::chrono::milliseconds(nWaitMs), [this] { return m_bLogoutDone; });
}

void CUdpLogin::LoginLoop()
{
    // The retry pause: a stop cuts it short.
    if (m_times.nStartDelayMs > 0) {
        pollfd p{m_nWakeFd, POLLIN, 0};
        poll(&p, 1, m_times.nStartDelayMs);
        if (m_bQuit || m_bLogoutAsked)
            return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(m_strServer.c_str(), nullptr, &hints, &pResult) != 0 || !pResult) {
        Post(2);
        return;
    }
    m_addrServer = *reinterpret_cast<sockaddr_in*>(pResult->ai_addr);
    freeaddrinfo(pResult);
    m_addrServer.sin_port = htons(m_nPort);
    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) {
        Post(3);
        return;
    }
    // Connected, the socket is bound to the address that reaches the
    // server and takes no datagram from any other host or port.
    if (connect(m_nSocket, reinterpret_cast<const sockaddr*>(&m_addrServer), sizeof m_addrServer) != 0) {
        WriteLog(LOG_ERROR, "UdpLogin: cannot reach the alarm server, errno=%d", errno);
        Post(3);
        return;
    }
    m_nSession = 0;

    std::vector<unsigned char> login = MakeUdpPacket(UDP_CMD_LOGIN, UDP_LOGIN_PKT_SIZE);
    memcpy(login.data() + 16, m_strUser.data(), std::min<size_t>(m_strUser.size(), 32));
    const std::string strProof = UdpLoginProof(m_strKey, m_strUser);
    memcpy(login.data() + 48, strProof.data(), 32);
    SignUdpPacket(login, m_strKey, 0);
    SendPacket(login);
    uint32_t nLastKeepAlive = SteadyTickCount();
    // The reply clock starts with the login, so a server that does not answer at all also ends in
    // state 6.
    m_nLastReplyTick = nLastKeepAlive;

    std::vector<unsigned char> buf(UDP_MAX_DATAGRAM);
    while (!m_bQuit) {
        if (m_bLogoutAsked.exchange(false))
            SendLogout();
        const uint32_t nNow = SteadyTickCount();
        if (nNow - m_nLastReplyTick >= static_cast<uint32_t>(m_times.nReplyTimeoutMs)) {
            Post(6);
            return;
        }
        // The first keep-alive is due nKeepAliveMs after the login was sent, not after its reply.
        // With the defaults, those at 7, 14 and 21 s can go unanswered before the 22 s run out.
        if (m_nSession.load() != 0 && nNow - nLastKeepAlive >= static_cast<uint32_t>(m_times.nKeepAliveMs)) {
            std::vector<unsigned char> v = MakeUdpPacket(UDP_CMD_KEEPALIVE, UDP_KEEPALIVE_PKT_SIZE);
            PutU64(v, 16, m_nSession.load());
            SignUdpPacket(v, m_strKey, m_nSession.load());
            SendPacket(v);
            nLastKeepAlive = nNow;
        }
        // Sleep until a datagram, a wake-up or the next deadline.
        int nWait = static_cast<int>(m_times.nReplyTimeoutMs - (nNow - m_nLastReplyTick));
        if (m_nSession.load() != 0)
            nWait = std::min(nWait, static_cast<int>(m_times.nKeepAliveMs - (nNow - nLastKeepAlive)));
        pollfd p[2] = {{m_nSocket, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        // With the default times and a session, 1000 ms after the login the reply deadline is
        // 21000 ms off and the keep-alive 6000, so the poll sleeps 6000. A timeout of 0 would make
        // the loop spin, and a negative one would wait without a deadline.
        const int n = poll(p, 2, std::max(nWait, 1));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Post(5);
            return;
        }
        if (p[1].revents & POLLIN) {
            uint64_t v;
            // Reading resets the counter to zero; left unread, it would make every following poll
            // return at once.
            [[maybe_unused]] ssize_t r = read(m_nWakeFd, &v, sizeof v);
        }
        // POLLERR counts too: recvfrom fetches the pending socket error and clears it, which would
        // otherwise keep waking the poll.
        if (!(p[0].revents & (POLLIN | POLLERR)))
            continue;
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        const ssize_t nLen = recvfrom(m_nSocket, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (nLen < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED)
                continue; // an ICMP "port unreachable" of an absent server is no receive failure
            Post(4);
            return;
        }
        if (from.sin_addr.s_addr != m_addrServer.sin_addr.s_addr || from.sin_port != m_addrServer.sin_port) {
            Dropped("not from the alarm server", static_cast<int>(nLen));
            continue;
        }
        OnPacket(buf.data(), static_cast<int>(nLen));
        if (m_bEnded)
            return; // a refused login: the window ends this thread
    }
}

void CUdpLogin::OnPacket(const unsigned char* data, int length)
{
    auto drop = [&](const char* pszWhy) { Dropped(pszWhy, length); };
    if (length < static_cast<int>(UDP_HEAD_SIZE + UDP_TAG_SIZE))
        return drop("too short");
    if (memcmp(data, "qmdr", 4) != 0)
        return drop("bad magic");
    const size_t nBody = GetU32(data + 4);
    if (GetU16(data + 8) != UDP_HEAD_SIZE || nBody != static_cast<size_t>(length) - UDP_HEAD_SIZE - UDP_TAG_SIZE)
        return drop("bad length fields");
    const uint16_t nCommand = GetU16(data + 10);
    const uint32_t nSequence = GetU32(data + 12);
    const size_t nSigned = UDP_HEAD_SIZE + nBody;
    const uint64_t nCurrent = m_nSession.load();
    uint64_t nTagSession = nCurrent;
    if (nCommand == UDP_CMD_LOGIN_REPLY) {
        if (nCurrent != 0)
            return drop("login reply within a session");
        if (nSigned < UDP_LOGIN_REPLY_SIZE)
            return drop("short login reply");
        // m_nSession is still 0 here, so the tag is checked with the session id that the reply
        // itself carries.
        nTagSession = GetU64(data + 24);
    } else if (nCurrent == 0) {
        return drop("no session yet");
    }
    const std::string strTag = UdpTag(m_strKey, nTagSession, data, nSigned);
    // A constant-time compare. It stands before the switch, so a datagram with a wrong tag cannot
    // advance the sequence number or the reply clock.
    if (sodium_memcmp(strTag.data(), data + nSigned, UDP_TAG_SIZE) != 0)
        return drop("bad tag");
    // After 7, a 7 or a 6 is dropped while 8 or 12 passes, so gaps left by lost datagrams do no
    // harm. The login reply is exempt because it sets the starting number.
    if (nCommand != UDP_CMD_LOGIN_REPLY && nSequence <= m_nLastSequence)
        return drop("repeated sequence number");

    switch (nCommand) {
    case CHSMSG_DEVALARM_NOTIFY: {
        WriteLog(LOG_TRACE, "UdpLogin: recv CHSMSG_DEVALARM_NOTIFY message.");
        if (nSigned < UDP_ALARM_NOTIFY_SIZE) {
            WriteLog(LOG_ERROR,
                     "UdpLogin: recv CHSMSG_DEVALARM_NOTIFY message error, nBufLen < sizeof(CHS_DevAlarmNotify)");
            return;
        }
        m_nLastSequence = nSequence;
        // The notice gets its own copy because the loop reuses the receive buffer; bytes beyond
        // the notice size are left out.
        std::vector<unsigned char> notice(data, data + UDP_ALARM_NOTIFY_SIZE);
        notice[UDP_ALARM_NOTIFY_SIZE - 1] = 0; // the text ends inside the notice
        PostToWindow(m_pWnd.data(), WM_UDP_ALARM_NOTIFY, std::move(notice), 2, 0);
        return;
    }
    case UDP_CMD_LOGIN_REPLY:
        m_nLastSequence = nSequence;
        if (GetU32(data + 16) != 0) {
            WriteLog(LOG_ERROR, "UdpLogin: the alarm server refused the login");
            Post(7);
            return;
        }
        // Success posts nothing to the window; Session and HadSession show it. With an id of 0 no
        // keep-alives follow, and the reply timeout ends the login.
        m_nSession = GetU64(data + 24);
        m_bHadSession = m_nSession.load() != 0;
        return;
    case UDP_CMD_KEEPALIVE_REPLY:
        m_nLastSequence = nSequence;
        // Only this reply restarts the reply clock; the login reply and the notices leave it
        // running.
        m_nLastReplyTick = SteadyTickCount();
        return;
    default:
        return;
    }
}
