// Typed access to the LAN search control's 4,124-byte network record
// (_SEARCH_NET_INFO in foundation/DevInfo.h, carried there as bytes).
//
// Texts are zero-terminated GB18030 in fixed fields; in memory they are
// UTF-8 and are cut at a character boundary to fit. Integers are 32-bit
// little-endian. Bytes that no accessor names are carried unchanged.
#pragma once

#include "foundation/DevInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace SearchNet {

struct STextField {
    size_t nOffset;
    size_t nWidth; // bytes, terminator included
};

inline constexpr STextField SerialNo{0, 32};
inline constexpr STextField Model{32, 128};
inline constexpr STextField LoginName{164, 40};
inline constexpr STextField LoginPsw{204, 72};
// The control's text in the 2,288-byte area at 276 (the batch add copies
// it into the device's Status); the rest of that area is reserved.
inline constexpr STextField StatusText{276, 256};
inline constexpr STextField MacAddr{2584, 256};
inline constexpr STextField IpAddr{2844, 256};
inline constexpr STextField NetMask{3100, 256};
inline constexpr STextField Gateway{3356, 256};
inline constexpr STextField Dns1{3612, 256};
inline constexpr STextField Dns2{3868, 256};

inline constexpr size_t LoginSet = 160;
inline constexpr size_t Auth = 2564;
inline constexpr size_t VideoPort = 2568;
inline constexpr size_t Reserved2572 = 2572;
inline constexpr size_t PtzPort = 2576;
inline constexpr size_t WebPort = 2580;
inline constexpr size_t EnableDHCP = 2840;

std::string GetText(const _SEARCH_NET_INFO& info, STextField field);
// Writes the text cut to the field and zero-fills the rest of the field.
void SetText(_SEARCH_NET_INFO& info, STextField field, const std::string& strUtf8);
int32_t GetInt(const _SEARCH_NET_INFO& info, size_t nOffset);
void SetInt(_SEARCH_NET_INFO& info, size_t nOffset, int32_t nValue);

} // namespace SearchNet
