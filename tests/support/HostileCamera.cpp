/*
 * Plays a misbehaving RTSP peer inside the test process. The constructor opens a loopback port and
 * starts an accepting thread, which gives each connection a thread of its own running Serve().
 * Serve() picks its behaviour from m_eKind, set once at construction, while the atomic m_bStop
 * tells the loops to end. The accepting thread joins the connection threads and the destructor
 * joins the accepting thread, so none outlives the object it reads.
 */
#include "support/HostileCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// The request's CSeq line, so that an answer is taken for the request's.
std::string CSeqLine(const std::string& strReq)
{
    const size_t n = strReq.find("CSeq:");
    // Copies the whole line without its line end, so "CSeq: 3" comes back as it was sent. With no
    // line end, the count exceeds what is left and substr stops at the end.
    return n == std::string::npos ? "CSeq: 1" : strReq.substr(n, strReq.find("\r\n", n) - n);
}

bool SendText(int fd, const std::string& s)
{
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE. A short send
    // counts as failure too.
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// One request, up to its empty line; empty when the peer went.
std::string ReadRequest(int fd, const std::atomic<bool>& bStop)
{
    std::string strReq;
    char buf[4096];
    while (!bStop && strReq.find("\r\n\r\n") == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        // The 100 ms limit lets the loop look at bStop again while the peer is quiet.
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return {};
        strReq.append(buf, static_cast<size_t>(n));
    }
    return strReq;
}

} // namespace

CHostileCamera::CHostileCamera(EKind eKind) : m_eKind(eKind)
{
    m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in a is still zero, so the kernel picks a free one; getsockname then tells which.
    bind(m_fdListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fdListen, 8);
    socklen_t nLen = sizeof a;
    getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&a), &nLen);
    m_nPort = ntohs(a.sin_port);
    // Started last, because Serve() reads m_nPort through Url().
    m_thread = std::thread([this] {
        std::vector<std::thread> conns;
        while (!m_bStop) {
            pollfd pfd{m_fdListen, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                conns.emplace_back([this, fd] {
                    Serve(fd);
                    close(fd);
                });
        }
        for (auto& t : conns)
            t.join();
    });
}

CHostileCamera::~CHostileCamera()
{
    m_bStop = true;
    // Wakes the accepting thread's poll. The descriptor is closed only after the join, so its
    // number cannot be reused while that thread still polls it.
    shutdown(m_fdListen, SHUT_RDWR);
    m_thread.join();
    close(m_fdListen);
}

