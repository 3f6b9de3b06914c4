// The playback control over record files made by the ffmpeg tool.
#include "MediaTestSupport.h"

#include "foundation/Base64.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <cstring>

using namespace std::chrono_literals;

namespace {
// Drives one CCadmorPlayer through its two ways in: a record file, and a stream whose frames the
// test feeds. The results are read from return codes, getters, grabbed pixels and the events the
// pane sends. The fixture makes the media files once for the suite and gives each test a new pane
// and event record. Playing takes real time, so positions and pictures are polled with a time
// limit, while states are checked right after the call that changes them. A stream run goes
// parameters, open, frames, stop, and each new run here starts again from the parameters.
constexpr int kW = 320, kH = 240;

// Keeps what the pane reports in the order it came and answers 0. Assigning a new value empties
// the record while the pane goes on using the same pointer.
struct CPaneEvents final : ICadmorEvents {
    long OnMouseEvent(long, long nMessage, long, long) override
    {
        vecMouse.push_back(nMessage);
        return 0;
    }
    long OnPlayEvent(long nCtrlId, long nKind, const std::string& strText) override
    {
        // The id is the one the fixture gives the pane's constructor, so a play event under
        // another id fails the test.
        EXPECT_EQ(nCtrlId, 10003);
        if (nKind == CADMOR_EVENT_POSITION)
            vecPositions.push_back(std::stoi(strText));
        else if (nKind == CADMOR_EVENT_END_OF_FILE)
            ++nEnds;
        return 0;
    }
    long OnStateEvent(long, long nState) override
    {
        vecStates.push_back(nState);
        return 0;
    }
    long OnToolbarCommand(long, long nCommand, long nValue) override
    {
        vecCommands.emplace_back(nCommand, nValue);
        return 0;
    }

    std::vector<long> vecMouse;
    std::vector<int> vecPositions;
    std::vector<long> vecStates;
    std::vector<std::pair<long, long>> vecCommands;
    // Counted, not flagged, so that an end reported twice shows up as 2.
    int nEnds = 0;
};

class PlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Shared by the suite's tests, which only read the files in it. With 100 pictures and a
        // key frame at least every 25, the seek to second 3 has picture 75 to land on.
        s_pDir = new CTempDir;
        // Four seconds, a key frame every second, with sound as recordings have.
        const std::vector<std::string> src = {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25", "-f", "lavfi", "-i",
                                              "sine=sample_rate=8000", "-t", "4", "-pix_fmt", "yuv420p", "-c:v",
                                              "libx264", "-bf", "0", "-g", "25"};
        for (const char* pszName : {"rec.mp4", "rec.avi"}) {
            std::vector<std::string> args = src;
            // The sound codec follows the name: mu-law for the AVI file, AAC for the MP4 file.
            args.insert(args.end(), {"-c:a", std::strstr(pszName, "avi") ? "pcm_mulaw" : "aac", s_pDir->File(pszName)});
            ASSERT_TRUE(RunFfmpeg(args)) << pszName;
        }
        // Bare H.264 without a container: 25 pictures, to be cut into packets and fed by hand.
        ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25", "-t", "1", "-pix_fmt",
                               "yuv420p", "-c:v", "libx264", "-f", "h264", s_pDir->File("bars.h264")}));
        // This file exists but holds plain text, so opening it fails for another reason than a
        // missing file does.
        WriteFileText(s_pDir->File("notmedia.mp4"), "this is not a recording\n");
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }
    void SetUp() override
    {
        m_pane.SetEvents(&m_events);
        m_pane.resize(kW, kH);
        m_pane.show();
    }
    bool ShowsBars()
    {
        std::string strWhy;
        // The pane is grabbed anew at each poll. The bars are looked for over kW x kH, so this
        // fits a pane still at its first size.
        return WaitUntil([&] { return ShowsSmpteBars(m_pane.grab().toImage(), 0, 0, kW, kH, &strWhy); }, 15s);
    }

    static CTempDir* s_pDir;
    // Declared before the pane and so destroyed after it: the pane's pointer to the sink stays
    // valid while the pane is torn down.
    CPaneEvents m_events;
    CCadmorPlayer m_pane{nullptr, 10003};
};
CTempDir* PlaybackTest::s_pDir = nullptr;

