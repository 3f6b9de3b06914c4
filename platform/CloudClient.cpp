/*
 * Builds each cloud request as text, sends it over a new TLS connection and picks single fields
 * out of the XML reply by plain search. The requests reach CloudHttpExchange either directly or
 * through Exchange, which lends them a temporary buffer. A login takes two exchanges: the first
 * fetches a challenge and a cookie, the second sends the user and password encoded with a key made
 * from that challenge. CloudLogin leaves its cookie, server and alarm key in globals under one
 * mutex. Renames send that cookie, and requests without a host of their own in the settings go to
 * that server, so they depend on an earlier CloudLogin.
 */
#include "platform/CloudClient.h"

#include "compat/BreakOff.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "platform/CloudSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Not recursive, and held only while a global is copied or set: no exchange runs under it, and a
// holder must not call GetCloudCookie, HostOr or the session key functions.
std::mutex g_mtxSession;
std::string g_szCloudCookie; // char[1024] in size; guarded by g_mtxSession
// Raw bytes, guarded by g_mtxSession; a NUL can be among them, so go by size() and not by c_str().
std::string g_strSessionKey;

// The tabs and the blank before the line end are part of the text sent; CloudSetDevName sends its
// own form of this header without them.
constexpr const char* CONTENT_TYPE_TABS =
    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\t\t\t\t\t   \r\n";

// Closes its descriptor at the end of the scope, so every early return of the exchange releases
// the socket. It must not be copied, or the same descriptor would be closed twice.
struct CFd {
    int fd = -1;
    ~CFd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Two overloads let one deleter serve the unique_ptr of the context and that of the connection.
struct CSslFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
};

bool SetBlocking(int fd, bool bBlocking)
{
    // The flags are read first so that only O_NONBLOCK changes and the others survive.
    const int nFlags = fcntl(fd, F_GETFL, 0);
    if (nFlags < 0)
        return false;
    return fcntl(fd, F_SETFL, bBlocking ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK)) == 0;
}

// Waits for the socket up to nMs; >0 ready, 0 time out or broken off (the
// thread's break-off, compat/BreakOff.h), <0 error.
int WaitFd(int fd, short nEvents, int nMs, const CBreakOffScope& breakOff)
{
    // The wait is cut into slices of at most 100 ms so that a break-off is noticed soon: 250 ms
    // become polls of about 100, 100 and 50 ms.
    constexpr int TICK_MS = 100;
    // A fixed end on the steady clock: neither the slices, nor interrupted polls, nor a change of
    // the system time lengthen the wait. With nMs of 0 or less the function returns 0 without
    // polling.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    for (;;) {
        if (!breakOff.Ok())
            return 0;
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now()).count();
        if (nLeft <= 0)
            return 0;
        pollfd p{fd, nEvents, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(nLeft, TICK_MS)));
        // A 0 from poll only means that the slice is over, and EINTR that a signal came in
        // between; both go round again and the checks above decide. A socket in error also counts
        // as ready, so the caller has to ask for the error itself.
        if (n != 0 && !(n < 0 && errno == EINTR))
            return n;
    }
}

bool IsDottedIpv4(const std::string& strHost)
{
    in_addr a{};
    return inet_pton(AF_INET, strHost.c_str(), &a) == 1;
}

bool EndsWith(const std::string& s, const char* pszTail)
{
    const size_t n = strlen(pszTail);
    return s.size() >= n && s.compare(s.size() - n, n, pszTail) == 0;
}

// "HTTP/1.x 2yz ..." only.
bool IsSuccessStatus(const std::string& strHeader)
{
    // 12 is the length of the shortest line that can pass, "HTTP/1.1 200": the blank is at 8 and
    // the three digits are at 9 to 11. A redirect (3xx) fails here and is not followed.
    if (strHeader.compare(0, 7, "HTTP/1.") != 0 || strHeader.size() < 12)
        return false;
    const size_t nSp = strHeader.find(' ');
    return nSp != std::string::npos && nSp + 3 < strHeader.size() && strHeader[nSp + 1] == '2' &&
           isdigit(static_cast<unsigned char>(strHeader[nSp + 2])) &&
           isdigit(static_cast<unsigned char>(strHeader[nSp + 3]));
}

