/*
 * Maps codec names to libavcodec ids and back through two small tables, and takes parameter blocks
 * in from raw bytes. A block must have its exact length; it is then copied, its name field
 * terminated and the name looked up, so true means a block whose codec is in the tables.
 */
#include "media/MediaParam.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {
struct CodecName {
    const char* pszName;
    AVCodecID id;
};

// Both lookups take the first match from the top, so the order decides which name is written out:
// H265 and HEVC are both understood, but AV_CODEC_ID_HEVC gives H265.
constexpr CodecName kVideo[] = {
    {"H264", AV_CODEC_ID_H264},
    {"H265", AV_CODEC_ID_HEVC},
    {"HEVC", AV_CODEC_ID_HEVC},
    {"MP4V", AV_CODEC_ID_MPEG4},
    {"MPEG4", AV_CODEC_ID_MPEG4},
};
constexpr CodecName kAudio[] = {
    {"G711", AV_CODEC_ID_PCM_MULAW},
    {"G711U", AV_CODEC_ID_PCM_MULAW},
    {"G711A", AV_CODEC_ID_PCM_ALAW},
    {"AAC", AV_CODEC_ID_AAC},
};

template <size_t N>
AVCodecID FindId(const CodecName (&table)[N], const char* pszName)
{
    if (!pszName)
        return AV_CODEC_ID_NONE;
    for (const auto& e : table)
        if (strcasecmp(e.pszName, pszName) == 0)
            return e.id;
    return AV_CODEC_ID_NONE;
}

template <size_t N>
const char* FindName(const CodecName (&table)[N], AVCodecID id)
{
    for (const auto& e : table)
        if (e.id == id)
            return e.pszName;
    return "";
}

// The name field is 256 bytes; a block from outside need not terminate it.
std::string NameOf(const char (&sz)[256])
{
    return std::string(sz, strnlen(sz, sizeof(sz)));
}
} // namespace

AVCodecID VideoCodecFromName(const char* pszName) { return FindId(kVideo, pszName); }
AVCodecID AudioCodecFromName(const char* pszName) { return FindId(kAudio, pszName); }
const char* NameOfVideoCodec(AVCodecID id) { return FindName(kVideo, id); }
const char* NameOfAudioCodec(AVCodecID id) { return FindName(kAudio, id); }

bool ReadVideoParam(const void* pBlock, long nLen, _VIDEO_PARAM& out)
{
    if (!pBlock || nLen != VIDEO_PARAM_LEN)
        return false;
    memcpy(&out, pBlock, sizeof(out));
    out.szCodec[sizeof(out.szCodec) - 1] = '\0';
    // A length outside 0 to 256 would send a reader of config past the array. It is taken as "no
    // configuration", and the block can still be accepted.
    if (out.nConfigLen < 0 || out.nConfigLen > static_cast<int32_t>(sizeof(out.config)))
        out.nConfigLen = 0;
    return VideoCodecFromName(NameOf(out.szCodec).c_str()) != AV_CODEC_ID_NONE;
}

bool ReadAudioParam(const void* pBlock, long nLen, _AUDIO_PARAM& out)
{
    if (!pBlock || nLen != AUDIO_PARAM_LEN)
        return false;
    memcpy(&out, pBlock, sizeof(out));
    out.szCodec[sizeof(out.szCodec) - 1] = '\0';
    return AudioCodecFromName(NameOf(out.szCodec).c_str()) != AV_CODEC_ID_NONE;
}

std::string AvErrorText(int nErr)
{
    char sz[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(nErr, sz, sizeof(sz));
    return sz;
}
