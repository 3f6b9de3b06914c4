// Recordings for the replay benchmarks: an AVI file as the recording engine
// writes one (media/WriteAviFile.h), made of a pre-encoded clip of the
// benchmark scene (bench/BenchCameras.h, MakeBenchClips) without
// re-encoding it, so the pictures are those the live benchmarks decode.
//
// Header-only, as the benchmark programs are one file each.
#pragma once

#include "media/AviTypes.h"
#include "media/WriteAviFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// The access units of a raw H.264 clip (Annex B), in order.
struct SClipFrames {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<bool> keys;
    int nWidth = 0;
    int nHeight = 0;
};

inline bool ReadH264Clip(const std::string& strClip, SClipFrames& out)
{
    out = {};
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, strClip.c_str(), av_find_input_format("h264"), nullptr) < 0)
        return false;
    if (avformat_find_stream_info(pCtx, nullptr) >= 0 && pCtx->nb_streams > 0) {
        out.nWidth = pCtx->streams[0]->codecpar->width;
        out.nHeight = pCtx->streams[0]->codecpar->height;
    }
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(pCtx, pkt) >= 0) {
        out.frames.emplace_back(pkt->data, pkt->data + pkt->size);
        out.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&pCtx);
    return !out.frames.empty() && out.keys.front();
}

// The SPS and PPS units of an access unit, each with a 4-byte start code,
// as a recording's stream description carries them; empty when it has none.
inline std::vector<unsigned char> ParameterSetsOf(const std::vector<unsigned char>& au)
{
    // Start codes (3 or 4 bytes) and where each unit's bytes begin.
    std::vector<std::pair<size_t, size_t>> units; // start code position, payload position
    for (size_t i = 0; i + 3 <= au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            units.emplace_back(i > 0 && au[i - 1] == 0 ? i - 1 : i, i + 3);
            i += 2;
        }
    std::vector<unsigned char> out;
    for (size_t u = 0; u < units.size(); ++u) {
        const size_t nBegin = units[u].second;
        if (nBegin >= au.size())
            break;
        const int nType = au[nBegin] & 0x1F;
        if (nType != 7 && nType != 8)
            continue;
        const size_t nEnd = u + 1 < units.size() ? units[u + 1].first : au.size();
        const unsigned char startCode[4] = {0, 0, 0, 1};
        out.insert(out.end(), startCode, startCode + 4);
        out.insert(out.end(), au.begin() + static_cast<std::ptrdiff_t>(nBegin),
                   au.begin() + static_cast<std::ptrdiff_t>(nEnd));
    }
    return out;
}

// Writes strFile, nSeconds of the clip at nFps (looped; the clip's length
// is a whole number of key-frame intervals), entering the clip nSkip
// pictures in (rounded down to a key frame), so files made from one clip
// differ. The frames written go to *pnFrames. False when the clip cannot
// be read or the file cannot be written; no half file is left.
inline bool WriteAviFromClip(const SClipFrames& clip, const std::string& strFile, int nSeconds, int nFps,
                             size_t nSkip, uint64_t* pnFrames)
{
    if (clip.frames.empty() || nSeconds <= 0 || nFps <= 0)
        return false;
    AVI_VIDEO_INFO video;
    std::strcpy(video.szCodec, "H264");
    video.nWidth = clip.nWidth;
    video.nHeight = clip.nHeight;
    video.nFrameRate = nFps;
    video.nBitRate = 4000000;
    const std::vector<unsigned char> sets = ParameterSetsOf(clip.frames.front());
    if (sets.empty() || sets.size() > sizeof video.config)
        return false;
    std::memcpy(video.config, sets.data(), sets.size());
    video.nConfigLen = static_cast<int32_t>(sets.size());
    size_t nFirst = nSkip % clip.frames.size();
    while (nFirst > 0 && !clip.keys[nFirst])
        --nFirst;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(strFile).parent_path(), ec);
    const std::string strTmp = strFile + ".tmp";
    CWriteAviFile w;
    w.SetFileName(strTmp.c_str());
    w.SetMediaParam(0, nullptr, &video);
    if (w.Start() != 1)
        return false;
    const uint64_t nTotal = static_cast<uint64_t>(nSeconds) * static_cast<uint64_t>(nFps);
    bool bOk = true;
    for (uint64_t n = 0; n < nTotal && bOk; ++n) {
        const size_t i = (nFirst + n) % clip.frames.size();
        bOk = w.WriteVideo(clip.keys[i] ? 1 : 0, clip.frames[i].data(), static_cast<int>(clip.frames[i].size())) == 0;
    }
    bOk = w.Stop() == 1 && bOk;
    if (bOk)
        std::filesystem::rename(strTmp, strFile, ec);
    if (!bOk || ec) {
        std::filesystem::remove(strTmp, ec);
        return false;
    }
    if (pnFrames)
        *pnFrames = nTotal;
    return true;
}

} // namespace bench
