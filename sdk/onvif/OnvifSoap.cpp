/*
 * Carries ONVIF messages over plain TCP sockets, and builds and reads the XML inside them. A
 * client wraps its body elements with Envelope, hands the text to HttpPost, then reads the answer
 * through ParseXml, SoapBody and the lookup helpers. ReadHttpRequest and WriteHttpResponse are the
 * opposite end of the exchange and share SplitHttp and SendAll with the client. Socket waits go
 * through WaitFd against an absolute deadline, so time used by one step is taken from the next.
 * Nothing is kept between calls, and HttpPost opens a new connection for its one request.
 */
#include "sdk/onvif/OnvifSoap.h"

#include "compat/SafeXml.h"

#include "compat/SendAll.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace onvif {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, so the early returns in HttpPost need no close of their own. Keep it a
// single local: two copies would both close the same number. -1 means there is nothing to close.
struct CFd {
    int fd = -1;
    ~CFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Waits for readiness in 100 ms slices so that a stop request is seen.
bool WaitFd(int fd, short nEvents, Clock::time_point deadline, const std::atomic<bool>* pStop)
{
    for (;;) {
        if (pStop && *pStop)
            return false;
        // Recomputed on each turn from the absolute deadline, so slices and interrupted polls
        // don't stretch the wait: with 250 ms left the polls last 100, 100 and about 50 ms.
        auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (nLeft <= 0)
            return false;
        pollfd pfd{fd, nEvents, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(nLeft, 100)));
        // An error or hang-up also wakes poll, even when not asked for, so true means "try the
        // call now", not that it will succeed.
        if (r > 0)
            return true;
        // Zero is a slice that ran out and EINTR a signal; both go round again to recheck the stop
        // flag and the deadline.
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// Returns a connected, non-blocking descriptor that the caller must close, or -1. It tries the
// first IPv4 address of the lookup and no other.
int Connect(const CUrl& url, Clock::time_point deadline, const std::atomic<bool>* pStop)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (::getaddrinfo(url.strHost.c_str(), std::to_string(url.nPort).c_str(), &hints, &pList) != 0 || !pList)
        return -1;
    // Non-blocking, so that connect and recv return at once and the waiting is left to WaitFd,
    // which sees the deadline and the stop flag.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        int r = ::connect(fd, pList->ai_addr, pList->ai_addrlen);
        // EINPROGRESS is the normal start of a non-blocking connect. Becoming writable tells that
        // the attempt has ended, not how, so SO_ERROR is read for the outcome. If the wait itself
        // fails, r stays negative and the socket is closed below.
        if (r < 0 && errno == EINPROGRESS && WaitFd(fd, POLLOUT, deadline, pStop)) {
            int nErr = 0;
            socklen_t nLen = sizeof nErr;
            r = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nErr, &nLen) == 0 && nErr == 0 ? 0 : -1;
        }
        if (r != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(pList);
    return fd;
}

bool SendAll(int fd, const std::string& s, Clock::time_point deadline, const std::atomic<bool>* pStop)
{
    // The leading :: names the global helper, which this function hides. The lambda gives it the
    // same deadline and stop rules as the other waits here.
    return ::SendAll(fd, s.data(), s.size(), [&] { return WaitFd(fd, POLLOUT, deadline, pStop); });
}

// Reads until the peer closes, at most nCap + 1 bytes.
HttpResult ReadAll(int fd, std::string& out, size_t nCap, Clock::time_point deadline,
                   const std::atomic<bool>* pStop)
{
    char buf[16384];
    for (;;) {
        // WaitFd returns false for a stop, a timeout and a poll error alike; looking at the flag
        // again tells the stop from the rest.
        if (!WaitFd(fd, POLLIN, deadline, pStop))
            return pStop && *pStop ? HttpResult::Stopped : HttpResult::NetError;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Readiness can turn out to be stale, in which case recv reports EAGAIN and the loop waits
        // again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return HttpResult::NetError;
        if (n == 0)
            return HttpResult::Ok;
        out.append(buf, size_t(n));
        // Checked after the append, so out can pass nCap by up to one buffer (16384 bytes) before
        // the read is given up.
        if (out.size() > nCap)
            return HttpResult::TooLarge;
    }
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, hence the unsigned char cast. The length stays the
    // same, so positions found in the lowered copy also hold in the original.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits a raw HTTP message into its head and its body (chunked or not).
bool SplitHttp(const std::string& strRaw, std::string& strHead, std::string& strBody, bool bNeedWhole)
{
    // False covers both "not complete yet" and "not acceptable". ReadHttpRequest takes it as a
    // reason to read more, while HttpPost, which already has the whole answer, reports it as
    // malformed.
    size_t nEnd = strRaw.find("\r\n\r\n");
    if (nEnd == std::string::npos)
        return false;
    strHead = strRaw.substr(0, nEnd);
    std::string strRest = strRaw.substr(nEnd + 4);
    std::string strLowerHead = Lower(strHead);
    // Tested before Content-Length, so chunked framing wins when a head has both.
    if (strLowerHead.find("transfer-encoding: chunked") != std::string::npos) {
        strBody.clear();
        size_t nPos = 0;
        for (;;) {
            size_t nEol = strRest.find("\r\n", nPos);
            if (nEol == std::string::npos)
                return false;
            std::string strSize = strRest.substr(nPos, nEol - nPos);
            char* pEnd = nullptr;
            // Parsing stops at the first character that is no hex digit, so a chunk extension is
            // ignored: "1a;x=1" gives 26. The size limit also keeps nPos + nChunk below from
            // overflowing.
            unsigned long nChunk = std::strtoul(strSize.c_str(), &pEnd, 16);
            if (pEnd == strSize.c_str() || nChunk > MAX_ANSWER)
                return false;
            nPos = nEol + 2;
            if (nChunk == 0)
                return true;
            if (strRest.size() < nPos + nChunk)
                return false;
            strBody.append(strRest, nPos, nChunk);
            // Skips the data and the CRLF after it. For "5\r\nhello\r\n0\r\n" the data starts at
            // 3, nPos moves to 3 + 5 + 2 = 10, and the zero size found there ends the body.
            nPos += nChunk + 2;
        }
    }
    size_t nLen = strLowerHead.find("content-length:");
    if (nLen != std::string::npos) {
        // 15 is the length of "content-length:"; strtol skips the blanks that follow it.
        long n = std::strtol(strLowerHead.c_str() + nLen + 15, nullptr, 10);
        if (n < 0 || size_t(n) > MAX_ANSWER)
            return false;
        if (strRest.size() < size_t(n))
            return false;
        // Bytes beyond the stated length are dropped.
        strBody = strRest.substr(0, size_t(n));
        return true;
    }
    if (bNeedWhole)
        return false; // a request must say its length
    // An answer with neither header ends where the peer closed the connection, so all that was
    // read after the head is body.
    strBody = strRest;
    return true;
}

} // namespace

// Fills url as it goes, so its content counts only when the result is true. After the scheme,
// "cam:8080/onvif" gives host "cam", port 8080 and path "/onvif"; "cam" alone gives port 80 and
// path "/".
bool ParseUrl(const std::string& strUrl, CUrl& url)
{
    const std::string kScheme = "http://";
    if (strUrl.compare(0, kScheme.size(), kScheme) != 0)
        return false;
    std::string strRest = strUrl.substr(kScheme.size());
    size_t nSlash = strRest.find('/');
    std::string strHostPort = strRest.substr(0, nSlash);
    url.strPath = nSlash == std::string::npos ? "/" : strRest.substr(nSlash);
    if (strHostPort.empty() || strHostPort.find('@') != std::string::npos)
        return false;
    size_t nColon = strHostPort.rfind(':');
    url.nPort = 80;
    url.strHost = strHostPort;
    if (nColon != std::string::npos) {
        url.strHost = strHostPort.substr(0, nColon);
        int n = 0;
        if (!ToInt(strHostPort.substr(nColon + 1), 1, 65535, n))
            return false;
        url.nPort = n;
    }
    // Host and path are pasted into the request head, where a space or line break would change its
    // structure. The cast lets bytes from 0x80 up pass, which as signed char would be negative and
    // refused.
    for (char c : url.strHost + url.strPath)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    // A text such as ":80" gets this far with a port but no host.
    return !url.strHost.empty();
}

HttpResult HttpPost(const std::string& strUrl, const std::string& strAction, const std::string& strBody,
                    int& nStatus, std::string& strAnswer, int nTimeoutMs, const std::atomic<bool>* pStop)
{
    // Reset first, so a failed call leaves no old answer behind; a status of 0 means that no
    // status line was understood.
    nStatus = 0;
    strAnswer.clear();
    CUrl url;
    if (!ParseUrl(strUrl, url))
        return HttpResult::NetError;
    // One deadline covers connecting, sending and reading together.
    auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    CFd sock;
    sock.fd = Connect(url, deadline, pStop);
    if (sock.fd < 0)
        return pStop && *pStop ? HttpResult::Stopped : HttpResult::NetError;
    // SOAP 1.2 carries the action as a parameter of the content type, not in a header of its own.
    std::string strContentType = "application/soap+xml; charset=utf-8";
    if (!strAction.empty())
        strContentType += "; action=\"" + strAction + "\"";
    // "Connection: close" is essential: ReadAll takes the peer's close as the end of the answer
    // and would otherwise wait until the deadline.
    std::string strRequest = "POST " + url.strPath + " HTTP/1.1\r\nHost: " + url.strHost + ":" +
                             std::to_string(url.nPort) + "\r\nContent-Type: " + strContentType +
                             "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\nConnection: close\r\n\r\n" +
                             strBody;
    if (!SendAll(sock.fd, strRequest, deadline, pStop))
        return pStop && *pStop ? HttpResult::Stopped : HttpResult::NetError;
    std::string strRaw;
    // The extra 16384 bytes leave room for the head and chunk sizes; the body alone is measured at
    // the end.
    HttpResult r = ReadAll(sock.fd, strRaw, MAX_ANSWER + 16384, deadline, pStop);
    if (r != HttpResult::Ok)
        return r;
    if (strRaw.compare(0, 5, "HTTP/") != 0)
        return HttpResult::Malformed;
    size_t nSp = strRaw.find(' ');
    int n = 0;
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 on are the
    // status.
    if (nSp == std::string::npos || !ToInt(strRaw.substr(nSp + 1, 3), 100, 599, n))
        return HttpResult::Malformed;
    nStatus = n;
    std::string strHead;
    if (!SplitHttp(strRaw, strHead, strAnswer, false))
        return HttpResult::Malformed;
    // Chunks are limited one by one in SplitHttp, so their sum has to be checked here. Ok speaks
    // of the transfer alone: a status of 500 with a readable body is Ok too, and callers must look
    // at nStatus.
    return strAnswer.size() > MAX_ANSWER ? HttpResult::TooLarge : HttpResult::Ok;
}

bool ReadHttpRequest(int fd, std::string& strPath, std::string& strBody, int nTimeoutMs, std::string* pAction)
{
    if (pAction)
        pAction->clear();
    auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::string strRaw;
    char buf[8192];
    std::string strHead;
    // Splits everything received so far again after each read. The first pass sees an empty text
    // and fails, which starts the reading.
    while (!SplitHttp(strRaw, strHead, strBody, true)) {
        if (strRaw.size() > MAX_ANSWER + 8192 || !WaitFd(fd, POLLIN, deadline, nullptr))
            return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        strRaw.append(buf, size_t(n));
    }
    // For "POST /x HTTP/1.1" the spaces are at 4 and 7, giving "/x". Without any space nSp1 + 1
    // wraps to 0 and the second search fails as well, so testing both afterwards is enough.
    size_t nSp1 = strHead.find(' ');
    size_t nSp2 = strHead.find(' ', nSp1 + 1);
    if (nSp1 == std::string::npos || nSp2 == std::string::npos)
        return false;
    strPath = strHead.substr(nSp1 + 1, nSp2 - nSp1 - 1);
    if (pAction)
        *pAction = ContentTypeAction(strHead);
    return true;
}

// Searches the lowered copy but cuts the result from the original, as the action's own letter case
// matters.
std::string ContentTypeAction(const std::string& strHead)
{
    // The Content-Type line, then its action parameter (quoted or not).
    const std::string strLower = Lower(strHead);
    size_t nLine = strLower.find("\r\ncontent-type:");
    if (nLine == std::string::npos)
        return {};
    // Steps over the CRLF that was matched, or the next search would find it again instead of the
    // line's end.
    nLine += 2;
    size_t nEnd = strLower.find("\r\n", nLine);
    if (nEnd == std::string::npos)
        nEnd = strLower.size();
    for (size_t nParam = strLower.find(';', nLine); nParam != std::string::npos && nParam < nEnd;
         nParam = strLower.find(';', nParam + 1)) {
        size_t n = nParam + 1;
        while (n < nEnd && (strLower[n] == ' ' || strLower[n] == '\t'))
            ++n;
        if (strLower.compare(n, 7, "action=") != 0)
            continue;
        n += 7;
        if (n < nEnd && strHead[n] == '"') {
            const size_t nClose = strHead.find('"', n + 1);
            // A quoted action may contain semicolons, but its closing quote must be on the same
            // line; otherwise the result is empty.
            return nClose == std::string::npos || nClose > nEnd ? std::string() : strHead.substr(n + 1, nClose - n - 1);
        }
        // An unquoted value runs to the next semicolon or the line's end, less trailing blanks: ";
        // action=urn:x ; charset=utf-8" gives "urn:x".
        size_t nStop = strHead.find(';', n);
        nStop = nStop == std::string::npos || nStop > nEnd ? nEnd : nStop;
        while (nStop > n && (strHead[nStop - 1] == ' ' || strHead[nStop - 1] == '\t'))
            --nStop;
        return strHead.substr(n, nStop - n);
    }
    return {};
}

// Does not close fd. The caller must do so afterwards, since a client like HttpPost waits for the
// close that the head announces.
bool WriteHttpResponse(int fd, int nStatus, const std::string& strBody)
{
    std::string strReason = nStatus == 200 ? "OK" : nStatus == 400 ? "Bad Request" : "Error";
    std::string s = "HTTP/1.1 " + std::to_string(nStatus) + " " + strReason +
                    "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                    std::to_string(strBody.size()) + "\r\nConnection: close\r\n\r\n" + strBody;
    return SendAll(fd, s, Clock::now() + std::chrono::seconds(5), nullptr);
}

// Escapes both kinds of quote, so the result fits attribute values as well as text. Apply it once:
// a second pass would escape the ampersands of the first.
std::string XmlEscape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Base64(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size())).toBase64().toStdString();
}

