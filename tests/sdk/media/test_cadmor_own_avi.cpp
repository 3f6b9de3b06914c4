// The playback control plays the AVI record files that the client's own
// writer makes (a layout with no pad byte after odd-sized chunks).
#include "MediaTestSupport.h"

#include "media/WriteAviFile.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {
// Records H.264 and mu-law packets with CWriteAviFile and plays the file with CCadmorPlayer, so
// the two must agree on the layout. The writer takes its time from FakeTick, which returns
// g_nTick; the test moves that by hand, so the recorded times do not depend on the machine's
// speed. Clock, file name and parameters are set before Start, and Stop comes before the player
// opens the file.
uint32_t g_nTick = 0;
uint32_t FakeTick()
{
    return g_nTick;
}

TEST(PlaybackOwnAvi, PlaysWhatTheClientsAviWriterRecorded)
{
    CTempDir dir;
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25", "-t", "3", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264", dir.File("bars.h264")}));
    ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=8000", "-t", "3", "-c:a", "pcm_mulaw", "-f", "wav",
                           dir.File("tone.wav")}));
    CDemuxed video, audio;
    ASSERT_TRUE(DemuxFile(dir.File("bars.h264"), video));
    ASSERT_TRUE(DemuxFile(dir.File("tone.wav"), audio));

    AVI_VIDEO_INFO vi;
    strcpy(vi.szCodec, "H264");
    vi.nWidth = 320;
    vi.nHeight = 240;
    vi.nFrameRate = 25;
    AVI_AUDIO_INFO ai;
    strcpy(ai.szCodec, "G711");
    ai.nSampleRate = 8000;
    ai.nBitsPerSample = 8;
    ai.nChannels = 1;
    CWriteAviFile writer;
    writer.SetTickSource(&FakeTick);
    writer.SetFileName(dir.File("rec.avi").c_str());
    writer.SetMediaParam(1, &ai, &vi);
    ASSERT_EQ(writer.Start(), AVI_WRITE_OK);
    size_t nAudio = 0;
    for (size_t i = 0; i < video.video.size(); ++i) {
        const auto& f = video.video[i];
        // Byte 4 follows the start code 00 00 00 01, and its low five bits are the unit type: 0x67
        // gives 7, a key frame here, and 0x41 gives 1, a plain slice.
        const bool bKey = f.size() > 4 && (f[4] & 0x1F) != 1; // SPS/IDR first, not a plain slice
        EXPECT_EQ(writer.WriteVideo(bKey, f.data(), int(f.size())), 0) << i;
        // At most two sound packets go in after each picture, to keep sound and video interleaved.
        for (int k = 0; k < 2 && nAudio < audio.audio.size(); ++k, ++nAudio)
            writer.WriteAudio(audio.audio[nAudio].data(), int(audio.audio[nAudio].size()));
        // 40 ms a picture matches the 25 a second declared above.
        g_nTick += 40;
    }
    ASSERT_EQ(writer.Stop(), 1);

    CCadmorPlayer pane;
    pane.resize(320, 240);
    pane.show();
    ASSERT_EQ(pane.OpenFile(dir.File("rec.avi")), 0);
    std::string strWhy;
    EXPECT_TRUE(WaitUntil([&] { return ShowsSmpteBars(pane.grab().toImage(), 0, 0, 320, 240, &strWhy); }, 5s))
        << strWhy;
    ASSERT_EQ(pane.PlayControl(CADMOR_CMD_FASTER, 8), 0);
    ASSERT_TRUE(WaitUntil([&] { return pane.GetPlayState() == CADMOR_STATE_ENDED; }, 10s));
    // One picture short is accepted: 74 of 75 will do.
    EXPECT_GE(pane.DecodedPictures(), video.video.size() - 1);
}
} // namespace
