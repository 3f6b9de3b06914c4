// ITU-T G.711 mu-law: 8-bit codes to and from 16-bit linear samples.
// The expansion is the standard's reference table scaled by 4: code 0x00
// gives -32124, 0x80 gives +32124, 0x7F and 0xFF give 0.
#pragma once

#include <cstddef>
#include <cstdint>

int16_t G711UlawExpand(uint8_t nCode);
uint8_t G711UlawCompress(int16_t nSample);

// Expands nCodes codes into pOut (one sample per code, in order); returns
// the bytes written, 2 * nCodes.
int G711UlawDecode(int16_t* pOut, const uint8_t* pCodes, int nCodes);
// Compresses nSamples samples into pOut; returns the codes written.
int G711UlawEncode(uint8_t* pOut, const int16_t* pSamples, int nSamples);
