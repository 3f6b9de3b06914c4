/*
 * Probes IPv4 addresses and lists the machine's own ones, keeping nothing between calls. PintTest
 * sends ICMP echoes and turns to TCP connects just when the ICMP socket is not permitted;
 * FindFreeIpAddrs uses it as the prober for a downward walk through the /24 of the first local
 * address. BuildEchoRequest, IcmpChecksum and IsEchoReplyFrom make and judge the packets without
 * touching a socket. Addresses pass between the functions in network byte order and are swapped to
 * host order for the octet arithmetic alone. CheckIpPort makes its own connect, with a longer
 * limit and its own result codes.
 */
#include "foundation/NetProbe.h"

#include "compat/Clock.h"
#include "foundation/Log.h"

#include <arpa/inet.h>
#include <netpacket/packet.h>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int PING_TRIES = 3;
// Serves both as the wait for an answer and as the pause after an unusable one. An address that
// stays silent costs 3 x 100 = 300 ms.
constexpr int PING_WAIT_MS = 100;
constexpr int ECHO_SIZE = 12;
// The TCP fallback knocks at the web port that cameras and recorders keep
// open; a refusal answers as well as an accept.
constexpr uint16_t TCP_PROBE_PORT = 80;

// Closes a descriptor when it goes out of scope.
class CFd {
public:
    // Takes ownership of the descriptor. A failed socket() may be passed in as it is: -1 is kept
    // for the caller to test and is never closed.
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, and by then the number may belong to
    // another socket.
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Accepts a complete dotted quad only, as inet_pton does; host names and shortened forms fail.
// nAddrNet is left unchanged on failure.
bool ParseIpv4(const std::string& strAddr, uint32_t& nAddrNet)
{
    if (strAddr.empty() || strAddr.size() > IP_TEXT_MAX)
        return false;
    in_addr addr{};
    if (::inet_pton(AF_INET, strAddr.c_str(), &addr) != 1)
        return false;
    nAddrNet = addr.s_addr;
    return true;
}

std::string Ipv4Text(uint32_t nAddrNet)
{
    char sz[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = nAddrNet;
    ::inet_ntop(AF_INET, &addr, sz, sizeof sz);
    return sz;
}

// Echo probe over an ICMP datagram socket; -2 when such sockets are not
// allowed here, so the caller falls back to TCP.
int PingIcmpDatagram(uint32_t nAddrNet)
{
    CFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (sock.Get() < 0)
        return (errno == EACCES || errno == EPERM || errno == EPROTONOSUPPORT) ? -2 : -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = nAddrNet;
    // The socket stays open across the tries, so a late reply to an earlier try still counts: the
    // sequence number is not compared.
    for (uint16_t nTry = 0; nTry < PING_TRIES; ++nTry) {
        uint8_t packet[ECHO_SIZE];
        BuildEchoRequest(packet, nTry, SteadyTickCount());
        if (::sendto(sock.Get(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
            ECHO_SIZE)
            return -1;
        pollfd pfd{sock.Get(), POLLIN, 0};
        int n = ::poll(&pfd, 1, PING_WAIT_MS);
        if (n < 0)
            return -1;
        // The wait has already used up this try's 100 ms, so the next request goes out without a
        // further pause.
        if (n == 0)
            continue;
        uint8_t reply[256];
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        ssize_t nGot = ::recvfrom(sock.Get(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (nGot < 0)
            return -1;
        // The ICMP datagram socket delivers the message without an IP header, hence false and the
        // sender address from recvfrom.
        if (IsEchoReplyFrom(reply, static_cast<size_t>(nGot), false, from.sin_addr.s_addr, nAddrNet))
            return 0;
        // Something arrived that was not the wanted echo reply. It uses up this try, and the pause
        // keeps the requests apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(PING_WAIT_MS));
    }
    return 1;
}

// One non-blocking connect per try: accepted or refused means the address is
// in use; an unreachable host or no answer within the wait means free.
int PingTcp(uint32_t nAddrNet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = nAddrNet;
    to.sin_port = htons(TCP_PROBE_PORT);
    for (int nTry = 0; nTry < PING_TRIES; ++nTry) {
        // Each try needs a fresh socket, because the previous one may still have a connect
        // pending. Leaving the loop body closes it.
        CFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (sock.Get() < 0)
            return -1;
        if (::connect(sock.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            return 0;
        // errno is saved at once, before another call can change it.
        int nErr = errno;
        if (nErr == ECONNREFUSED)
            return 0;
        // EINPROGRESS is the normal course of a non-blocking connect. Of the other immediate
        // errors, an unreachable host means free (1), while for example an unreachable network
        // says nothing about the address and gives -1.
        if (nErr != EINPROGRESS)
            return (nErr == EHOSTUNREACH) ? 1 : -1;
        pollfd pfd{sock.Get(), POLLOUT, 0};
        int n = ::poll(&pfd, 1, PING_WAIT_MS);
        if (n < 0)
            return -1;
        if (n == 0)
            continue;
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        // Errors other than a refusal count as no answer and lead to the next try.
        int nSoErr = 0;
        socklen_t nLen = sizeof nSoErr;
        ::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &nSoErr, &nLen);
        if (nSoErr == 0 || nSoErr == ECONNREFUSED)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(PING_WAIT_MS));
    }
    return 1;
}

} // namespace

uint16_t IcmpChecksum(const void* pData, size_t nLength)
{
    const auto* p = static_cast<const uint8_t*>(pData);
    uint32_t nSum = 0;
    while (nLength > 1) {
        uint16_t nWord;
        std::memcpy(&nWord, p, 2); // a word in memory order
        nSum += nWord;
        p += 2;
        nLength -= 2;
    }
    // An odd last byte is added as the low half of a word, which on a little-endian machine equals
    // padding with a zero byte.
    if (nLength)
        nSum += *p;
    // Folds the carries back into 16 bits. The second step is needed because the first can carry
    // again: 0x1FFFF becomes 0x10000, then 0x10001, of which the low half 0x0001 is inverted to
    // 0xFFFE.
    nSum = (nSum >> 16) + (nSum & 0xFFFF);
    nSum += (nSum >> 16);
    return static_cast<uint16_t>(~nSum);
}

void BuildEchoRequest(uint8_t packet[12], uint16_t nTry, uint32_t nTick)
{
    std::memset(packet, 0, ECHO_SIZE);
    packet[0] = 8; // echo request
    packet[1] = 0;
    std::memcpy(packet + 4, &nTry, 2); // identifier, host order
    std::memcpy(packet + 6, &nTry, 2); // sequence, host order
    std::memcpy(packet + 8, &nTick, 4);
    // The checksum field must still be zero here, as it is part of the sum. Since the words are
    // summed and stored in memory order, no byte swap is needed: try 1 with tick 0 gives the bytes
    // F5 FF on either byte order.
    uint16_t nSum = IcmpChecksum(packet, ECHO_SIZE);
    std::memcpy(packet + 2, &nSum, 2);
}

bool IsEchoReplyFrom(const uint8_t* pPacket, size_t nLength, bool bWithIpHeader, uint32_t nFromNet,
                     uint32_t nProbedNet)
{
    if (!pPacket)
        return false;
    size_t nIcmp = 0;
    uint32_t nSource = nFromNet;
    if (bWithIpHeader) {
        if (nLength < 20)
            return false;
        // The low four bits of the first byte give the header length in 32-bit words: 0x45 means 5
        // x 4 = 20 bytes. Options make it longer, up to 60, and smaller values are malformed.
        nIcmp = static_cast<size_t>(pPacket[0] & 0x0F) * 4;
        if (nIcmp < 20)
            return false;
        // With an IP header present, its source address replaces nFromNet, which is then ignored.
        std::memcpy(&nSource, pPacket + 12, 4);
    }
    // The full 8-byte ICMP header must have arrived before its type byte is read; type 0 is an
    // echo reply.
    if (nLength < nIcmp + 8)
        return false;
    return nSource == nProbedNet && pPacket[nIcmp] == 0;
}

int PintTest(uint32_t nAddrNet)
{
    int nResult = PingIcmpDatagram(nAddrNet);
    // Only -2 leads to the TCP probe. A plain failure (-1) is returned as it is, and -2 never
    // reaches the caller.
    if (nResult == -2)
        nResult = PingTcp(nAddrNet);
    return nResult;
}

int PintTestAddr(const std::string& strAddr)
{
    uint32_t nAddr = 0;
    if (!ParseIpv4(strAddr, nAddr))
        return -1;
    return PintTest(nAddr);
}

int GetLocalIpList(std::vector<std::string>& vecOut, int nMax)
{
    vecOut.clear();
    ifaddrs* pList = nullptr;
    // nMax is tested first, so that no list is allocated on a path that returns without freeing
    // it.
    if (nMax <= 0 || ::getifaddrs(&pList) != 0)
        return 0;
    std::vector<std::string> vecLoopback;
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
        // Interfaces without an address have a null ifa_addr, so that test must come before the
        // family is read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
            continue;
        std::string strAddr = Ipv4Text(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        if (p->ifa_flags & IFF_LOOPBACK)
            vecLoopback.push_back(strAddr);
        else
            vecOut.push_back(strAddr);
    }
    ::freeifaddrs(pList);
    // Loopback goes in last and the cut to nMax follows, so loopback addresses are the first to be
    // dropped.
    vecOut.insert(vecOut.end(), vecLoopback.begin(), vecLoopback.end());
    if (vecOut.size() > static_cast<size_t>(nMax))
        vecOut.resize(static_cast<size_t>(nMax));
    return static_cast<int>(vecOut.size());
}

int FindFreeIpAddrsIn(const std::string& strOwnAddr, std::vector<std::string>& vecOut, int nMax,
                      const CAddrProber& prober)
{
    vecOut.clear();
    uint32_t nOwn = 0;
    if (nMax <= 0 || !prober || !ParseIpv4(strOwnAddr, nOwn))
        return 0;
    // Host order puts the last octet in the low byte, where it can be masked off and counted down.
    uint32_t nOwnHost = ntohl(nOwn);
    uint32_t nPrefix = nOwnHost & 0xFFFFFF00u;
    uint32_t nOwnOctet = nOwnHost & 0xFFu;
    // With an own address ending in .10 this probes 254 to 11, then 9 to 1: 253 calls, or about 76
    // s if all stay silent and nMax does not end the walk sooner.
    for (uint32_t k = 254; k >= 1 && vecOut.size() < static_cast<size_t>(nMax); --k) {
        if (k == nOwnOctet)
            continue;
        uint32_t nAddr = htonl(nPrefix | k);
        if (prober(nAddr) == 1)
            vecOut.push_back(Ipv4Text(nAddr));
    }
    return static_cast<int>(vecOut.size());
}

int FindFreeIpAddrs(std::vector<std::string>& vecOut, int nMax)
{
    std::vector<std::string> vecLocal;
    // The front entry is a loopback address only when no other interface is up with an IPv4
    // address.
    if (GetLocalIpList(vecLocal, 32) == 0) {
        vecOut.clear();
        return 0;
    }
    return FindFreeIpAddrsIn(vecLocal.front(), vecOut, nMax, PintTest);
}

bool IsLocalSubnet(const std::string& strAddr, const std::vector<std::string>& vecLocal)
{
    size_t nDot = strAddr.rfind('.');
    if (strAddr.empty() || nDot == std::string::npos)
        return false;
    // The views point into the callers' strings, so nothing is copied. The comparison is by text:
    // an octet written with leading zeros does not match.
    std::string_view strNet(strAddr.data(), nDot);
    for (const std::string& strLocal : vecLocal) {
        size_t nLocalDot = strLocal.rfind('.');
        if (nLocalDot == std::string::npos)
            continue;
        if (std::string_view(strLocal.data(), nLocalDot) == strNet)
            return true;
    }
    return false;
}

int GetHostFromUrl(const std::string& strUrl, std::string& strHost)
{
    if (strUrl.empty())
        return -1;
    std::string_view strText(strUrl.data(), std::min<size_t>(strUrl.size(), 255));
    // The marker may stand anywhere in the clipped text, not just at its start.
    size_t nPos = strText.find("http://");
    if (nPos == std::string_view::npos)
        return 0;
    nPos += 7;
    size_t nEnd = nPos;
    while (nEnd < strText.size() && ((strText[nEnd] >= '0' && strText[nEnd] <= '9') || strText[nEnd] == '.'))
        ++nEnd;
    strHost = (nEnd - nPos > IP_TEXT_MAX) ? std::string() : std::string(strText.substr(nPos, nEnd - nPos));
    return 0;
}

int CheckIpPort(const std::string& strHost, int nPort, int nTimeoutMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    uint32_t nAddr = 0;
    if (ParseIpv4(strHost, nAddr)) {
        to.sin_addr.s_addr = nAddr;
    } else {
        // Name resolution comes before the time limit is set, so a slow lookup adds to the total
        // duration.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* pRes = nullptr;
        if (strHost.empty() || ::getaddrinfo(strHost.c_str(), nullptr, &hints, &pRes) != 0 || !pRes) {
            WriteLog(LOG_TRACE, "CheckIpPort: server name error %s:%d", strHost.c_str(), nPort);
            return -1;
        }
        // The result list is AF_INET only, which makes the cast valid. The first address is copied
        // out before the list is freed.
        to.sin_addr = reinterpret_cast<sockaddr_in*>(pRes->ai_addr)->sin_addr;
        ::freeaddrinfo(pRes);
    }
    CFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.Get() < 0 || ::fcntl(sock.Get(), F_SETFL, ::fcntl(sock.Get(), F_GETFL) | O_NONBLOCK) != 0) {
        WriteLog(LOG_TRACE, "CheckIpPort: ioctlsocket error code=%d", errno);
        return -2;
    }
    WriteLog(LOG_TRACE, "CheckIpPort: start connect to [%s:%d]...", strHost.c_str(), nPort);
    int nConnect = ::connect(sock.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    int nErr = nConnect == 0 ? 0 : errno;
    bool bDone = nConnect == 0 || nErr != EINPROGRESS;
    // Devices on slow links need a few seconds, so the limit never drops
    // below 4 s; the wait ends as soon as the attempt has finished.
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(nTimeoutMs, 4000));
    // Waits in slices of at most 400 ms and works out the remaining time anew each round, so a
    // signal (EINTR) costs one more round without extending the limit.
    while (!bDone) {
        auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0)
            break;
        pollfd pfd{sock.Get(), POLLOUT, 0};
        int n = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(nLeft, 400)));
        if (n > 0) {
            bDone = true;
            socklen_t nLen = sizeof nErr;
            ::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &nErr, &nLen);
        } else if (n < 0 && errno != EINTR) {
            nErr = errno;
            break;
        }
    }
    if (!bDone) {
        WriteLog(LOG_TRACE, "CheckIpPort: connect to [%s:%d] fail,error code=%d", strHost.c_str(), nPort,
                 nErr ? nErr : ETIMEDOUT);
        return -3;
    }
    WriteLog(LOG_TRACE, "CheckIpPort:connect to [%s:%d] ok!", strHost.c_str(), nPort);
    // An attempt that ended, at once or during the wait, gives 0 or -4; running out of time or a
    // failed poll has already given -3.
    return nErr == 0 ? 0 : -4;
}

int GetLocalMacText(std::string& strOut)
{
    strOut.clear();
    // Two clients on one workstation (a trial of the relay platform with
    // both ends here) need two node names: VQ_LOCAL_MAC gives this one's.
    if (const char* p = std::getenv("VQ_LOCAL_MAC"); p && std::strlen(p) == 17) {
        strOut = p;
        return 0;
    }
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return -1;
    int nResult = -1;
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_PACKET || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* pLink = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
        if (pLink->sll_halen != 6)
            continue;
        const unsigned char* a = pLink->sll_addr;
        // The OR is zero only when all six bytes are zero, which marks an interface without a real
        // hardware address.
        if ((a[0] | a[1] | a[2] | a[3] | a[4] | a[5]) == 0)
            continue;
        char sz[32];
        std::snprintf(sz, sizeof sz, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        strOut = sz;
        nResult = 0;
        break;
    }
    // pLink points into this list, so it is freed only after the text has been made.
    freeifaddrs(pList);
    return nResult;
}