TEST_F(PlaybackTest, PlaysPausesSeeksSpeedsUpAndEnds)
{
    for (const char* pszName : {"rec.mp4", "rec.avi"}) {
        SCOPED_TRACE(pszName);
        // The pane is used again for the second file. Without a new record, nEnds would still be 1
        // from the first file and the wait for the end would pass at once.
        m_events = CPaneEvents{};
        ASSERT_EQ(m_pane.OpenFile(s_pDir->File(pszName)), 0);
        EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_PLAYING);
        EXPECT_NEAR(m_pane.Length(), 4.0, 0.2);
        EXPECT_TRUE(ShowsBars());
        ASSERT_TRUE(WaitUntil([&] { return m_pane.Position() >= 1.0; }, 15s));
        EXPECT_FALSE(m_events.vecPositions.empty());

        // Pause holds the position; the pane still counts as playing.
        ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_PAUSE, 0), 0);
        EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_PAUSED);
        EXPECT_TRUE(m_pane.IsPlaying());
        // A frame in flight may still land (later on a loaded machine):
        // the position settles, then holds.
        double dLast = -1;
        // Starting from -1 makes the first pass run. The loop ends once the position is unchanged
        // after a 150 ms wait, or after 20 passes, about 3 s.
        for (int n = 0; n < 20 && dLast != m_pane.Position(); ++n) {
            dLast = m_pane.Position();
            WaitUntil([] { return false; }, 150ms);
        }
        const double dPaused = m_pane.Position();
        // A condition that stays false makes this a plain wait. 400 ms is ten pictures at 25 a
        // second, so a pane still playing would have moved.
        WaitUntil([] { return false; }, 400ms);
        EXPECT_DOUBLE_EQ(m_pane.Position(), dPaused);
        ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_CONTINUE, 0), 0);
        EXPECT_TRUE(WaitUntil([&] { return m_pane.Position() > dPaused + 0.2; }, 15s));

        // Seeks land on the key frame of the second asked for.
        ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_SEEK, 3), 0);
        // Playing goes on after the seek, so the position is caught in a window that opens just
        // before the key frame and closes half a second after it.
        EXPECT_TRUE(WaitUntil([&] { return m_pane.Position() >= 2.9 && m_pane.Position() < 3.5; }, 15s))
            << m_pane.Position();
        ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_SEEK, 0), 0);
        // Below 0.9 rules out a landing on the key frame at second 1.
        EXPECT_TRUE(WaitUntil([&] { return m_pane.Position() < 0.9; }, 15s)) << m_pane.Position();

        // Eight times faster, to the end.
        ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_FASTER, 8), 0);
        EXPECT_DOUBLE_EQ(m_pane.Speed(), 8.0);
        ASSERT_TRUE(WaitUntil([&] { return m_events.nEnds == 1; }, 15s));
        EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_ENDED);
        EXPECT_FALSE(m_pane.IsPlaying());
        EXPECT_EQ(m_events.vecStates.back(), CADMOR_STATE_ENDED);
    }
}

TEST_F(PlaybackTest, StopEndsThePlaybackWithoutALateEndOfFile)
{
    // At 32 times the speed four seconds last an eighth of a second, so within the 300 ms wait
    // below the end would be reached if the stop did not hold.
    ASSERT_EQ(m_pane.OpenFile(s_pDir->File("rec.mp4")), 0);
    ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_FASTER, 32), 0);
    ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_STOP, 0), 0);
    EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_IDLE);
    WaitUntil([] { return false; }, 300ms);
    EXPECT_EQ(m_events.nEnds, 0);
    EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_IDLE);
}

TEST_F(PlaybackTest, RefusesWhatItCannotPlay)
{
    for (const char* pszName : {"missing.mp4", "notmedia.mp4"}) {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(m_pane.OpenFile(s_pDir->File(pszName)), -1);
        EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_IDLE);
        EXPECT_FALSE(m_pane.IsPlaying());
    }
    struct Case {
        // 8 and 32 are accepted speeds in the tests above, so 3 tries a step between the valid
        // ones and 64 one beyond them.
        long nCommand, nValue;
    } kBad[] = {{CADMOR_CMD_FASTER, 3}, {CADMOR_CMD_FASTER, 64}, {CADMOR_CMD_SLOWER, 1}, {CADMOR_CMD_SEEK, -1}, {77, 0}};
    for (const auto& c : kBad)
        EXPECT_EQ(m_pane.PlayControl(c.nCommand, c.nValue), -1) << c.nCommand << "," << c.nValue;
    EXPECT_EQ(m_pane.SetZoomMode(9), -1);
}

