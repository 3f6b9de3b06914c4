// Media descriptions of AVI record files and the stream parameter blocks
// that travel with them.
//
// AVI_VIDEO_INFO / AVI_AUDIO_INFO are in-memory records: the reader fills
// them from a file's headers and the writer copies them at SetMediaParam.
// _VIDEO_PARAM / _AUDIO_PARAM are a wire format shared with the players, the
// recording control and the relay library: their byte layout is fixed and
// checked below; integers are 32-bit little-endian (this code only builds on
// little-endian machines, see the static_assert in AviBytes.h).
#pragma once

#include <cstdint>

struct AVI_VIDEO_INFO {
    char szCodec[32] = {};            // NUL-terminated: "MP4V", "H264", "H265", "MPEG4", ...
    int32_t nWidth = 0;               // pixels
    int32_t nHeight = 0;              // pixels
    int32_t nFrameRate = 0;           // frames per second
    int32_t nBitRate = 0;             // bits per second
    unsigned char config[256] = {};   // MPEG-4 VOL header or H.264 SPS/PPS
    int32_t nConfigLen = 0;           // 0 to 256
};

struct AVI_AUDIO_INFO {
    char szCodec[32] = {};            // "G711", "AAC", ...
    int32_t nSampleRate = 0;          // Hz
    int32_t nBitsPerSample = 0;
    int32_t nChannels = 0;
    int32_t nBitRate = 0;             // bits per second
    int32_t nParam = 0;               // passed on unchanged (the reader sets 8)
};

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

// Video codec kinds of the writer (m_videotype).
enum AVI_VIDEO_TYPE { AVI_VIDEO_MPEG4 = 0, AVI_VIDEO_H264 = 1, AVI_VIDEO_H265 = 2 };
// Audio codec kinds of the writer (m_audiotype).
enum AVI_AUDIO_TYPE { AVI_AUDIO_G711 = 0, AVI_AUDIO_AAC = 1 };

// Stream kinds reported by the reader.
constexpr int AVI_STREAM_VIDEO = 16;
constexpr int AVI_STREAM_AV = 17;

// Sizes of the two header images.
constexpr uint32_t AVI_HEADER_AV_SIZE = 9896;
constexpr uint32_t AVI_HEADER_VIDEO_SIZE = 5672;

// The largest chunk the reader hands out; callers' buffers hold this much.
constexpr uint32_t AVI_MAX_FRAME = 512000;
