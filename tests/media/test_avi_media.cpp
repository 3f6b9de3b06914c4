// Files written from real H.264 / MPEG-4 access units and G.711 audio must
// be accepted by ffprobe and ffmpeg, and read back whole by CReadAviFile.
#include "AviTestMedia.h"

#include "media/ReadAviFile.h"
#include "media/WriteAviFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The clip is given as a function, not an object, so registering the cases at program start does
// not run ffmpeg; the clip is made when a test body first asks for it.
struct MediaCase {
    const char* pszName;
    const CClip& (*pfnClip)();
    bool bAudio;
    // The name ffprobe prints, which differs from the codec name stored in the clip.
    const char* pszProbeCodec;
};

struct Chunk {
    bool bVideo;
    bool bKey;
    Bytes data;
};

class AviMediaTest : public ::testing::TestWithParam<MediaCase> {};

// Writes the clip with audio packets interleaved (one per 40 ms frame) and
// returns the chunks as they must come back.
std::vector<Chunk> WriteClip(const std::string& strPath, const CClip& clip, bool bAudio)
{
    CWriteAviFile w;
    AVI_AUDIO_INFO a;
    std::strcpy(a.szCodec, "G711");
    a.nSampleRate = 8000;
    a.nBitsPerSample = 8;
    a.nChannels = 1;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(bAudio, &a, &clip.video);
    // EXPECT rather than ASSERT here, since ASSERT needs a function returning void. Start and Stop
    // report success as 1, the write calls as 0.
    EXPECT_EQ(w.Start(), 1);
    std::vector<Chunk> expect;
    const std::vector<Bytes>& audio = MulawPackets();
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        const Bytes& f = clip.frames[i];
        EXPECT_EQ(w.WriteVideo(clip.keys[i], f.data(), int(f.size())), 0);
        Bytes data = f;
        // The first chunk is expected with the configuration in front. For MPEG-4 this restores
        // the headers Mpeg4Clip cut off; the H.264 frame kept its SPS and PPS, so there they
        // appear twice.
        if (i == 0)
            data.insert(data.begin(), clip.video.config, clip.video.config + clip.video.nConfigLen);
        expect.push_back({true, bool(clip.keys[i]), data});
        if (bAudio && i < audio.size()) {
            EXPECT_EQ(w.WriteAudio(audio[i].data(), int(audio[i].size())), 0);
            // Audio chunks are expected to come back flagged as key. With audio the list has 100
            // chunks, video and audio in turn, otherwise 50.
            expect.push_back({false, true, audio[i]});
        }
    }
    EXPECT_EQ(w.Stop(), 1);
    return expect;
}

TEST_P(AviMediaTest, OtherToolsAcceptTheFile)
{
    const MediaCase& c = GetParam();
    const CClip& clip = c.pfnClip();
    ASSERT_EQ(clip.frames.size(), 50u);
    CTempDir dir;
    const std::string strPath = dir.File("clip.avi");
    WriteClip(strPath, clip, c.bAudio);

    // If ffprobe gives nothing, operator[] yields empty strings and the comparisons fail normally.
    auto probe = Probe(strPath);
    EXPECT_EQ(probe["streams.stream.0.codec_type"], "video");
    EXPECT_EQ(probe["streams.stream.0.codec_name"], c.pszProbeCodec);
    EXPECT_EQ(probe["streams.stream.0.width"], "352");
    EXPECT_EQ(probe["streams.stream.0.height"], "288");
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "50");
    if (c.bAudio) {
        EXPECT_EQ(probe["streams.stream.1.codec_name"], "pcm_mulaw");
        EXPECT_EQ(probe["streams.stream.1.sample_rate"], "8000");
        EXPECT_EQ(probe["streams.stream.1.channels"], "1");
    } else {
        // Uses count, as operator[] would insert the key it looks for.
        EXPECT_EQ(probe.count("streams.stream.1.codec_name"), 0u);
    }
    EXPECT_EQ(DecodeErrors(strPath), "");
}

