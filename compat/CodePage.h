// Conversion between the UTF-8 text held in memory and the GB18030 bytes of
// files and peers that speak the Windows client's Chinese code page ("gb2312" in
// XML declarations; GB18030 is its superset, so every such file reads back
// unchanged). Bytes that cannot be converted become '?'.
#pragma once

#include <string>
#include <string_view>

std::string Utf8ToGb(std::string_view strUtf8);
std::string GbToUtf8(std::string_view strGb);

// Number of bytes of the GB18030 form of a UTF-8 text.
size_t GbByteLength(std::string_view strUtf8);

// Cuts a UTF-8 text so that it fits a fixed field of nWidth bytes in the
// GB18030 form, the terminating NUL included: at most nWidth - 1 bytes
// remain, and a character is never split.
std::string CutToField(std::string_view strUtf8, size_t nWidth);

// The same cut for a plain byte budget (no terminator counted).
std::string CutToBytes(std::string_view strUtf8, size_t nMaxBytes);

// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
