// The wire form of the LAN search (README.md): one UDP datagram per
// message, text in GB18030, a first line "VQSEARCH/1 <verb>" and then one
// "Name=Value" line per field. Shared by the control and the simulator.
#pragma once

#include "foundation/DevInfo.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace ostrel {

constexpr int DEFAULT_SEARCH_PORT = 19870;
constexpr size_t MAX_DATAGRAM = 8192;

inline constexpr const char* VERB_SEARCH = "SEARCH";
inline constexpr const char* VERB_FOUND = "FOUND";
inline constexpr const char* VERB_MODIFY = "MODIFY";
inline constexpr const char* VERB_MODIFIED = "MODIFIED";
inline constexpr const char* VERB_RESTORE = "RESTORE";
inline constexpr const char* VERB_RESTORED = "RESTORED";

// A device's own results in MODIFIED and RESTORED (0 done).
enum DEVICE_RESULT : int {
    DEVICE_OK = 0,
    DEVICE_NOT_THIS = 1, // serial number and MAC name another device
    DEVICE_BAD_ADDRESS = 2, // the new values are no IPv4 addresses, or the address cannot be taken
    DEVICE_REFUSED = 3, // user name or digest wrong
};

struct SDatagram {
    std::string strVerb;
    std::map<std::string, std::string> mapFields; // UTF-8
    std::string Get(const std::string& strName) const
    {
        auto it = mapFields.find(strName);
        return it == mapFields.end() ? std::string() : it->second;
    }
};

// GB18030 bytes of the datagram; line breaks inside values become blanks.
std::string EncodeDatagram(const SDatagram& d);
// Nothing when the text is not one of ours.
std::optional<SDatagram> DecodeDatagram(const char* pData, size_t nLen);

// The device fields of a FOUND answer and of a MODIFY request, to and from
// the network record.
void FieldsFromInfo(const _SEARCH_NET_INFO& info, std::map<std::string, std::string>& mapFields);
// FieldsFromInfo never sends the login name or password; InfoFromFields
// takes a FOUND answer's LoginName and LoginPsw (a device announces its
// password only while it is the factory one).
void InfoFromFields(const std::map<std::string, std::string>& mapFields, _SEARCH_NET_INFO& info);

// The proof of a MODIFY or RESTORE: hex SHA-256 over the device's nonce
// (from its last answer), the request's verb and its fields Token,
// SerialNo, Mac, Ip, Mask, Gateway, Dns1, Dns2, then user and password. The
// password itself never travels.
std::string CommandDigest(const SDatagram& req, const std::string& strNonce, const std::string& strUser,
                          const std::string& strPassword);

} // namespace ostrel
