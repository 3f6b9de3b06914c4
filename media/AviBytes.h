// Little-endian packing helpers for the AVI record file layout.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the AVI records and parameter blocks are laid out little-endian");

namespace avi {

// Bits above the low 16 are dropped: 0x12345 is stored as 45 23.
inline void Put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void Put32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The bytes widen to int before the shift, so no bits are lost; the largest result, 0xFFFF, fits
// the cast.
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Get32(const unsigned char* p)
{
    // Each byte becomes unsigned 32-bit first: a top byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A four-character code as the number whose little-endian bytes spell it.
constexpr uint32_t FourCC(const char (&s)[5])
{
    // "00dc" gives 0x63643030, the value Get32 reads from those four bytes.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

// The terminator, the fifth array element, is not copied.
inline void PutTag(unsigned char* p, const char (&s)[5]) { std::memcpy(p, s, 4); }

constexpr uint32_t TAG_00DC = FourCC("00dc");
constexpr uint32_t TAG_01WB = FourCC("01wb");
constexpr uint32_t TAG_IDX1 = FourCC("idx1");
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

} // namespace avi
