// Record files read back by tools nobody here wrote: FFmpeg's decoder (the
// ffmpeg tool), GStreamer's discoverer and decodebin (gst_decode.py beside
// this file), and libavformat's demuxers for the packets themselves.
//
// Pictures are told apart by their slice data: a hash of the slice NAL
// units of an access unit (parameter sets, delimiters and SEI left out, so
// that the same picture hashes alike in Annex B and in MP4's length-prefixed
// form, with or without the parameter sets a writer puts in front).
//
// Header-only; needs FFmpeg's libavformat, and VQ_SOURCE_DIR_FOR_TESTS for
// GstDecode.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace media_check {

// FNV-1a over the slice units of one access unit; 0 when it has none.
// bLengthPrefixed: 4-byte big-endian lengths (MP4) instead of start codes.
inline uint64_t SliceHash(const uint8_t* p, int n, bool bLengthPrefixed, bool bH265)
{
    uint64_t h = 1469598103934665603ull;
    bool bAny = false;
    auto take = [&](const uint8_t* q, int m) {
        if (m <= 0)
            return;
        const int t = bH265 ? ((q[0] >> 1) & 0x3F) : (q[0] & 0x1F);
        const bool bSlice = bH265 ? t <= 31 : (t >= 1 && t <= 5);
        if (!bSlice)
            return;
        bAny = true;
        // Trailing zero bytes belong to the next start code in Annex B.
        while (m > 0 && q[m - 1] == 0)
            --m;
        for (int i = 0; i < m; ++i)
            h = (h ^ q[i]) * 1099511628211ull;
    };
    if (bLengthPrefixed) {
        for (int i = 0; i + 4 <= n;) {
            const int m = int(uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3]);
            if (m <= 0 || i + 4 + m > n)
                break;
            take(p + i + 4, m);
            i += 4 + m;
        }
    } else {
        int nStart = -1;
        for (int i = 0; i + 2 < n; ++i) {
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
                if (nStart >= 0)
                    take(p + nStart, i - nStart);
                nStart = i + 3;
                i += 2;
            }
        }
        if (nStart >= 0)
            take(p + nStart, n - nStart);
    }
    return bAny ? h : 0;
}

