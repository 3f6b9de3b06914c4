// MD5 (RFC 1321) and the upper-case hexadecimal digest that the client
// stores for its users' passwords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
public:
    CMD5() { Init(); }

    void Init();
    void Update(const void* pData, size_t nLength);
    // Pads, writes the 16-byte digest and clears the whole context.
    void Final(unsigned char digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t m_state[4];
    uint32_t m_count[2]; // bit count, low word first
    uint8_t m_buffer[64];
};

// Upper-case hexadecimal MD5 of a text's bytes (32 characters).
std::string MD5HexUpper(const std::string& strText);

// True for a text of exactly 32 upper- or lower-case hexadecimal digits.
bool IsMd5HexText(const std::string& strText);
