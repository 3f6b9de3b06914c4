// Clips of record files as the recorders write them (H.264 and H.265 AVI
// files with G.711 sound, parameter sets before the delimiter as cameras
// send them; MP4 files with the sound encoded to AAC) cut by the clip
// dialog, and played by VQ's own playback pane, FFmpeg and GStreamer.
#include "PlaybackTestSupport.h"

#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "media/CMP4Writer.h"
#include "media/MediaParam.h"
#include "media/WriteAviFile.h"
#include "playback/CCropDlg.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "support/MediaCheck.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <cstring>

using namespace media_check;

namespace {

// Both writers pair each picture with one 40 ms sound packet, so 25 pictures a second keep sound
// and picture in step. Another rate would also need a new packet size in TonePacket and a new time
// step in WriteMp4Source.
constexpr int FPS = 25;
// Must stay well above 7, as the test cuts from second 3 to second 7 of the source.
constexpr int SECONDS = 10;

using Unit = std::vector<uint8_t>;

// NAL units of an access unit (each with its start code).
std::vector<Unit> Nals(const Unit& au)
{
    // Offsets where the NAL units begin, closed by the length of the whole buffer, so that each
    // neighbouring pair bounds one unit. Without any start code only the closing entry is left and
    // the result is empty.
    std::vector<size_t> at;
    // The bound asks for one byte behind the three-byte start code, so NalType finds a header byte
    // to read. Adding to i, rather than subtracting from size(), keeps units shorter than three
    // bytes from wrapping the unsigned value.
    for (size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            // A zero in front makes it a four-byte start code, and that zero belongs to this unit.
            // With 00 00 00 01 at offsets 10 to 13 the match is at 11 and 10 is stored.
            at.push_back(i > 0 && au[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    at.push_back(au.size());
    std::vector<Unit> out;
    for (size_t k = 0; k + 1 < at.size(); ++k)
        out.emplace_back(au.begin() + long(at[k]), au.begin() + long(at[k + 1]));
    return out;
}

int NalType(const Unit& nal, bool bH265)
{
    // The header follows a start code of three or four bytes. H.264 keeps the type in the low five
    // bits (0x67 gives 7), H.265 in the six bits below the top one (0x40 gives 32).
    const size_t h = nal[2] == 1 ? 3 : 4;
    return bH265 ? (nal[h] >> 1) & 0x3F : nal[h] & 0x1F;
}

// H.265 numbers its VPS, SPS and PPS 32 to 34; H.264 has SPS 7 and PPS 8.
bool IsParamSet(int t, bool bH265) { return bH265 ? (t >= 32 && t <= 34) : (t == 7 || t == 8); }

// A clip's access units as a camera's stream hands them over: the
// parameter sets before the delimiter; and the stream's configuration.
struct SCameraStream {
    // Runs in step with keys: entry i of both describes the same access unit.
    std::vector<Unit> frames;
    std::vector<bool> keys;
    Unit config;
};

SCameraStream CameraStream(const std::string& strClip, bool bH265)
{
    SCameraStream s;
    for (const Unit& au : SplitAccessUnits(ReadFileText(strClip), bH265)) {
        Unit params, rest;
        bool bKey = false;
        for (const Unit& nal : Nals(au)) {
            const int t = NalType(nal, bH265);
            // A unit counts as a key frame when it carries parameter sets; the slice types are not
            // looked at. This fits clips that repeat the sets at their key frames and nowhere
            // else.
            bKey = bKey || IsParamSet(t, bH265);
            (IsParamSet(t, bH265) ? params : rest).insert((IsParamSet(t, bH265) ? params : rest).end(), nal.begin(),
                                                          nal.end());
        }
        // Stays empty until a unit brings parameter sets, then keeps that first group with its
        // start codes.
        if (s.config.empty())
            s.config = params;
        // Delimiter, SPS, PPS, picture becomes SPS, PPS, delimiter, picture; the order inside both
        // groups is kept.
        params.insert(params.end(), rest.begin(), rest.end());
        s.frames.push_back(params);
        s.keys.push_back(bKey);
    }
    return s;
}

// 40 ms of a tone in G.711 mu-law a packet.
Unit TonePacket()
{
    // One period in eight samples is 1000 Hz at 8000 samples a second. The 320 one-byte samples
    // hold 40 whole periods, so packets join without a jump.
    static const uint8_t kSine[8] = {0xFF, 0xA3, 0x9A, 0xA3, 0x7F, 0x23, 0x1A, 0x23};
    Unit u(320);
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = kSine[i % 8];
    return u;
}

// Returns void because gtest's ASSERT macros leave the function with a plain return.
void WriteAviSource(const std::string& strPath, const SCameraStream& s, bool bH265)
{
    CWriteAviFile w;
    AVI_VIDEO_INFO v;
    std::strcpy(v.szCodec, bH265 ? "H265" : "H264");
    v.nWidth = 320;
    v.nHeight = 180;
    v.nFrameRate = FPS;
    v.nBitRate = 1000000;
    std::memcpy(v.config, s.config.data(), s.config.size());
    v.nConfigLen = int(s.config.size());
    AVI_AUDIO_INFO a;
    std::strcpy(a.szCodec, "G711");
    a.nSampleRate = 8000;
    a.nBitsPerSample = 8;
    a.nChannels = 1;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(1, &a, &v);
    ASSERT_EQ(w.Start(), 1);
    const Unit tone = TonePacket();
    for (size_t i = 0; i < s.frames.size(); ++i) {
        ASSERT_EQ(w.WriteVideo(s.keys[i] ? 1 : 0, s.frames[i].data(), int(s.frames[i].size())), 0);
        ASSERT_EQ(w.WriteAudio(tone.data(), int(tone.size())), 0);
    }
    ASSERT_EQ(w.Stop(), 1);
}

void WriteMp4Source(const std::string& strPath, const SCameraStream& s)
{
    CMP4Writer w;
    _VIDEO_PARAM v{};
    std::strcpy(v.szCodec, "H264");
    v.nWidth = 320;
    v.nHeight = 180;
    v.nFrameRate = FPS;
    std::memcpy(v.config, s.config.data(), s.config.size());
    v.nConfigLen = int(s.config.size());
    _AUDIO_PARAM a{};
    std::strcpy(a.szCodec, "G711");
    a.nSampleRate = 8000;
    a.nChannels = 1;
    ASSERT_EQ(w.OpenWrite(strPath.c_str(), &v, &a), 1);
    const Unit tone = TonePacket();
    for (size_t i = 0; i < s.frames.size(); ++i) {
        // Milliseconds: picture 25 is stamped 1000. The sound packet of the same turn gets the
        // same time.
        const int64_t t = int64_t(i) * 40;
        ASSERT_GE(w.WriteOneFrame(1, s.frames[i].data(), int(s.frames[i].size()), t, s.keys[i] ? FRAME_FLAG_KEY : 0),
                  0);
        ASSERT_GE(w.WriteOneFrame(0, tone.data(), int(tone.size()), t, FRAME_FLAG_KEY), 0);
    }
    ASSERT_EQ(w.CloseFile(), 0);
}

class CTestUi : public ICropDlgUi {
public:
    std::string strFolder;
    std::string ChooseSourceFile(QWidget*) override { return {}; }
    std::string ChooseFolder(QWidget*) override { return strFolder; }
    // Does nothing, so no message box holds up the cut; the test reads the outcome from the return
    // value.
    void ShowResult(QWidget*, const QString&) override {}
};

// The ending of pszFile picks the writer and is also the ending expected of the clip. The MP4
// writer here declares H.264, so an MP4 source needs bH265 false.
struct SSource {
    const char* pszName;
    const char* pszFile;
    bool bH265;
};

class CropMedia : public ::testing::TestWithParam<SSource> {};

TEST_P(CropMedia, ClipOfARecordPlaysInThePaneFfmpegAndGstreamer)
{
    const SSource& src = GetParam();
    LoadStringTable(LANGUAGE_ENGLISH);
    CTestUi ui;
    SetCropDlgUi(&ui);
    QTemporaryDir dir;
    const std::string strDir = dir.path().toStdString() + "/";
    const std::string strClip = strDir + (src.bH265 ? "clip.h265" : "clip.h264");
    ASSERT_TRUE(MakeRawClip(strClip, src.bH265, SECONDS * FPS, FPS, FPS));
    const SCameraStream stream = CameraStream(strClip, src.bH265);
    ASSERT_FALSE(stream.config.empty());
    const std::string strSource = strDir + src.pszFile;
    if (std::string(src.pszFile).ends_with(".mp4"))
        WriteMp4Source(strSource, stream);
    else
        WriteAviSource(strSource, stream, src.bH265);
    // The source is checked before the cut, so a decoding error found later in the clip comes from
    // the cutting.
    ASSERT_EQ(FfmpegDecodeErrors(strSource).toStdString(), "") << "the source plays";

    ui.strFolder = strDir + "out";
    std::filesystem::create_directories(ui.strFolder);
    CCropDlg dlg;
    dlg.SetSourcePath(strSource);
    dlg.OnInitDialog();
    ASSERT_GE(dlg.FileLength(), SECONDS - 1);
    // Takes over the folder the test's ChooseFolder returns, which was created just above.
    dlg.OnBnClickedBtnBrowseDir();
    dlg.findChild<QTimeEdit*>("1441")->setTime(QTime(0, 0, 3));
    dlg.findChild<QTimeEdit*>("1446")->setTime(QTime(0, 0, 7));
    ASSERT_EQ(dlg.OnBnClickedBtnCut(), ECropResult::Done);
    const std::string strOut = dlg.LastOutput();
    // The dialog code must not keep a pointer to ui, which dies with this test.
    SetCropDlgUi(nullptr);
    EXPECT_EQ(strOut.substr(strOut.size() - 4), strSource.substr(strSource.size() - 4)) << "the source's format";

    // FFmpeg and GStreamer: every picture, no error, sound along.
    EXPECT_EQ(FfmpegDecodeErrors(strOut).toStdString(), "");
    EXPECT_EQ(DiscovererErrors(strOut).toStdString(), "");
    const SFilePackets pk = ReadPackets(strOut, FPS);
    ASSERT_TRUE(pk.bOpened);
    ASSERT_FALSE(pk.video.empty());
    EXPECT_TRUE(pk.video.front().bKey);
    // The range 3 to 7 asks for 4 s; the upper bound leaves room for a clip that takes in more
    // pictures at its ends.
    EXPECT_GE(pk.dVideoSeconds, 4.0);
    EXPECT_LE(pk.dVideoSeconds, 6.0);
    EXPECT_TRUE(pk.bAudio);
    const SGstDecode gst = GstDecode(strOut);
    EXPECT_EQ(gst.strErrors.toStdString(), "");
    // Both sides count pictures, so one that is stored but not decoded shows up as a difference.
    EXPECT_EQ(gst.nPictures, long(pk.video.size()));
    EXPECT_NEAR(gst.dAudioSeconds, pk.dVideoSeconds, 0.5);

    // VQ's own pane plays it.
    CCadmorPlayer pane;
    pane.resize(320, 240);
    pane.show();
    ASSERT_EQ(pane.OpenFile(strOut), 0);
    pane.PlayControl(4, 8);
    EXPECT_TRUE(PumpUntil([&] { return pane.DecodedPictures() >= pk.video.size() / 2; }, 20000))
        << pane.DecodedPictures() << " pictures shown";
}

// The name of each source becomes the end of its test's name, where gtest takes letters and
// digits, hence no dot or dash.
INSTANTIATE_TEST_SUITE_P(Records, CropMedia,
                         ::testing::Values(SSource{"H264Avi", "src-h264.avi", false},
                                           SSource{"H265Avi", "src-h265.avi", true},
                                           SSource{"H264Mp4", "src-h264.mp4", false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

} // namespace
