// The stream descriptions that the media controls hand each other: the
// video and audio parameter blocks (ParamBlocks.h), the media description of
// a stream and the 16-byte header that travels with every frame. These are
// wire formats (players, recorders, the playback panes and the relay
// library take them as bytes), so their layouts are fixed and checked here.
//
// Codec names written into the blocks: video "H264", "H265", "MP4V";
// audio "G711" (mu-law), "G711A" (A-law), "AAC".
#pragma once

#include "media/ParamBlocks.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

#pragma pack(push, 1)
// What the pull client reports when a stream (re)starts, 848 bytes.
struct _MEDIA_INFO {
    char szFormat[32];                // +0   MEDIA_FORMAT_NAME
    int16_t hasVideo;                 // +32
    int16_t hasAudio;                 // +34
    _VIDEO_PARAM video;               // +36
    _AUDIO_PARAM audio;               // +572
};

// Header read with every frame, 16 bytes.
struct _FRAME_HEADER {
    uint32_t nFlag;                   // +0  FRAME_FLAG_KEY for a key frame (audio always)
    uint32_t nReserved;               // +4
    double dTimeStamp;                // +8  milliseconds
};
#pragma pack(pop)

static_assert(sizeof(_MEDIA_INFO) == 848, "wire layout");
static_assert(offsetof(_MEDIA_INFO, video) == 36 && offsetof(_MEDIA_INFO, audio) == 572, "wire layout");
static_assert(sizeof(_FRAME_HEADER) == 16, "wire layout");

constexpr long VIDEO_PARAM_LEN = sizeof(_VIDEO_PARAM);
constexpr long AUDIO_PARAM_LEN = sizeof(_AUDIO_PARAM);
constexpr long FRAME_HEADER_LEN = sizeof(_FRAME_HEADER);

// The media event's type: a description of both kinds of media.
constexpr long MEDIA_TYPE_AV = 0x11;
// The format name the stream slots accept in the media event.
constexpr const char* MEDIA_FORMAT_NAME = "PirnexH264";
constexpr uint32_t FRAME_FLAG_KEY = 1;

// Codec name <-> libavcodec id. Unknown names give AV_CODEC_ID_NONE; an
// unknown id gives an empty name.
AVCodecID VideoCodecFromName(const char* pszName);
AVCodecID AudioCodecFromName(const char* pszName);
const char* NameOfVideoCodec(AVCodecID id);
const char* NameOfAudioCodec(AVCodecID id);

// Reads a block handed over as bytes with its length; false when the length
// does not match or the block names no codec we know.
bool ReadVideoParam(const void* pBlock, long nLen, _VIDEO_PARAM& out);
bool ReadAudioParam(const void* pBlock, long nLen, _AUDIO_PARAM& out);

// FFmpeg's text for an error code.
std::string AvErrorText(int nErr);
