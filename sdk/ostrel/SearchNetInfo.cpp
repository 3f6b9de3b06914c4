/*
 * Reads and writes the record's fields by byte offset, converting text between GB18030 and UTF-8
 * and integers byte by byte, so neither alignment nor the machine's byte order matters.
 */
#include "sdk/ostrel/SearchNetInfo.h"

#include "compat/CodePage.h"

#include <cstring>

namespace SearchNet {

std::string GetText(const _SEARCH_NET_INFO& info, STextField field)
{
    const char* p = reinterpret_cast<const char*>(info.bytes.data() + field.nOffset);
    // A field without its terminator is read up to its end, never beyond.
    size_t n = strnlen(p, field.nWidth);
    return GbToUtf8(std::string_view(p, n));
}

void SetText(_SEARCH_NET_INFO& info, STextField field, const std::string& strUtf8)
{
    std::string strGb = Utf8ToGb(CutToField(strUtf8, field.nWidth));
    uint8_t* p = info.bytes.data() + field.nOffset;
    memset(p, 0, field.nWidth);
    // At most nWidth - 1 bytes are copied, so the last byte keeps its zero from the memset as the
    // terminator.
    memcpy(p, strGb.data(), std::min(strGb.size(), field.nWidth - 1));
}

int32_t GetInt(const _SEARCH_NET_INFO& info, size_t nOffset)
{
    const uint8_t* p = info.bytes.data() + nOffset;
    // Widened to unsigned before shifting, so a high byte of 0x80 or more cannot overflow int; FF
    // FF FF FF gives -1.
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

void SetInt(_SEARCH_NET_INFO& info, size_t nOffset, int32_t nValue)
{
    uint8_t* p = info.bytes.data() + nOffset;
    auto v = static_cast<uint32_t>(nValue);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace SearchNet
