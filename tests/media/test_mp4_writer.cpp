// The MP4 writer across file rotations: the frames since the last key frame
// go to the next file, not the closed one, so that the files together hold
// every frame from the first key frame on, once and in order, each file
// from a key frame; G.711 sound goes in as AAC.
#include "AviTestMedia.h"
#include "media/CMP4Writer.h"
#include "media/MediaParam.h"
#include "support/MediaCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace media_check;

namespace {

TEST(Mp4Writer, RotationsHandTheOpenGroupToTheNextFile)
{
    const CClip& clip = H264Clip();
    ASSERT_EQ(clip.frames.size(), 50u);
    CTempDir dir;
    _VIDEO_PARAM v{};
    std::strcpy(v.szCodec, "H264");
    v.nWidth = clip.video.nWidth;
    v.nHeight = clip.video.nHeight;
    v.nFrameRate = 25;
    std::memcpy(v.config, clip.video.config, size_t(clip.video.nConfigLen));
    v.nConfigLen = clip.video.nConfigLen;
    _AUDIO_PARAM a{};
    std::strcpy(a.szCodec, "G711");
    a.nSampleRate = 8000;
    a.nChannels = 1;

    // Three passes of the clip: key frames at 0, 25, 50, ...; the record
    // starts at frame 3, rotates in the middle of the group of frame 50 and,
    // with frames coming while no file is open, in the middle of the group
    // of frame 100.
    CMP4Writer w;
    const std::vector<std::string> files = {dir.File("a.mp4"), dir.File("b.mp4"), dir.File("c.mp4")};
    const auto& tone = MulawPackets();
    std::vector<uint64_t> sent; // slice hashes from the first key frame on
    for (int i = 3; i < 150; ++i) {
        bool bOk = true;
        if (i == 3)
            bOk = w.OpenWrite(files[0].c_str(), &v, &a) == 1;
        if (i == 60)
            bOk = w.CloseFileForNext() == 0 && w.OpenWrite(files[1].c_str(), &v, &a) == 1;
        if (i == 110)
            bOk = w.CloseFileForNext() == 0;
        if (i == 115)
            bOk = w.OpenWrite(files[2].c_str(), &v, &a) == 1;
        ASSERT_TRUE(bOk) << i;
        const Bytes& f = clip.frames[size_t(i % 50)];
        const bool bKey = clip.keys[size_t(i % 50)];
        const int64_t t = 1000 + int64_t(i) * 40;
        const int r = w.WriteOneFrame(1, f.data(), int(f.size()), t, bKey ? FRAME_FLAG_KEY : 0);
        EXPECT_EQ(r, i < 25 ? 1 : 0) << i;
        const Bytes& s = tone[size_t(i) % tone.size()];
        w.WriteOneFrame(0, s.data(), int(s.size()), t, FRAME_FLAG_KEY);
        if (i >= 25)
            sent.push_back(SliceHash(f.data(), int(f.size()), false, false));
    }
    ASSERT_EQ(w.CloseFile(), 0);
    EXPECT_EQ(w.VideoFramesDropped(), 22u) << "only the frames before the first key frame";

    std::vector<uint64_t> got;
    const size_t aFirst[3] = {25, 50, 100};
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        const SFilePackets pk = ReadPackets(files[k], 25);
        ASSERT_TRUE(pk.bOpened);
        ASSERT_FALSE(pk.video.empty());
        EXPECT_TRUE(pk.video.front().bKey);
        EXPECT_EQ(pk.video.front().nHash, sent[aFirst[k] - 25]) << "starts with the key frame of its group";
        for (const SVideoPacket& p : pk.video)
            got.push_back(p.nHash);
        EXPECT_EQ(pk.strAudioCodec, "aac");
        EXPECT_NEAR(pk.dAudioSeconds, pk.dVideoSeconds, 0.3);
        EXPECT_EQ(FfmpegDecodeErrors(files[k]).toStdString(), "");
    }
    EXPECT_EQ(got, sent) << "every frame once, in order";
}

} // namespace
