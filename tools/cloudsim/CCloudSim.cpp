/*
 * Runs a loopback HTTPS service and, beside it, a plain TCP service that tells where a device is.
 * One thread in Serve waits on both listeners and a stop pipe and handles each connection to its
 * end before taking the next. Handle reads and records a request, then Answer picks the reply by
 * path. The challenge step must come first, because login and rename look up the cookie it stored.
 * m_mtx guards the options, logs and test switches shared with callers, and is released during
 * network reads and writes so that a slow client can't block them.
 */
#include "tools/cloudsim/CCloudSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cstring>
#include <random>

namespace {

// Gives 32 lower-case hex digits. LoginReply depends on both the case and the length, as it uses
// these digits as key bytes.
std::string Md5Hex(const std::string& s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    static const char* HEX = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += HEX[d[i] >> 4];
        r += HEX[d[i] & 15];
    }
    return r;
}

std::string Hex(const std::string& s)
{
    static const char* HEX = "0123456789abcdef";
    std::string r;
    // The unsigned type matters: with a signed char, a byte of 0x80 or more would give a negative
    // index into HEX.
    for (unsigned char c : s) {
        r += HEX[c >> 4];
        r += HEX[c & 15];
    }
    return r;
}

// Turns a percent sign and two hex digits into one byte, so "a%3Db" becomes "a=b". An incomplete
// or invalid escape is copied as it is. A plus sign also stays a plus sign, so base64 text sent
// with a bare plus comes through intact.
std::string FormDecode(const std::string& s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Splits on the separators before decoding, so an encoded ampersand or equals sign stays inside
// its value. Names are not decoded, a pair without an equals sign is dropped, and the last of
// several equal names wins.
std::map<std::string, std::string> ParseForm(const std::string& strBody)
{
    std::map<std::string, std::string> m;
    size_t b = 0;
    while (b < strBody.size()) {
        size_t e = strBody.find('&', b);
        if (e == std::string::npos)
            e = strBody.size();
        const std::string strPair = strBody.substr(b, e - b);
        const size_t q = strPair.find('=');
        if (q != std::string::npos)
            m[strPair.substr(0, q)] = FormDecode(strPair.substr(q + 1));
        b = e + 1;
    }
    return m;
}

// Returns the text between the first a and the next b after it. This is a plain text search and
// not an XML parser, and a missing element looks the same as an empty one.
std::string Between(const std::string& s, const std::string& a, const std::string& b)
{
    const size_t x = s.find(a);
    if (x == std::string::npos)
        return {};
    const size_t y = s.find(b, x + a.size());
    return y == std::string::npos ? std::string() : s.substr(x + a.size(), y - x - a.size());
}

std::string XmlUnescape(std::string s)
{
    // The ampersand entity must come last: "&amp;lt;" has to become "&lt;", and an earlier pass
    // would let it turn into "<".
    const std::pair<const char*, char> map[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
                                                {"&amp;", '&'}};
    // The search resumes after the character just written, so a new ampersand can't join the
    // following text into another entity within the same pass.
    for (const auto& [e, c] : map)
        for (size_t n = s.find(e); n != std::string::npos; n = s.find(e, n + 1))
            s.replace(n, strlen(e), 1, c);
    return s;
}

// Finds the first line with this name in any letter case and returns what follows the colon,
// leading blank included, so callers trim it. The size check keeps the look at the colon inside
// the line.
std::string HeaderValue(const std::string& strHeader, const std::string& strName)
{
    size_t b = 0;
    while (b < strHeader.size()) {
        size_t e = strHeader.find('\n', b);
        if (e == std::string::npos)
            e = strHeader.size();
        std::string strLine = strHeader.substr(b, e - b);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.size() > strName.size() && strcasecmp(strLine.substr(0, strName.size()).c_str(), strName.c_str()) == 0 &&
            strLine[strName.size()] == ':')
            return strLine.substr(strName.size() + 1);
        b = e + 1;
    }
    return {};
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// strExtraHeader must be empty or end with its own line break, because the next header follows it
// directly.
std::string Ok(const std::string& strXml, const std::string& strExtraHeader = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n" + strExtraHeader +
           "Content-Length: " + std::to_string(strXml.size()) + "\r\n\r\n" + strXml;
}

} // namespace

CCloudSim::CCloudSim(SCloudSimOptions options) : m_opt(std::move(options)) {}

