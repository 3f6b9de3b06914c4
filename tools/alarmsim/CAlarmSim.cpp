/*
 * Runs a small UDP alarm server on the loopback address. One thread in Serve waits on the socket
 * and a stop pipe, records what arrives, and answers the login, keep-alive and session-end
 * commands. A good login sets the client address and a non-zero session, which the Send methods,
 * called from other threads, then use. Each outgoing packet is built by Packet, filled in, and
 * signed last. m_mtx guards the options, the log, the client, the session and the sequence
 * counter, and Serve takes it after the receive, so waiting for traffic blocks no caller.
 */
#include "tools/alarmsim/CAlarmSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>

namespace {

// Writes the low nBytes of n, least significant byte first, so 1216 in 4 bytes becomes C0 04 00
// 00. The vector must already reach nAt + nBytes, since nothing here grows it.
void Put(std::vector<unsigned char>& v, size_t nAt, uint64_t n, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        v[nAt + static_cast<size_t>(i)] = static_cast<unsigned char>(n >> (8 * i));
}

uint64_t Get(const unsigned char* p, int nBytes)
{
    uint64_t n = 0;
    // Starts at the highest byte because the number is little-endian: C0 04 gives 0x04, then
    // 0x04C0.
    for (int i = nBytes - 1; i >= 0; --i)
        n = (n << 8) | p[i];
    return n;
}

// HMAC-SHA256 over the two ranges joined in one buffer, as the one-shot HMAC call takes a single
// input. The result is 32 raw bytes that may include zeros, so compare it by length and not as a C
// string.
std::string Mac(const std::string& strKey, const unsigned char* p1, size_t n1, const unsigned char* p2, size_t n2)
{
    std::vector<unsigned char> in(p1, p1 + n1);
    in.insert(in.end(), p2, p2 + n2);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int nOut = 0;
    HMAC(EVP_sha256(), strKey.data(), static_cast<int>(strKey.size()), in.data(), in.size(), out, &nOut);
    return std::string(reinterpret_cast<char*>(out), nOut);
}

// Puts the session number in front of the signed bytes, which ties a tag to its session even when
// the packet doesn't carry the number.
std::string TagOf(const std::string& strKey, uint64_t nSession, const unsigned char* p, size_t n)
{
    std::vector<unsigned char> s(8);
    Put(s, 0, nSession, 8);
    return Mac(strKey, s.data(), 8, p, n);
}

} // namespace

CAlarmSim::CAlarmSim(SAlarmSimOptions options) : m_opt(std::move(options)) {}

CAlarmSim::~CAlarmSim()
{
    Stop();
}

bool CAlarmSim::Start(std::string* pError)
{
    m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(m_opt.nPort));
    if (m_nSocket < 0 || bind(m_nSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        pipe2(m_aStop, O_CLOEXEC) != 0) {
        if (pError)
            *pError = "cannot bind the UDP port";
        Stop();
        return false;
    }
    // With port 0 the kernel picks one at bind, so the real port has to be read back before the
    // thread starts.
    socklen_t n = sizeof a;
    getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    m_thread = std::thread(&CAlarmSim::Serve, this);
    return true;
}

