#include "sdk/travik/TravikProtocol.h"

#include "compat/CodePage.h"
#include "compat/SafeXml.h"

#include <sodium.h>
#include <tinyxml.h>

#include <cstring>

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
    for (size_t i = 0; i < n; ++i) {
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

std::optional<SMessage> DecodePayload(const std::string& strPayload)
{
    std::string strText = GbToUtf8(strPayload);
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
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_encoded_len(nLen, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), pData, nLen, variant);
    out.resize(strlen(out.c_str()));
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(const std::string& strText)
{
    std::vector<uint8_t> out(strText.size() / 4 * 3 + 3);
    size_t nLen = 0;
    if (sodium_base642bin(out.data(), out.size(), strText.c_str(), strText.size(), " \r\n\t", &nLen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(nLen);
    return out;
}

} // namespace travik