// The text of the reply body's first <tag>…</tag>, by plain search.
std::string FindElementText(const std::string& strBody, const std::string& strTag)
{
    // Only a tag without attributes matches. A missing opening tag gives "", a missing closing tag
    // gives the rest of the body, and entities in the text are not decoded.
    const std::string strOpen = "<" + strTag + ">";
    const size_t b = strBody.find(strOpen);
    if (b == std::string::npos)
        return {};
    const size_t s = b + strOpen.size();
    const size_t e = strBody.find("</" + strTag + ">", s);
    return strBody.substr(s, e == std::string::npos ? std::string::npos : e - s);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The cloud-server header set (random challenge, device information,
// logins). bHostPort: "Host: server:port", else "Host: server".
std::string CloudServerRequest(const char* pszPath, const std::string& strServer, int nPort, bool bHostPort,
                               const std::string& strBody, const std::string* pCookie)
{
    // Accept-Language and User-Agent end in a bare LF, the other lines in CR LF. The service
    // expects these line ends, so they must not be evened out.
    std::string r;
    r += "POST ";
    r += pszPath;
    r += " HTTP/1.0\r\n";
    r += "Accept-Language: zh-cn\n";
    r += "Accept: */*;\r\n";
    r += CONTENT_TYPE_TABS;
    r += "User-Agent: vexil/dev\n";
    r += "Host: " + strServer + (bHostPort ? ":" + std::to_string(nPort) : std::string()) + "\r\n";
    r += "Content-Length: " + std::to_string(strBody.size()) + "\r\n";
    r += "Connection: Keep-Alive\r\n";
    // No blank follows the colon because the stored cookie value still has the one from the
    // reply's Set-Cookie line.
    if (pCookie)
        r += "Cookie:" + *pCookie + "\r\n";
    r += "\r\n";
    r += strBody;
    return r;
}

std::string g_strSessionServer; // the cloud server of the last login; guarded by g_mtxSession

// A report or web host that is not set is the cloud server of the login.
std::string HostOr(const std::string& strHost)
{
    if (!strHost.empty())
        return strHost;
    // Still empty before the first CloudLogin that got a cookie; the exchange then ends with
    // CLOUD_NO_HOST.
    std::lock_guard lock(g_mtxSession);
    return g_strSessionServer;
}

std::string ReportHost(const CCloudSettings& s)
{
    return HostOr(s.strReportHost);
}

int Exchange(const std::string& strHost, int nPort, const std::string& strRequest, std::string& strBody,
             unsigned nCapacity, std::string* pCookie)
{
    // The body and its NUL must fit into nCapacity, so a capacity of 1024 takes at most 1023
    // characters.
    std::unique_ptr<char[]> pBody(new char[nCapacity + 1]);
    unsigned nLen = nCapacity;
    char szCookie[CLOUD_COOKIE_SIZE] = {};
    const int nCode = CloudHttpExchange(strHost.c_str(), static_cast<unsigned short>(nPort), strRequest.data(),
                                        static_cast<int>(strRequest.size()), pBody.get(), &nLen,
                                        pCookie ? szCookie : nullptr);
    // After a failure nothing was written to the buffer, so the text is made empty instead of
    // being read from it.
    strBody.assign(pBody.get(), nCode == 0 ? nLen : 0);
    // Set on failure too: szCookie starts zeroed, so the caller gets "" whenever no cookie was
    // taken.
    if (pCookie)
        *pCookie = szCookie;
    return nCode;
}

// The login's and the device login's shared steps.
int LoginExchange(const char* server, unsigned short port, const char* user, const char* password,
                  const char* devId, char* body, unsigned* bodyLength, bool bKeepCookie)
{
    if (!body || !bodyLength)
        return CLOUD_NO_BUFFER;
    if (!user || !*user || !password || !*password)
        return CLOUD_NO_USER;
    // Checked before the first exchange, so that without a login key not even the challenge is
    // requested.
    if (GetCloudSettings().strLoginKey.size() != CLOUD_LOGIN_KEY_LENGTH)
        return CLOUD_NO_LOGIN_KEY;
    const std::string strServer = server ? server : "";
    const std::string strChallengeRequest =
        CloudServerRequest("/comm/getrand.php", strServer, port, true, std::string(), nullptr);
    std::string strChallengeBody, strCookie;
    int nCode = Exchange(strServer, port, strChallengeRequest, strChallengeBody, 1024, &strCookie);
    if (nCode != 0)
        return nCode;
    if (strCookie.empty())
        return CLOUD_NO_COOKIE;
    // Only the session's own login stores these. A device login uses its cookie for its second
    // request alone and leaves the session's cookie and server as they are. Both are set under one
    // lock so that they belong to the same login.
    if (bKeepCookie) {
        std::lock_guard lock(g_mtxSession);
        g_szCloudCookie = strCookie;
        g_strSessionServer = strServer;
    }
    // The challenge: between the first "<rnd>" and the first "</rnd>".
    std::string strChallenge;
    // The 5 is the length of the opening tag. With the tag at 5 and the closing tag at 12, the
    // challenge starts at 10 and has 12 - 5 - 5 = 2 characters.
    const size_t b = strChallengeBody.find("<rnd>");
    if (b != std::string::npos) {
        const size_t e = strChallengeBody.find("</rnd>", b + 5);
        strChallenge = strChallengeBody.substr(b + 5, e == std::string::npos ? std::string::npos : e - b - 5);
    }
    const std::string strPayload =
        "<xml><user>" + XmlEscape(user) + "</user><pass>" + XmlEscape(password) + "</pass></xml>";
    std::unique_ptr<char[]> pEncoded(new char[CLOUD_ENCODED_SIZE]);
    const int nEncoded = EncodeLoginPayload(reinterpret_cast<const unsigned char*>(strPayload.data()),
                                            static_cast<int>(strPayload.size()), strChallenge.c_str(),
                                            pEncoded.get());
    if (nEncoded < 0)
        return nEncoded; // nothing is sent with an empty authcode
    std::string strAuth(pEncoded.get(), static_cast<size_t>(nEncoded));
    // In a form body a plus sign stands for a blank, which would spoil the Base64 text. The slash
    // and the equals sign of that alphabet are sent as they are. This has to happen before the
    // request is built, since Content-Length counts the final body.
    ReplaceAll(strAuth, "+", "%2B");
    std::string strBody = "authcode=" + strAuth;
    if (devId)
        strBody += std::string("&devid=") + PercentEncode(devId);
    const std::string strRequest = CloudServerRequest("/client/login.php", strServer, port, false, strBody, &strCookie);
    std::string strReply;
    nCode = Exchange(strServer, port, strRequest, strReply, *bodyLength, nullptr);
    if (nCode != 0) {
        *bodyLength = 0;
        return nCode;
    }
    // Fits with its NUL, because Exchange was given *bodyLength as the capacity and refuses a body
    // that leaves no room for it.
    memcpy(body, strReply.c_str(), strReply.size() + 1);
    *bodyLength = static_cast<unsigned>(strReply.size());
    return 0;
}

} // namespace

int CloudHttpExchange(const char* host, unsigned short port, const char* request, int requestLength, char* body,
                      unsigned* bodyLength, char* cookie)
{
    // The capacity has to be read before the length is cleared, as both use the same variable.
    // Clearing it at once makes every early return report a length of 0.
    const unsigned nCapacity = bodyLength ? *bodyLength : 0;
    if (bodyLength)
        *bodyLength = 0;
    if (!host || !*host || !request || requestLength < 0)
        return CLOUD_NO_HOST;
    // One copy of the settings serves the whole exchange, so a change made meanwhile cannot mix
    // two sets.
    const CCloudSettings settings = GetCloudSettings();
    const int nWait = settings.nWaitMs;

    addrinfo hints{};
    // IPv4 only, which the cast to sockaddr_in below relies on. Only the first address found is
    // tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &pResult) != 0 || !pResult)
        return CLOUD_NO_HOST;
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(pResult->ai_addr);
    freeaddrinfo(pResult);
    addr.sin_port = htons(port);

    CFd sock;
    // SOCK_CLOEXEC keeps the socket from being inherited by programs the process starts.
    sock.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0)
        return CLOUD_NO_SOCKET;
    // A worker that is being stopped breaks the exchange off at once.
    const CBreakOffScope breakOff(sock.fd);
    // Declared after sock, the scope ends before the descriptor is closed. A break-off already
    // asked for ends the exchange here, before connecting.
    if (!breakOff.Ok())
        return CLOUD_NO_CONNECT;
    // Set before connect, because TCP settles its window scaling while the connection is made.
    int nBuf = static_cast<int>(CLOUD_RECV_AREA);
    if (setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUF, &nBuf, sizeof nBuf) != 0)
        return CLOUD_NO_RCVBUF;

    // Connect within the wait.
    if (!SetBlocking(sock.fd, false))
        return CLOUD_NO_SOCKET;
    // On a non-blocking socket EINPROGRESS is the normal answer; the result is fetched after the
    // wait.
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)
        return CLOUD_NO_CONNECT;
    if (WaitFd(sock.fd, POLLOUT, nWait, breakOff) <= 0)
        return CLOUD_NO_CONNECT;
    // Being writable only tells that the attempt is over. SO_ERROR tells whether it succeeded, for
    // a refused connection wakes the poll as well.
    int nErr = 0;
    socklen_t nErrLen = sizeof nErr;
    if (getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &nErr, &nErrLen) != 0 || nErr != 0)
        return CLOUD_NO_CONNECT;
    SetBlocking(sock.fd, true);
    // Blocking again, so these limits bound the handshake, the send and a read that waits for the
    // rest of a TLS record. 2500 ms become 2 s and 500000 microseconds.
    timeval tv{nWait / 1000, (nWait % 1000) * 1000};
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    // TLS with the certificate and the host name checked.
    std::unique_ptr<SSL_CTX, CSslFree> pCtx(SSL_CTX_new(TLS_client_method()));
    if (!pCtx)
        return CLOUD_TLS_FAILED;
    SSL_CTX_set_min_proto_version(pCtx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(pCtx.get(), SSL_VERIFY_PEER, nullptr);
    // With a CaFile set, only that file is loaded and the system's store is not consulted.
    const bool bStore = settings.strCaFile.empty()
                            ? SSL_CTX_set_default_verify_paths(pCtx.get()) == 1
                            : SSL_CTX_load_verify_locations(pCtx.get(), settings.strCaFile.c_str(), nullptr) == 1;
    if (!bStore) {
        WriteLog(LOG_ERROR, "CloudHttpExchange(): the certificate store %s cannot be read",
                 settings.strCaFile.empty() ? "of the system" : settings.strCaFile.c_str());
        ERR_clear_error();
        return CLOUD_CERT_REFUSED;
    }
    std::unique_ptr<SSL, CSslFree> pSsl(SSL_new(pCtx.get()));
    if (!pSsl)
        return CLOUD_TLS_FAILED;
    // The expected name has to be set before SSL_connect, since it is checked during the
    // handshake. It is the host as the caller gave it, not the address it resolved to.
    X509_VERIFY_PARAM* pParam = SSL_get0_param(pSsl.get());
    const std::string strHost = host;
    // An address is compared with the certificate's IP entries, and no server name is sent, as
    // that TLS extension carries only DNS names.
    if (IsDottedIpv4(strHost)) {
        X509_VERIFY_PARAM_set1_ip_asc(pParam, strHost.c_str());
    } else {
        // A wildcard in the certificate has to stand for a whole label, not for part of one.
        X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(pParam, strHost.c_str(), 0);
        SSL_set_tlsext_host_name(pSsl.get(), strHost.c_str());
    }
    SSL_set_fd(pSsl.get(), sock.fd);
    if (SSL_connect(pSsl.get()) != 1) {
        // The handshake fails for a refused certificate as for other reasons; the verify result
        // tells them apart and gives the text for the log.
        const long nVerify = SSL_get_verify_result(pSsl.get());
        ERR_clear_error();
        if (nVerify != X509_V_OK) {
            WriteLog(LOG_ERROR, "CloudHttpExchange(): the certificate of %s was refused: %s", host,
                     X509_verify_cert_error_string(nVerify));
            return CLOUD_CERT_REFUSED;
        }
        return CLOUD_TLS_FAILED;
    }

    // The request in one piece.
    if (requestLength > 0 && SSL_write(pSsl.get(), request, requestLength) != requestLength) {
        ERR_clear_error();
        return CLOUD_SEND_FAILED;
    }

    // The reply, until it ends with the document's closing tag.
    std::string strReply;
    strReply.reserve(64 * 1024);
    int nCode = 0;
    std::unique_ptr<char[]> pChunk(new char[65536]);
    while (strReply.size() < CLOUD_RECV_AREA) {
        // poll sees only the socket. Bytes that OpenSSL has already decrypted and holds would go
        // unnoticed and the wait could run out, so SSL_pending is asked first.
        if (SSL_pending(pSsl.get()) == 0 && WaitFd(sock.fd, POLLIN, nWait, breakOff) <= 0) {
            nCode = CLOUD_NO_REPLY;
            break;
        }
        // Never asks for more than is left of the receive area, so the reply cannot grow past
        // CLOUD_RECV_AREA.
        const int nWant = static_cast<int>(std::min<size_t>(65536, CLOUD_RECV_AREA - strReply.size()));
        const int n = SSL_read(pSsl.get(), pChunk.get(), nWant);
        if (n <= 0) {
            // SSL_get_error looks at the thread's error queue, so it must run before the queue is
            // cleared; entries left there would mislead the next TLS call on this thread.
            const int nSslErr = SSL_get_error(pSsl.get(), n);
            ERR_clear_error();
            if (nSslErr == SSL_ERROR_WANT_READ)
                continue;
            if (nSslErr == SSL_ERROR_ZERO_RETURN || nSslErr == SSL_ERROR_SSL || nSslErr == SSL_ERROR_SYSCALL) {
                // Closed (with or without the TLS close); a cut reply is
                // caught below by its missing closing tag.
                if (nSslErr != SSL_ERROR_ZERO_RETURN && errno != 0 && errno != ECONNRESET && nSslErr == SSL_ERROR_SYSCALL)
                    nCode = CLOUD_RECV_FAILED;
                break;
            }
            nCode = CLOUD_RECV_FAILED;
            break;
        }
        strReply.append(pChunk.get(), static_cast<size_t>(n));
        // The requests ask for Keep-Alive, so the server may leave the connection open, and
        // Content-Length is not read: this tag is what ends a reply. It has to be the very last
        // bytes received.
        if (EndsWith(strReply, "</xml>"))
            break;
    }
    SSL_shutdown(pSsl.get());
    ERR_clear_error();

    // A reply that stops short gives the code noted in the loop, or CLOUD_BAD_REPLY when the peer
    // just closed or the receive area is full.
    if (strReply.empty() || !EndsWith(strReply, "</xml>"))
        return nCode != 0 ? nCode : CLOUD_BAD_REPLY;
    const std::string strText(strReply.c_str()); // up to the first NUL
    const size_t nSplit = strText.find("\r\n\r\n");
    if (strText.size() < 4 || nSplit == std::string::npos)
        return CLOUD_BAD_REPLY;
    const std::string strHeader = strText.substr(0, nSplit);
    if (!IsSuccessStatus(strHeader))
        return CLOUD_BAD_REPLY;
    // The 4 is the blank line's CR LF CR LF: a text of 304 characters split at 100 has a body of
    // 200.
    const size_t nBody = strText.size() - nSplit - 4;
    // The equals case is refused because the NUL needs a place too. A null bodyLength gives
    // capacity 0 and ends here as well, so the pointer is not used below.
    if (!body || nBody >= nCapacity)
        return CLOUD_BODY_TOO_LONG;
    memcpy(body, strText.c_str() + nSplit + 4, nBody);
    body[nBody] = 0;
    *bodyLength = static_cast<unsigned>(nBody);

    if (cookie) {
        const size_t nAt = strHeader.find("Set-Cookie:");
        if (nAt != std::string::npos) {
            // 11 is the length of the searched name with its colon, which is matched in exactly
            // this spelling. The rest of the line is taken whole, attributes included.
            const size_t nStart = nAt + 11;
            const size_t nEnd = strHeader.find("\r\n", nStart);
            const std::string strValue = strHeader.substr(nStart, nEnd == std::string::npos ? std::string::npos
                                                                                             : nEnd - nStart);
            // The line was cut at the first CR LF pair, so a single CR or LF can still be inside;
            // it would break the header of the request that sends the cookie back.
            if (strValue.size() < static_cast<size_t>(CLOUD_COOKIE_SIZE) &&
                strValue.find_first_of("\r\n") == std::string::npos)
                memcpy(cookie, strValue.c_str(), strValue.size() + 1);
            else
                WriteLog(LOG_WARNING, "CloudHttpExchange(): a cookie of %zu characters from %s was refused",
                         strValue.size(), host);
        }
    }
    return CLOUD_OK;
}

