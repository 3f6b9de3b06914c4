// The alarm server's UDP datagrams: the header, the packet layouts and the
// HMAC tag every datagram carries behind them (platform/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t UDP_HEAD_SIZE = 16;
constexpr size_t UDP_TAG_SIZE = 32; // HMAC-SHA256
constexpr size_t UDP_LOGIN_PKT_SIZE = 80;
constexpr size_t UDP_LOGIN_REPLY_SIZE = 160;
constexpr size_t UDP_KEEPALIVE_PKT_SIZE = 24;
constexpr size_t UDP_LOGOUT_PKT_SIZE = 88;
constexpr size_t UDP_ALARM_NOTIFY_SIZE = 1232; // CHS_DevAlarmNotify
constexpr size_t UDP_MAX_DATAGRAM = 1500;

enum UDP_COMMAND : uint16_t {
    CHSMSG_DEVALARM_NOTIFY = 2,
    UDP_CMD_LOGIN = 5,
    UDP_CMD_LOGIN_REPLY = 6,
    UDP_CMD_LOGOUT = 7,
    UDP_CMD_KEEPALIVE = 9,
    UDP_CMD_KEEPALIVE_REPLY = 10,
};

// Alarm types of a notice.
enum UDP_ALARM_TYPE : int32_t {
    UDP_ALARM_DEV_ADD = 100001001,
    UDP_ALARM_DEV_ONLINE = 100001002,
    UDP_ALARM_DEV_OFFLINE = 100001003,
    UDP_ALARM_DEV_READDRESS = 100001004,
    UDP_ALARM_DEV_ADD2 = 200000001,
    UDP_ALARM_DEV_REMOVE = 200000003,
};

void PutU16(std::vector<unsigned char>& v, size_t nAt, uint16_t n);
void PutU32(std::vector<unsigned char>& v, size_t nAt, uint32_t n);
void PutU64(std::vector<unsigned char>& v, size_t nAt, uint64_t n);
uint16_t GetU16(const unsigned char* p);
uint32_t GetU32(const unsigned char* p);
uint64_t GetU64(const unsigned char* p);

// A packet of nSize bytes with the header filled (length nSize - 16).
std::vector<unsigned char> MakeUdpPacket(uint16_t nCommand, size_t nSize, uint32_t nSequence = 0);
// HMAC-SHA256 with the session key over the session number (8 bytes,
// little-endian) and the bytes.
std::string UdpTag(const std::string& strKey, uint64_t nSession, const unsigned char* pData, size_t nLength);
// Appends the tag.
void SignUdpPacket(std::vector<unsigned char>& v, const std::string& strKey, uint64_t nSession);
// The login's keyed proof in place of the password: HMAC-SHA256 over
// "qmdr-login" and the 32-byte user field.
std::string UdpLoginProof(const std::string& strKey, const std::string& strUser);
