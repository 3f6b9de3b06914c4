// The video and audio stream parameter blocks. They are a wire format
// shared with the players, the recording controls, the AVI record files and
// the relay library, so their byte layout is fixed and checked here;
// integers are 32-bit little-endian (this code only builds on little-endian
// machines, see the static_assert in AviBytes.h).
#pragma once

#include <cstdint>

// Video stream parameter block, 536 bytes.
struct _VIDEO_PARAM {
    char szCodec[256];                // +0   description / codec name
    int32_t nWidth;                   // +256
    int32_t nHeight;                  // +260
    int32_t nReserved;                // +264
    int32_t nFrameRate;               // +268
    int32_t nBitRate;                 // +272
    unsigned char config[256];        // +276 decoder configuration
    int32_t nConfigLen;               // +532
};

// Audio stream parameter block, 276 bytes.
struct _AUDIO_PARAM {
    char szCodec[256];                // +0
    int32_t nSampleRate;              // +256 (non-zero once described)
    int32_t nBitsPerSample;           // +260
    int32_t nChannels;                // +264
    int32_t nParam;                   // +268
    int32_t nBitRate;                 // +272
};

static_assert(sizeof(_VIDEO_PARAM) == 536, "wire layout");
static_assert(sizeof(_AUDIO_PARAM) == 276, "wire layout");
