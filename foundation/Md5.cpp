/*
 * Computes MD5 digests over data given in pieces and writes them as hexadecimal text. Init sets
 * the start values, Update collects bytes in m_buffer and passes each full 64-byte block to
 * Transform, and Final pads through Update itself before reading m_state. The bit count in m_count
 * also tells how many bytes are waiting in m_buffer, so the two must change together.
 */
#include "foundation/Md5.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n)
{
    // n must be 1 to 31, as a shift by 32 is undefined; kShift holds 4 to 23.
    return (x << n) | (x >> (32 - n));
}

// Per-round shift amounts and the sine-derived constants of the algorithm.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

void CMD5::Init()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void CMD5::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    // Builds the words low byte first from single bytes, so neither the host's byte order nor the
    // block's alignment matters.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // The 64 steps form four rounds of 16, each with its own mixing function and word order. In
    // the second round, step 16 takes word 81 % 16 = 1 and step 17 word 86 % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t tmp = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = tmp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5::Update(const void* pData, size_t nLength)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // Bytes left over from earlier calls: after 70 bytes the count is 560 bits, and 70 & 63 gives
    // 6.
    size_t nIndex = (m_count[0] >> 3) & 0x3F;
    uint64_t nBits = (uint64_t(m_count[1]) << 32 | m_count[0]) + (uint64_t(nLength) << 3);
    m_count[0] = uint32_t(nBits);
    m_count[1] = uint32_t(nBits >> 32);

    size_t nPart = 64 - nIndex;
    size_t i = 0;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffer, 64 are transformed directly
    // from the input and the last 32 are kept at the start of m_buffer.
    if (nLength >= nPart) {
        std::memcpy(m_buffer + nIndex, p, nPart);
        Transform(m_buffer);
        for (i = nPart; i + 63 < nLength; i += 64)
            Transform(p + i);
        nIndex = 0;
    }
    if (nLength > i)
        std::memcpy(m_buffer + nIndex, p + i, nLength - i);
}

void CMD5::Final(unsigned char digest[16])
{
    // The length is saved before padding, because Update adds the padding to m_count as well.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(m_count[0] >> (8 * i));
        bits[i + 4] = uint8_t(m_count[1] >> (8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    size_t nIndex = (m_count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. Index 3 needs 53 bytes and index 60
    // needs 60; the largest case, index 56, takes all 64 of kPadding.
    size_t nPad = nIndex < 56 ? 56 - nIndex : 120 - nIndex;
    Update(kPadding, nPad);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            digest[i * 4 + k] = uint8_t(m_state[i] >> (8 * k));
    // The start values are gone too, so the object needs Init before it can hash again.
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_count, 0, sizeof m_count);
    std::memset(m_buffer, 0, sizeof m_buffer);
}

std::string MD5HexUpper(const std::string& strText)
{
    CMD5 md5;
    md5.Update(strText.data(), strText.size());
    unsigned char digest[16];
    md5.Final(digest);
    static const char kHex[] = "0123456789ABCDEF";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[i * 2] = kHex[digest[i] >> 4];
        s[i * 2 + 1] = kHex[digest[i] & 15];
    }
    return s;
}

bool IsMd5HexText(const std::string& strText)
{
    // Tests the form only: a typed password of 32 hexadecimal digits passes as well.
    if (strText.size() != 32)
        return false;
    for (char c : strText)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