int CloudGetDevInfo(const char* server, unsigned short port, const char* devId, const char* devUser,
                    const char* devPass, char* body, unsigned* bodyLength)
{
    if (!body || !bodyLength)
        return CLOUD_NO_BUFFER;
    if (!devId || !*devId)
        return CLOUD_NO_DEVID;
    const std::string strBody = "devid=" + PercentEncode(devId) + "&devuser=" + PercentEncode(devUser ? devUser : "") +
                                "&devpass=" + PercentEncode(devPass ? devPass : "");
    const std::string strServer = server ? server : "";
    const std::string strRequest =
        CloudServerRequest("/client/getdevinfo.php", strServer, port, true, strBody, nullptr);
    return CloudHttpExchange(strServer.c_str(), port, strRequest.data(), static_cast<int>(strRequest.size()), body,
                             bodyLength, nullptr);
}

int CloudLogin(const char* server, unsigned short port, const char* user, const char* password, char* body,
               unsigned* bodyLength)
{
    // 0 only says that a complete reply came; whether the service accepted the login stands in the
    // body, which the caller has to read.
    const int nCode = LoginExchange(server, port, user, password, nullptr, body, bodyLength, true);
    if (nCode == 0) {
        // The alarm server's key for this session, as hex text.
        const std::string strHex = FindElementText(std::string(body, *bodyLength), "alarmkey");
        std::string strKey;
        // Two digits make one byte: "4f" gives 4 * 16 + 15 = 79. One bad digit drops the whole
        // key, and a single digit left over at the end is ignored.
        for (size_t i = 0; i + 1 < strHex.size(); i += 2) {
            const int h = HexValue(strHex[i]), l = HexValue(strHex[i + 1]);
            if (h < 0 || l < 0) {
                strKey.clear();
                break;
            }
            strKey += static_cast<char>(h * 16 + l);
        }
        // Runs after every completed exchange, so a reply without a key of 32 bytes (64 digits)
        // clears the former one. A failed exchange leaves the former key in place.
        SetCloudSessionKey(strKey.size() == 32 ? strKey : std::string());
    }
    return nCode;
}

