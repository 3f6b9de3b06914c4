// The cloud service client: one blocking HTTPS exchange and the seven
// requests built on it, with the login's payload encoding.
//
// Every request goes over TLS with the server's certificate checked against
// the system's store (or the CaFile setting) and its name checked against
// the host asked for; there is no plain fallback. The request texts and the
// reading rules stay those the service expects: header order and line ends,
// the form bodies and the reply document (shell/CloudReply.h). Form values
// are percent-encoded, the login payload's values XML-escaped, and
// Content-Length counts the encoded body.
//
// All functions run on the caller's thread and block it for at most the
// settings' wait (8 s) per connect, send or receive. They log nothing that
// could carry a credential.
#pragma once

#include <string>

// Result codes of the exchange and of the requests.
enum CLOUD_RESULT : int {
    CLOUD_OK = 0,
    CLOUD_NO_HOST = 1, // the host name did not resolve
    CLOUD_NO_SOCKET = 3,
    CLOUD_NO_RCVBUF = 4, // the system refused the receive buffer size
    CLOUD_NO_CONNECT = 5, // no connection within the wait
    CLOUD_SEND_FAILED = 6, // the request was not sent whole
    CLOUD_NO_REPLY = 7, // no reply data within the wait
    CLOUD_RECV_FAILED = 8,
    CLOUD_BODY_TOO_LONG = 10, // the reply body does not fit the caller's buffer
    CLOUD_NO_BUFFER = 11,
    CLOUD_NO_DEVID = 12,
    CLOUD_NO_USER = 13, // no user or no password
    CLOUD_BAD_REPLY = 14, // the reply is incomplete, has no body or no 2xx status
    CLOUD_TLS_FAILED = 15, // the TLS handshake or TLS traffic failed
    CLOUD_CERT_REFUSED = 16, // the server's certificate or its name was refused
    CLOUD_NO_LOGIN_KEY = 17, // the login key text is not set: no login is made
    CLOUD_NO_COOKIE = 99, // the challenge reply carried no (usable) cookie
    CLOUD_PAYLOAD_TOO_LONG = -1001, // EncodeLoginPayload: nothing is sent
    CLOUD_RENAME_FAILED = -1, // CloudSetDevName: the exchange failed
};

// The sizes the service and the client agree on.
constexpr unsigned CLOUD_RECV_AREA = 2097152; // one exchange's receive area
constexpr int CLOUD_COOKIE_SIZE = 1024; // a cookie of at most 1,023 characters
constexpr int CLOUD_ENCODED_SIZE = 10240; // the encoded login payload's area
constexpr int CLOUD_LOGIN_KEY_SIZE = 128; // the XOR key's length

// Sends request (requestLength bytes) to host:port over TLS and reads the
// reply. *bodyLength: the capacity of body on entry (room for the text and
// its NUL), the body's length on return (0 when there is none). cookie (at
// least CLOUD_COOKIE_SIZE bytes, may be null) receives the value of the
// reply's first "Set-Cookie:" header, its leading blank included; a value
// that is too long or holds a CR or LF is not taken. Codes 0 to 16.
int CloudHttpExchange(const char* host, unsigned short port, const char* request, int requestLength, char* body,
                      unsigned* bodyLength, char* cookie);

// The requests. server/port: the cloud server; the report and web hosts
// come from the settings.
int CloudGetDevInfo(const char* server, unsigned short port, const char* devId, const char* devUser,
                    const char* devPass, char* body, unsigned* bodyLength);
int CloudLogin(const char* server, unsigned short port, const char* user, const char* password, char* body,
               unsigned* bodyLength);
int CloudLoginForDevice(const char* server, unsigned short port, const char* user, const char* password,
                        const char* devId, char* body, unsigned* bodyLength);
// The exchange's code when it failed, else the reply's err (0 without one).
int CloudPostReport(const char* devId, int connectStatus, int p2pType);
int CloudPostPhonePv();
// -1 when the exchange failed or the reply was unreadable, else the reply's
// ret (0 = renamed). The device's password is not sent: the session's
// cookie authenticates the rename.
int CloudSetDevName(const char* devId, const char* devName, const char* user, const char* password, int ajaxPath);

// The cookie of the last CloudLogin whose challenge reply carried one.
std::string GetCloudCookie();

// The alarm server's session key handed out by the last successful cloud
// login (32 bytes, empty when the reply had none). Never logged.
std::string GetCloudSessionKey();
void SetCloudSessionKey(const std::string& strKey);

// The login's encoding.
void Md5LowerHex(const unsigned char* data, int length, char* out);
// 128, -2 without challenge or key, -3 when the login key text (a setting)
// is not set.
int BuildLoginKey(const char* challenge, char* key, int keySize);
// The length written to out (CLOUD_ENCODED_SIZE bytes), a negative code of
// BuildLoginKey, or -1001 for a payload of 6,827 bytes or more.
int EncodeLoginPayload(const unsigned char* payload, int length, const char* challenge, char* out);
int EncodeBase64(const unsigned char* data, char* out, int length);
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);

// Helpers of the request texts.
// RFC 3986: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX.
std::string PercentEncode(const std::string& strValue);
std::string XmlEscape(const std::string& strValue);
