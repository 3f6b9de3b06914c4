/*
 * Converts between 8-bit mu-law codes and 16-bit samples; the buffer functions loop over the
 * single-value ones and keep no state between calls.
 */
#include "media/G711.h"

int16_t G711UlawExpand(uint8_t nCode)
{
    const int u = static_cast<uint8_t>(~nCode);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

uint8_t G711UlawCompress(int16_t nSample)
{
    constexpr int BIAS = 0x84;
    constexpr int CLIP = 32635;
    int v = nSample;
    int nSign = 0;
    if (v < 0) {
        v = -v;
        nSign = 0x80;
    }
    if (v > CLIP)
        v = CLIP;
    // The bias guarantees a set bit at 0x80 or above for the exponent search: 1000 becomes 1132,
    // top bit 0x400, so exponent 3, mantissa 1, code 0xCE.
    v += BIAS;
    int nExp = 7;
    for (int nMask = 0x4000; (v & nMask) == 0 && nExp > 0; nMask >>= 1)
        --nExp;
    const int nMant = (v >> (nExp + 3)) & 0x0F;
    return static_cast<uint8_t>(~(nSign | (nExp << 4) | nMant));
}

int G711UlawDecode(int16_t* pOut, const uint8_t* pCodes, int nCodes)
{
    for (int i = 0; i < nCodes; ++i)
        pOut[i] = G711UlawExpand(pCodes[i]);
    return nCodes * 2;
}

int G711UlawEncode(uint8_t* pOut, const int16_t* pSamples, int nSamples)
{
    for (int i = 0; i < nSamples; ++i)
        pOut[i] = G711UlawCompress(pSamples[i]);
    return nSamples;
}