TEST_P(AviMediaTest, ReaderGetsEveryChunkBackAndSeeks)
{
    const MediaCase& c = GetParam();
    const CClip& clip = c.pfnClip();
    CTempDir dir;
    const std::string strPath = dir.File("clip.avi");
    const std::vector<Chunk> expect = WriteClip(strPath, clip, c.bAudio);

    CReadAviFile r;
    ASSERT_EQ(r.Open(strPath.c_str()), 1);
    EXPECT_EQ(r.GetStreamKind(), c.bAudio ? AVI_STREAM_AV : AVI_STREAM_VIDEO);
    EXPECT_EQ(r.GetTotalSeconds(), 2u);
    AVI_VIDEO_INFO v;
    r.GetVideoInfo(&v);
    // The MPEG-4 clip is written as "MPEG4" but the reader is expected to report "MP4V".
    EXPECT_STREQ(v.szCodec, clip.video.szCodec[0] == 'H' ? "H264" : "MP4V");
    EXPECT_EQ(v.nWidth, 352);
    EXPECT_EQ(v.nFrameRate, 25);
    if (v.szCodec[0] == 'M') {   // the 29-byte configuration is found again
        ASSERT_EQ(v.nConfigLen, 29);
        EXPECT_EQ(std::memcmp(v.config, clip.video.config, 29), 0);
    }

    Bytes buf(AVI_MAX_FRAME);
    size_t i = 0;
    int n, bVideo = -1, bKey = -1;
    while ((n = r.ReadFrame(buf.data(), int(buf.size()), &bVideo, &bKey)) > 0) {
        ASSERT_LT(i, expect.size());
        EXPECT_EQ(bool(bVideo), expect[i].bVideo) << i;
        EXPECT_EQ(bool(bKey), expect[i].bKey) << i;
        // Sizes must match before the memcmp, or it could read past the expected chunk.
        ASSERT_EQ(size_t(n), expect[i].data.size()) << i;
        EXPECT_EQ(std::memcmp(buf.data(), expect[i].data.data(), size_t(n)), 0) << i;
        ++i;
    }
    // The loop ends on any result of 0 or less; this tells the normal end of the file from an
    // error.
    EXPECT_EQ(n, AVI_READ_END);
    EXPECT_EQ(i, expect.size());
    EXPECT_GE(r.GetPlayRatio(), 1.0);

    // Second 1 starts at the key frame of video frame 25.
    ASSERT_EQ(r.SeekToSecond(1), 0);
    EXPECT_EQ(r.GetCurSecond(), 1);
    // A size of 0 is passed, yet the whole frame is expected in buf, which has room for
    // AVI_MAX_FRAME bytes.
    ASSERT_GT(r.ReadFrame(buf.data(), 0, &bVideo, &bKey), 0);
    EXPECT_EQ(bVideo, 1);
    EXPECT_EQ(bKey, 1);
    // Compared with the clip, not with expect, where interleaved audio moves frame 25 to index 50.
    // Only frame 0 carries the configuration, so no prefix is needed here.
    EXPECT_EQ(std::memcmp(buf.data(), clip.frames[25].data(), clip.frames[25].size()), 0);
    // The clip has seconds 0 and 1 only, so 2 is refused.
    EXPECT_EQ(r.SeekToSecond(2), -1);
    ASSERT_EQ(r.SeekToSecond(0), 0);
    EXPECT_EQ(r.SeekNextSecond(), 0);
    EXPECT_EQ(r.GetCurSecond(), 1);
    // Already in the last second, so there is no next one to go to.
    EXPECT_EQ(r.SeekNextSecond(), -4);
}

const CClip& H264() { return H264Clip(); }
const CClip& Mpeg4() { return Mpeg4Clip(); }

// The last argument names each case after pszName, so those names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, AviMediaTest,
                         ::testing::Values(MediaCase{"H264", &H264, false, "h264"},
                                           MediaCase{"H264_G711", &H264, true, "h264"},
                                           MediaCase{"MPEG4", &Mpeg4, false, "mpeg4"},
                                           MediaCase{"MPEG4_G711", &Mpeg4, true, "mpeg4"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

} // namespace