bool FromBase64(const std::string& s, std::string& out)
{
    // The abort option makes a stray character an error, where Qt's default would skip it. out is
    // left alone on failure.
    auto r = QByteArray::fromBase64Encoding(QByteArray(s.data(), qsizetype(s.size())),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    out = r.decoded.toStdString();
    return true;
}

std::string PasswordDigest(const std::string& strNonce, const std::string& strCreated,
                           const std::string& strPassword)
{
    // The nonce goes in as raw bytes, not as the Base64 text sent beside it. The 20-byte SHA-1
    // result becomes 28 Base64 characters.
    QByteArray in = QByteArray::fromStdString(strNonce + strCreated + strPassword);
    return QCryptographicHash::hash(in, QCryptographicHash::Sha1).toBase64().toStdString();
}

std::string UtcNowText(int64_t nOffsetS)
{
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(nOffsetS);
    std::tm tmUtc{};
    gmtime_r(&t, &tmUtc);
    char sz[32];
    std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &tmUtc);
    return sz;
}

bool ParseUtcText(const std::string& s, int64_t& nSeconds)
{
    std::tm tmUtc{};
    int nUsed = 0;
    // %n stores how many characters were used and doesn't count towards the 6.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tmUtc.tm_year, &tmUtc.tm_mon, &tmUtc.tm_mday,
                    &tmUtc.tm_hour, &tmUtc.tm_min, &tmUtc.tm_sec, &nUsed) != 6)
        return false;
    size_t i = static_cast<size_t>(nUsed);
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));)
            ++i;
    // Nothing but "Z" may follow the seconds and the optional fraction, so an offset such as
    // "+01:00" is refused. The fraction is dropped, not rounded.
    if (s.substr(i) != "Z")
        return false;
    // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm then reads
    // the fields as UTC, where mktime would apply the local zone.
    tmUtc.tm_year -= 1900;
    tmUtc.tm_mon -= 1;
    nSeconds = timegm(&tmUtc);
    return true;
}

