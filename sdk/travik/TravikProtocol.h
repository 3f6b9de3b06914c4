// The wire form of the auxiliary control's device messages (README.md).
//
// Each message travels as a 4-byte big-endian length and then that many
// bytes of XML text in GB18030: the envelope XML_PIRNEX with a
// MESSAGE_HEADER (Msg_type, Msg_code, Msg_flag) and a MESSAGE_BODY whose
// text is the message body. In memory texts are UTF-8. Both ends (the
// control and the device simulator) use these helpers, so a change of the
// wire form happens in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace travik {

// A frame longer than this is refused and the connection closed: no device
// message or file chunk of ours comes near it.
constexpr uint32_t MAX_FRAME_BYTES = 1024 * 1024;

// Raw file bytes per FILE_MESSAGE chunk (base64 in the body).
constexpr size_t FILE_CHUNK_BYTES = 48 * 1024;

// Message types of our protocol besides the device's own types
// ("SYSTEM_CONTROL_MESSAGE", "NVR_REPLAY_MESSAGE", ...), which pass through.
inline constexpr const char* MSG_SESSION = "SESSION_MESSAGE";
inline constexpr const char* MSG_PTZ = "PTZ_MESSAGE";
inline constexpr const char* MSG_STATUS = "STATUS_MESSAGE";
inline constexpr const char* MSG_ALARM = "ALARM_MESSAGE";
inline constexpr const char* MSG_TALK = "TALK_MESSAGE";
inline constexpr const char* MSG_BROADCAST = "BROADCAST_MESSAGE";
inline constexpr const char* MSG_TIME_SYNC = "TIME_SYNC_MESSAGE";
inline constexpr const char* MSG_FILE = "FILE_MESSAGE";
inline constexpr const char* MSG_STREAM = "STREAM_MESSAGE";
inline constexpr const char* MSG_REPLAY = "REPLAY_MESSAGE";
inline constexpr const char* MSG_REPLAY_EVENT = "REPLAY_EVENT_MESSAGE";
inline constexpr const char* MSG_MEDIA_PARAM = "MEDIA_PARAM_MESSAGE";
inline constexpr const char* MSG_MEDIA_DATA = "MEDIA_DATA_MESSAGE";

// Codes of SESSION_MESSAGE.
constexpr int SESSION_CHALLENGE = 1; // device -> control: Nonce
constexpr int SESSION_LOGIN = 2; // control -> device: User, Digest; answer flag 0 = accepted

// Codes of FILE_MESSAGE.
constexpr int FILE_UPLOAD_BEGIN = 1;
constexpr int FILE_UPLOAD_DATA = 2;
constexpr int FILE_UPLOAD_END = 3;
constexpr int FILE_DOWNLOAD_REQUEST = 11;
constexpr int FILE_DOWNLOAD_DATA = 12;
constexpr int FILE_DOWNLOAD_END = 13;

struct SMessage {
    std::string strType;
    int nCode = 0;
    int nFlag = 0;
    std::string strBody; // UTF-8
};

// The whole frame (length prefix included) of a message.
std::vector<uint8_t> EncodeFrame(const SMessage& msg);

// The envelope text (UTF-8) of a message, without the length prefix.
std::string BuildEnvelope(const SMessage& msg);

// Parses a frame payload (GB18030 bytes). Nothing when it is not a
// well-formed envelope with a Msg_type.
std::optional<SMessage> DecodePayload(const std::string& strPayload);

// Incremental reader of frames from a byte stream.
class CFrameReader {
public:
    enum class Result { NeedMore, Frame, TooLong };

    void Append(const uint8_t* pData, size_t nLen);
    // Frame: strPayload holds the next payload. TooLong: the peer announced
    // a frame over MAX_FRAME_BYTES; the stream cannot be trusted any more.
    Result Next(std::string& strPayload);

private:
    std::vector<uint8_t> m_buf;
    size_t m_nPos = 0;
};

// Attribute helpers for the one-element bodies ("<REQUEST_PARAM a=\"1\"/>").
std::string BuildParamElement(const char* pszElement, const std::map<std::string, std::string>& mapAttr);
// Attributes of the first element of a body; nothing when it does not parse.
std::optional<std::map<std::string, std::string>> ParseParamElement(const std::string& strBody,
                                                                      std::string* pElementName = nullptr);
// "<NAME>text</NAME>" with the text escaped.
std::string BuildTextElement(const char* pszElement, const std::string& strText);
// The text of the first element of a body ("" when none).
std::string ParseElementText(const std::string& strBody);

// The login digest: hex SHA-256 of "nonce:user:password". The password
// itself never travels.
std::string LoginDigest(const std::string& strNonce, const std::string& strUser, const std::string& strPassword);
// A fresh random nonce (32 hex digits).
std::string MakeNonce();

std::string Base64Encode(const uint8_t* pData, size_t nLen);
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& strText);

} // namespace travik
