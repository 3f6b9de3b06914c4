#include "sdk/travik/TravikProtocol.h"

#include "compat/CodePage.h"
#include "compat/SafeXml.h"

#include <sodium.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace travik {

namespace {

std::string Attr(const TiXmlElement* p, const char* pszName)
{
    const char* psz = p ? p->Attribute(pszName) : nullptr;
    return psz ? psz : "";
}

bool ParseInt(const std::string& s, int& nOut)
{
    if (s.empty())
        return false;
    char* pEnd = nullptr;
    long v = strtol(s.c_str(), &pEnd, 10);
    if (*pEnd != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    nOut = static_cast<int>(v);
    return true;
}

} // namespace

namespace {

constexpr std::string_view ENVELOPE_TAIL = "</MESSAGE_BODY></XML_PIRNEX>";

// Word-at-a-time scanning of long texts (a frame of video in base64 is one
// run of characters that need nothing): eight bytes are tested at once for
// one that ends a plain run, and only a word that holds one is looked at
// byte by byte.
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

// Nonzero when a byte of w is 0 (exactly when one is).
constexpr uint64_t ZeroByte(uint64_t w) { return (w - ONES) & ~w & HIGHS; }
// Nonzero when a byte of w is below n, n at most 0x80 (exactly when one is).
constexpr uint64_t ByteBelow(uint64_t w, uint8_t n) { return (w - ONES * n) & ~w & HIGHS; }
constexpr uint64_t ByteIs(uint64_t w, char c) { return ZeroByte(w ^ (ONES * static_cast<uint8_t>(c))); }

// The length of the run of s from i on of bytes above 0x20 that are no '&'
// or '<' (and, with bQuotes, no '>', '"' or '\''); *pHigh collects the
// bits of every byte of the run.
size_t PlainRun(std::string_view s, size_t i, bool bQuotes, uint64_t* pHigh)
{
    const size_t n = s.size();
    const char* p = s.data();
    uint64_t nAcc = 0;
    size_t j = i;
    for (; j + 8 <= n; j += 8) {
        uint64_t w;
        memcpy(&w, p + j, sizeof w);
        uint64_t nHit = ByteBelow(w, 0x21) | ByteIs(w, '&') | ByteIs(w, '<');
        if (bQuotes)
            nHit |= ByteIs(w, '>') | ByteIs(w, '"') | ByteIs(w, '\'');
        if (nHit)
            break;
        nAcc |= w;
    }
    for (; j < n; ++j) {
        const char c = p[j];
        if (static_cast<unsigned char>(c) <= 0x20 || c == '&' || c == '<' ||
            (bQuotes && (c == '>' || c == '"' || c == '\'')))
            break;
        nAcc |= static_cast<unsigned char>(c);
    }
    *pHigh |= nAcc;
    return j - i;
}

// Appends a text escaped for an attribute value or element content so that
// the reader gets back every byte: markup characters as entities, control
// characters (tab, line feed, carriage return) as character references, and
// blanks that the reader would merge or trim (leading, trailing, runs) as
// references too. True when the text is plain ASCII (nothing for the code
// page to change).
bool AppendEscaped(std::string& out, std::string_view s, bool bAttribute)
{
    const size_t n = s.size();
    uint64_t nHigh = 0;
    for (size_t i = 0; i < n; ++i) {
        // Runs that need nothing go over whole (a chunk of file data is
        // one such run but for its element's tags).
        const size_t j = i + PlainRun(s, i, true, &nHigh);
        out.append(s.substr(i, j - i));
        if (j == n)
            break;
        i = j;
        const char c = s[i];
        switch (c) {
        case '&':
            out += "&amp;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        case '"':
            out += bAttribute ? "&quot;" : "\"";
            continue;
        case '\'':
            out += bAttribute ? "&apos;" : "'";
            continue;
        default:
            break;
        }
        if (c == ' ') {
            bool bEdge = i == 0 || i + 1 == n || s[i - 1] == ' ' || s[i + 1] == ' ';
            out += bEdge ? "&#32;" : " ";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        } else {
            out += c;
        }
    }
    return (nHigh & HIGHS) == 0;
}

// Writes the envelope up to the body; true when all of it is ASCII.
bool AppendEnvelopeHead(std::string& out, const SMessage& msg)
{
    out += "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"";
    const bool bAscii = AppendEscaped(out, msg.strType, true);
    out += "\" Msg_code=\"";
    out += std::to_string(msg.nCode);
    out += "\" Msg_flag=\"";
    out += std::to_string(msg.nFlag);
    out += "\"/><MESSAGE_BODY>";
    return bAscii;
}

bool IsAscii(std::string_view s)
{
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t nAcc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, sizeof(w));
        nAcc |= w;
    }
    for (; i < n; ++i)
        nAcc |= static_cast<unsigned char>(p[i]);
    return (nAcc & 0x8080808080808080ull) == 0;
}

} // namespace