std::string NewUuidUrn()
{
    unsigned char b[16];
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(b), reinterpret_cast<quint32*>(b + 16));
    // Sets the version (4) and variant bits that mark a random UUID: 0xFF becomes 0x4F in byte 6
    // and 0xBF in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char sz[64];
    std::snprintf(sz, sizeof sz,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return sz;
}

std::string AddressingHeader(const std::string& strAction, const std::string& strTo, const std::string& strRefParams)
{
    std::string strRefs;
    // Each reference parameter goes in as the device wrote it, marked as one.
    TiXmlDocument doc;
    // The parameters may be several sibling elements, which are no document by themselves, hence
    // the temporary root. If they don't parse, the header is built without them.
    if (!strRefParams.empty() && ParseXml("<r xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">" + strRefParams +
                                              "</r>",
                                          doc)) {
        for (TiXmlElement* p = doc.RootElement()->FirstChildElement(); p; p = p->NextSiblingElement()) {
            p->SetAttribute("wsa:IsReferenceParameter", "true");
            TiXmlPrinter printer;
            // Stream printing adds no indentation or line breaks to the element.
            printer.SetStreamPrinting();
            p->Accept(&printer);
            strRefs += printer.Str();
        }
    }
    // The s: and wsa: prefixes are declared by Envelope, so this text is meant for its
    // strExtraHeader.
    return "<wsa:Action s:mustUnderstand=\"1\">" + XmlEscape(strAction) + "</wsa:Action><wsa:MessageID>" +
           NewUuidUrn() + "</wsa:MessageID><wsa:To s:mustUnderstand=\"1\">" + XmlEscape(strTo) + "</wsa:To>" +
           strRefs;
}

