// SOAP 1.2 over HTTP for the ONVIF library and its device simulator: a
// blocking HTTP client and server-side request reader, envelopes with
// WS-UsernameToken digests, and careful parsing of answers (size cap,
// nesting limit, no DOCTYPE, namespace prefixes ignored).
#pragma once

#include <tinyxml.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace onvif {

constexpr size_t MAX_ANSWER = 1024 * 1024; // larger answers are refused
constexpr int MAX_DEPTH = 48; // deeper nesting is refused
constexpr int HTTP_TIMEOUT_MS = 5000;

enum class HttpResult { Ok, NetError, TooLarge, Malformed, Stopped };

struct CUrl {
    std::string strHost;
    int nPort = 80;
    std::string strPath = "/";
};
// Only "http://host[:port][/path]" is accepted.
bool ParseUrl(const std::string& strUrl, CUrl& url);

// Sends one POST and reads the whole answer. pStop, when given, cuts the
// wait short (checked every 100 ms).
HttpResult HttpPost(const std::string& strUrl, const std::string& strAction, const std::string& strBody,
                    int& nStatus, std::string& strAnswer, int nTimeoutMs = HTTP_TIMEOUT_MS,
                    const std::atomic<bool>* pStop = nullptr);

// The server side: reads one request from a connected socket. *pAction,
// when given, gets the SOAP 1.2 action of its Content-Type ("" when none).
bool ReadHttpRequest(int fd, std::string& strPath, std::string& strBody, int nTimeoutMs,
                     std::string* pAction = nullptr);
// The action parameter of the Content-Type line in an HTTP head.
std::string ContentTypeAction(const std::string& strHead);
bool WriteHttpResponse(int fd, int nStatus, const std::string& strBody);

std::string XmlEscape(const std::string& s);

// The SOAP envelope around body elements; with a user, a WS-Security header
// with a UsernameToken (PasswordDigest, fresh nonce, created now by the
// device's clock: local time plus nClockOffsetS). strExtraHeader (whole
// header elements, such as WS-Addressing's) goes into the header too.
std::string Envelope(const std::string& strBody, const std::string& strUser = {},
                     const std::string& strPassword = {}, const std::string& strExtraHeader = {},
                     int64_t nClockOffsetS = 0);

// The WS-Addressing headers of a request: Action, a fresh MessageID, To,
// and the endpoint's reference parameters (whole elements as the endpoint
// reference gave them, each marked as a reference parameter).
std::string AddressingHeader(const std::string& strAction, const std::string& strTo,
                             const std::string& strRefParams = {});
// A fresh "urn:uuid:..." (random, version 4).
std::string NewUuidUrn();

// Base64(SHA-1(nonce + created + password)).
std::string PasswordDigest(const std::string& strNonce, const std::string& strCreated,
                           const std::string& strPassword);
std::string Base64(const std::string& s);
bool FromBase64(const std::string& s, std::string& out);
std::string UtcNowText(int64_t nOffsetS = 0); // "YYYY-MM-DDTHH:MM:SSZ", now plus the offset
// "YYYY-MM-DDTHH:MM:SS[.fff]Z" to seconds since 1970; false when it is none.
bool ParseUtcText(const std::string& s, int64_t& nSeconds);

// Checks the nesting and refuses DOCTYPE before anything is parsed.
bool IsSafeXml(const std::string& strXml, int nMaxDepth = MAX_DEPTH);
// Parses a safe XML text. False when it is not safe or not well-formed.
bool ParseXml(const std::string& strXml, TiXmlDocument& doc);

const char* LocalName(const TiXmlElement* p);
// First child (or descendant, depth-first) with that local name.
const TiXmlElement* Child(const TiXmlElement* p, const char* pszLocal);
const TiXmlElement* Descendant(const TiXmlElement* p, const char* pszLocal);
// Element text, "" when none.
std::string Text(const TiXmlElement* p);
// An attribute by local name.
std::string Attr(const TiXmlElement* p, const char* pszLocal);
// Strict whole-text decimal integer in [nMin, nMax].
bool ToInt(const std::string& s, int nMin, int nMax, int& n);
bool ToFloat(const std::string& s, float fMin, float fMax, float& f);

// The Body element of a parsed envelope, or null.
const TiXmlElement* SoapBody(const TiXmlDocument& doc);

} // namespace onvif