TEST_F(PlaybackTest, StreamFedReplayShowsTheFramesItIsGiven)
{
    EXPECT_EQ(m_pane.GetBufferState(0), -1);
    _VIDEO_PARAM video{};
    strcpy(video.szCodec, "H264");
    video.nWidth = kW;
    video.nHeight = kH;
    // The parameters travel as the raw bytes of the struct in Base64. The cut block encodes its
    // first 300 bytes, with the other arguments unchanged.
    const std::string strBlock(reinterpret_cast<const char*>(&video), sizeof(video));
    EXPECT_EQ(m_pane.SetMediaParam(Base64EncodeText(strBlock.substr(0, 300)).c_str(), 536, 0), -1) << "cut block";
    EXPECT_EQ(m_pane.InputVideoData(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0), -1) << "not open";
    ASSERT_EQ(m_pane.SetMediaParam(Base64EncodeText(strBlock).c_str(), 536, 0), 0);
    EXPECT_EQ(m_pane.GetBufferState(0), 1);
    EXPECT_EQ(m_pane.GetBufferState(1), -1);
    EXPECT_EQ(m_pane.GetBufferState(2), -1);
    ASSERT_EQ(m_pane.OpenStream(), 0);
    EXPECT_TRUE(m_pane.IsPlaying());
    CDemuxed media;
    ASSERT_TRUE(DemuxFile(s_pDir->File("bars.h264"), media));
    // Stamps are in milliseconds, 40 for each picture at 25 a second. After 25 packets the header
    // stands at 1000, and the later runs send it unchanged.
    _FRAME_HEADER hdr{FRAME_FLAG_KEY, 0, 0};
    for (auto& pkt : media.video) {
        EXPECT_EQ(m_pane.InputVideoData(pkt.data(), long(pkt.size()), reinterpret_cast<unsigned char*>(&hdr),
                                        sizeof(hdr)),
                  0);
        hdr.dTimeStamp += 40;
    }
    EXPECT_TRUE(ShowsBars());

    // The replay is paused, so no more frames come, and the pane grows (a
    // layout with fewer panes): the last picture fills the new size, not
    // the old size in the middle of it.
    ASSERT_EQ(m_pane.PlayControl(CADMOR_CMD_PAUSE, 0), 0);
    m_pane.resize(2 * kW, 2 * kH);
    std::string strWhy;
    EXPECT_TRUE(WaitUntil(
        [&] { return ShowsSmpteBars(m_pane.grab().toImage(), 0, 0, 2 * kW, 2 * kH, &strWhy); },
        15s))
        << strWhy;

    // The end of a replay comes right after its last frame: what was handed
    // is decoded by the time the pane stops, on every run of the pane.
    EXPECT_EQ(m_pane.Stop(), 0);
    EXPECT_FALSE(m_pane.IsPlaying());
    // The count must still be readable after Stop. It also starts over with each run: the loop
    // below expects 25 each time, not 50 after the second.
    EXPECT_EQ(m_pane.DecodedPictures(), media.video.size());
    for (int nRun = 0; nRun < 3; ++nRun) {
        ASSERT_EQ(m_pane.SetMediaParam(Base64EncodeText(strBlock).c_str(), 536, 0), 0);
        ASSERT_EQ(m_pane.OpenStream(), 0);
        for (auto& pkt : media.video)
            ASSERT_EQ(m_pane.InputVideoData(pkt.data(), long(pkt.size()), reinterpret_cast<unsigned char*>(&hdr),
                                            sizeof(hdr)),
                      0);
        EXPECT_EQ(m_pane.Stop(), 0);
        EXPECT_EQ(m_pane.DecodedPictures(), media.video.size()) << "run " << nRun;
    }

    // The feeder steers the stream, but the buttons go on from the speed
    // asked before: faster twice is 2 then 4 times, slower three times
    // goes back through 2 times and normal to half speed.
    auto click = [&](const char* pszName) {
        // Buttons are found by object name. A failed assertion leaves just this lambda, and
        // click() runs the handlers before it returns, so the commands are recorded by then.
        auto* p = m_pane.findChild<QToolButton*>(QString::fromLatin1(pszName));
        ASSERT_NE(p, nullptr) << pszName;
        p->click();
    };
    ASSERT_EQ(m_pane.SetMediaParam(Base64EncodeText(strBlock).c_str(), 536, 0), 0);
    ASSERT_EQ(m_pane.OpenStream(), 0);
    m_events.vecCommands.clear();
    for (const char* pszName : {CCadmorToolbar::NAME_FASTER, CCadmorToolbar::NAME_FASTER, CCadmorToolbar::NAME_SLOWER,
                                CCadmorToolbar::NAME_SLOWER, CCadmorToolbar::NAME_SLOWER, CCadmorToolbar::NAME_NEXT,
                                CCadmorToolbar::NAME_PREVIOUS, CCadmorToolbar::NAME_PAUSE})
        click(pszName);
    // One pair for each click, in order. The second slower click goes from 2 times to normal,
    // which is a command of its own, {12, 0}; the third then asks for half speed as {8, 2}.
    const std::vector<std::pair<long, long>> kAsked = {{4, 2}, {4, 4}, {4, 2}, {12, 0}, {8, 2}, {7, 0}, {6, 0}, {2, 0}};
    EXPECT_EQ(m_events.vecCommands, kAsked);
    EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_PAUSED);
    EXPECT_TRUE(m_pane.IsPlaying());
    EXPECT_EQ(m_pane.Stop(), 0);
    EXPECT_FALSE(m_pane.IsPlaying());

    // The next stream starts at normal speed, not paused.
    ASSERT_EQ(m_pane.SetMediaParam(Base64EncodeText(strBlock).c_str(), 536, 0), 0);
    ASSERT_EQ(m_pane.OpenStream(), 0);
    EXPECT_EQ(m_pane.GetPlayState(), CADMOR_STATE_PLAYING);
    m_events.vecCommands.clear();
    // The last stream was left at half speed. Had that carried over, faster would ask for normal
    // speed, {12, 0}, and not for 2 times.
    click(CCadmorToolbar::NAME_FASTER);
    EXPECT_EQ(m_events.vecCommands, (std::vector<std::pair<long, long>>{{4, 2}}));
    EXPECT_EQ(m_pane.Stop(), 0);
}
} // namespace