std::string BuildEnvelope(const SMessage& msg)
{
    // Written by hand so that the body travels as escaped text, exactly as
    // the caller gave it: it can never change the envelope around it, and
    // its blanks, tabs and line ends come back unchanged.
    std::string out;
    out.reserve(msg.strBody.size() + 128);
    AppendEnvelopeHead(out, msg);
    AppendEscaped(out, msg.strBody, false);
    out += ENVELOPE_TAIL;
    return out;
}

std::vector<uint8_t> EncodeFrame(const SMessage& msg)
{
    CFrameWriter writer;
    const std::string_view frame = writer.Encode(msg);
    return std::vector<uint8_t>(frame.begin(), frame.end());
}

bool CFrameWriter::BeginEnvelope(const SMessage& msg)
{
    m_buf.clear();
    m_buf.append(4, '\0'); // the length, once known
    return AppendEnvelopeHead(m_buf, msg);
}

std::string_view CFrameWriter::Finish()
{
    const uint32_t n = static_cast<uint32_t>(m_buf.size() - 4);
    m_buf[0] = static_cast<char>(n >> 24);
    m_buf[1] = static_cast<char>(n >> 16);
    m_buf[2] = static_cast<char>(n >> 8);
    m_buf[3] = static_cast<char>(n);
    return m_buf;
}

std::string_view CFrameWriter::Encode(const SMessage& msg)
{
    bool bAscii = BeginEnvelope(msg);
    bAscii &= AppendEscaped(m_buf, msg.strBody, false);
    m_buf += ENVELOPE_TAIL;
    if (!bAscii) { // the peer reads GB18030
        const std::string strGb = Utf8ToGb(std::string_view(m_buf).substr(4));
        m_buf.resize(4);
        m_buf += strGb;
    }
    return Finish();
}

std::string_view CFrameWriter::EncodeFileChunk(int nCode, const char* pszElement, uint64_t nOffset,
                                               const uint8_t* pData, size_t nLen)
{
    const std::string strName(pszElement);
    return EncodeDataElement(MSG_FILE, nCode, "<" + strName + " Offset=\"" + std::to_string(nOffset) + "\">", pData,
                             nLen, "</" + strName + ">");
}

std::string_view CFrameWriter::EncodeDataElement(const char* pszType, int nCode, std::string_view strStartTag,
                                                 const uint8_t* pData, size_t nLen, std::string_view strEndTag)
{
    BeginEnvelope({pszType, nCode, 0, {}});
    m_buf.reserve(m_buf.size() + 2 * strStartTag.size() + Base64Length(nLen) + 2 * strEndTag.size() +
                  ENVELOPE_TAIL.size());
    // The tags escaped as any body is; the base64 between them has nothing
    // to escape and nothing for the code page to change.
    AppendEscaped(m_buf, strStartTag, false);
    const size_t nAt = m_buf.size();
    m_buf.resize(nAt + Base64Length(nLen));
    Base64EncodeTo(pData, nLen, m_buf.data() + nAt);
    AppendEscaped(m_buf, strEndTag, false);
    m_buf += ENVELOPE_TAIL;
    return Finish();
}

