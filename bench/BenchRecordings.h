// Recordings for the benchmarks that replay or download what a device
// recorded: a benchmark clip (BenchCameras.h, raw H.264 in Annex B form)
// read into its access units, and AVI record files written from it with our
// AVI writer, as the recording engine writes a camera's frames.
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
#include <vector>

namespace bench {

// A clip's access units in order, each with its key flag, and the stream's
// SPS and PPS (start codes kept) as a recording's codec configuration.
struct SClipFrames {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<bool> keys;
    std::vector<unsigned char> config;
};

// The NAL units of an Annex B access unit: each unit's start (after its
// start code) and the offset of its start code.
inline void ForEachNal(const std::vector<unsigned char>& au, const auto& fn)
{
    std::vector<std::pair<size_t, size_t>> units; // (start code offset, payload offset)
    for (size_t i = 0; i + 3 <= au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            units.emplace_back(i > 0 && au[i - 1] == 0 ? i - 1 : i, i + 3);
            i += 2;
        }
    for (size_t k = 0; k < units.size(); ++k)
        fn(units[k].first, units[k].second, k + 1 < units.size() ? units[k + 1].first : au.size());
}

// Reads a raw H.264 clip (one packet an access unit). False when it cannot
// be read, holds no frame or carries no SPS and PPS in its first key frame.
inline bool ReadClipFrames(const std::string& strClip, SClipFrames& out)
{
    out = {};
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, strClip.c_str(), av_find_input_format("h264"), nullptr) < 0)
        return false;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(pCtx, pkt) >= 0) {
        out.frames.emplace_back(pkt->data, pkt->data + pkt->size);
        out.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&pCtx);
    if (out.frames.empty() || !out.keys.front())
        return false;
    const std::vector<unsigned char>& first = out.frames.front();
    ForEachNal(first, [&](size_t nCode, size_t nPayload, size_t nEnd) {
        const int nType = nPayload < nEnd ? (first[nPayload] & 0x1F) : 0;
        if (nType == 7 || nType == 8)
            out.config.insert(out.config.end(), first.begin() + static_cast<std::ptrdiff_t>(nCode),
                              first.begin() + static_cast<std::ptrdiff_t>(nEnd));
    });
    return !out.config.empty() && out.config.size() <= sizeof(AVI_VIDEO_INFO::config);
}

// Writes strFile (its folder made) of nFrames frames of the clip, looped
// from its start: a clip that starts with a key frame and whose length is a
// multiple of the key frame interval loops without a broken picture. True
// when the writer took every frame and finished the file.
inline bool WriteClipAvi(const SClipFrames& clip, const std::string& strFile, int nWidth, int nHeight, int nFps,
                         int64_t nFrames)
{
    AVI_VIDEO_INFO video;
    std::strcpy(video.szCodec, "H264");
    video.nWidth = nWidth;
    video.nHeight = nHeight;
    video.nFrameRate = nFps;
    video.nBitRate = 4000000;
    std::memcpy(video.config, clip.config.data(), clip.config.size());
    video.nConfigLen = static_cast<int32_t>(clip.config.size());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(strFile).parent_path(), ec);
    CWriteAviFile w;
    w.SetFileName(strFile.c_str());
    w.SetMediaParam(0, nullptr, &video);
    if (w.Start() != AVI_WRITE_OK)
        return false;
    bool bAll = true;
    for (int64_t n = 0; n < nFrames && bAll; ++n) {
        const size_t i = static_cast<size_t>(n % static_cast<int64_t>(clip.frames.size()));
        bAll = w.WriteVideo(clip.keys[i] ? 1 : 0, clip.frames[i].data(), static_cast<int>(clip.frames[i].size())) == 0;
    }
    return w.Stop() == 1 && bAll;
}

} // namespace bench