std::string Envelope(const std::string& strBody, const std::string& strUser, const std::string& strPassword,
                     const std::string& strExtraHeader, int64_t nClockOffsetS)
{
    std::string strHeader;
    if (!strUser.empty()) {
        // 16 bytes are four whole 32-bit words, the unit in which generate fills the range.
        std::string strNonce(16, '\0');
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(strNonce.data()),
                                             reinterpret_cast<quint32*>(strNonce.data() + strNonce.size()));
        // Taken once and used both in the digest and in the Created element. A second call could
        // fall in the next second, and the receiver's digest would no longer match.
        std::string strCreated = UtcNowText(nClockOffsetS);
        strHeader =
            "<wsse:Security s:mustUnderstand=\"1\" "
            "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
            "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
            "<wsse:UsernameToken><wsse:Username>" +
            XmlEscape(strUser) +
            "</wsse:Username><wsse:Password "
            "Type=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
            PasswordDigest(strNonce, strCreated, strPassword) +
            "</wsse:Password><wsse:Nonce "
            "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
            Base64(strNonce) + "</wsse:Nonce><wsu:Created>" + strCreated +
            "</wsu:Created></wsse:UsernameToken></wsse:Security>";
    }
    strHeader += strExtraHeader;
    if (!strHeader.empty())
        strHeader = "<s:Header>" + strHeader + "</s:Header>";
    // The prefixes are declared on the root so that body and header fragments can use them
    // undeclared. strBody goes in as markup, so values inside it must already have been through
    // XmlEscape.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
           "xmlns:wsa=\"http://www.w3.org/2005/08/addressing\" "
           "xmlns:ter=\"http://www.onvif.org/ver10/error\">" +
           strHeader + "<s:Body>" + strBody + "</s:Body></s:Envelope>";
}