int CloudLoginForDevice(const char* server, unsigned short port, const char* user, const char* password,
                        const char* devId, char* body, unsigned* bodyLength)
{
    // A null devId becomes "" because LoginExchange takes null as "no devid field"; this request
    // sends the field even when it is empty.
    return LoginExchange(server, port, user, password, devId ? devId : "", body, bodyLength, false);
}

int CloudPostReport(const char* devId, int connectStatus, int p2pType)
{
    const CCloudSettings s = GetCloudSettings();
    const std::string strHost = ReportHost(s);
    const std::string strBody = "devid=" + PercentEncode(devId ? devId : "") + "&constat=" +
                                std::to_string(connectStatus) + "&p2ptype=" + std::to_string(p2pType);
    std::string r = "POST /report/postreport.php HTTP/1.1\r\n"
                    "x-requested-with:XMLHttpRequest\r\n"
                    "Accept-Language: zh-cn\r\n"
                    "Referer: http://" +
                    strHost + "/\r\nAccept: */*\r\n" + CONTENT_TYPE_TABS + "User-Agent: Mozilla/4.0\r\nHost: " + strHost +
                    "\r\nContent-Length:" + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
    std::string strReply;
    const int nCode = Exchange(strHost, s.nPort, r, strReply, 1024, nullptr);
    if (nCode != 0)
        return nCode;
    // The reply's err and the exchange's own codes share one return value, so the number alone
    // does not tell which of the two it is.
    return atoi(FindElementText(strReply, "err").c_str());
}