CCloudSim::~CCloudSim()
{
    Stop();
}

bool CCloudSim::Start(std::string* pError)
{
    auto fail = [&](const std::string& s) {
        if (pError)
            *pError = s;
        Stop();
        return false;
    };
    SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
    // Stored before the checks so that Stop, called by fail, frees the context on every failing
    // path.
    m_pCtx = pCtx;
    if (!pCtx || SSL_CTX_use_certificate_chain_file(pCtx, m_opt.strCertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(pCtx, m_opt.strKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return fail("the certificate or key cannot be loaded");
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    // Lets a fixed port be bound again while old connections from an earlier run are still in
    // TIME_WAIT.
    setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_opt.nPort));
    if (bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_nListen, 16) != 0)
        return fail("cannot listen");
    socklen_t n = sizeof a;
    getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    m_nP2pListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(m_nP2pListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    // The address still holds the loopback ip after getsockname, so replacing the port is enough
    // for the second listener.
    a.sin_port = htons(static_cast<uint16_t>(m_opt.nP2pPort));
    if (bind(m_nP2pListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_nP2pListen, 16) != 0)
        return fail("cannot listen for P2P requests");
    n = sizeof a;
    getsockname(m_nP2pListen, reinterpret_cast<sockaddr*>(&a), &n);
    m_nP2pPort = ntohs(a.sin_port);
    // Has to wait until the port is known, and is done before the thread starts, so it needs no
    // lock.
    if (m_opt.strP2pServer.empty())
        m_opt.strP2pServer = "127.0.0.1:" + std::to_string(m_nP2pPort);
    if (pipe2(m_aStop, O_CLOEXEC) != 0)
        return fail("no pipe");
    m_thread = std::thread(&CCloudSim::Serve, this);
    return true;
}

void CCloudSim::Stop()
{
    if (m_aStop[1] >= 0) {
        [[maybe_unused]] ssize_t r = write(m_aStop[1], "x", 1);
    }
    // The thread must have ended before the descriptors are closed and the TLS context is freed,
    // since Handle uses both. If a client is being served, the join waits for that connection to
    // finish.
    if (m_thread.joinable())
        m_thread.join();
    for (int* p : {&m_nListen, &m_nP2pListen, &m_aStop[0], &m_aStop[1]})
        if (*p >= 0) {
            close(*p);
            *p = -1;
        }
    if (m_pCtx) {
        SSL_CTX_free(static_cast<SSL_CTX*>(m_pCtx));
        m_pCtx = nullptr;
    }
}

std::vector<SCloudSimRequest> CCloudSim::Requests() const
{
    std::lock_guard lock(m_mtx);
    return m_vecRequests;
}

void CCloudSim::ClearRequests()
{
    std::lock_guard lock(m_mtx);
    m_vecRequests.clear();
}

std::map<std::string, std::string> CCloudSim::Names() const
{
    std::lock_guard lock(m_mtx);
    return m_mapNames;
}

void CCloudSim::SetEntries(std::vector<std::string> vecEntries)
{
    std::lock_guard lock(m_mtx);
    // Used from the next login, device query or LOCATE on, as each of them walks the list anew.
    m_opt.vecEntries = std::move(vecEntries);
}

std::vector<std::string> CCloudSim::Locates() const
{
    std::lock_guard lock(m_mtx);
    return m_vecLocates;
}

void CCloudSim::SetP2pRawAnswer(const std::string& strRaw)
{
    std::lock_guard lock(m_mtx);
    m_strP2pRaw = strRaw;
}

void CCloudSim::SetP2pSilent(bool bSilent)
{
    std::lock_guard lock(m_mtx);
    m_bP2pSilent = bSilent;
}

void CCloudSim::SetRawReply(const std::string& strRaw)
{
    std::lock_guard lock(m_mtx);
    m_strRawReply = strRaw;
}

void CCloudSim::SetSilent(bool bSilent)
{
    std::lock_guard lock(m_mtx);
    m_bSilent = bSilent;
}

void CCloudSim::SetChallengeCookie(bool bSend)
{
    std::lock_guard lock(m_mtx);
    m_bCookie = bSend;
}

// Both services share this thread, so a connection held open by a silent switch also delays the
// other service. An interrupted poll leaves revents at 0 and simply goes round again.
void CCloudSim::Serve()
{
    for (;;) {
        pollfd p[3] = {{m_nListen, POLLIN, 0}, {m_aStop[0], POLLIN, 0}, {m_nP2pListen, POLLIN, 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR)
            return;
        // The stop byte is left unread, so the pipe stays readable and this check also works after
        // HandleP2p was woken by the same byte.
        if (p[1].revents)
            return;
        if (p[2].revents & POLLIN) {
            const int fd = accept4(m_nP2pListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                HandleP2p(fd);
                close(fd);
            }
        }
        if (p[0].revents & POLLIN) {
            const int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Handle(fd);
                close(fd);
            }
        }
    }
}

void CCloudSim::Handle(int fd)
{
    // Limits each wait for data to five seconds, including during the handshake, so an idle client
    // can't hold the thread for good.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* pSsl = SSL_new(static_cast<SSL_CTX*>(m_pCtx));
    SSL_set_fd(pSsl, fd);
    if (SSL_accept(pSsl) != 1) {
        // OpenSSL keeps its error queue per thread, and this thread serves every connection, so
        // leftovers are cleared before the next one.
        ERR_clear_error();
        SSL_free(pSsl);
        return;
    }
    std::string strIn;
    char buf[16384];
    size_t nHeaderEnd = std::string::npos;
    size_t nWant = 0;
    for (;;) {
        if (nHeaderEnd == std::string::npos) {
            nHeaderEnd = strIn.find("\r\n\r\n");
            // The total length is known once the blank line is in. With the header ending at 200
            // and a Content-Length of 50, that is 200 + 4 + 50 = 254 bytes. Without the header
            // field the length counts as 0 and the request ends at the blank line.
            if (nHeaderEnd != std::string::npos)
                nWant = nHeaderEnd + 4 +
                        static_cast<size_t>(atoi(Trim(HeaderValue(strIn.substr(0, nHeaderEnd), "Content-Length")).c_str()));
        }
        if (nHeaderEnd != std::string::npos && strIn.size() >= nWant)
            break;
        // A close or timeout ends the reading. If the header was complete by then, the request is
        // still recorded and answered with whatever part of the body arrived.
        const int n = SSL_read(pSsl, buf, sizeof buf);
        if (n <= 0)
            break;
        strIn.append(buf, static_cast<size_t>(n));
    }
    ERR_clear_error();
    if (nHeaderEnd == std::string::npos) {
        SSL_free(pSsl);
        return;
    }
    SCloudSimRequest req;
    req.strRaw = strIn;
    const std::string strHeader = strIn.substr(0, nHeaderEnd);
    const size_t s1 = strHeader.find(' ');
    const size_t s2 = strHeader.find(' ', s1 + 1);
    // The path keeps any query string, and Answer compares whole paths, so a request with a query
    // ends in the 404.
    req.strPath = s1 == std::string::npos ? std::string() : strHeader.substr(s1 + 1, s2 - s1 - 1);
    req.strBody = strIn.substr(nHeaderEnd + 4);
    req.mapForm = ParseForm(req.strBody);
    const std::string strCookie = Trim(HeaderValue(strHeader, "Cookie"));
    std::string strRaw;
    bool bSilent;
    {
        // Copies the switches and lets go of the lock in this scope, because Answer locks the same
        // mutex, which is not recursive.
        std::lock_guard lock(m_mtx);
        m_vecRequests.push_back(req);
        strRaw = m_strRawReply;
        bSilent = m_bSilent;
    }
    // The read timeout ends this wait too, so with a quiet client it lasts about five seconds and
    // Stop can still join the thread.
    if (bSilent) {
        // Holds the connection until the client gives up.
        while (SSL_read(pSsl, buf, sizeof buf) > 0) {
        }
    } else {
        // A raw reply goes out exactly as set, so it must bring its own status line and headers.
        const std::string strOut = strRaw.empty() ? Answer(req, strCookie) : strRaw;
        SSL_write(pSsl, strOut.data(), static_cast<int>(strOut.size()));
        SSL_shutdown(pSsl);
    }
    ERR_clear_error();
    SSL_free(pSsl);
}

void CCloudSim::HandleP2p(int fd)
{
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string strIn;
    char buf[512];
    // Gives up on a line that has no newline after 512 bytes; such a request gets no answer.
    while (strIn.find('\n') == std::string::npos && strIn.size() < 512) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        strIn.append(buf, static_cast<size_t>(n));
    }
    const size_t nEnd = strIn.find('\n');
    if (nEnd == std::string::npos)
        return;
    std::string strLine = strIn.substr(0, nEnd);
    std::string strOut;
    bool bSilent;
    {
        std::lock_guard lock(m_mtx);
        bSilent = m_bP2pSilent;
        // The id starts after the 7 characters of "LOCATE ". It is recorded even if the answer is
        // then held back or replaced. A carriage return before the newline would stay part of the
        // id.
        if (strLine.rfind("LOCATE ", 0) == 0)
            m_vecLocates.push_back(strLine.substr(7));
        strOut = m_strP2pRaw;
    }
    if (bSilent) {
        // Holds the connection until the client gives up (or the sim stops).
        pollfd p[2] = {{fd, POLLIN, 0}, {m_aStop[0], POLLIN, 0}};
        // Waits on the stop pipe as well, because this poll has no timeout and Stop would
        // otherwise hang in its join.
        while (poll(p, 2, -1) > 0 && !p[1].revents && recv(fd, buf, sizeof buf, 0) > 0) {
        }
        return;
    }
    if (strOut.empty())
        strOut = strLine.rfind("LOCATE ", 0) == 0 ? P2pAnswer(strLine.substr(7)) : "ERR bad request\n";
    [[maybe_unused]] const ssize_t n = send(fd, strOut.data(), strOut.size(), MSG_NOSIGNAL);
}