namespace {

// The text of an element whose content is only base64 characters, or
// nothing when the element has another shape.
bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Decodes the references of a text that BuildEnvelope wrote: the five
// named entities, and decimal or hexadecimal references below 0x80. False
// for anything a full XML reader would read differently (markup, other
// references, white space it would merge or trim).
bool UnescapeSimpleText(std::string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    const size_t n = in.size();
    uint64_t nHigh = 0;
    for (size_t i = 0; i < n;) {
        const size_t j = i + PlainRun(in, i, false, &nHigh);
        out.append(in.substr(i, j - i));
        if (j == n)
            break;
        i = j;
        const char c = in[i];
        if (c == ' ') {
            if (i == 0 || i + 1 == n || in[i - 1] == ' ' || in[i + 1] == ' ')
                return false;
            out += ' ';
            ++i;
            continue;
        }
        if (c != '&')
            return false;
        const size_t nSemi = in.find(';', i);
        if (nSemi == std::string_view::npos || nSemi - i > 8)
            return false;
        const std::string_view ent = in.substr(i + 1, nSemi - i - 1);
        if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "amp")
            out += '&';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else if (ent.size() >= 2 && ent[0] == '#') {
            const bool bHex = ent[1] == 'x';
            const std::string strNum(ent.substr(bHex ? 2 : 1));
            if (strNum.empty() || strNum.find_first_not_of(bHex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                      std::string::npos)
                return false;
            const long v = strtol(strNum.c_str(), nullptr, bHex ? 16 : 10);
            if (v <= 0 || v >= 0x80)
                return false;
            out += static_cast<char>(v);
        } else {
            return false;
        }
        i = nSemi + 1;
    }
    return true;
}

// The envelope exactly as BuildEnvelope writes it, read without building a
// tree: file chunks are large and a device reads many a second. False when
// the payload has another shape; the full reader then decides.
bool DecodeOwnEnvelope(std::string_view text, SMessage& msg)
{
    constexpr std::string_view kHead = "<XML_PIRNEX><MESSAGE_HEADER ";
    constexpr std::string_view kMid = "/><MESSAGE_BODY>";
    if (!text.starts_with(kHead) || !text.ends_with(ENVELOPE_TAIL))
        return false;
    const size_t nMid = text.find(kMid, kHead.size());
    if (nMid == std::string_view::npos)
        return false;
    TiXmlDocument doc;
    const std::string strHeader = "<MESSAGE_HEADER " + std::string(text.substr(kHead.size(), nMid - kHead.size())) + "/>";
    if (!ParseSafeXml(strHeader, doc) || !doc.RootElement() || doc.RootElement()->NextSiblingElement())
        return false;
    const TiXmlElement* pHeader = doc.RootElement();
    msg.strType = Attr(pHeader, "Msg_type");
    if (msg.strType.empty() || !ParseInt(Attr(pHeader, "Msg_code"), msg.nCode))
        return false;
    msg.nFlag = 0;
    const std::string strFlag = Attr(pHeader, "Msg_flag");
    if (!strFlag.empty() && !ParseInt(strFlag, msg.nFlag))
        return false;
    const size_t nBody = nMid + kMid.size();
    return nBody <= text.size() - ENVELOPE_TAIL.size() &&
           UnescapeSimpleText(text.substr(nBody, text.size() - ENVELOPE_TAIL.size() - nBody), msg.strBody);
}

bool DecodeTree(const std::string& strText, SMessage& msg)
{
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc))
        return false;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot || strcmp(pRoot->Value(), "XML_PIRNEX") != 0)
        return false;
    const TiXmlElement* pHeader = pRoot->FirstChildElement("MESSAGE_HEADER");
    if (!pHeader)
        return false;
    msg.strType = Attr(pHeader, "Msg_type");
    if (msg.strType.empty())
        return false;
    if (!ParseInt(Attr(pHeader, "Msg_code"), msg.nCode))
        return false;
    msg.nFlag = 0;
    std::string strFlag = Attr(pHeader, "Msg_flag");
    if (!strFlag.empty() && !ParseInt(strFlag, msg.nFlag))
        return false;
    msg.strBody.clear();
    if (const TiXmlElement* pBody = pRoot->FirstChildElement("MESSAGE_BODY")) {
        for (const TiXmlNode* p = pBody->FirstChild(); p; p = p->NextSibling())
            if (p->ToText())
                msg.strBody += p->Value();
    }
    return true;
}

} // namespace

