/*
 * Lists the devices that answer a UDP search and sends change or reset commands to them.
 * StartSearch empties the list and starts a thread in Run, which repeats the request and files
 * accepted answers under m_mtx; callers read them by index. Command takes such an index and works
 * on a socket of its own, using the sender address and nonce stored with the result, so a device
 * must have been found first. The mutex is not held while waiting for the network. A token in each
 * request tells its answers from other traffic.
 */
#include "sdk/ostrel/OstrelSearch.h"

#include "compat/Clock.h"
#include "foundation/Log.h"
#include "sdk/ostrel/OstrelProtocol.h"
#include "sdk/ostrel/SearchNetInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace ostrel {

namespace {

// Port 0 in the bind lets the kernel pick a free port, so a search and a command can each have
// their own socket and receive only what is sent to it. The caller closes the descriptor.
int OpenSocket()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsBroadcast(const sockaddr_in& a)
{
    uint32_t v = ntohl(a.sin_addr.s_addr);
    return v == INADDR_BROADCAST || (v & 0xFF) == 0xFF;
}

// True only when the whole datagram was taken by the kernel. Both callers repeat their request on
// a timer, so one failed send is made up for by the next.
bool SendTo(int fd, const sockaddr_in& to, const SDatagram& d)
{
    std::string s = EncodeDatagram(d);
    return sendto(fd, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(s.size());
}

// The next datagram of ours that arrives within nWaitMs, with its sender;
// nothing when none came or it was not one of our datagrams.
std::optional<SDatagram> ReceiveDatagram(int fd, int nWaitMs, sockaddr_in& from)
{
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, nWaitMs) <= 0)
        return std::nullopt;
    // The extra byte makes an overlong datagram show as 8193 bytes instead of being cut to exactly
    // MAX_DATAGRAM.
    char buf[MAX_DATAGRAM + 1];
    from = sockaddr_in{};
    socklen_t nFrom = sizeof(from);
    ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    // UDP allows empty datagrams, so 0 means one without content here, not a closed connection.
    if (n <= 0)
        return std::nullopt;
    return DecodeDatagram(buf, static_cast<size_t>(n));
}

std::string NewToken()
{
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0)
        return "0";
    unsigned char buf[8];
    randombytes_buf(buf, sizeof(buf));
    // Eight random bytes make 16 hex digits, plus the terminator.
    char hex[17];
    sodium_bin2hex(hex, sizeof(hex), buf, sizeof(buf));
    return hex;
}

std::string AddrText(const sockaddr_in& a)
{
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, sz, sizeof(sz));
    return sz;
}

} // namespace

COstrelSearch::COstrelSearch()
{
    m_target.sin_family = AF_INET;
    m_target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    m_target.sin_port = htons(DEFAULT_SEARCH_PORT);
}

// The thread uses this object and must be joined first; destroying a joinable std::thread would
// end the program.
COstrelSearch::~COstrelSearch() { StopSearch(); }

// The address is parsed into a local value, so a refused one leaves the former target in place. A
// running search has its own copy of the target and does not notice the change.
bool COstrelSearch::SetSearchTarget(const std::string& strAddress, int nPort)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (nPort <= 0 || nPort > 65535 || inet_pton(AF_INET, strAddress.c_str(), &a.sin_addr) != 1)
        return false;
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    std::lock_guard lock(m_mtx);
    m_target = a;
    return true;
}

int32_t COstrelSearch::StartSearch()
{
    // The old thread has to be gone before the list is emptied, or it could still add an answer to
    // the new search's results.
    StopSearch();
    int fd = OpenSocket();
    if (fd < 0) {
        WriteLog(LOG_TRACE, "COstrelSearch: search socket cannot be opened, errno=%d", errno);
        return RESULT_SOCKET;
    }
    sockaddr_in target;
    std::string strToken = NewToken();
    {
        std::lock_guard lock(m_mtx);
        m_vecResults.clear();
        m_mapIndex.clear();
        m_strToken = strToken;
        target = m_target;
    }
    // Cleared after StopSearch has joined the old thread and before the new one starts, since Run
    // leaves its loop as soon as it sees the flag set.
    m_bStop = false;
    // From here the thread owns fd; Run closes it when it ends.
    m_thread = std::thread([this, fd, target, strToken] { Run(fd, target, strToken); });
    return RESULT_OK;
}

