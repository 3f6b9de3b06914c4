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

// Escapes a text for an attribute value or element content so that the
// reader gets back every byte: markup characters as entities, control
// characters (tab, line feed, carriage return) as character references, and
// blanks that the reader would merge or trim (leading, trailing, runs) as
// references too.
std::string EscapeExact(const std::string& s, bool bAttribute)
{
    std::string out;
    out.reserve(s.size() + 16);
    const size_t n = s.size();
    auto plain = [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    for (size_t i = 0; i < n; ++i) {
        // Runs that need nothing go over whole (a chunk of file data is
        // one such run but for its element's tags).
        size_t j = i;
        while (j < n && plain(s[j]))
            ++j;
        out.append(s, i, j - i);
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
    return out;
}

std::string BuildEnvelope(const SMessage& msg)
{
    // Written by hand so that the body travels as escaped text, exactly as
    // the caller gave it: it can never change the envelope around it, and
    // its blanks, tabs and line ends come back unchanged.
    return "<XML_PIRNEX><MESSAGE_HEADER Msg_type=\"" + EscapeExact(msg.strType, true) + "\" Msg_code=\"" +
           std::to_string(msg.nCode) + "\" Msg_flag=\"" + std::to_string(msg.nFlag) + "\"/><MESSAGE_BODY>" +
           EscapeExact(msg.strBody, false) + "</MESSAGE_BODY></XML_PIRNEX>";
}

std::vector<uint8_t> EncodeFrame(const SMessage& msg)
{
    std::string strPayload = Utf8ToGb(BuildEnvelope(msg));
    uint32_t n = static_cast<uint32_t>(strPayload.size());
    std::vector<uint8_t> out(4 + strPayload.size());
    out[0] = static_cast<uint8_t>(n >> 24);
    out[1] = static_cast<uint8_t>(n >> 16);
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(n);
    memcpy(out.data() + 4, strPayload.data(), strPayload.size());
    return out;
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
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && in[j] != '&' && in[j] != '<' && static_cast<unsigned char>(in[j]) > 0x20)
            ++j;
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
// tree: file chunks are large and a device reads many a second. Nothing
// when the payload has another shape; the full reader then decides.
std::optional<SMessage> DecodeOwnEnvelope(const std::string& strText)
{
    constexpr std::string_view kHead = "<XML_PIRNEX><MESSAGE_HEADER ";
    constexpr std::string_view kMid = "/><MESSAGE_BODY>";
    constexpr std::string_view kTail = "</MESSAGE_BODY></XML_PIRNEX>";
    const std::string_view text(strText);
    if (!text.starts_with(kHead) || !text.ends_with(kTail))
        return std::nullopt;
    const size_t nMid = text.find(kMid, kHead.size());
    if (nMid == std::string_view::npos)
        return std::nullopt;
    TiXmlDocument doc;
    const std::string strHeader = "<MESSAGE_HEADER " + std::string(text.substr(kHead.size(), nMid - kHead.size())) + "/>";
    if (!ParseSafeXml(strHeader, doc) || !doc.RootElement() || doc.RootElement()->NextSiblingElement())
        return std::nullopt;
    const TiXmlElement* pHeader = doc.RootElement();
    SMessage msg;
    msg.strType = Attr(pHeader, "Msg_type");
    if (msg.strType.empty() || !ParseInt(Attr(pHeader, "Msg_code"), msg.nCode))
        return std::nullopt;
    const std::string strFlag = Attr(pHeader, "Msg_flag");
    if (!strFlag.empty() && !ParseInt(strFlag, msg.nFlag))
        return std::nullopt;
    const size_t nBody = nMid + kMid.size();
    if (nBody > text.size() - kTail.size() ||
        !UnescapeSimpleText(text.substr(nBody, text.size() - kTail.size() - nBody), msg.strBody))
        return std::nullopt;
    return msg;
}

} // namespace

std::optional<SMessage> DecodePayload(const std::string& strPayload)
{
    std::string strText = GbToUtf8(strPayload);
    if (auto msg = DecodeOwnEnvelope(strText))
        return msg;
    TiXmlDocument doc;
    if (!ParseSafeXml(strText, doc))
        return std::nullopt;
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot || strcmp(pRoot->Value(), "XML_PIRNEX") != 0)
        return std::nullopt;
    const TiXmlElement* pHeader = pRoot->FirstChildElement("MESSAGE_HEADER");
    if (!pHeader)
        return std::nullopt;
    SMessage msg;
    msg.strType = Attr(pHeader, "Msg_type");
    if (msg.strType.empty())
        return std::nullopt;
    if (!ParseInt(Attr(pHeader, "Msg_code"), msg.nCode))
        return std::nullopt;
    std::string strFlag = Attr(pHeader, "Msg_flag");
    if (!strFlag.empty() && !ParseInt(strFlag, msg.nFlag))
        return std::nullopt;
    if (const TiXmlElement* pBody = pRoot->FirstChildElement("MESSAGE_BODY")) {
        for (const TiXmlNode* p = pBody->FirstChild(); p; p = p->NextSibling())
            if (p->ToText())
                msg.strBody += p->Value();
    }
    return msg;
}

void CFrameReader::Append(const uint8_t* pData, size_t nLen)
{
    if (m_nPos > 0 && m_nPos == m_buf.size()) {
        m_buf.clear();
        m_nPos = 0;
    }
    m_buf.insert(m_buf.end(), pData, pData + nLen);
}

