// The PTZ-protocol library stand-in (see ../README.md for the frames).
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One command word with its two command bytes; nData selects how the two data bytes are made from
// n1, n2 or the fixed d2.
struct SWord {
    const char* pszWord;
    unsigned char c1, c2;
    int nData; // 0 none, 1 speeds, 2 fixed D2, 3 preset n2, 4 0x40 + n1
    unsigned char d2;
};

const SWord g_aWords[] = {
    {"up", 0x00, 0x08, 1, 0},          {"down", 0x00, 0x10, 1, 0},       {"left", 0x00, 0x04, 1, 0},
    {"right", 0x00, 0x02, 1, 0},       {"left_up", 0x00, 0x0c, 1, 0},    {"right_up", 0x00, 0x0a, 1, 0},
    {"left_down", 0x00, 0x14, 1, 0},   {"right_down", 0x00, 0x12, 1, 0}, {"Zoom+", 0x00, 0x40, 0, 0},
    {"Zoom-", 0x00, 0x20, 0, 0},       {"Focus+", 0x00, 0x80, 0, 0},     {"Focus-", 0x01, 0x00, 0, 0},
    {"Iris+", 0x02, 0x00, 0, 0},       {"Iris-", 0x04, 0x00, 0, 0},      {"stop", 0x00, 0x00, 0, 0},
    {"auto", 0x00, 0x07, 2, 0x63},     {"AutoScan", 0x00, 0x07, 2, 0x63}, {"PreCall", 0x00, 0x07, 3, 0},
    {"ActScan", 0x00, 0x07, 4, 0},     {"StopScan", 0x00, 0x0b, 4, 0},
};

unsigned char Speed(int n)
{
    // Six units a step, held within 0 to 63: 5 gives 30, 10 gives 60, 11 would give 66 and becomes
    // 63, a negative step gives 0.
    const int v = n * 6;
    return static_cast<unsigned char>(v < 0 ? 0 : v > 63 ? 63 : v);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GetPtzProtocolData(int nPtzAddr, const char* pszWord, int n1,
                                                                          int n2, char* pszOut, int nOutSize)
{
    if (!pszOut || nOutSize <= 0)
        return -1;
    // Emptied before the other checks, so every failure after this point leaves an empty text.
    pszOut[0] = '\0';
    if (!pszWord)
        return -1;
    unsigned char c1 = 0, c2 = 0, d1 = 0, d2 = 0;
    bool bFound = false;
    for (const SWord& w : g_aWords) {
        if (std::strcmp(w.pszWord, pszWord) != 0)
            continue;
        c1 = w.c1;
        c2 = w.c2;
        switch (w.nData) {
        case 1:
            d1 = Speed(n1);
            d2 = Speed(n2);
            break;
        case 2:
            d2 = w.d2;
            break;
        case 3:
            d2 = static_cast<unsigned char>(n2);
            break;
        case 4:
            // Offset from 0x40: n1 = 1 gives 0x41. The cast keeps the low byte only.
            d2 = static_cast<unsigned char>(0x40 + n1);
            break;
        default:
            break;
        }
        bFound = true;
        break;
    }
    // Open1..Open9, Close1..Close9: the auxiliary outputs.
    if (!bFound) {
        const bool bOpen = std::strncmp(pszWord, "Open", 4) == 0;
        const bool bClose = std::strncmp(pszWord, "Close", 5) == 0;
        const char* pDigit = pszWord + (bOpen ? 4 : 5);
        // Exactly one digit from 1 to 9 must follow the prefix: "Open3" gives c2 0x09 and d2 3,
        // while "Open0" and "Open10" are refused.
        if ((bOpen || bClose) && pDigit[0] >= '1' && pDigit[0] <= '9' && pDigit[1] == '\0') {
            c2 = bOpen ? 0x09 : 0x0b;
            d2 = static_cast<unsigned char>(pDigit[0] - '0');
            bFound = true;
        }
    }
    if (!bFound)
        return -1;
    const unsigned char addr = static_cast<unsigned char>(nPtzAddr & 0xff);
    // The sum runs over address, commands and data, without the leading ff, modulo 256. "up" for
    // address 1 with speeds 5 and 5: 01 + 00 + 08 + 1e + 1e = 45, so the data is ff0100081e1e45.
    const unsigned char sum = static_cast<unsigned char>(addr + c1 + c2 + d1 + d2);
    char szText[128];
    const int n = std::snprintf(szText, sizeof szText,
                                "<xml><cmd>trans</cmd><data>ff%02x%02x%02x%02x%02x%02x</data></xml>", addr, c1, c2,
                                d1, d2, sum);
    // Two hex digits a byte make the text always 54 characters, so the caller's buffer needs 55
    // bytes; a smaller one gets the empty text, not a cut frame.
    if (n < 0 || n >= nOutSize)
        return -1;
    std::memcpy(pszOut, szText, size_t(n) + 1);
    return n;
}