// Returns within about one 50 ms wait of Run and does nothing when no search runs. The results
// stay readable and usable for commands.
int32_t COstrelSearch::StopSearch()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    return RESULT_OK;
}

void COstrelSearch::Run(int fd, sockaddr_in target, std::string strToken)
{
    SDatagram req{VERB_SEARCH, {{"Token", strToken}}};
    int64_t tNextSend = 0;
    size_t nDropped = 0;
    while (!m_bStop) {
        if (SteadyMs() >= tNextSend) {
            SendTo(fd, target, req);
            tNextSend = SteadyMs() + 1000;
        }
        sockaddr_in from{};
        // The short wait bounds how late a stop request or the next send is noticed.
        auto d = ReceiveDatagram(fd, 50, from);
        if (!d || d->strVerb != VERB_FOUND || d->Get("Token") != strToken)
            continue; // not an answer to this search
        // A broadcast may be answered from any address. With a unicast target the sender's address
        // must match; its port is not compared.
        if (!IsBroadcast(target) && from.sin_addr.s_addr != target.sin_addr.s_addr) {
            WriteLog(LOG_TRACE, "COstrelSearch: answer from %s refused, the search went to %s only",
                     AddrText(from).c_str(), AddrText(target).c_str());
            continue;
        }
        SResult r;
        InfoFromFields(d->mapFields, r.info);
        r.from = from;
        r.strNonce = d->Get("Nonce");
        std::string strSerial = SearchNet::GetText(r.info, SearchNet::SerialNo);
        std::string strMac = SearchNet::GetText(r.info, SearchNet::MacAddr);
        // One of the two is enough to identify a device; with neither there is no key to file it
        // under.
        if (strSerial.empty() && strMac.empty())
            continue;
        // A device speaks for itself: the address it announces is the one
        // it answers from, so a change is sent where the device really is.
        if (SearchNet::GetText(r.info, SearchNet::IpAddr) != AddrText(from)) {
            WriteLog(LOG_TRACE, "COstrelSearch: answer from %s announcing another address refused",
                     AddrText(from).c_str());
            continue;
        }
        // Locked only for filing the answer, so the getters do not wait for the socket.
        std::lock_guard lock(m_mtx);
        // The same device answering again keeps its index.
        auto [it, bNew] = m_mapIndex.try_emplace(strSerial + '\n' + strMac, m_vecResults.size());
        // A new key was given the current list size as its index, which is where push_back puts
        // it: with 3 results the fourth device gets index 3. For a known key the record, sender
        // and nonce are replaced by the latest ones.
        if (!bNew) {
            m_vecResults[it->second] = r;
        } else if (m_vecResults.size() < MAX_SEARCH_RESULTS) {
            m_vecResults.push_back(r);
        } else {
            // The entry just made points one past the end of the full list (2048). If it stayed,
            // the device's next answer would count as known and be written out of range.
            m_mapIndex.erase(it);
            // Only the first drop is logged here, as devices answer again every second; the total
            // follows when the search ends.
            if (nDropped++ == 0)
                WriteLog(LOG_WARNING,
                         "COstrelSearch: result list full (%zu devices), answer of a further device from %s dropped",
                         MAX_SEARCH_RESULTS, AddrText(from).c_str());
        }
    }
    if (nDropped > 0)
        WriteLog(LOG_WARNING, "COstrelSearch: %zu answers of devices beyond the first %zu were dropped", nDropped,
                 MAX_SEARCH_RESULTS);
    close(fd);
}

int32_t COstrelSearch::GetSearchCount() const
{
    std::lock_guard lock(m_mtx);
    return static_cast<int32_t>(m_vecResults.size());
}

// nLen must equal the record size, which catches a caller built with another layout. An index
// stays with its device until the next StartSearch, because Run only appends or replaces in place.
int32_t COstrelSearch::GetSearchInfo(int32_t nIndex, _SEARCH_NET_INFO& info, int32_t nLen) const
{
    if (nLen != static_cast<int32_t>(_SEARCH_NET_INFO::SIZE))
        return RESULT_BAD_ARGUMENT;
    std::lock_guard lock(m_mtx);
    if (nIndex < 0 || nIndex >= static_cast<int32_t>(m_vecResults.size()))
        return RESULT_BAD_ARGUMENT;
    info = m_vecResults[static_cast<size_t>(nIndex)].info;
    return RESULT_OK;
}