int CloudPostPhonePv()
{
    const CCloudSettings s = GetCloudSettings();
    const std::string strHost = ReportHost(s);
    // The Content-Length is written by hand for the 6 characters of "type=3"; change both
    // together.
    std::string r = "POST /report/postphonepv.php HTTP/1.1\r\n"
                    "x-requested-with: XMLHttpRequest\r\n"
                    "Accept-Language: zh-cn\r\n"
                    "Referer: http://" +
                    strHost + "/\r\nAccept: */*\r\n" + CONTENT_TYPE_TABS + "User-Agent: Mozilla/4.0\r\nHost: " + strHost +
                    "\r\nContent-Length: 6\r\n\r\ntype=3";
    std::string strReply;
    return Exchange(strHost, s.nPort, r, strReply, 1024, nullptr);
}

int CloudSetDevName(const char* devId, const char* devName, const char* user, const char* /*password*/,
                    int ajaxPath)
{
    const CCloudSettings s = GetCloudSettings();
    const std::string strHost = HostOr(s.strWebHost);
    const std::string strBody = "devid=" + PercentEncode(devId ? devId : "") + "&devname=" +
                                PercentEncode(devName ? devName : "") + "&u=" + PercentEncode(user ? user : "") + "&p=";
    std::string r = std::string("POST ") + (ajaxPath ? "/ajax/setdevname.php" : "/client/setdevname.php") +
                    " HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                    "User-Agent: kelvaro/v1.1\r\nHost: " +
                    strHost + "\r\nConnection:Keep-Alive\r\nCookie:" + GetCloudCookie() +
                    "\r\nContent-Length:" + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
    std::string strReply;
    if (Exchange(strHost, s.nPort, r, strReply, 1024, nullptr) != 0)
        return CLOUD_RENAME_FAILED;
    if (strReply.find("<xml") == std::string::npos)
        return CLOUD_RENAME_FAILED;
    // A ret that is missing or not a number also reads as 0, as atoi does.
    return atoi(FindElementText(strReply, "ret").c_str());
}