// The access units of a raw clip in Annex B form, split at their access
// unit delimiters (each unit starts with its delimiter).
inline std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::string& s, bool bH265)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int n = static_cast<int>(s.size());
    std::vector<int> aud;
    for (int i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int t = bH265 ? ((p[i + 3] >> 1) & 0x3F) : (p[i + 3] & 0x1F);
            if (t == (bH265 ? 35 : 9))
                aud.push_back(i > 0 && p[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    aud.push_back(n);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k + 1 < aud.size(); ++k)
        out.emplace_back(p + aud[k], p + aud[k + 1]);
    return out;
}

struct SVideoPacket {
    bool bKey = false;
    uint64_t nHash = 0;
};

struct SFilePackets {
    bool bOpened = false;
    bool bH265 = false;
    std::vector<SVideoPacket> video;
    bool bAudio = false;
    std::string strAudioCodec;
    double dAudioSeconds = 0;       // the sound's packets, end less start
    double dVideoSeconds = 0;       // pictures / frame rate
};

// The packets of a file as libavformat's demuxer gives them.
inline SFilePackets ReadPackets(const std::string& strFile, double dFps)
{
    SFilePackets out;
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, strFile.c_str(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(pCtx, nullptr) < 0) {
        avformat_close_input(&pCtx);
        return out;
    }
    out.bOpened = true;
    const int nV = av_find_best_stream(pCtx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int nA = av_find_best_stream(pCtx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const bool bMp4 = std::string(pCtx->iformat->name).find("mp4") != std::string::npos;
    out.bH265 = nV >= 0 && pCtx->streams[nV]->codecpar->codec_id == AV_CODEC_ID_HEVC;
    if (nA >= 0) {
        out.bAudio = true;
        out.strAudioCodec = avcodec_get_name(pCtx->streams[nA]->codecpar->codec_id);
    }
    AVPacket* pPkt = av_packet_alloc();
    int64_t aFirst = AV_NOPTS_VALUE, aEnd = AV_NOPTS_VALUE;
    while (av_read_frame(pCtx, pPkt) >= 0) {
        if (pPkt->stream_index == nV) {
            out.video.push_back(
                {(pPkt->flags & AV_PKT_FLAG_KEY) != 0, SliceHash(pPkt->data, pPkt->size, bMp4, out.bH265)});
        } else if (pPkt->stream_index == nA) {
            const AVStream* pA = pCtx->streams[nA];
            int64_t t = pPkt->pts != AV_NOPTS_VALUE ? pPkt->pts : pPkt->dts;
            int64_t d = pPkt->duration;
            if (d <= 0 && pA->codecpar->codec_id != AV_CODEC_ID_AAC)
                d = av_rescale_q(pPkt->size, AVRational{1, pA->codecpar->sample_rate > 0 ? pA->codecpar->sample_rate : 8000},
                                 pA->time_base); // G.711: a byte a sample
            if (t != AV_NOPTS_VALUE) {
                if (aFirst == AV_NOPTS_VALUE || t < aFirst)
                    aFirst = t;
                if (aEnd == AV_NOPTS_VALUE || t + d > aEnd)
                    aEnd = t + d;
            }
        }
        av_packet_unref(pPkt);
    }
    av_packet_free(&pPkt);
    if (nA >= 0 && aFirst != AV_NOPTS_VALUE)
        out.dAudioSeconds = double(aEnd - aFirst) * av_q2d(pCtx->streams[nA]->time_base);
    out.dVideoSeconds = double(out.video.size()) / dFps;
    avformat_close_input(&pCtx);
    return out;
}

struct SToolResult {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

inline SToolResult RunTool(const QString& strProgram, const QStringList& args, int nMs = 120000);

// Makes a raw clip (Annex B, a delimiter before every picture, parameter
// sets before every key frame) of the ffmpeg tool's test picture under
// noise that changes every picture, nGop pictures a group, no B-frames;
// false when the tool failed.
inline bool MakeRawClip(const std::string& strPath, bool bH265, int nFrames, int nGop, int nFps = 25,
                        const char* pszSize = "320x180")
{
    QStringList args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        QString("testsrc=s=%1:r=%2").arg(pszSize).arg(nFps), "-vf", "noise=alls=12:allf=t",
                        "-frames:v", QString::number(nFrames)};
    if (bH265)
        args << "-c:v" << "libx265" << "-preset" << "ultrafast" << "-x265-params"
             << QString("keyint=%1:min-keyint=%1:scenecut=0:bframes=0:aud=1:repeat-headers=1:log-level=error")
                    .arg(nGop)
             << "-f" << "hevc";
    else
        args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-bf" << "0" << "-g" << QString::number(nGop)
             << "-keyint_min" << QString::number(nGop) << "-sc_threshold" << "0" << "-x264-params"
             << "aud=1:repeat-headers=1" << "-f" << "h264";
    args << QString::fromStdString(strPath);
    return RunTool("ffmpeg", args).nExit == 0;
}

inline SToolResult RunTool(const QString& strProgram, const QStringList& args, int nMs)
{
    SToolResult r;
    QProcess p;
    p.start(strProgram, args);
    if (!p.waitForFinished(nMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.strErr = "did not finish";
        return r;
    }
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.strOut = QString::fromUtf8(p.readAllStandardOutput());
    r.strErr = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// FFmpeg decodes the whole file; empty when it said nothing, else what it said.
inline QString FfmpegDecodeErrors(const std::string& strFile)
{
    const SToolResult r = RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(strFile), "-f",
                                             "null", "-"});
    return r.nExit == 0 ? r.strErr.trimmed() : QString("exit %1: %2").arg(r.nExit).arg(r.strErr);
}

// gst-discoverer-1.0 reads the file; empty when it found it whole, else its words.
inline QString DiscovererErrors(const std::string& strFile)
{
    const SToolResult r = RunTool("gst-discoverer-1.0", {QString::fromStdString(strFile)});
    if (r.nExit != 0 || r.strOut.contains("error", Qt::CaseInsensitive) || !r.strOut.contains("Done discovering"))
        return QString("exit %1: %2 %3").arg(r.nExit).arg(r.strOut, r.strErr);
    return {};
}

#ifdef VQ_SOURCE_DIR_FOR_TESTS
struct SGstDecode {
    QString strErrors; // empty: decoded to the end with no error
    long nPictures = -1;
    double dAudioSeconds = 0;
};

// GStreamer's decodebin to the end (tests/support/gst_decode.py).
inline SGstDecode GstDecode(const std::string& strFile)
{
    SGstDecode out;
    const SToolResult r = RunTool("/usr/bin/python3", {QString(VQ_SOURCE_DIR_FOR_TESTS) + "/tests/support/gst_decode.py",
                                                       QString::fromStdString(strFile)});
    const QStringList words = r.strOut.trimmed().split(' ');
    if (words.size() == 4 && words[0] == "video" && words[2] == "audio") {
        out.nPictures = words[1].toLong();
        out.dAudioSeconds = words[3].toDouble();
    }
    // Warnings of the decoder count as errors too.
    if (r.nExit != 0 || !r.strErr.trimmed().isEmpty() || out.nPictures < 0)
        out.strErrors = QString("exit %1: %2").arg(r.nExit).arg(r.strErr.trimmed());
    return out;
}
#endif

} // namespace media_check