std::string CCloudSim::P2pAnswer(const std::string& strDevId)
{
    std::lock_guard lock(m_mtx);
    // A configured target wins over the device's entry, even one marked offline.
    if (const auto it = m_opt.mapP2pTargets.find(strDevId); it != m_opt.mapP2pTargets.end())
        return "OK " + it->second + "\n";
    for (const std::string& e : m_opt.vecEntries) {
        if (Between(e, "<DevID>", "</DevID>") != strDevId)
            continue;
        if (Between(e, "<devisonline>", "</devisonline>") == "0")
            return "ERR offline\n";
        std::string strIp = Between(e, "<devip>", "</devip>");
        int nVideo = atoi(Between(e, "<devvideoport>", "</devvideoport>").c_str());
        // An entry showing the public ip is taken to be behind the account's router, so its LAN ip
        // and port come from devreginfo. That element holds escaped XML, which must be unescaped
        // before its tags can be found.
        if (strIp == m_opt.strPublicIp) {
            const std::string strReg = XmlUnescape(Between(e, "<devreginfo>", "</devreginfo>"));
            strIp = Between(strReg, "<ip>", "</ip>");
            nVideo = atoi(Between(strReg, "<video>", "</video>").c_str());
        }
        const int nType = atoi(Between(e, "<devtype>", "</devtype>").c_str());
        const bool bRecorder = nType == 200 || nType == 400;
        // A recorder's entry names a port one above the one to report: 8555 gives 8554, and with 4
        // channels the answer ends in ":8554 4".
        if (bRecorder)
            --nVideo;
        // Checked after the subtraction, so a recorder with port 1 is refused as well. A missing
        // or non-numeric port reads as 0 and ends here too.
        if (strIp.empty() || nVideo <= 0 || nVideo > 65535)
            return "ERR no address\n";
        std::string strOut = "OK " + strIp + ":" + std::to_string(nVideo);
        if (bRecorder)
            strOut += " " + std::to_string(atoi(Between(e, "<devchannelcount>", "</devchannelcount>").c_str()));
        return strOut + "\n";
    }
    return "ERR unknown device\n";
}