// Sends one signed request to a listed device and waits for the answer with the wanted verb.
// Returns the device's own result (0 to 3 in DEVICE_RESULT) or a negative RESULT when the request
// could not be made or went unanswered.
int32_t COstrelSearch::Command(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen, const char* pszVerb,
                               const char* pszAnswer, bool bSendAddresses)
{
    if (nLen != static_cast<int32_t>(_SEARCH_NET_INFO::SIZE))
        return RESULT_BAD_ARGUMENT;
    sockaddr_in to{};
    std::string strNonce;
    std::string strSerial = SearchNet::GetText(info, SearchNet::SerialNo);
    std::string strMac = SearchNet::GetText(info, SearchNet::MacAddr);
    {
        // Address and nonce are copied out under the lock, so the exchange below can take its time
        // without blocking the search or the getters.
        std::lock_guard lock(m_mtx);
        if (nIndex < 0 || nIndex >= static_cast<int32_t>(m_vecResults.size()))
            return RESULT_BAD_ARGUMENT;
        const SResult& r = m_vecResults[static_cast<size_t>(nIndex)];
        // The caller's index must name the device whose record it holds;
        // the serial number may differ in letter case (the page upper-cases it).
        std::string strOldSerial = SearchNet::GetText(r.info, SearchNet::SerialNo);
        if (strcasecmp(strOldSerial.c_str(), strSerial.c_str()) != 0 ||
            SearchNet::GetText(r.info, SearchNet::MacAddr) != strMac) {
            WriteLog(LOG_TRACE, "COstrelSearch: %s refused, result %d is not the device of the record", pszVerb, nIndex);
            return RESULT_NOT_THAT_DEVICE;
        }
        to = r.from;
        // The device's own spelling goes into the request and the digest: if it announced "ab12"
        // and the record says "AB12", "ab12" is sent.
        strSerial = strOldSerial;
        strNonce = r.strNonce;
    }
    SDatagram req{pszVerb, {}};
    if (bSendAddresses)
        FieldsFromInfo(info, req.mapFields);
    // Set after FieldsFromInfo so that these values win over any it wrote for the same names.
    req.mapFields["SerialNo"] = strSerial;
    req.mapFields["Mac"] = strMac;
    std::string strToken = NewToken();
    req.mapFields["Token"] = strToken;
    // The login of the record proves the right to change the device; only
    // a digest over the device's nonce and the request travels.
    const std::string strUser = SearchNet::GetText(info, SearchNet::LoginName);
    req.mapFields["User"] = strUser;
    // Computed last because the digest covers the token, identity and address fields set above;
    // changing one afterwards would invalidate it.
    req.mapFields["Digest"] = CommandDigest(req, strNonce, strUser, SearchNet::GetText(info, SearchNet::LoginPsw));
    int fd = OpenSocket();
    if (fd < 0)
        return RESULT_SOCKET;
    // Stays as the result if the loop runs out of time.
    int32_t nResult = RESULT_NO_ANSWER;
    int64_t tEnd = SteadyMs() + m_nAnswerMs;
    int64_t tNextSend = 0;
    while (SteadyMs() < tEnd) {
        // The same request is repeated every 500 ms, as UDP may lose it: with the default 2000 ms,
        // at about 0, 500, 1000 and 1500 ms until an answer comes.
        if (SteadyMs() >= tNextSend) {
            SendTo(fd, to, req);
            tNextSend = SteadyMs() + 500;
        }
        sockaddr_in from{};
        auto d = ReceiveDatagram(fd, 50, from);
        // Stricter than Run: the answer must come from the very address and port the request went
        // to.
        if (!d || from.sin_addr.s_addr != to.sin_addr.s_addr || from.sin_port != to.sin_port)
            continue;
        if (d->strVerb != pszAnswer || d->Get("Token") != strToken)
            continue;
        nResult = static_cast<int32_t>(strtol(d->Get("Result").c_str(), nullptr, 10));
        strNonce = d->Get("Nonce");
        break;
    }
    close(fd);
    std::lock_guard lock(m_mtx);
    // The lock was released during the exchange and a new StartSearch may have emptied the list,
    // so the index is checked again.
    if (nIndex < static_cast<int32_t>(m_vecResults.size())) {
        SResult& mine = m_vecResults[static_cast<size_t>(nIndex)];
        if (nResult != RESULT_NO_ANSWER)
            mine.strNonce = strNonce; // the device takes a new one after every request
        // After a successful change the listed record takes the new addresses at once, so
        // GetSearchInfo and the next command use them without a new search. A restore sends no
        // addresses and leaves the record as it was.
        if (nResult == RESULT_OK && bSendAddresses) {
            for (auto f : {SearchNet::IpAddr, SearchNet::NetMask, SearchNet::Gateway, SearchNet::Dns1, SearchNet::Dns2})
                SearchNet::SetText(mine.info, f, SearchNet::GetText(info, f));
            // The device answers from its new address from now on.
            inet_pton(AF_INET, SearchNet::GetText(info, SearchNet::IpAddr).c_str(), &mine.from.sin_addr);
        }
    }
    return nResult;
}