bool DecodePayload(std::string_view strPayload, SMessage& msg)
{
    // ASCII reads the same in both code pages: a chunk of file data is read
    // where it lies.
    if (IsAscii(strPayload))
        return DecodeOwnEnvelope(strPayload, msg) || DecodeTree(std::string(strPayload), msg);
    const std::string strText = GbToUtf8(strPayload);
    return DecodeOwnEnvelope(strText, msg) || DecodeTree(strText, msg);
}

std::optional<SMessage> DecodePayload(std::string_view strPayload)
{
    SMessage msg;
    if (!DecodePayload(strPayload, msg))
        return std::nullopt;
    return msg;
}

void CFrameReader::Compact()
{
    if (m_nPos == m_nEnd) {
        m_nPos = m_nEnd = 0;
    } else if (m_nPos > 0) {
        memmove(m_buf.data(), m_buf.data() + m_nPos, m_nEnd - m_nPos);
        m_nEnd -= m_nPos;
        m_nPos = 0;
    }
}

uint8_t* CFrameReader::Reserve(size_t nLen)
{
    if (m_nPos == m_nEnd || m_buf.size() - m_nEnd < nLen)
        Compact(); // moves only the unread tail, and only when the end is reached
    if (m_buf.size() - m_nEnd < nLen)
        m_buf.resize(std::max(m_nEnd + nLen, m_buf.size() * 2));
    return m_buf.data() + m_nEnd;
}

void CFrameReader::Commit(size_t nLen)
{
    m_nEnd += std::min(nLen, m_buf.size() - m_nEnd);
}

void CFrameReader::Append(const uint8_t* pData, size_t nLen)
{
    if (nLen == 0)
        return;
    memcpy(Reserve(nLen), pData, nLen);
    Commit(nLen);
}

CFrameReader::Result CFrameReader::Next(std::string_view& payload)
{
    const size_t nAvail = m_nEnd - m_nPos;
    if (nAvail < 4)
        return Result::NeedMore;
    const uint8_t* p = m_buf.data() + m_nPos;
    uint32_t n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    if (n > MAX_FRAME_BYTES)
        return Result::TooLong;
    if (nAvail < 4 + size_t(n))
        return Result::NeedMore;
    payload = std::string_view(reinterpret_cast<const char*>(p + 4), n);
    m_nPos += 4 + size_t(n);
    return Result::Frame;
}

CFrameReader::Result CFrameReader::Next(std::string& strPayload)
{
    std::string_view payload;
    const Result r = Next(payload);
    if (r == Result::Frame)
        strPayload.assign(payload);
    return r;
}

std::string BuildParamElement(const char* pszElement, const std::map<std::string, std::string>& mapAttr)
{
    TiXmlElement el(pszElement);
    for (const auto& [k, v] : mapAttr)
        el.SetAttribute(k.c_str(), v.c_str());
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    el.Accept(&printer);
    return printer.Str();
}

std::string BuildTextElement(const char* pszElement, const std::string& strText)
{
    TiXmlElement el(pszElement);
    if (!strText.empty())
        el.LinkEndChild(new TiXmlText(strText.c_str()));
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    el.Accept(&printer);
    return printer.Str();
}

std::optional<std::map<std::string, std::string>> ParseParamElement(const std::string& strBody,
                                                                      std::string* pElementName)
{
    TiXmlDocument doc;
    if (!ParseSafeXml(strBody, doc))
        return std::nullopt;
    const TiXmlElement* pRoot = doc.RootElement();
    if (pElementName)
        *pElementName = pRoot->Value();
    std::map<std::string, std::string> mapAttr;
    for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next())
        mapAttr[a->Name()] = a->Value();
    return mapAttr;
}

namespace {

// A data element as devices write it, <NAME attributes>text</NAME>: the
// text, and the length of the start tag before its '>'. False for any other
// shape (an empty element, another closing tag, nothing after the tag).
bool SplitDataElement(const std::string& strBody, std::string_view* pText, size_t* pTagLen)
{
    const std::string_view body(strBody);
    const size_t nOpen = body.find('>');
    if (body.size() <= 2 || body[0] != '<' || nOpen == std::string_view::npos || nOpen <= 1 || body[nOpen - 1] == '/')
        return false;
    const size_t nNameEnd = body.find_first_of(" \t\r\n>", 1);
    const std::string strClose = "</" + strBody.substr(1, nNameEnd - 1) + ">";
    if (body.size() <= nOpen + 1 + strClose.size() || !body.ends_with(strClose))
        return false;
    *pText = body.substr(nOpen + 1, body.size() - strClose.size() - nOpen - 1);
    *pTagLen = nOpen;
    return true;
}

// The start tag of a data element read as XML (as an empty element).
bool ParseStartTag(const std::string& strBody, size_t nTagLen, TiXmlDocument& docTag)
{
    return ParseSafeXml(strBody.substr(0, nTagLen) + "/>", docTag) && docTag.RootElement() &&
           !docTag.RootElement()->NextSiblingElement();
}

} // namespace

