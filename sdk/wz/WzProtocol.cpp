/*
 * Turns messages into bytes and back, and moves them over IPv4 TCP sockets. On the way out a frame
 * is encoded whole, then written under the socket's send lock. On the way in the length is read
 * first, then that many bytes, which are parsed into verb, fields and binary data. Waiting for
 * input goes through poll, so deadlines and a caller's cancel check can end it. Free functions
 * make the descriptors by connecting or accepting, and a socket object given one closes it in its
 * destructor.
 */
#include "sdk/wz/WzProtocol.h"

#include "compat/SendAll.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wz {

namespace {

// Decides which bytes of a value travel unescaped and which bytes a received verb may hold. The
// ranges are plain ASCII, so the locale has no influence.
bool IsPlainChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ':' || c == '/';
}

int HexVal(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseInt64(const std::string& s, int64_t& v)
{
    // The longest 64-bit number, -9223372036854775808, has exactly 20 characters. An empty text is
    // refused here because strtoll would turn it into 0 without an error.
    if (s.empty() || s.size() > 20)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &pEnd, 10);
    // errno catches values out of range, the end pointer catches trailing text such as "12x". v is
    // left untouched on failure.
    if (errno != 0 || *pEnd != '\0')
        return false;
    v = n;
    return true;
}

bool MakeSockAddr(const std::string& strHost, int nPort, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // Port 0 passes here: ListenTcp needs it to ask for a free port, while ConnectTcp refuses it
    // itself.
    if (nPort < 0 || nPort > 65535)
        return false;
    sa.sin_port = htons(static_cast<uint16_t>(nPort));
    return inet_pton(AF_INET, strHost.c_str(), &sa.sin_addr) == 1;
}

} // namespace

CFrame& CFrame::SetDouble(const std::string& k, double v)
{
    char sz[64];
    // 17 significant digits are enough for a double to come back as the same value when it is
    // parsed again.
    std::snprintf(sz, sizeof sz, "%.17g", v);
    return Set(k, std::string(sz));
}

std::string CFrame::Get(const std::string& k) const
{
    auto it = mapFields.find(k);
    return it == mapFields.end() ? std::string() : it->second;
}

int CFrame::GetInt(const std::string& k, int nDefault) const
{
    int64_t v = 0;
    // A missing field reads as an empty text, which fails to parse and so yields the default. A
    // number beyond 32 bits yields the default too rather than being cut: 3000000000 gives
    // nDefault here but its own value from GetInt64.
    if (!ParseInt64(Get(k), v) || v < INT32_MIN || v > INT32_MAX)
        return nDefault;
    return static_cast<int>(v);
}

int64_t CFrame::GetInt64(const std::string& k, int64_t nDefault) const
{
    int64_t v = 0;
    return ParseInt64(Get(k), v) ? v : nDefault;
}

double CFrame::GetDouble(const std::string& k, double dDefault) const
{
    std::string s = Get(k);
    if (s.empty() || s.size() > 40)
        return dDefault;
    char* pEnd = nullptr;
    double d = std::strtod(s.c_str(), &pEnd);
    return *pEnd == '\0' ? d : dDefault;
}