// Holds m_mtx for the whole answer, LoginReply included, so neither may call a public method that
// locks it again.
std::string CCloudSim::Answer(const SCloudSimRequest& req, const std::string& strCookie)
{
    std::lock_guard lock(m_mtx);
    if (req.strPath == "/comm/getrand.php") {
        static std::mt19937_64 rng(std::random_device{}());
        const std::string strChallenge = std::to_string(rng() % 1000000000000ULL);
        const std::string strSession = "PHPSESSID=s" + std::to_string(m_nNextSession++);
        // The key is the whole "PHPSESSID=s1" text, and the client's Cookie header must equal it
        // exactly. The challenge is stored even when the cookie is withheld, so a client in that
        // test has nothing valid to send back and its login is refused.
        m_mapChallenges[strSession] = strChallenge;
        return Ok("<xml><err>0</err><rnd>" + strChallenge + "</rnd></xml>",
                  m_bCookie ? "Set-Cookie: " + strSession + "\r\n" : std::string());
    }
    if (req.strPath == "/client/login.php")
        return LoginReply(req, strCookie);
    if (req.strPath == "/client/getdevinfo.php") {
        const std::string strId = req.mapForm.count("devid") ? req.mapForm.at("devid") : "";
        for (const std::string& e : m_opt.vecEntries)
            if (Between(e, "<DevID>", "</DevID>") == strId)
                return Ok("<xml><err>0</err><ip>" + m_opt.strPublicIp + "</ip><ls>" + e + "</ls></xml>");
        return Ok("<xml><err>-8378952</err><msg>no such device</msg></xml>");
    }
    if (req.strPath == "/client/setdevname.php" || req.strPath == "/ajax/setdevname.php") {
        // The cookie must be one that a challenge was stored under. Entries are not removed after
        // use, so the cookie from the login still works here.
        if (!m_mapChallenges.count(strCookie))
            return Ok("<xml><ret>-1</ret></xml>");
        m_mapNames[req.mapForm.count("devid") ? req.mapForm.at("devid") : ""] =
            req.mapForm.count("devname") ? req.mapForm.at("devname") : "";
        return Ok("<xml><ret>0</ret></xml>");
    }
    if (req.strPath == "/report/postreport.php" || req.strPath == "/report/postphonepv.php")
        return Ok("<xml><err>0</err></xml>");
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

// Rebuilds the key from the challenge, decodes authcode and compares the account inside it. The
// caller must hold m_mtx. Every refusal looks the same, so a test can't tell from the reply which
// check failed.
std::string CCloudSim::LoginReply(const SCloudSimRequest& req, const std::string& strCookie)
{
    auto refuse = [] { return Ok("<xml><err>-1</err><msg>login refused</msg></xml>"); };
    auto it = m_mapChallenges.find(strCookie);
    if (it == m_mapChallenges.end() || !req.mapForm.count("authcode"))
        return refuse();
    const std::string& strChallenge = it->second;
    // Three digests of 32 hex digits make 96 characters, and the digest of those 96 brings the key
    // to 128, the length at which the XOR below repeats.
    std::string strKey = Md5Hex(strChallenge) + Md5Hex(m_opt.strLoginKey + strChallenge) +
                         Md5Hex(strChallenge + m_opt.strLoginKey);
    strKey += Md5Hex(strKey);
    const std::string& strAuth = req.mapForm.at("authcode");
    std::string strMixed(strAuth.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(strMixed.data()),
                                  reinterpret_cast<const unsigned char*>(strAuth.data()), static_cast<int>(strAuth.size()));
    if (n < 0)
        return refuse();
    size_t nLen = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as data, so each equals sign means one byte too many: "QQ=="
    // decodes to 3 bytes, of which 1 is real.
    if (!strAuth.empty() && strAuth.back() == '=')
        --nLen;
    if (strAuth.size() > 1 && strAuth[strAuth.size() - 2] == '=')
        --nLen;
    strMixed.resize(nLen);
    for (size_t i = 0; i < strMixed.size(); ++i)
        strMixed[i] = static_cast<char>(strMixed[i] ^ strKey[i % 128]);
    const std::string strUser = XmlUnescape(Between(strMixed, "<user>", "</user>"));
    const std::string strPass = XmlUnescape(Between(strMixed, "<pass>", "</pass>"));
    // The digest is compared as text, so its letter case must match the option.
    if (strUser != m_opt.strUser || strPass != m_opt.strPasswordDigest)
        return refuse();
    std::string strXml = "<xml><err>0</err><msg>ok</msg><ip>" + m_opt.strPublicIp + "</ip><p2pserver>" +
                         m_opt.strP2pServer + "</p2pserver><relaysvrlist>" + m_opt.strRelayList + "</relaysvrlist>";
    if (!m_opt.strAlarmKey.empty())
        strXml += "<alarmkey>" + Hex(m_opt.strAlarmKey) + "</alarmkey>";
    const auto itDev = req.mapForm.find("devid");
    // Without a devid the reply lists all entries, with one only those that match. An unknown
    // devid still gives a successful login, with no "ls" element.
    for (const std::string& e : m_opt.vecEntries)
        if (itDev == req.mapForm.end() || Between(e, "<DevID>", "</DevID>") == itDev->second)
            strXml += "<ls>" + e + "</ls>";
    strXml += "</xml>";
    return Ok(strXml);
}
