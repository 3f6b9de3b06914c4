// The wire form between the recorder network library and a recorder
// (README.md). Both ends use these helpers: the library (PondelNet.cpp) and
// the recorder simulator (tools/zoltsim).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pondel {

// A frame whose body is longer than this is refused and the connection
// closed: configuration texts are small and files travel in chunks.
constexpr uint32_t MAX_FRAME_BYTES = 4 * 1024 * 1024;
// File bytes per chunk frame.
constexpr size_t FILE_CHUNK_BYTES = 64 * 1024;

// Frame kinds. "C" = client (the library) to recorder, "R" = recorder to client.
enum EKind : uint8_t {
    KIND_HELLO = 1, // R: code 0, text = nonce (32 hex digits)
    KIND_LOGIN = 2, // C: text = user "\n" digest
    KIND_LOGIN_ANSWER = 3, // R: code 0 accepted, else refused
    KIND_GET = 10, // C: code = get code
    KIND_SET = 11, // C: code = set code, text = XML
    KIND_SYSCTL = 12, // C: code = control code, text
    KIND_RESTORE = 13, // C: factory restore
    KIND_REBOOT = 14, // C: reboot
    KIND_LOGOUT = 15, // C: the session ends
    KIND_UPGRADE_BEGIN = 16, // C: code = total bytes, text = file name
    KIND_UPGRADE_DATA = 17, // C: text = bytes
    KIND_UPGRADE_END = 18, // C
    KIND_CFG_PUT_BEGIN = 19, // C: code = total bytes
    KIND_CFG_PUT_DATA = 20, // C: text = bytes
    KIND_CFG_PUT_END = 21, // C
    KIND_CFG_GET = 22, // C: asks for the configuration file
    KIND_ACK = 30, // R: seq of the request, code 0 accepted, else refused
    KIND_REPLY = 31, // R: code = reply code (low 24 bits code, high byte failure), text = XML
    KIND_STATUS = 32, // R: code = status type, text
    KIND_PROGRESS = 33, // R: code = upgrade percent
    KIND_CFG_DATA = 34, // R: seq of the CFG_GET, code 0 + text = file, else failure
};

struct SFrame {
    uint8_t nKind = 0;
    uint32_t nSeq = 0;
    int32_t nCode = 0;
    std::string strText; // text or raw bytes
};

// Length prefix included.
std::vector<uint8_t> EncodeFrame(const SFrame& frame);

// Incremental reader of frames from a byte stream.
class CFrameReader {
public:
    enum class Result { NeedMore, Frame, Bad };
    void Append(const uint8_t* pData, size_t nLen);
    // Bad: a frame over MAX_FRAME_BYTES or shorter than its header; the
    // stream cannot be followed any more.
    Result Next(SFrame& frame);

private:
    std::vector<uint8_t> m_buf;
    size_t m_nPos = 0;
};

// Lower-case hex SHA-256 of "nonce:user:password": what the login sends in
// place of the password.
std::string LoginDigest(const std::string& strNonce, const std::string& strUser, const std::string& strPassword);

// 32 random hex digits.
std::string MakeNonce();

} // namespace pondel
