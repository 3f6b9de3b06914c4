#include "sdk/selvane/P2pLocate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>

namespace {

// Also the upper bound on how late a raised stop flag is noticed, since neither poll nor the
// condition variable is woken by it.
constexpr int SLICE_MS = 20; // how often a wait looks at the stop flag
constexpr size_t MAX_DEVID = 255;

// Takes an unsigned char because isalnum is undefined for negative values. Spaces, line ends, '/',
// '@' and '#' are outside the set, so an accepted id cannot break the request line or the RTSP
// path.
bool IsIdChar(unsigned char c)
{
    return isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':';
}

// Leaves nPort untouched on failure, so a caller's default survives.
bool ParsePort(const std::string& s, uint16_t& nPort)
{
    // Five digits at most keep stol from overflowing or throwing; 99999 still gets through here
    // and falls to the range check below.
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long n = std::stol(s);
    if (n < 1 || n > 65535)
        return false;
    nPort = static_cast<uint16_t>(n);
    return true;
}

// A safe, short form of a server's text for a status line.
std::string Printable(const std::string& s)
{
    std::string r;
    for (char c : s.substr(0, 80))
        r += (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) ? c : '?';
    return r;
}

using Clock = std::chrono::steady_clock;

// Rounds down, so less than one millisecond left counts as 0, which callers treat as out of time.
// Past deadlines give 0 too, because a negative timeout would make poll wait without end.
int MsLeft(Clock::time_point tEnd)
{
    const auto n = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
    return n < 0 ? 0 : static_cast<int>(n);
}

// A name lookup cannot be interrupted: it runs on a thread of its own,
// which the caller stops waiting for when it is stopped or out of time;
// the thread ends by itself and drops the result.
struct CLookup {
    // Guards the fields below; the lookup thread writes them and the waiting caller reads them.
    std::mutex mtx;
    std::condition_variable cv;
    bool bDone = false;
    int nError = 0;
    sockaddr_in addr{};
};

// A dotted IPv4 address is converted on the spot; only names cost a thread. The result is IPv4
// only, matching the AF_INET socket that P2pLocate opens.
bool Resolve(const std::string& strHost, uint16_t nPort, Clock::time_point tEnd, const std::atomic<bool>& bStop,
             sockaddr_in& out, std::string* pWhy)
{
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(nPort);
    if (inet_pton(AF_INET, strHost.c_str(), &out.sin_addr) == 1)
        return true;
    // Shared ownership lets the detached thread finish after the caller has given up and returned;
    // a CLookup on the caller's stack would be gone by then. The host string is captured by value
    // for the same reason.
    auto p = std::make_shared<CLookup>();
    try {
        std::thread([p, strHost, nPort] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* pList = nullptr;
            // Runs before the mutex is taken; holding it here would block the waiter and keep it
            // from looking at the stop flag.
            const int n = getaddrinfo(strHost.c_str(), nullptr, &hints, &pList);
            std::lock_guard lock(p->mtx);
            p->nError = n;
            if (n == 0 && pList) {
                p->addr = *reinterpret_cast<const sockaddr_in*>(pList->ai_addr);
                p->addr.sin_port = htons(nPort);
            } else if (n == 0) {
                // Success with an empty list is turned into an error, so the caller never uses an
                // address that was not filled in.
                p->nError = EAI_NONAME;
            }
            if (pList)
                freeaddrinfo(pList);
            p->bDone = true;
            p->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        *pWhy = "cannot look up the P2P server";
        return false;
    }
    std::unique_lock lock(p->mtx);
    // A finished result is looked at first, so it wins over a stop or a deadline that arrives at
    // the same moment.
    while (!p->bDone) {
        if (bStop) {
            *pWhy = "stopped";
            return false;
        }
        if (MsLeft(tEnd) == 0) {
            *pWhy = "the P2P server's name was not found in time";
            return false;
        }
        // The slice bounds the wait for the stop flag; a result wakes it sooner through
        // notify_all, and a spurious wake-up just goes round the loop.
        p->cv.wait_for(lock, std::chrono::milliseconds(SLICE_MS));
    }
    if (p->nError != 0) {
        *pWhy = "the P2P server's name is unknown";
        return false;
    }
    out = p->addr;
    return true;
}

// Waits until fd is ready for the events, the stop flag or the end.
bool WaitFd(int fd, short nEvents, Clock::time_point tEnd, const std::atomic<bool>& bStop, std::string* pWhy)
{
    for (;;) {
        if (bStop) {
            *pWhy = "stopped";
            return false;
        }
        const int nLeft = MsLeft(tEnd);
        if (nLeft == 0) {
            *pWhy = "the P2P server did not answer in time";
            return false;
        }
        pollfd p{fd, nEvents, 0};
        const int n = poll(&p, 1, std::min(nLeft, SLICE_MS));
        if (n < 0 && errno != EINTR) {
            *pWhy = "the P2P server cannot be reached";
            return false;
        }
        // Errors and hang-ups also make poll return a positive count, so true means only that the
        // next call will not block. The caller learns the outcome from SO_ERROR, send or recv.
        if (n > 0)
            return true;
    }
}

// Owns one descriptor and closes it on every return path of P2pLocate. A negative value is allowed
// and means nothing to close; copying is off because two owners would close the same number twice.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool ParseP2pUrl(const std::string& strUrl, CP2pAddress& out, std::string* pWhy)
{
    out = CP2pAddress();
    auto fail = [pWhy](const char* psz) {
        *pWhy = psz;
        return false;
    };
    if (strncasecmp(strUrl.c_str(), "p2p://", 6) != 0)
        return fail("not a P2P address");
    std::string strMain = strUrl.substr(6);
    // Options follow the address on lines of their own.
    if (const size_t n = strMain.find("\r\n"); n != std::string::npos) {
        // Cut off before the character check below, which would otherwise refuse the line break.
        // The text must match exactly; a second option line makes it unknown.
        const std::string strOptions = strMain.substr(n + 2);
        strMain.resize(n);
        if (strOptions == "onlylogin=true")
            out.bLoginOnly = true;
        else if (strOptions != "onlylogin=false")
            return fail("unknown P2P address option");
    }
    if (std::any_of(strMain.begin(), strMain.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
        return fail("P2P address with control characters");
    const size_t nAt = strMain.find('@');
    const size_t nSlash = strMain.find('/');
    // The first '@' has to precede the first '/', which also keeps the length in the server
    // substring below from going negative.
    if (nAt == std::string::npos || nSlash == std::string::npos || nAt > nSlash)
        return fail("P2P address without device or server");
    out.strDevId = strMain.substr(0, nAt);
    if (out.strDevId.empty() || out.strDevId.size() > MAX_DEVID ||
        !std::all_of(out.strDevId.begin(), out.strDevId.end(), [](char c) { return IsIdChar(c); }))
        return fail("P2P address with an unexpected device id");
    std::string strServer = strMain.substr(nAt + 1, nSlash - nAt - 1);
    // Without a colon the default port set by the reset of out stays in place.
    if (const size_t nColon = strServer.rfind(':'); nColon != std::string::npos) {
        if (!ParsePort(strServer.substr(nColon + 1), out.nServerPort))
            return fail("P2P address with a bad server port");
        strServer.resize(nColon);
    }
    if (!IsValidP2pHost(strServer))
        return fail("P2P address with a bad server name");
    out.strServer = strServer;
    const size_t nHash = strMain.find('#', nSlash);
    out.strPath = strMain.substr(nSlash, nHash == std::string::npos ? std::string::npos : nHash - nSlash);
    // At least one character must follow the slash, and a second slash is refused because IsIdChar
    // does not accept it.
    if (out.strPath.size() < 2 || out.strPath.size() > 64 ||
        !std::all_of(out.strPath.begin() + 1, out.strPath.end(), [](char c) { return IsIdChar(c); }))
        return fail("P2P address with a bad stream path");
    if (nHash != std::string::npos) {
        const std::string strList = strMain.substr(nHash + 1);
        const size_t nDash = strList.rfind('-');
        // Only one to four digits after the last '-' count, which keeps stoi in range. Anything
        // else, such as "x-12345", is no error: the channel stays -1, and P2pRtspUrl refuses it
        // only if the device turns out to have channels.
        if (nDash != std::string::npos && nDash + 1 < strList.size() && strList.size() - nDash - 1 <= 4 &&
            std::all_of(strList.begin() + static_cast<long>(nDash) + 1, strList.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            out.nChannel = std::stoi(strList.substr(nDash + 1));
    }
    return true;
}

// Used for the server in the address and for the host in the answer, so neither can carry
// characters that would change the meaning of the RTSP address built from it.
bool IsValidP2pHost(const std::string& strHost)
{
    if (strHost.empty() || strHost.size() > 253)
        return false;
    in_addr a{};
    if (inet_pton(AF_INET, strHost.c_str(), &a) == 1)
        return true;
    // A DNS name: labels of letters, digits and hyphens, not all digits.
    size_t nStart = 0;
    bool bLetter = false;
    // The bound is <= so that a trailing dot yields one more, empty label and is refused: "a." has
    // size 2, and the second pass starts at 2.
    while (nStart <= strHost.size()) {
        size_t nEnd = strHost.find('.', nStart);
        if (nEnd == std::string::npos)
            nEnd = strHost.size();
        const std::string strLabel = strHost.substr(nStart, nEnd - nStart);
        if (strLabel.empty() || strLabel.size() > 63 || strLabel.front() == '-' || strLabel.back() == '-')
            return false;
        for (char c : strLabel) {
            if (!isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
            bLetter = bLetter || !(c >= '0' && c <= '9');
        }
        nStart = nEnd + 1;
    }
    return bLetter;
}

// Example: "OK cam:554 8" gives host "cam", port 554 and 8 channels; "OK cam:554" gives 0
// channels. The fields of out are filled only after every check has passed.
bool ParseP2pAnswer(const std::string& strLine, CP2pAnswer& out, std::string* pWhy)
{
    out = CP2pAnswer();
    if (strLine.rfind("ERR", 0) == 0) {
        // Position 4 skips "ERR" and its separator; a bare "ERR" gets the text "refused".
        const std::string strText = strLine.size() > 4 ? strLine.substr(4) : std::string("refused");
        *pWhy = "the P2P server refused: " + Printable(strText);
        return false;
    }
    if (strLine.rfind("OK ", 0) != 0) {
        *pWhy = "the P2P server's answer is not understood";
        return false;
    }
    std::string strRest = strLine.substr(3);
    std::string strChannels;
    if (const size_t n = strRest.find(' '); n != std::string::npos) {
        strChannels = strRest.substr(n + 1);
        strRest.resize(n);
    }
    const size_t nColon = strRest.rfind(':');
    uint16_t nPort = 0;
    if (nColon == std::string::npos || !IsValidP2pHost(strRest.substr(0, nColon)) ||
        !ParsePort(strRest.substr(nColon + 1), nPort)) {
        *pWhy = "the P2P server's answer is not a host and port";
        return false;
    }
    int nChannels = 0;
    if (!strChannels.empty()) {
        // Three digits cap the count at 999 and keep stoi in range.
        if (strChannels.size() > 3 ||
            !std::all_of(strChannels.begin(), strChannels.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            *pWhy = "the P2P server's answer has a bad channel count";
            return false;
        }
        nChannels = std::stoi(strChannels);
    }
    out.strHost = strRest.substr(0, nColon);
    out.nPort = nPort;
    out.nChannels = nChannels;
    return true;
}

// The socket is non-blocking throughout, so the only waits are the sliced ones in Resolve and
// WaitFd, and both the deadline and bStop hold at every stage.
bool P2pLocate(const CP2pAddress& addr, int nTimeoutMs, const std::atomic<bool>& bStop, CP2pAnswer& out,
               std::string* pWhy)
{
    const Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    sockaddr_in sa{};
    if (!Resolve(addr.strServer, addr.nServerPort, tEnd, bStop, sa, pWhy))
        return false;
    CFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        *pWhy = "no socket for the P2P server";
        return false;
    }
    // EINPROGRESS is the normal result for a non-blocking connect; its outcome is collected below.
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        *pWhy = "the P2P server cannot be reached";
        return false;
    }
    if (!WaitFd(fd.Get(), POLLOUT, tEnd, bStop, pWhy))
        return false;
    int nErr = 0;
    socklen_t nLen = sizeof nErr;
    // Writability only says that the connect has ended. SO_ERROR tells whether it succeeded.
    if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &nErr, &nLen) != 0 || nErr != 0) {
        *pWhy = "the P2P server cannot be reached";
        return false;
    }
    const std::string strRequest = "LOCATE " + addr.strDevId + "\n";
    size_t nSent = 0;
    while (nSent < strRequest.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error code; without it SIGPIPE could end
        // the process. A short send is continued from nSent.
        const ssize_t n = send(fd.Get(), strRequest.data() + nSent, strRequest.size() - nSent, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *pWhy = "the P2P server closed the connection";
            return false;
        }
        if (!WaitFd(fd.Get(), POLLOUT, tEnd, bStop, pWhy))
            return false;
    }
    std::string strAnswer;
    char buf[P2P_MAX_ANSWER];
    for (;;) {
        // Searched before each read, since the line may arrive in pieces. Bytes after the line end
        // are dropped.
        if (const size_t n = strAnswer.find('\n'); n != std::string::npos) {
            strAnswer.resize(n);
            break;
        }
        if (strAnswer.size() >= P2P_MAX_ANSWER) {
            *pWhy = "the P2P server's answer is too long";
            return false;
        }
        if (!WaitFd(fd.Get(), POLLIN, tEnd, bStop, pWhy))
            return false;
        // Asks only for the room left, so the answer never exceeds P2P_MAX_ANSWER. The check above
        // keeps that length above zero, so a result of 0 really means the peer closed.
        const ssize_t n = recv(fd.Get(), buf, P2P_MAX_ANSWER - strAnswer.size(), 0);
        if (n == 0) {
            *pWhy = "the P2P server closed the connection without an answer";
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            *pWhy = "the P2P server's connection failed";
            return false;
        }
        strAnswer.append(buf, static_cast<size_t>(n));
    }
    if (!strAnswer.empty() && strAnswer.back() == '\r')
        strAnswer.pop_back();
    return ParseP2pAnswer(strAnswer, out, pWhy);
}

// For a recorder with 8 channels, "/mpeg4" and channel 3 give "/mpeg4-3"; a camera's path is used
// as it is, whatever channel the address named. strUrl is written only on success.
bool P2pRtspUrl(const CP2pAddress& addr, const CP2pAnswer& answer, std::string& strUrl, std::string* pWhy)
{
    std::string strPath = addr.strPath;
    if (answer.nChannels > 0) {
        if (addr.nChannel < 1 || addr.nChannel > answer.nChannels) {
            *pWhy = "the recorder has no channel " + std::to_string(addr.nChannel < 0 ? 0 : addr.nChannel);
            return false;
        }
        strPath += "-" + std::to_string(addr.nChannel);
    }
    strUrl = "rtsp://" + answer.strHost + ":" + std::to_string(answer.nPort) + strPath;
    return true;
}
