// Media descriptions of AVI record files; the stream parameter blocks that
// travel with them are in ParamBlocks.h.
//
// AVI_VIDEO_INFO / AVI_AUDIO_INFO are in-memory records: the reader fills
// them from a file's headers and the writer copies them at SetMediaParam.
#pragma once

#include "media/ParamBlocks.h"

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
