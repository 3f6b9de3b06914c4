// The relay library's wire protocol (see README.md in this folder): framing,
// field encoding and the blocking socket helpers shared by the library and
// the platform simulator.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace wz {

// Frames larger than this are refused; the connection is then dropped.
constexpr uint32_t MAX_FRAME = 8u * 1024 * 1024;
// Once a frame's first byte is in, the whole frame must be in this long
// after it (one deadline for the frame, however its bytes trickle in).
constexpr int FRAME_DEADLINE_MS = 5000;
// Waits give a caller's break-off check a look this often.
constexpr int CANCEL_TICK_MS = 100;

using Clock = std::chrono::steady_clock;
// True when the waiting caller wants to give up (checked every tick).
using CancelCheck = std::function<bool()>;

// One message: a verb, named text fields and an optional binary part.
struct CFrame {
    std::string strVerb;
    std::map<std::string, std::string> mapFields;
    std::string strData;

    CFrame() = default;
    explicit CFrame(std::string verb) : strVerb(std::move(verb)) {}

    CFrame& Set(const std::string& k, const std::string& v)
    {
        mapFields[k] = v;
        return *this;
    }
    CFrame& Set(const std::string& k, int64_t v) { return Set(k, std::to_string(v)); }
    CFrame& Set(const std::string& k, int v) { return Set(k, std::to_string(v)); }
    CFrame& SetDouble(const std::string& k, double v);

    bool Has(const std::string& k) const { return mapFields.count(k) != 0; }
    std::string Get(const std::string& k) const;
    // A missing or ill-formed number gives the default.
    int GetInt(const std::string& k, int nDefault = 0) const;
    int64_t GetInt64(const std::string& k, int64_t nDefault = 0) const;
    double GetDouble(const std::string& k, double dDefault = 0.0) const;
};

// The bytes of a frame on the wire: 4-byte big-endian length, then the body.
std::string EncodeFrame(const CFrame& frame);
// Parses a body (without its length). False for a malformed header.
bool DecodeBody(const std::string& strBody, CFrame& frame);

std::string EscapeValue(const std::string& s);
bool UnescapeValue(const std::string& s, std::string& out);

// A connected TCP socket. Sends are serialised; one thread receives.
class CSocket {
public:
    explicit CSocket(int fd = -1) : m_fd(fd) {}
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Send(const CFrame& frame);
    // Sends a small frame at once or not at all: never behind another send,
    // never into full buffers (a courtesy frame such as a logout must not
    // wait on a peer that reads slowly or not at all).
    bool TrySend(const CFrame& frame);
    // Raw bytes, framing left to the caller (a simulator that misbehaves).
    bool SendBytes(const std::string& strBytes);
    // Waits up to nTimeoutMs (-1 forever) for one whole frame. Returns 1 with
    // a frame, 0 on timeout, -1 when the peer closed or sent garbage.
    int Receive(CFrame& frame, int nTimeoutMs);
    // Waits for one whole frame that must be in by tDeadline, giving up at
    // once (0) when fnCancelled says so. Returns as Receive does.
    int ReceiveBy(CFrame& frame, Clock::time_point tDeadline, const CancelCheck& fnCancelled);
    // Wakes a blocked receiver and ends a send in progress at once; later
    // sends fail.
    void Shutdown();

private:
    // 1 all read, 0 deadline passed or cancelled, -1 closed or failed.
    int ReadExact(char* p, size_t n, Clock::time_point tDeadline, const CancelCheck& fnCancelled);
    int ReceiveFrame(CFrame& frame, Clock::time_point tDeadline, const CancelCheck& fnCancelled);

    int m_fd;
    std::mutex m_mtxSend;
};

// Connects to a dotted IPv4 address. -1 on failure, timeout, or when
// fnCancelled (checked every tick) says to give up.
int ConnectTcp(const std::string& strHost, int nPort, int nTimeoutMs, const CancelCheck& fnCancelled = {});
// Listens on a dotted IPv4 address (port 0: any free one). -1 on failure.
int ListenTcp(const std::string& strAddress, int nPort, int* pActualPort);
// Waits up to nTimeoutMs for a connection; -1 when none.
int AcceptTcp(int fdListen, int nTimeoutMs);

// Copies a text into a fixed field, NUL-terminated, cut at a UTF-8 boundary.
void CopyField(char* pDst, size_t nSize, const std::string& s);
std::string FieldText(const char* p, size_t nSize);

} // namespace wz