int32_t COstrelSearch::ModifyNetwork(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen)
{
    return Command(nIndex, info, nLen, VERB_MODIFY, VERB_MODIFIED, true);
}

int32_t COstrelSearch::RestoreFactory(int32_t nIndex, const _SEARCH_NET_INFO& info, int32_t nLen)
{
    return Command(nIndex, info, nLen, VERB_RESTORE, VERB_RESTORED, false);
}

// Takes the first match in the order getifaddrs lists the interfaces; empty when there is none or
// the list cannot be read.
std::string COstrelSearch::GetLocalIp()
{
    std::string strIp;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return strIp;
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        strIp = AddrText(*reinterpret_cast<sockaddr_in*>(p->ifa_addr));
        break;
    }
    freeifaddrs(pList);
    return strIp;
}

// An unknown kind, like a value that cannot be found, gives an empty string.
std::string COstrelSearch::GetLocalNetParam(uint32_t nKind)
{
    if (nKind == 1) {
        std::string strMask;
        ifaddrs* pList = nullptr;
        if (getifaddrs(&pList) != 0)
            return strMask;
        for (ifaddrs* p = pList; p; p = p->ifa_next) {
            if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || (p->ifa_flags & IFF_LOOPBACK) || !p->ifa_netmask)
                continue;
            strMask = AddrText(*reinterpret_cast<sockaddr_in*>(p->ifa_netmask));
            break;
        }
        freeifaddrs(pList);
        return strMask;
    }
    if (nKind == 2) {
        // The default route of /proc/net/route: destination 0, gateway in hex.
        std::ifstream in("/proc/net/route");
        std::string strLine;
        // The first line holds the column titles.
        std::getline(in, strLine);
        while (std::getline(in, strLine)) {
            std::istringstream ss(strLine);
            std::string strIf, strDest, strGw;
            ss >> strIf >> strDest >> strGw;
            if (strDest == "00000000" && !strGw.empty()) {
                in_addr a{};
                // The kernel prints the network-order address as a plain integer, so the parsed
                // number is already in s_addr's layout and needs no htonl: on a little-endian
                // machine 0101A8C0 is 192.168.1.1.
                a.s_addr = static_cast<in_addr_t>(strtoul(strGw.c_str(), nullptr, 16));
                char sz[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &a, sz, sizeof(sz));
                return sz;
            }
        }
        return {};
    }
    if (nKind == 3 || nKind == 4) {
        std::ifstream in("/etc/resolv.conf");
        std::string strLine;
        uint32_t nSeen = 0;
        while (std::getline(in, strLine)) {
            std::istringstream ss(strLine);
            std::string strKey, strValue;
            ss >> strKey >> strValue;
            in_addr a{};
            // The order of the tests matters: nSeen counts only valid IPv4 name servers, so IPv6
            // entries are passed over. Kind 3 stops at the first (3 - 2 = 1), kind 4 at the
            // second.
            if (strKey == "nameserver" && inet_pton(AF_INET, strValue.c_str(), &a) == 1 && ++nSeen == nKind - 2)
                return strValue;
        }
        return {};
    }
    return {};
}

} // namespace ostrel