CFrameReader::Result CFrameReader::Next(std::string& strPayload)
{
    size_t nAvail = m_buf.size() - m_nPos;
    if (nAvail < 4)
        return Result::NeedMore;
    const uint8_t* p = m_buf.data() + m_nPos;
    uint32_t n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    if (n > MAX_FRAME_BYTES)
        return Result::TooLong;
    if (nAvail < 4 + size_t(n))
        return Result::NeedMore;
    strPayload.assign(reinterpret_cast<const char*>(p + 4), n);
    m_nPos += 4 + size_t(n);
    if (m_nPos > 64 * 1024) { // keep the buffer from growing without end
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<ptrdiff_t>(m_nPos));
        m_nPos = 0;
    }
    return Result::Frame;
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

std::string ParseElementText(const std::string& strBody)
{
    // A chunk of file data (<NAME attributes>base64</NAME>) is taken
    // without building a tree; its start tag is still read as XML.
    const size_t nOpen = strBody.find('>');
    if (strBody.size() > 2 && strBody[0] == '<' && nOpen != std::string::npos && nOpen > 1 &&
        strBody[nOpen - 1] != '/') {
        const size_t nNameEnd = strBody.find_first_of(" \t\r\n>", 1);
        const std::string strClose = "</" + strBody.substr(1, nNameEnd - 1) + ">";
        if (strBody.size() > nOpen + 1 + strClose.size() && strBody.ends_with(strClose)) {
            const size_t nText = strBody.size() - strClose.size() - nOpen - 1;
            const char* p = strBody.data() + nOpen + 1;
            if (std::all_of(p, p + nText, IsBase64Char)) {
                TiXmlDocument docTag;
                if (ParseSafeXml(strBody.substr(0, nOpen) + "/>", docTag) && docTag.RootElement())
                    return std::string(p, nText);
            }
        }
    }
    TiXmlDocument doc;
    const TiXmlElement* pRoot = ParseSafeXml(strBody, doc) ? doc.RootElement() : nullptr;
    const char* psz = pRoot ? pRoot->GetText() : nullptr;
    return psz ? psz : "";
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

std::string Base64Encode(const uint8_t* pData, size_t nLen)
{
    static constexpr char s_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((nLen + 2) / 3 * 4, '=');
    size_t nOut = 0;
    size_t i = 0;
    for (; i + 3 <= nLen; i += 3) {
        const uint32_t w = (uint32_t(pData[i]) << 16) | (uint32_t(pData[i + 1]) << 8) | uint32_t(pData[i + 2]);
        out[nOut++] = s_szAlphabet[(w >> 18) & 63];
        out[nOut++] = s_szAlphabet[(w >> 12) & 63];
        out[nOut++] = s_szAlphabet[(w >> 6) & 63];
        out[nOut++] = s_szAlphabet[w & 63];
    }
    if (i < nLen) { // one or two bytes left; the rest stays '='
        const uint32_t w = (uint32_t(pData[i]) << 16) | (i + 1 < nLen ? uint32_t(pData[i + 1]) << 8 : 0u);
        out[nOut++] = s_szAlphabet[(w >> 18) & 63];
        out[nOut++] = s_szAlphabet[(w >> 12) & 63];
        if (i + 1 < nLen)
            out[nOut] = s_szAlphabet[(w >> 6) & 63];
    }
    return out;
}

namespace {

// Padded base64 without white space, decoded by table; false leaves the
// text to the general decoder (white space, bad characters, stray bits).
bool DecodeBase64Plain(const std::string& strText, std::vector<uint8_t>& out)
{
    static const auto s_table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char* pszAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(pszAlphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    const size_t n = strText.size();
    if (n == 0 || n % 4 != 0)
        return false;
    const size_t nPad = strText[n - 1] != '=' ? 0 : strText[n - 2] != '=' ? 1 : 2;
    out.resize(n / 4 * 3 - nPad);
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    size_t nOut = 0;
    for (size_t i = 0; i < n; i += 4) {
        const bool bLast = i + 4 == n;
        int8_t v[4];
        for (int k = 0; k < 4; ++k) {
            const bool bPadded = bLast && k >= 4 - static_cast<int>(nPad);
            v[k] = bPadded ? 0 : s_table[p[i + static_cast<size_t>(k)]];
            if (v[k] < 0)
                return false;
        }
        const uint32_t w = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        if (!bLast || nPad == 0) {
            out[nOut++] = static_cast<uint8_t>(w >> 16);
            out[nOut++] = static_cast<uint8_t>(w >> 8);
            out[nOut++] = static_cast<uint8_t>(w);
        } else {
            if ((nPad == 1 && (w & 0xFF)) || (nPad == 2 && (w & 0xFFFF)))
                return false; // bits the padding says are not there
            out[nOut++] = static_cast<uint8_t>(w >> 16);
            if (nPad == 1)
                out[nOut++] = static_cast<uint8_t>(w >> 8);
        }
    }
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> Base64Decode(const std::string& strText)
{
    if (std::vector<uint8_t> plain; DecodeBase64Plain(strText, plain))
        return plain;
    std::vector<uint8_t> out(strText.size() / 4 * 3 + 3);
    size_t nLen = 0;
    if (sodium_base642bin(out.data(), out.size(), strText.c_str(), strText.size(), " \r\n\t", &nLen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(nLen);
    return out;
}

} // namespace travik