std::string GetCloudCookie()
{
    std::lock_guard lock(g_mtxSession);
    return g_szCloudCookie;
}

std::string GetCloudSessionKey()
{
    std::lock_guard lock(g_mtxSession);
    return g_strSessionKey;
}

void SetCloudSessionKey(const std::string& strKey)
{
    std::lock_guard lock(g_mtxSession);
    g_strSessionKey = strKey;
}

// out needs 33 bytes: 32 digits and the NUL. A negative length counts as 0. The high half of each
// byte comes first, so 0xA7 becomes "a7".
void Md5LowerHex(const unsigned char* data, int length, char* out)
{
    CMD5 md5;
    md5.Update(data, static_cast<size_t>(length > 0 ? length : 0));
    unsigned char d[16];
    md5.Final(d);
    static const char* HEX = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = HEX[d[i] >> 4];
        out[2 * i + 1] = HEX[d[i] & 15];
    }
    out[32] = 0;
}

int BuildLoginKey(const char* challenge, char* key, int keySize)
{
    if (!challenge || !key)
        return -2;
    // Cleared before the other checks, so that a refused call leaves no old key behind.
    memset(key, 0, static_cast<size_t>(keySize > 0 ? keySize : 0));
    const std::string strFixed = GetCloudSettings().strLoginKey;
    if (strFixed.size() != CLOUD_LOGIN_KEY_LENGTH)
        return -3;
    if (keySize < CLOUD_LOGIN_KEY_SIZE)
        return -2;
    const std::string strChallenge = challenge;
    // Hashes into a buffer of its own and copies 32 characters without the NUL. Written straight
    // to key + 96, the NUL would land at key[128], past the end of a key of exactly 128 bytes.
    auto md5 = [](const std::string& s, char* pOut) {
        char sz[33];
        Md5LowerHex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), sz);
        memcpy(pOut, sz, 32);
    };
    // Four MD5 texts of 32 characters fill the 128 bytes. The order matters: the last one hashes
    // the 96 characters made by the first three. The key has no closing NUL of its own.
    md5(strChallenge, key);
    md5(strFixed + strChallenge, key + 32);
    md5(strChallenge + strFixed, key + 64);
    md5(std::string(key, 96), key + 96);
    return CLOUD_LOGIN_KEY_SIZE;
}