bool IsSafeXml(const std::string& s, int nMaxDepth)
{
    // Without the leading :: this would call itself without end.
    return ::IsSafeXml(s, nMaxDepth);
}

bool ParseXml(const std::string& strXml, TiXmlDocument& doc)
{
    return ParseSafeXml(strXml, doc, MAX_ANSWER, MAX_DEPTH);
}

// Returns a pointer into the element's own name, so it is valid no longer than that name.
// "tds:GetProfiles" gives "GetProfiles".
const char* LocalName(const TiXmlElement* p)
{
    const char* pszName = p->Value();
    const char* pszColon = std::strrchr(pszName, ':');
    return pszColon ? pszColon + 1 : pszName;
}

// Null in gives null out, so calls can be nested without checking each step. Elements that differ
// in prefix alone count as the same.
const TiXmlElement* Child(const TiXmlElement* p, const char* pszLocal)
{
    if (!p)
        return nullptr;
    for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement())
        if (std::strcmp(LocalName(c), pszLocal) == 0)
            return c;
    return nullptr;
}

// Searches a child's whole subtree before its next sibling, so a deep match in an earlier branch
// beats a shallow one in a later branch. p itself is not tested.
const TiXmlElement* Descendant(const TiXmlElement* p, const char* pszLocal)
{
    if (!p)
        return nullptr;
    for (const TiXmlElement* c = p->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (std::strcmp(LocalName(c), pszLocal) == 0)
            return c;
        if (const TiXmlElement* d = Descendant(c, pszLocal))
            return d;
    }
    return nullptr;
}

