/*
 * Builds and signs the little-endian datagrams exchanged with the alarm server. MakeUdpPacket lays
 * out a zero-filled packet with its 16-byte header, the Put helpers can fill the rest, and
 * SignUdpPacket comes last because its tag covers the bytes present at that moment. The Put and
 * Get helpers check no bounds, so the caller must supply enough room.
 */
#include "platform/UdpPacket.h"

#include <sodium.h>

#include <cstring>

void PutU16(std::vector<unsigned char>& v, size_t nAt, uint16_t n)
{
    v[nAt] = static_cast<unsigned char>(n);
    v[nAt + 1] = static_cast<unsigned char>(n >> 8);
}

void PutU32(std::vector<unsigned char>& v, size_t nAt, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        v[nAt + static_cast<size_t>(i)] = static_cast<unsigned char>(n >> (8 * i));
}

void PutU64(std::vector<unsigned char>& v, size_t nAt, uint64_t n)
{
    for (int i = 0; i < 8; ++i)
        v[nAt + static_cast<size_t>(i)] = static_cast<unsigned char>(n >> (8 * i));
}

uint16_t GetU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const unsigned char* p)
{
    // Each byte is widened to 32 bits before its shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetU64(const unsigned char* p)
{
    return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

std::vector<unsigned char> MakeUdpPacket(uint16_t nCommand, size_t nSize, uint32_t nSequence)
{
    std::vector<unsigned char> v(nSize, 0);
    memcpy(v.data(), "qmdr", 4);
    // nSize must be at least 16, or this subtraction wraps. The tag is not counted: an 80-byte
    // packet stores 64 and grows to 112 once signed.
    PutU32(v, 4, static_cast<uint32_t>(nSize - UDP_HEAD_SIZE));
    PutU16(v, 8, UDP_HEAD_SIZE);
    PutU16(v, 10, nCommand);
    PutU32(v, 12, nSequence);
    return v;
}

std::string UdpTag(const std::string& strKey, uint64_t nSession, const unsigned char* pData, size_t nLength)
{
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(strKey.data()), strKey.size());
    std::vector<unsigned char> s(8);
    PutU64(s, 0, nSession);
    crypto_auth_hmacsha256_update(&st, s.data(), s.size());
    crypto_auth_hmacsha256_update(&st, pData, nLength);
    unsigned char tag[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&st, tag);
    return std::string(reinterpret_cast<char*>(tag), sizeof tag);
}

void SignUdpPacket(std::vector<unsigned char>& v, const std::string& strKey, uint64_t nSession)
{
    const std::string strTag = UdpTag(strKey, nSession, v.data(), v.size());
    v.insert(v.end(), strTag.begin(), strTag.end());
}

std::string UdpLoginProof(const std::string& strKey, const std::string& strUser)
{
    unsigned char field[32] = {};
    // Names longer than 32 bytes are cut and shorter ones keep trailing zeros, so the hashed field
    // has one fixed size.
    memcpy(field, strUser.data(), std::min<size_t>(strUser.size(), 32));
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(strKey.data()), strKey.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>("qmdr-login"), 10);
    crypto_auth_hmacsha256_update(&st, field, sizeof field);
    unsigned char proof[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&st, proof);
    return std::string(reinterpret_cast<char*>(proof), sizeof proof);
}
