// WS-Discovery: a Probe for network video transmitters, sent to the
// multicast group (or the target set for tests), repeated every few seconds
// while the search runs; answers are accepted only when they relate to our
// own probe, and each device service address is listed once.
#include "sdk/onvif/Onvif.h"
#include "sdk/onvif/OnvifSoap.h"

#include <QUuid>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace onvif;

namespace {

// Run checks this interval once per pass, and a pass may wait 100 ms in poll, so probes leave
// about 3000 to 3100 ms apart.
constexpr int REPROBE_MS = 3000;

// State shared by the exported functions and the search thread. mtx guards the target and
// vecFound; bStop is atomic and read without it. th is touched outside the lock, so starting and
// stopping must not overlap.
struct CSearch {
    std::mutex mtx;
    std::string strTargetAddr = "239.255.255.250";
    int nTargetPort = 3702;
    std::vector<std::string> vecFound;
    std::atomic<bool> bStop{false};
    std::thread th;
};

// Built on first use and destroyed at process exit. Destroying a std::thread that is still
// joinable ends the process, so a running search has to be stopped before that.
CSearch& Search()
{
    static CSearch s_search;
    return s_search;
}

// The id is inserted without XML escaping, so it must hold no markup characters; the urn:uuid text
// from Run has none.
std::string ProbeText(const std::string& strMessageId)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
           "<s:Header><a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
           "</a:Action><a:MessageID>" +
           strMessageId +
           "</a:MessageID><a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "</s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body>"
           "</s:Envelope>";
}

// The http device service addresses of a ProbeMatches answer to our probe.
// A device speaks for itself only: an address naming another host than the
// datagram's sender is not taken.
std::vector<std::string> ParseMatches(const std::string& strAnswer, const std::string& strMessageId,
                                      const std::string& strSender)
{
    std::vector<std::string> vec;
    TiXmlDocument doc;
    if (!ParseXml(strAnswer, doc))
        return vec;
    const TiXmlElement* pHeader = Child(doc.RootElement(), "Header");
    // Run keeps one id for the whole search, so a late answer to an earlier probe still matches,
    // while answers to other clients or to a previous search are dropped.
    if (Text(Child(pHeader, "RelatesTo")) != strMessageId)
        return vec;
    const TiXmlElement* pMatches = Child(SoapBody(doc), "ProbeMatches");
    if (!pMatches)
        return vec;
    for (const TiXmlElement* pMatch = pMatches->FirstChildElement(); pMatch; pMatch = pMatch->NextSiblingElement()) {
        std::istringstream in(Text(Child(pMatch, "XAddrs")));
        std::string strAddr;
        while (in >> strAddr) {
            CUrl url;
            // Under 256 characters, the address fits the 256-byte buffer of OVF_GetSearchInfo with
            // its terminator. The sender is a dotted IPv4 text, so an address written with a host
            // name does not match.
            if (strAddr.size() < 256 && ParseUrl(strAddr, url) && url.strHost == strSender) {
                vec.push_back(strAddr);
                break; // one address per device
            }
        }
    }
    return vec;
}

// Takes copies of the target, so a later OVF_SetSearchTarget only affects the next search.
void Run(std::string strTarget, int nPort)
{
    CSearch& s = Search();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    // inet_pton reads dotted IPv4 only. For a host name the thread ends here without sending a
    // probe, and the list stays empty.
    if (inet_pton(AF_INET, strTarget.c_str(), &to.sin_addr) != 1) {
        ::close(fd);
        return;
    }
    // The default multicast TTL of 1 keeps probes on the local network; 4 lets them cross up to
    // three routers.
    unsigned char nTtl = 4;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &nTtl, sizeof nTtl);
    // A target may be a broadcast address (the simulators' search address
    // on loopback); each device still answers only for itself.
    int nOne = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &nOne, sizeof nOne);
    std::string strMessageId = "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::string strProbe = ProbeText(strMessageId);
    // Due immediately, so the first pass sends a probe without waiting.
    auto tNext = std::chrono::steady_clock::now();
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so an answer is never cut.
    std::vector<char> buf(65536);
    while (!s.bStop) {
        if (std::chrono::steady_clock::now() >= tNext) {
            ::sendto(fd, strProbe.data(), strProbe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            tNext = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPROBE_MS);
        }
        pollfd pfd{fd, POLLIN, 0};
        // The 100 ms limit is what lets the loop notice bStop soon; OVF_StopSearch waits in join
        // until then. A timeout and a poll error both just start the next pass.
        if (::poll(&pfd, 1, 100) != 1)
            continue;
        sockaddr_in from{};
        socklen_t nFromLen = sizeof from;
        ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &nFromLen);
        if (n <= 0)
            continue;
        char szSender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, szSender, sizeof szSender);
        for (const std::string& strAddr : ParseMatches(std::string(buf.data(), size_t(n)), strMessageId, szSender)) {
            std::lock_guard lock(s.mtx);
            // Devices answer each repeated probe, so the same address keeps arriving; only its
            // first arrival is stored.
            if (std::find(s.vecFound.begin(), s.vecFound.end(), strAddr) == s.vecFound.end())
                s.vecFound.push_back(strAddr);
        }
    }
    ::close(fd);
}

} // namespace

void OVF_SetSearchTarget(const char* pszAddress, int nPort)
{
    CSearch& s = Search();
    std::lock_guard lock(s.mtx);
    s.strTargetAddr = pszAddress ? pszAddress : "239.255.255.250";
    // Ports outside 1 to 65535 fall back to the default: 0, -1 and 70000 all become 3702.
    s.nTargetPort = nPort > 0 && nPort < 65536 ? nPort : 3702;
}

int OVF_StartSearch()
{
    CSearch& s = Search();
    // th stays joinable until OVF_StopSearch joins it, even when Run has already returned, so a
    // new search needs a stop first.
    if (s.th.joinable())
        return OVF_OK; // already running
    std::string strTarget;
    int nPort;
    {
        std::lock_guard lock(s.mtx);
        // Results are dropped here and not on stopping, so the last search's list stays readable
        // until the next one starts.
        s.vecFound.clear();
        strTarget = s.strTargetAddr;
        nPort = s.nTargetPort;
    }
    // OVF_StopSearch leaves the flag true; unless it is reset before the thread starts, Run would
    // leave its loop at once.
    s.bStop = false;
    s.th = std::thread(Run, strTarget, nPort);
    return OVF_OK;
}

int OVF_StopSearch()
{
    CSearch& s = Search();
    if (!s.th.joinable())
        return OVF_OK;
    s.bStop = true;
    s.th.join();
    return OVF_OK;
}

int OVF_GetSearchCount()
{
    CSearch& s = Search();
    std::lock_guard lock(s.mtx);
    return static_cast<int>(s.vecFound.size());
}

int OVF_GetSearchInfo(char* pszBuffer, int nIndex)
{
    if (!pszBuffer)
        return OVF_ERR_ARG;
    CSearch& s = Search();
    std::lock_guard lock(s.mtx);
    // Entries are only appended during a search, so an index below an earlier count stays valid
    // until the next start clears the list.
    if (nIndex < 0 || size_t(nIndex) >= s.vecFound.size())
        return -1;
    const std::string& strAddr = s.vecFound[size_t(nIndex)];
    // The caller's buffer must hold 256 bytes: all are zeroed and at most 255 copied, so the text
    // is always terminated.
    std::memset(pszBuffer, 0, 256);
    std::memcpy(pszBuffer, strAddr.data(), std::min<size_t>(strAddr.size(), 255));
    return OVF_OK;
}