std::string EscapeValue(const std::string& s)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The unsigned type matters: with a signed char, bytes from 0x80 up would give negative
    // indexes into kHex. The text "a b" becomes "a%20b", since a space is 0x20.
    for (unsigned char c : s) {
        if (IsPlainChar(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool UnescapeValue(const std::string& s, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape needs two more characters. In "%41" i is 0 and the size 3, so it passes and
        // gives 'A'; "%4" is refused.
        if (i + 2 >= s.size())
            return false;
        int h = HexVal(s[i + 1]), l = HexVal(s[i + 2]);
        if (h < 0 || l < 0)
            return false;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    return true;
}

// Values are escaped, so they can hold spaces, line ends and percent signs. The verb and the keys
// are written as they are and must therefore contain no separator themselves.
std::string EncodeFrame(const CFrame& frame)
{
    // Built in place: a frame of video is copied once.
    std::string out(4, '\0');
    out.reserve(4 + 256 + frame.strData.size());
    out += frame.strVerb;
    for (const auto& [k, v] : frame.mapFields) {
        out += ' ';
        out += k;
        out += '=';
        out += EscapeValue(v);
    }
    out += '\n';
    // The length covers the body without its own four bytes, and counts the binary part before
    // that is appended. A frame with verb "PING" and nothing else has the body "PING\n" and so the
    // length bytes 0, 0, 0, 5.
    const uint32_t n = static_cast<uint32_t>(out.size() - 4 + frame.strData.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    out += frame.strData;
    return out;
}

bool DecodeBody(const std::string& strBody, CFrame& frame)
{
    // The first line end closes the header, and everything after it is binary data that may hold
    // further line ends. Values cannot end the header early because EscapeValue encodes theirs.
    size_t nEol = strBody.find('\n');
    if (nEol == std::string::npos || nEol == 0)
        return false;
    // Clears what the caller's frame held before. When parsing fails later on, the frame is left
    // partly filled, so its content counts only after a true result.
    frame = CFrame();
    std::string strHead = strBody.substr(0, nEol);
    frame.strData = strBody.substr(nEol + 1);
    size_t nPos = strHead.find(' ');
    frame.strVerb = strHead.substr(0, nPos);
    for (unsigned char c : frame.strVerb)
        if (!(IsPlainChar(c)))
            return false;
    // nPos stands on the space before the next pair. For "SET a=1 b=2" it goes from 3 to 7 and
    // then to npos, giving "a=1" and "b=2". Doubled spaces give empty pairs, which are skipped.
    while (nPos != std::string::npos) {
        size_t nNext = strHead.find(' ', nPos + 1);
        std::string strPair = strHead.substr(nPos + 1, nNext == std::string::npos ? std::string::npos : nNext - nPos - 1);
        nPos = nNext;
        if (strPair.empty())
            continue;
        size_t nEq = strPair.find('=');
        if (nEq == std::string::npos || nEq == 0)
            return false;
        std::string strValue;
        if (!UnescapeValue(strPair.substr(nEq + 1), strValue))
            return false;
        // A key that appears twice keeps its last value.
        frame.mapFields[strPair.substr(0, nEq)] = strValue;
    }
    return true;
}

// The descriptor belongs to this object and is closed only here. Threads must have left the other
// methods by then.
CSocket::~CSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSocket::Send(const CFrame& frame)
{
    std::string strBytes = EncodeFrame(frame);
    // The limit applies to the body, as in ReceiveFrame, so the four length bytes are taken off
    // first.
    if (strBytes.size() - 4 > MAX_FRAME)
        return false;
    // Held until the whole frame is written, so that frames from several threads do not mix on the
    // wire.
    std::lock_guard lock(m_mtxSend);
    if (m_fd < 0)
        return false;
    return SendAll(m_fd, strBytes.data(), strBytes.size());
}

bool CSocket::TrySend(const CFrame& frame)
{
    std::string strBytes = EncodeFrame(frame);
    std::unique_lock lock(m_mtxSend, std::try_to_lock);
    if (!lock.owns_lock() || m_fd < 0)
        return false;
    // One attempt that never blocks: a peer whose buffers are full misses it.
    const ssize_t n = ::send(m_fd, strBytes.data(), strBytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(strBytes.size());
}

bool CSocket::SendBytes(const std::string& strBytes)
{
    std::lock_guard lock(m_mtxSend);
    return m_fd >= 0 && SendAll(m_fd, strBytes.data(), strBytes.size());
}

namespace {

// Waits until fd is readable, the deadline passes or the caller gives up:
// 1 readable, 0 deadline or cancelled, -1 failed.
int WaitReadable(int fd, Clock::time_point tDeadline, const CancelCheck& fnCancelled)
{
    for (;;) {
        if (fnCancelled && fnCancelled())
            return 0;
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
        // The remaining time is cut to whole milliseconds, so less than one counts as passed.
        if (nLeft <= 0)
            return 0;
        // With a cancel check, 250 ms are waited as 100, 100 and 50, with a look at the check
        // before each. Without one, a single poll covers all the time left.
        const int nWait = static_cast<int>(fnCancelled ? std::min<int64_t>(nLeft, CANCEL_TICK_MS) : nLeft);
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, nWait);
        // A closed or broken connection also counts as readable; the recv that follows then
        // reports it.
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

} // namespace

int CSocket::ReadExact(char* p, size_t n, Clock::time_point tDeadline, const CancelCheck& fnCancelled)
{
    size_t nDone = 0;
    while (nDone < n) {
        const int w = WaitReadable(m_fd, tDeadline, fnCancelled);
        if (w <= 0)
            return w;
        ssize_t got = ::recv(m_fd, p + nDone, n - nDone, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A result of 0 means that the peer closed its side before all n bytes came.
        if (got <= 0)
            return -1;
        nDone += static_cast<size_t>(got);
    }
    return 1;
}

int CSocket::ReceiveFrame(CFrame& frame, Clock::time_point tDeadline, const CancelCheck& fnCancelled)
{
    unsigned char len[4];
    // A frame that has started and then stalls, or trickles in, is as bad as
    // garbage: the connection is given up.
    if (ReadExact(reinterpret_cast<char*>(len), 4, tDeadline, fnCancelled) != 1)
        return -1;
    uint32_t n = (uint32_t(len[0]) << 24) | (uint32_t(len[1]) << 16) | (uint32_t(len[2]) << 8) | len[3];
    // Checked before the buffer is allocated, because the length comes from the peer and could ask
    // for almost 4 GiB.
    if (n == 0 || n > MAX_FRAME)
        return -1;
    std::string strBody(n, '\0');
    if (ReadExact(strBody.data(), n, tDeadline, fnCancelled) != 1)
        return -1;
    return DecodeBody(strBody, frame) ? 1 : -1;
}

// nTimeoutMs limits only the wait for the first byte; the frame then gets its own deadline. A
// signal during the wait is reported as 0, like a timeout.
int CSocket::Receive(CFrame& frame, int nTimeoutMs)
{
    if (m_fd < 0)
        return -1;
    pollfd pfd{m_fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, nTimeoutMs);
    if (r == 0)
        return 0;
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    // Once a frame has started, all of it must follow within one deadline.
    return ReceiveFrame(frame, Clock::now() + std::chrono::milliseconds(FRAME_DEADLINE_MS), {});
}

int CSocket::ReceiveBy(CFrame& frame, Clock::time_point tDeadline, const CancelCheck& fnCancelled)
{
    if (m_fd < 0)
        return -1;
    // Until something arrives, timeout and cancel return 0 and the connection stays usable. After
    // that they give -1, since part of a frame may already have been consumed. One deadline covers
    // both phases.
    const int w = WaitReadable(m_fd, tDeadline, fnCancelled);
    if (w <= 0)
        return w;
    return ReceiveFrame(frame, tDeadline, fnCancelled);
}

void CSocket::Shutdown()
{
    // Not under the send lock: a sender blocked on a full connection (a
    // peer that reads slowly) would hold off the end for as long as it
    // keeps sending. The descriptor stays open until the destructor, and a
    // send in progress ends with an error.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

int ConnectTcp(const std::string& strHost, int nPort, int nTimeoutMs, const CancelCheck& fnCancelled)
{
    sockaddr_in sa;
    if (!MakeSockAddr(strHost, nPort, sa) || nPort == 0)
        return -1;
    // Non-blocking while connecting, so that the wait can be limited and cancelled. The flag is
    // cleared again before the descriptor is returned.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r < 0 && errno == EINPROGRESS) {
        const auto tDeadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        // From here each early break counts as a failure, and the descriptor is closed below.
        r = -1;
        for (;;) {
            if (fnCancelled && fnCancelled())
                break;
            const auto nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
            if (nLeft <= 0)
                break;
            pollfd pfd{fd, POLLOUT, 0};
            const int p = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(nLeft, CANCEL_TICK_MS)));
            if (p < 0 && errno != EINTR)
                break;
            if (p <= 0)
                continue;
            // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded
            // or, for instance, was refused.
            int nErr = 0;
            socklen_t nLen = sizeof nErr;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nErr, &nLen) == 0 && nErr == 0)
                r = 0;
            break;
        }
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int nOne = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    return fd;
}

int ListenTcp(const std::string& strAddress, int nPort, int* pActualPort)
{
    sockaddr_in sa;
    if (!MakeSockAddr(strAddress, nPort, sa))
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a restarted listener bind its port while old connections on it are still in TIME_WAIT.
    int nOne = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t nLen = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &nLen);
    // getsockname has replaced the address with the bound one, so with port 0 the caller learns
    // which port the system chose.
    if (pActualPort)
        *pActualPort = ntohs(sa.sin_port);
    return fd;
}

// The caller owns the returned descriptor. A failed poll or accept gives -1 just as a timeout
// does.
int AcceptTcp(int fdListen, int nTimeoutMs)
{
    pollfd pfd{fdListen, POLLIN, 0};
    if (::poll(&pfd, 1, nTimeoutMs) != 1)
        return -1;
    int fd = ::accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        int nOne = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    }
    return fd;
}

void CopyField(char* pDst, size_t nSize, const std::string& s)
{
    if (nSize == 0)
        return;
    // One byte is kept for the NUL. Take "a" plus the two-byte character C3 A9 with nSize 3: n
    // starts at 2, s[2] is the continuation byte A9, so n drops to 1 and only "a" is copied.
    size_t n = std::min(s.size(), nSize - 1);
    // Never end inside a UTF-8 sequence.
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(pDst, s.data(), n);
    // Fills the whole rest of the field, so no bytes of an earlier text remain.
    std::memset(pDst + n, 0, nSize - n);
}

std::string FieldText(const char* p, size_t nSize)
{
    // A field filled to its last byte without a NUL gives all nSize bytes; nothing beyond it is
    // read.
    return std::string(p, strnlen(p, nSize));
}

} // namespace wz