void CHostileCamera::Serve(int fd)
{
    if (m_eKind == EKind::Silence) {
        while (!m_bStop) {
            // Asks for the peer's hang-up only, so a request that arrives stays unread and does
            // not end the wait.
            pollfd pfd{fd, POLLRDHUP, 0};
            if (poll(&pfd, 1, 100) > 0)
                return;
        }
        return;
    }
    if (m_eKind == EKind::RandomH264) {
        // OPTIONS, DESCRIBE, SETUP (interleaved over this connection), PLAY;
        // then RTP packets whose H.264 payload is noise.
        uint32_t nSeed = 2463534242u;
        for (;;) {
            const std::string strReq = ReadRequest(fd, m_bStop);
            if (strReq.empty())
                return;
            // The headers are left open here; each branch below adds its own and the closing empty
            // line.
            std::string strAnswer = "RTSP/1.0 200 OK\r\n" + CSeqLine(strReq) + "\r\nSession: 12345678\r\n";
            if (strReq.rfind("OPTIONS", 0) == 0) {
                strAnswer += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
            } else if (strReq.rfind("DESCRIBE", 0) == 0) {
                const std::string strSdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=hostile\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                           "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
                strAnswer += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(strSdp.size()) + "\r\n\r\n" + strSdp;
            } else if (strReq.rfind("SETUP", 0) == 0) {
                strAnswer += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
            } else {
                strAnswer += "\r\n";
            }
            if (!SendText(fd, strAnswer))
                return;
            // From here on the connection only sends; later requests are not read.
            if (strReq.rfind("PLAY", 0) == 0)
                break;
        }
        for (uint16_t nSeq = 0; !m_bStop; ++nSeq) {
            std::string strPacket(4 + 12 + 1400, '\0');
            strPacket[0] = '$';
            strPacket[1] = 0;
            // The interleaved frame's length leaves out its own 4 bytes: 1412 is 0x0584, sent as
            // 0x05, 0x84.
            strPacket[2] = static_cast<char>((12 + 1400) >> 8);
            strPacket[3] = static_cast<char>((12 + 1400) & 0xFF);
            strPacket[4] = static_cast<char>(0x80);
            // Payload type 96 matches the SDP. Every eighth packet carries the marker bit, which
            // ends a picture.
            strPacket[5] = static_cast<char>(96 | ((nSeq % 8 == 7) ? 0x80 : 0));
            strPacket[6] = static_cast<char>(nSeq >> 8);
            strPacket[7] = static_cast<char>(nSeq & 0xFF);
            // Eight packets share one timestamp: nSeq 17 gives 2 * 3600 = 7200. At 90000 Hz a step
            // of 3600 is 40 ms, the sleep below.
            const uint32_t nTs = nSeq / 8 * 3600u;
            for (int i = 0; i < 4; ++i)
                strPacket[8 + static_cast<size_t>(i)] = static_cast<char>(nTs >> (24 - 8 * i));
            for (size_t i = 16; i < strPacket.size(); ++i) {
                // A xorshift generator from a fixed seed, so every connection gets the same noise.
                // The state must not be zero, or it would stay zero.
                nSeed ^= nSeed << 13;
                nSeed ^= nSeed >> 17;
                nSeed ^= nSeed << 5;
                strPacket[i] = static_cast<char>(nSeed);
            }
            if (!SendText(fd, strPacket))
                return;
            if (nSeq % 8 == 7)
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return;
    }
    const std::string strReq = ReadRequest(fd, m_bStop);
    if (strReq.empty())
        return;
    // No empty line yet: only HugeLength adds one, so for EndlessHeader and ByteAtATime the header
    // stays open.
    std::string strHead = "RTSP/1.0 200 OK\r\n" + CSeqLine(strReq) + "\r\n";
    if (m_eKind == EKind::HugeLength)
        strHead += "Content-Type: application/sdp\r\nContent-Length: 2000000000\r\n\r\n";
    std::string strChunk(1 << 20, 'v');
    if (m_eKind == EKind::EndlessHeader) {
        strChunk.clear();
        // Whole lines of 112 bytes, so 9363 of them make 1,048,656 bytes and a repeated chunk
        // starts on a new line.
        while (strChunk.size() < (1 << 20))
            strChunk += "X-Filler: " + std::string(100, 'h') + "\r\n";
    } else if (m_eKind == EKind::Garbage) {
        for (size_t i = 0; i < strChunk.size(); ++i)
            strChunk[i] = static_cast<char>((i * 2654435761u) >> 13);
        // SendText with an empty head sends nothing and still succeeds, so the noise comes first.
        strHead.clear();
    }
    if (!SendText(fd, strHead))
        return;
    // Up to 256 MiB, as long as the client reads; a byte a second for the
    // slow one.
    for (int i = 0; i < 256 && !m_bStop; ++i) {
        if (m_eKind == EKind::ByteAtATime) {
            if (send(fd, "R", 1, MSG_NOSIGNAL) <= 0)
                return;
            pollfd pw{fd, POLLRDHUP, 0};
            // This poll is the one-second pause, cut short when the peer hangs up.
            poll(&pw, 1, 1000);
            continue;
        }
        if (send(fd, strChunk.data(), strChunk.size(), MSG_NOSIGNAL) <= 0)
            return;
    }
}
