/*
 * Turns search messages into small text datagrams and back, and moves their fields to and from the
 * _SEARCH_NET_INFO record. A datagram is a line with the magic and the verb, then one key=value
 * line per field; it is UTF-8 in memory and GB-encoded on the wire. FieldsFromInfo and
 * InfoFromFields walk the same two tables, so both directions agree on the names. CommandDigest
 * ties a command's verb and chosen fields to a nonce and a login.
 */
#include "sdk/ostrel/OstrelProtocol.h"

#include "compat/CodePage.h"
#include "sdk/ostrel/SearchNetInfo.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace ostrel {

namespace {

// The closing space belongs to the magic: DecodeDatagram cuts the verb off right after it.
constexpr const char* MAGIC = "VQSEARCH/1 ";

struct STextMap {
    const char* pszName;
    SearchNet::STextField field;
};
// A row added here travels in both directions.
constexpr STextMap TEXTS[] = {
    {"SerialNo", SearchNet::SerialNo}, {"Model", SearchNet::Model},     {"Status", SearchNet::StatusText},
    {"Mac", SearchNet::MacAddr},       {"Ip", SearchNet::IpAddr},       {"Mask", SearchNet::NetMask},
    {"Gateway", SearchNet::Gateway},   {"Dns1", SearchNet::Dns1},       {"Dns2", SearchNet::Dns2},
};
struct SIntMap {
    const char* pszName;
    size_t nOffset;
};
constexpr SIntMap INTS[] = {
    {"Auth", SearchNet::Auth},       {"VideoPort", SearchNet::VideoPort}, {"PtzPort", SearchNet::PtzPort},
    {"WebPort", SearchNet::WebPort}, {"Dhcp", SearchNet::EnableDHCP},
};

// A line break inside a value would end its line and start a false field, so it becomes a space.
std::string OneLine(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

} // namespace

std::string EncodeDatagram(const SDatagram& d)
{
    std::string s = MAGIC + OneLine(d.strVerb) + "\n";
    for (const auto& [k, v] : d.mapFields)
        s += OneLine(k) + "=" + OneLine(v) + "\n";
    return Utf8ToGb(s);
}

std::optional<SDatagram> DecodeDatagram(const char* pData, size_t nLen)
{
    if (nLen == 0 || nLen > MAX_DATAGRAM)
        return std::nullopt;
    std::string s = GbToUtf8(std::string_view(pData, nLen));
    if (s.rfind(MAGIC, 0) != 0)
        return std::nullopt;
    SDatagram d;
    size_t nPos = 0;
    bool bFirst = true;
    while (nPos < s.size()) {
        size_t nEnd = s.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = s.size();
        std::string strLine = s.substr(nPos, nEnd - nPos);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        nPos = nEnd + 1;
        if (bFirst) {
            // The magic was matched at the start of the text and contains no line break, so the
            // first line is long enough for this cut.
            d.strVerb = strLine.substr(strlen(MAGIC));
            bFirst = false;
            continue;
        }
        if (strLine.empty())
            continue;
        size_t nEq = strLine.find('=');
        // One non-empty line without a key rejects the whole datagram, not just that line.
        if (nEq == std::string::npos || nEq == 0)
            return std::nullopt;
        // Splits at the first '=', so "Model=a=b" gives the value "a=b". A repeated key keeps its
        // last value.
        d.mapFields[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    }
    if (d.strVerb.empty())
        return std::nullopt;
    return d;
}

// Login name and password are left out here, although InfoFromFields accepts them. Other entries
// already in the map stay.
void FieldsFromInfo(const _SEARCH_NET_INFO& info, std::map<std::string, std::string>& mapFields)
{
    for (const auto& t : TEXTS)
        mapFields[t.pszName] = SearchNet::GetText(info, t.field);
    for (const auto& i : INTS)
        mapFields[i.pszName] = std::to_string(SearchNet::GetInt(info, i.nOffset));
}

// A key that is absent leaves its member as it was, so info must hold sensible values beforehand.
void InfoFromFields(const std::map<std::string, std::string>& mapFields, _SEARCH_NET_INFO& info)
{
    for (const auto& [pszName, field] : {std::pair{"LoginName", SearchNet::LoginName}, std::pair{"LoginPsw", SearchNet::LoginPsw}}) {
        auto it = mapFields.find(pszName);
        if (it != mapFields.end())
            SearchNet::SetText(info, field, it->second);
    }
    for (const auto& t : TEXTS) {
        auto it = mapFields.find(t.pszName);
        if (it != mapFields.end())
            SearchNet::SetText(info, t.field, it->second);
    }
    for (const auto& i : INTS) {
        auto it = mapFields.find(i.pszName);
        if (it != mapFields.end())
            SearchNet::SetInt(info, i.nOffset, static_cast<int32_t>(strtol(it->second.c_str(), nullptr, 10)));
    }
}

std::string CommandDigest(const SDatagram& req, const std::string& strNonce, const std::string& strUser,
                          const std::string& strPassword)
{
    // sodium_init returns 1 when it has already run, so a negative value alone is failure. Callers
    // must treat the empty result as no digest.
    if (sodium_init() < 0)
        return {};
    std::string strIn = strNonce + "\n" + req.strVerb;
    // The order is part of the digest, and both sides must use the same one. The line breaks keep
    // neighbours apart, so "ab", "c" and "a", "bc" hash differently.
    for (const char* psz : {"Token", "SerialNo", "Mac", "Ip", "Mask", "Gateway", "Dns1", "Dns2"})
        strIn += "\n" + req.Get(psz);
    strIn += "\n" + strUser + "\n" + strPassword;
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(strIn.data()), strIn.size());
    // The buffer holds the password. An ordinary memset just before its release could be optimised
    // away.
    sodium_memzero(strIn.data(), strIn.size());
    // 32 hash bytes make 64 hex digits, plus the terminating zero.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
    return hex;
}

} // namespace ostrel