std::string Text(const TiXmlElement* p)
{
    if (!p || !p->GetText())
        return {};
    std::string s = p->GetText();
    // Trims both ends: for "  on\r\n" b is 2 and e is 3, so two characters remain. A text of
    // nothing but blanks has no b and gives "".
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A missing attribute and an empty one both give "".
std::string Attr(const TiXmlElement* p, const char* pszLocal)
{
    if (!p)
        return {};
    for (const TiXmlAttribute* a = p->FirstAttribute(); a; a = a->Next()) {
        const char* pszName = a->Name();
        const char* pszColon = std::strrchr(pszName, ':');
        if (std::strcmp(pszColon ? pszColon + 1 : pszName, pszLocal) == 0)
            return a->Value();
    }
    return {};
}

bool ToInt(const std::string& s, int nMin, int nMax, int& n)
{
    // 11 characters are enough for "-2147483648".
    if (s.empty() || s.size() > 11)
        return false;
    char* pEnd = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &pEnd, 10);
    // The range is checked while the value is still a long, before it is narrowed. n keeps its old
    // value on failure.
    if (errno != 0 || *pEnd != '\0' || v < nMin || v > nMax)
        return false;
    n = static_cast<int>(v);
    return true;
}

bool ToFloat(const std::string& s, float fMin, float fMax, float& f)
{
    if (s.empty() || s.size() > 32)
        return false;
    char* pEnd = nullptr;
    float v = std::strtof(s.c_str(), &pEnd);
    // isfinite is needed besides the range: NaN fails both comparisons and would slip through
    // them. It also stops "inf" and overflowing input such as "1e99".
    if (*pEnd != '\0' || !std::isfinite(v) || v < fMin || v > fMax)
        return false;
    f = v;
    return true;
}

// The result points into doc, which must outlive it.
const TiXmlElement* SoapBody(const TiXmlDocument& doc)
{
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot || std::strcmp(LocalName(pRoot), "Envelope") != 0)
        return nullptr;
    return Child(pRoot, "Body");
}

} // namespace onvif