std::string_view ElementTextView(const std::string& strBody, std::string& strStorage)
{
    // A chunk of file data (<NAME attributes>base64</NAME>) is taken
    // without building a tree; its start tag is still read as XML.
    std::string_view text;
    size_t nTagLen = 0;
    if (SplitDataElement(strBody, &text, &nTagLen) && std::all_of(text.begin(), text.end(), IsBase64Char)) {
        TiXmlDocument docTag;
        if (ParseStartTag(strBody, nTagLen, docTag))
            return text;
    }
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseSafeXml(strBody, doc) ? doc.RootElement() : nullptr;
    const char* psz = pRoot ? pRoot->GetText() : nullptr;
    strStorage = psz ? psz : "";
    return strStorage;
}

bool ParseDataElement(const std::string& strBody, std::map<std::string, std::string>& mapAttr,
                      std::vector<uint8_t>& out)
{
    auto attributesOf = [&mapAttr](const TiXmlElement* pRoot) {
        mapAttr.clear();
        for (const TiXmlAttribute* a = pRoot->FirstAttribute(); a; a = a->Next())
            mapAttr[a->Name()] = a->Value();
    };
    // The shape the devices write: only the start tag goes through the XML
    // reader; the text is decoded where it lies, and a text that is no
    // plain base64 (references, markup, other elements) is left to the
    // reader below.
    std::string_view text;
    size_t nTagLen = 0;
    if (SplitDataElement(strBody, &text, &nTagLen) && text.find('<') == std::string_view::npos &&
        text.find('&') == std::string_view::npos) {
        TiXmlDocument docTag;
        if (ParseStartTag(strBody, nTagLen, docTag) && Base64DecodeAppend(text, out)) {
            attributesOf(docTag.RootElement());
            return true;
        }
    }
    TiXmlDocument doc;
    if (!ParseSafeXml(strBody, doc) || !doc.RootElement())
        return false;
    const char* psz = doc.RootElement()->GetText();
    if (!Base64DecodeAppend(psz ? std::string_view(psz) : std::string_view(), out))
        return false;
    attributesOf(doc.RootElement());
    return true;
}

std::string ParseElementText(const std::string& strBody)
{
    std::string strStorage;
    return std::string(ElementTextView(strBody, strStorage));
}

std::string LoginDigest(const std::string& strNonce, const std::string& strUser, const std::string& strPassword)
{
    std::string strIn = strNonce + ":" + strUser + ":" + strPassword;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(strIn.data()), strIn.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
    sodium_memzero(strIn.data(), strIn.size());
    return hex;
}

std::string MakeNonce()
{
    if (sodium_init() < 0)
        return {};
    unsigned char buf[16];
    randombytes_buf(buf, sizeof(buf));
    char hex[33];
    sodium_bin2hex(hex, sizeof(hex), buf, sizeof(buf));
    return hex;
}

namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void Base64EncodeTo(const uint8_t* pData, size_t nLen, char* pOut)
{
    // Twelve bits at a time: two characters per look-up.
    static const auto s_pairs = [] {
        std::array<char, 2 * 4096> t{};
        for (size_t i = 0; i < 4096; ++i) {
            t[2 * i] = BASE64_ALPHABET[i >> 6];
            t[2 * i + 1] = BASE64_ALPHABET[i & 63];
        }
        return t;
    }();
    size_t i = 0;
    for (; i + 3 <= nLen; i += 3) {
        const uint32_t w = (uint32_t(pData[i]) << 16) | (uint32_t(pData[i + 1]) << 8) | uint32_t(pData[i + 2]);
        memcpy(pOut, &s_pairs[2 * (w >> 12)], 2);
        memcpy(pOut + 2, &s_pairs[2 * (w & 0xFFF)], 2);
        pOut += 4;
    }
    if (i < nLen) { // one or two bytes left, then padding
        const uint32_t w = (uint32_t(pData[i]) << 16) | (i + 1 < nLen ? uint32_t(pData[i + 1]) << 8 : 0u);
        pOut[0] = BASE64_ALPHABET[(w >> 18) & 63];
        pOut[1] = BASE64_ALPHABET[(w >> 12) & 63];
        pOut[2] = i + 1 < nLen ? BASE64_ALPHABET[(w >> 6) & 63] : '=';
        pOut[3] = '=';
    }
}

std::string Base64Encode(const uint8_t* pData, size_t nLen)
{
    std::string out(Base64Length(nLen), '=');
    Base64EncodeTo(pData, nLen, out.data());
    return out;
}

namespace {

// Padded base64 without white space, decoded by table and appended to out;
// false (out as it was) leaves the text to the general decoder (white
// space, bad characters, stray bits).
bool DecodeBase64Plain(std::string_view strText, std::vector<uint8_t>& out)
{
    // Each character's six bits already at their place in the 24-bit group;
    // a character outside the alphabet sets a bit above them.
    struct STables {
        std::array<uint32_t, 256> d[4];
    };
    static const auto s_tables = [] {
        STables t;
        for (auto& d : t.d)
            d.fill(0xFF000000u);
        for (uint32_t i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(BASE64_ALPHABET[i]);
            t.d[0][c] = i << 18;
            t.d[1][c] = i << 12;
            t.d[2][c] = i << 6;
            t.d[3][c] = i;
        }
        return t;
    }();
    const auto& d = s_tables.d;
    const size_t n = strText.size();
    if (n == 0 || n % 4 != 0)
        return false;
    const size_t nPad = strText[n - 1] != '=' ? 0 : strText[n - 2] != '=' ? 1 : 2;
    const size_t nOld = out.size();
    out.resize(nOld + n / 4 * 3 - nPad);
    uint8_t* pOut = out.data() + nOld;
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    const size_t nWhole = n - 4; // the last group may carry padding
    uint32_t nBad = 0;
    for (size_t i = 0; i < nWhole; i += 4) {
        const uint32_t w = d[0][p[i]] | d[1][p[i + 1]] | d[2][p[i + 2]] | d[3][p[i + 3]];
        nBad |= w;
        pOut[0] = static_cast<uint8_t>(w >> 16);
        pOut[1] = static_cast<uint8_t>(w >> 8);
        pOut[2] = static_cast<uint8_t>(w);
        pOut += 3;
    }
    const unsigned char* q = p + nWhole;
    const uint32_t w = d[0][q[0]] | d[1][q[1]] | (nPad >= 2 ? 0u : d[2][q[2]]) | (nPad >= 1 ? 0u : d[3][q[3]]);
    nBad |= w;
    // Bits the padding says are not there make the text no plain base64.
    if ((nBad & 0xFF000000u) || (nPad == 1 && (w & 0xFF)) || (nPad == 2 && (w & 0xFFFF))) {
        out.resize(nOld);
        return false;
    }
    pOut[0] = static_cast<uint8_t>(w >> 16);
    if (nPad < 2)
        pOut[1] = static_cast<uint8_t>(w >> 8);
    if (nPad < 1)
        pOut[2] = static_cast<uint8_t>(w);
    return true;
}

} // namespace

bool Base64DecodeAppend(std::string_view strText, std::vector<uint8_t>& out)
{
    if (DecodeBase64Plain(strText, out))
        return true;
    std::vector<uint8_t> tmp(strText.size() / 4 * 3 + 3);
    size_t nLen = 0;
    if (sodium_base642bin(tmp.data(), tmp.size(), strText.data(), strText.size(), " \r\n\t", &nLen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.insert(out.end(), tmp.begin(), tmp.begin() + static_cast<ptrdiff_t>(nLen));
    return true;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view strText)
{
    std::vector<uint8_t> out;
    if (!Base64DecodeAppend(strText, out))
        return std::nullopt;
    return out;
}

} // namespace travik