int EncodeLoginPayload(const unsigned char* payload, int length, const char* challenge, char* out)
{
    memset(out, 0, CLOUD_ENCODED_SIZE);
    char key[CLOUD_LOGIN_KEY_SIZE + 1];
    const int nKey = BuildLoginKey(challenge, key, sizeof key);
    if (nKey < 0)
        return nKey;
    // Keeps the Base64 text inside out with room to spare: 6826 bytes give 10239 and pass, needing
    // 9104 characters, while 6827 give 10240 and are refused.
    if (length * 3 / 2 > CLOUD_ENCODED_SIZE - 1)
        return CLOUD_PAYLOAD_TOO_LONG;
    std::string strMixed(static_cast<size_t>(length), '\0');
    // The key repeats, so byte 128 is combined with key[0] again. The result can hold any byte
    // value, hence the Base64 step.
    for (int i = 0; i < length; ++i)
        strMixed[static_cast<size_t>(i)] = static_cast<char>(payload[i] ^ static_cast<unsigned char>(key[i % 128]));
    const int n = EncodeBase64(reinterpret_cast<const unsigned char*>(strMixed.data()), out, length);
    if (n < 1)
        out[0] = 0;
    return n;
}

// out needs four characters for every three bytes begun, plus the NUL. A length of 0 gives "" and
// returns 0.
int EncodeBase64(const unsigned char* data, char* out, int length)
{
    static const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int o = 0;
    for (int i = 0; i < length; i += 3) {
        const int nLeft = length - i;
        // Three bytes form one 24-bit number that is read as four 6-bit indexes. Bytes past the
        // end count as 0 and their places become equals signs: "Ma" gives "TWE=".
        const unsigned v = (static_cast<unsigned>(data[i]) << 16) |
                           (nLeft > 1 ? static_cast<unsigned>(data[i + 1]) << 8 : 0u) |
                           (nLeft > 2 ? static_cast<unsigned>(data[i + 2]) : 0u);
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = nLeft > 1 ? ALPHABET[(v >> 6) & 63] : '=';
        out[o++] = nLeft > 2 ? ALPHABET[v & 63] : '=';
    }
    out[o] = 0;
    return o;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // An empty search text is found at every position, so the loop would never end.
    if (what.empty())
        return;
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (size_t n = text.find(what); n != std::string::npos; n = text.find(what, n + with.size()))
        text.replace(n, what.size(), with);
}

std::string PercentEncode(const std::string& strValue)
{
    static const char* HEX = "0123456789ABCDEF";
    std::string r;
    // unsigned char matters: a byte above 127 would be negative as a signed char, and the shift
    // below would index outside HEX. A blank becomes %20, and a UTF-8 character one group per
    // byte.
    for (unsigned char c : strValue) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += HEX[c >> 4];
            r += HEX[c & 15];
        }
    }
    return r;
}

std::string XmlEscape(const std::string& strValue)
{
    std::string r;
    // Each input character is handled once, so the ampersands of the inserted entities are not
    // escaped again, as they would be with successive replacements.
    for (char c : strValue) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default: r += c;
        }
    }
    return r;
}