void CAlarmSim::Stop()
{
    // The byte makes the pipe readable and wakes the poll in Serve. The join must come before the
    // closes, or the thread could still be using descriptors that are gone. Descriptors at -1 are
    // skipped, so this also works after a failed Start or a second call.
    if (m_aStop[1] >= 0) {
        [[maybe_unused]] ssize_t r = write(m_aStop[1], "x", 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int* p : {&m_nSocket, &m_aStop[0], &m_aStop[1]})
        if (*p >= 0) {
            close(*p);
            *p = -1;
        }
}

void CAlarmSim::SetRefuse(bool b)
{
    std::lock_guard lock(m_mtx);
    m_opt.bRefuse = b;
}

void CAlarmSim::SetAnswerKeepAlive(bool b)
{
    std::lock_guard lock(m_mtx);
    m_opt.bAnswerKeepAlive = b;
}

std::vector<std::vector<unsigned char>> CAlarmSim::Received() const
{
    std::lock_guard lock(m_mtx);
    return m_vecReceived;
}

int CAlarmSim::Count(uint16_t nCommand) const
{
    std::lock_guard lock(m_mtx);
    int n = 0;
    for (const auto& v : m_vecReceived)
        if (v.size() >= 12 && Get(v.data() + 10, 2) == nCommand)
            ++n;
    return n;
}

uint64_t CAlarmSim::Session() const
{
    std::lock_guard lock(m_mtx);
    return m_nSession;
}

bool CAlarmSim::HasClient() const
{
    std::lock_guard lock(m_mtx);
    // m_bClient stays true after a refusal or a session end, so the session decides whether
    // someone is logged in.
    return m_bClient && m_nSession != 0;
}

std::vector<unsigned char> CAlarmSim::Packet(uint16_t nCommand, size_t nSize)
{
    std::vector<unsigned char> v(nSize, 0);
    memcpy(v.data(), "qmdr", 4);
    // The length field leaves out the 16-byte header and the tag: a notice of 1232 bytes says 1216
    // and is 1264 bytes on the wire. nSize must be at least 16.
    Put(v, 4, nSize - 16, 4);
    Put(v, 8, 16, 2);
    Put(v, 10, nCommand, 2);
    Put(v, 12, ++m_nSequence, 4);
    return v;
}

// Covers the bytes as they stand, so every field must be set before this call.
void CAlarmSim::Sign(std::vector<unsigned char>& v, uint64_t nSession) const
{
    const std::string t = TagOf(m_opt.strKey, nSession, v.data(), v.size());
    v.insert(v.end(), t.begin(), t.end());
}

// Reads m_client, so the caller must hold m_mtx.
bool CAlarmSim::SendTo(int fd, const std::vector<unsigned char>& v)
{
    return sendto(fd, v.data(), v.size(), 0, reinterpret_cast<const sockaddr*>(&m_client), sizeof m_client) ==
           static_cast<ssize_t>(v.size());
}

void CAlarmSim::Serve()
{
    std::vector<unsigned char> buf(2048);
    static std::mt19937_64 rng(std::random_device{}());
    for (;;) {
        pollfd p[2] = {{m_nSocket, POLLIN, 0}, {m_aStop[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        const ssize_t n = recvfrom(m_nSocket, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
        // The shortest packet is a 16-byte header and a 32-byte tag. Anything shorter is dropped
        // before it is recorded, while a datagram with the wrong magic still shows up in Received.
        if (n < 16 + 32)
            continue;
        std::vector<unsigned char> v(buf.begin(), buf.begin() + n);
        std::lock_guard lock(m_mtx);
        m_vecReceived.push_back(v);
        const size_t nSigned = v.size() - 32;
        const uint16_t nCmd = static_cast<uint16_t>(Get(v.data() + 10, 2));
        if (memcmp(v.data(), "qmdr", 4) != 0)
            continue;
        if (nCmd == 5 && v.size() == 80 + 32) {
            // The login: the user and the keyed proof, and the tag.
            unsigned char field[32] = {};
            memcpy(field, m_opt.strUser.data(), std::min<size_t>(m_opt.strUser.size(), 32));
            const std::string strProof =
                Mac(m_opt.strKey, reinterpret_cast<const unsigned char*>("qmdr-login"), 10, field, 32);
            // The user field is compared in full, zero padding included. The tag is computed with
            // session 0 because no session exists yet.
            const bool bGood = memcmp(v.data() + 16, field, 32) == 0 &&
                               CRYPTO_memcmp(v.data() + 48, strProof.data(), 32) == 0 &&
                               CRYPTO_memcmp(TagOf(m_opt.strKey, 0, v.data(), nSigned).data(), v.data() + nSigned, 32) == 0;
            // Set even when the login is bad, as the refusal is sent to this address too.
            m_client = from;
            m_bClient = true;
            std::vector<unsigned char> r = Packet(6, 160);
            if (m_opt.bRefuse || !bGood) {
                Put(r, 16, 1, 4);
                m_nSession = 0;
            } else {
                // Setting the low bit keeps the session from being 0, the value that means nobody
                // is logged in.
                m_nSession = rng() | 1;
                Put(r, 24, m_nSession, 8);
            }
            // A successful reply is signed with the session it carries at offset 24, so the
            // receiver must read that field before it can check the tag.
            Sign(r, m_opt.bRefuse || !bGood ? 0 : m_nSession);
            SendTo(m_nSocket, r);
        } else if (nCmd == 9 && v.size() == 24 + 32 && m_nSession != 0 && Get(v.data() + 16, 8) == m_nSession &&
                   CRYPTO_memcmp(TagOf(m_opt.strKey, m_nSession, v.data(), nSigned).data(), v.data() + nSigned, 32) == 0) {
            if (m_opt.bAnswerKeepAlive) {
                std::vector<unsigned char> r = Packet(10, 16);
                Sign(r, m_nSession);
                SendTo(m_nSocket, r);
            }
        } else if (nCmd == 7 && v.size() == 88 + 32 && m_nSession != 0 && Get(v.data() + 80, 8) == m_nSession) {
            m_nSession = 0;
        }
    }
}

std::vector<unsigned char> CAlarmSim::Notice(uint64_t nDevId, int32_t nType, const std::string& strText)
{
    std::vector<unsigned char> v = Packet(2, 1232);
    Put(v, 16, nDevId, 8);
    Put(v, 24, static_cast<uint32_t>(nType), 4);
    // Text beyond 1204 bytes is cut off. Shorter text is followed by the zeros Packet put there.
    memcpy(v.data() + 28, strText.data(), std::min<size_t>(strText.size(), 1232 - 28));
    return v;
}

bool CAlarmSim::SendNotice(uint64_t nDevId, int32_t nType, const std::string& strText)
{
    std::lock_guard lock(m_mtx);
    if (!m_bClient || m_nSession == 0)
        return false;
    std::vector<unsigned char> v = Notice(nDevId, nType, strText);
    Sign(v, m_nSession);
    return SendTo(m_nSocket, v);
}

bool CAlarmSim::SendForgedNotice(EForge eKind, uint64_t nDevId, int32_t nType, const std::string& strText)
{
    std::lock_guard lock(m_mtx);
    if (!m_bClient)
        return false;
    std::vector<unsigned char> v = Notice(nDevId, nType, strText);
    switch (eKind) {
    case EForge::OtherPort: {
        Sign(v, m_nSession);
        // A fresh socket gets its own source port from the kernel, so the correctly signed notice
        // differs only in where it comes from.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool b = SendTo(fd, v);
        close(fd);
        return b;
    }
    case EForge::BadTag:
        Sign(v, m_nSession);
        // Flips one bit after signing. The magic and sequence cases change the packet before
        // signing, so their tags still match.
        v.back() ^= 1;
        break;
    case EForge::BadMagic:
        v[0] = 'x';
        Sign(v, m_nSession);
        break;
    case EForge::WrongSession:
        // Adding 2 gives a different number, and it stays odd like a real session.
        Sign(v, m_nSession + 2);
        break;
    case EForge::ReplayedSequence:
        // Sequence 1 went to the first packet built, since the counter is raised before use.
        Put(v, 12, 1, 4);
        Sign(v, m_nSession);
        break;
    }
    return SendTo(m_nSocket, v);
}

bool CAlarmSim::SendRaw(const std::vector<unsigned char>& v)
{
    std::lock_guard lock(m_mtx);
    return m_bClient && SendTo(m_nSocket, v);
}
