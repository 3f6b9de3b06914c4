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
#include <string_view>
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

// Builds frames into one buffer kept from frame to frame, so a transfer of
// many chunks neither allocates nor copies a chunk on the way to the
// socket. A frame handed out stays valid until the next call.
class CFrameWriter {
public:
    // The whole frame of a message: the bytes of EncodeFrame.
    std::string_view Encode(const SMessage& msg);
    // The frame of a chunk of file data: FILE_MESSAGE nCode with the body
    // <pszElement Offset="nOffset">base64 of the data</pszElement>, the
    // base64 written straight into the frame. The bytes are those of
    // Encode for that message. pszElement is a plain element name.
    std::string_view EncodeFileChunk(int nCode, const char* pszElement, uint64_t nOffset, const uint8_t* pData,
                                     size_t nLen);
    // The frame of a data element: message type pszType, nCode, flag 0,
    // with the body strStartTag, the base64 of the data, strEndTag (a frame
    // of a download by time), the base64 written straight into the frame.
    // The bytes are those of Encode for that message; the tags are plain
    // ASCII.
    std::string_view EncodeDataElement(const char* pszType, int nCode, std::string_view strStartTag,
                                       const uint8_t* pData, size_t nLen, std::string_view strEndTag);

private:
    // Starts a frame (room for the length) and writes the envelope up to
    // the body; false when the type is not plain ASCII.
    bool BeginEnvelope(const SMessage& msg);
    std::string_view Finish();

    std::string m_buf;
};

// Parses a frame payload (GB18030 bytes). Nothing when it is not a
// well-formed envelope with a Msg_type.
std::optional<SMessage> DecodePayload(std::string_view strPayload);
// The same into msg, whose strings keep their room from message to message
// (a stream of file chunks then decodes without allocating). False: msg
// holds nothing to rely on.
bool DecodePayload(std::string_view strPayload, SMessage& msg);

// Incremental reader of frames from a byte stream.
class CFrameReader {
public:
    enum class Result { NeedMore, Frame, TooLong };

    void Append(const uint8_t* pData, size_t nLen);
    // Room for up to nLen bytes received straight into the reader (no copy
    // through a buffer of the caller's); Commit then tells how many came.
    uint8_t* Reserve(size_t nLen);
    void Commit(size_t nLen);
    // Frame: strPayload holds the next payload. TooLong: the peer announced
    // a frame over MAX_FRAME_BYTES; the stream cannot be trusted any more.
    Result Next(std::string& strPayload);
    // The same with the payload left in place: the view holds until the
    // next Append or Reserve.
    Result Next(std::string_view& payload);

private:
    // Drops the bytes already handed out (before new ones come in, so the
    // views given out stay put until then).
    void Compact();

    std::vector<uint8_t> m_buf; // storage; bytes [m_nPos, m_nEnd) wait to be read
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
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
// The same without a copy for a chunk of file data (<NAME attributes>base64
// </NAME>): the view then points into strBody. Any other shape is read as
// XML into strStorage, which the view then points into.
std::string_view ElementTextView(const std::string& strBody, std::string& strStorage);
// The attributes and the bytes of a data element (<NAME attributes>base64
// </NAME>, a frame of a download by time): the start tag is read as XML and
// the base64 decoded where it lies, appended to out. Any other shape goes
// through the XML reader, with the result of ParseParamElement and
// Base64Decode(ParseElementText). False, out as it was, when the body does
// not parse or its text is no base64.
bool ParseDataElement(const std::string& strBody, std::map<std::string, std::string>& mapAttr,
                      std::vector<uint8_t>& out);

// The login digest: hex SHA-256 of "nonce:user:password". The password
// itself never travels.
std::string LoginDigest(const std::string& strNonce, const std::string& strUser, const std::string& strPassword);
// A fresh random nonce (32 hex digits).
std::string MakeNonce();

std::string Base64Encode(const uint8_t* pData, size_t nLen);
// Characters of the base64 text of nLen bytes, padding included.
constexpr size_t Base64Length(size_t nLen)
{
    return (nLen + 2) / 3 * 4;
}
// Writes the base64 text of nLen bytes to pOut (Base64Length(nLen) chars,
// no terminator).
void Base64EncodeTo(const uint8_t* pData, size_t nLen, char* pOut);
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view strText);
// Appends the bytes of a base64 text to out; false, with out as it was,
// when the text is not base64.
bool Base64DecodeAppend(std::string_view strText, std::vector<uint8_t>& out);

} // namespace travik
