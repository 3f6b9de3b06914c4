// The stream player: decoding into an offscreen widget, sound decoding,
// snapshots, and a live stream from the RTSP server through the pull
// client into the player.
#include "MediaTestSupport.h"

#include "media/sound/SoundOutput.h"
#include "sdk/fennick/CFennickPlayer.h"
#include "sdk/selvane/CSelvaneClient.h"
#include "support/TestSupport.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr int kW = 320, kH = 240;

_VIDEO_PARAM VideoParam(const char* pszCodec)
{
    _VIDEO_PARAM v{};
    strcpy(v.szCodec, pszCodec);
    v.nWidth = kW;
    v.nHeight = kH;
    v.nFrameRate = 25;
    return v;
}

_AUDIO_PARAM AudioParam(const char* pszCodec)
{
    _AUDIO_PARAM a{};
    strcpy(a.szCodec, pszCodec);
    a.nSampleRate = 8000;
    a.nBitsPerSample = 16;
    a.nChannels = 1;
    return a;
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new CTempDir;
        const std::vector<std::string> bars = {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25", "-t", "1",
                                               "-pix_fmt", "yuv420p"};
        struct Make {
            const char* pszName;
            std::vector<std::string> args;
        } kMake[] = {
            {"bars.h264", {"-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264"}},
            // As many cameras send it: full-range luma, decoded as YUVJ.
            {"bars-full.h264",
             {"-pix_fmt", "yuvj420p", "-color_range", "pc", "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264"}},
            {"bars.h265", {"-c:v", "libx265", "-bf", "0", "-x265-params", "log-level=error", "-f", "hevc"}},
            {"bars.m4v", {"-c:v", "mpeg4", "-q:v", "3", "-f", "m4v"}},
        };
        for (auto& m : kMake) {
            std::vector<std::string> args = bars;
            args.insert(args.end(), m.args.begin(), m.args.end());
            args.push_back(s_pDir->File(m.pszName));
            ASSERT_TRUE(RunFfmpeg(args)) << m.pszName;
        }
        for (const char* pszCodec : {"pcm_mulaw", "pcm_alaw"})
            ASSERT_TRUE(RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "1", "-c:a",
                                   pszCodec, "-f", "wav", s_pDir->File(std::string(pszCodec) + ".wav")}));
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }

    void SetUp() override
    {
        m_player.resize(kW, kH);
        m_player.show();
        m_nRender = m_player.CreateRender("TEST");
        ASSERT_GT(m_nRender, 0);
    }

    // Feeds a file's video through the player and waits for the picture.
    void ShowFile(const char* pszFile, const char* pszCodec)
    {
        CDemuxed media;
        ASSERT_TRUE(DemuxFile(s_pDir->File(pszFile), media));
        ASSERT_FALSE(media.video.empty());
        const _VIDEO_PARAM param = VideoParam(pszCodec);
        ASSERT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &param, sizeof(param)), PLAYER_OK);
        _FRAME_HEADER hdr{FRAME_FLAG_KEY, 0, 0.0};
        for (auto& pkt : media.video) {
            EXPECT_EQ(m_player.InputData(PLAYER_KIND_VIDEO, m_nRender, pkt.data(), long(pkt.size()),
                                         reinterpret_cast<const unsigned char*>(&hdr), sizeof(hdr)),
                      PLAYER_OK);
            hdr.dTimeStamp += 40;
        }
        EXPECT_GT(m_player.DecodedPictures(m_nRender), 10u);
    }

    bool WidgetShowsBars(int x0, int y0, int w, int h, std::string* pWhy)
    {
        bool bOk = false;
        WaitUntil([&] { return (bOk = ShowsSmpteBars(m_player.grab().toImage(), x0, y0, w, h, pWhy)); }, 3s);
        return bOk;
    }

    static CTempDir* s_pDir;
    CFennickPlayer m_player;
    long m_nRender = 0;
};
CTempDir* PlayerTest::s_pDir = nullptr;

TEST_F(PlayerTest, DecodesEachVideoCodecIntoTheWidget)
{
    struct Case {
        const char* pszFile;
        const char* pszCodec;
    } kCases[] = {{"bars.h264", "H264"}, {"bars.h265", "H265"}, {"bars.m4v", "MP4V"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCodec);
        ShowFile(c.pszFile, c.pszCodec);
        std::string strWhy;
        EXPECT_TRUE(WidgetShowsBars(0, 0, kW, kH, &strWhy)) << strWhy;
        EXPECT_EQ(m_player.CloseDecoder(PLAYER_KIND_VIDEO, m_nRender), PLAYER_OK);
        const unsigned char byFrame[8] = {0, 0, 0, 1, 0x65, 0, 0, 0};
        EXPECT_EQ(m_player.InputData(PLAYER_KIND_VIDEO, m_nRender, byFrame, 8, nullptr, 0), PLAYER_NO_DECODER);
    }
    // Without the keep-last-frame option a closed decoder leaves the pane black.
    EXPECT_TRUE(WaitUntil([&] { return ColourNear(MeanColour(m_player.grab().toImage(), kW / 14, kH / 6), 0, 0, 0, 5); },
                          2s));
}

// A pane smaller than the picture: H.264 pictures are scaled band by band
// as the decoder finishes them, H.265 and MPEG-4 pictures whole once they
// come out; either way the pane shows the same picture.
TEST_F(PlayerTest, ScalesToASmallerPaneBandByBandOrWhole)
{
    m_player.resize(kW / 2, kH / 2);
    ASSERT_TRUE(WaitUntil([&] { return m_player.TargetSize() == QSize(kW / 2, kH / 2); }, 1s));
    struct Case {
        const char* pszFile;
        const char* pszCodec;
    } kCases[] = {{"bars.h264", "H264"}, {"bars.h265", "H265"}, {"bars.m4v", "MP4V"}};
    std::vector<QImage> shown;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCodec);
        ShowFile(c.pszFile, c.pszCodec);
        std::string strWhy;
        EXPECT_TRUE(WidgetShowsBars(0, 0, kW / 2, kH / 2, &strWhy)) << strWhy;
        shown.push_back(m_player.grab().toImage().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(m_player.CloseDecoder(PLAYER_KIND_VIDEO, m_nRender), PLAYER_OK);
    }
    // Pixel by pixel, the band-scaled picture is the whole-scaled one, but
    // for the codecs' own differences.
    ASSERT_EQ(shown[0].size(), shown[1].size());
    int64_t nDiff = 0;
    for (int y = 0; y < shown[0].height(); ++y)
        for (int x = 0; x < shown[0].width(); ++x) {
            const QRgb a = shown[0].pixel(x, y), b = shown[1].pixel(x, y);
            nDiff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(double(nDiff) / (3.0 * shown[0].width() * shown[0].height()), 4.0);
}

TEST_F(PlayerTest, KeepsTheAspectUnlessToldToFillThePane)
{
    m_player.resize(kW, kW); // square pane, 4:3 picture
    WaitUntil([&] { return m_player.TargetSize() == QSize(kW, kW); }, 1s);
    ShowFile("bars.h264", "H264");
    const int nBand = (kW - kH) / 2;
    std::string strWhy;
    EXPECT_TRUE(WidgetShowsBars(0, nBand, kW, kH, &strWhy)) << strWhy;
    EXPECT_TRUE(ColourNear(MeanColour(m_player.grab().toImage(), kW / 2, nBand / 2), 0, 0, 0, 10)) << "black band";

    m_player.SetFullPane(1);
    ShowFile("bars.h264", "H264");
    EXPECT_TRUE(WidgetShowsBars(0, 0, kW, kW, &strWhy)) << strWhy;
}

TEST_F(PlayerTest, FlipAndElectronicZoomChangeWhatIsShown)
{
    ShowFile("bars.h264", "H264");
    std::string strWhy;
    ASSERT_TRUE(WidgetShowsBars(0, 0, kW, kH, &strWhy)) << strWhy;
    const QImage plain = m_player.grab().toImage();

    m_player.SetFlip(1, 2);
    const QImage flipped = m_player.grab().toImage();
    for (QPoint pt : {QPoint(20, 20), QPoint(kW / 2, kH / 6), QPoint(kW - 20, kH - 20), QPoint(60, kH - 10)})
        EXPECT_TRUE(ColourNear(MeanColour(flipped, pt.x(), pt.y(), 1),
                               qRed(MeanColour(plain, pt.x(), kH - 1 - pt.y(), 1)),
                               qGreen(MeanColour(plain, pt.x(), kH - 1 - pt.y(), 1)),
                               qBlue(MeanColour(plain, pt.x(), kH - 1 - pt.y(), 1)), 12))
            << pt.x() << "," << pt.y();
    m_player.SetFlip(1, 0);

    // Zoom in around the middle: the left edge now shows the second bar.
    auto click = [&](QPoint pt) {
        QMouseEvent press(QEvent::MouseButtonPress, pt, m_player.mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&m_player, &press);
    };
    const int nBar = kW / 7;
    ASSERT_EQ(m_player.SetZoomMode(m_nRender, 1), PLAYER_OK);
    click(QPoint(kW / 2, kH / 2));
    EXPECT_DOUBLE_EQ(m_player.ZoomFactor(), 2.0);
    QRgb c = MeanColour(m_player.grab().toImage(), nBar / 4, kH / 2);
    EXPECT_TRUE(ColourNear(c, 191, 191, 0)) << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
    ASSERT_EQ(m_player.SetZoomMode(m_nRender, 2), PLAYER_OK);
    click(QPoint(kW / 2, kH / 2));
    EXPECT_DOUBLE_EQ(m_player.ZoomFactor(), 1.0);
    EXPECT_TRUE(WidgetShowsBars(0, 0, kW, kH, &strWhy)) << strWhy;
    EXPECT_EQ(m_player.SetZoomMode(m_nRender, 4), PLAYER_BAD_PARAM);
}

TEST_F(PlayerTest, DecodesG711Sound)
{
    struct Case {
        const char* pszFile;
        const char* pszCodec;
    } kCases[] = {{"pcm_mulaw.wav", "G711"}, {"pcm_alaw.wav", "G711A"}};
    // The sound goes to the output of the setting; here a null output
    // whose cursor the test moves.
    std::vector<CNullSoundBuffer*> buffers;
    SetSoundOutputFactory(
        [&] { return std::make_unique<CNullSoundOutput>(false, [&](CNullSoundBuffer* p) { buffers.push_back(p); }); });
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCodec);
        CDemuxed media;
        ASSERT_TRUE(DemuxFile(s_pDir->File(c.pszFile), media));
        const _AUDIO_PARAM param = AudioParam(c.pszCodec);
        ASSERT_EQ(m_player.SetupDecoder(PLAYER_KIND_AUDIO, m_nRender, &param, sizeof(param)), PLAYER_OK);
        const uint64_t nBefore = m_player.DecodedSamples(m_nRender);
        buffers.clear();
        EXPECT_EQ(m_player.PlaySound(m_nRender, 1), PLAYER_OK);
        ASSERT_EQ(buffers.size(), 1u);
        for (auto& pkt : media.audio)
            EXPECT_EQ(m_player.InputData(PLAYER_KIND_AUDIO, m_nRender, pkt.data(), long(pkt.size()), nullptr, 0),
                      PLAYER_OK);
        EXPECT_EQ(m_player.DecodedSamples(m_nRender) - nBefore, 8000u);
        // A second of sound came at once: the newest half second waits
        // and plays as the 440 Hz tone it is.
        EXPECT_EQ(buffers[0]->Pending(), 8000u);
        buffers[0]->Advance(8000);
        const auto played = buffers[0]->Played();
        ASSERT_EQ(played.size(), 4000u);
        EXPECT_NEAR(ToneFrequency(played, 8000), 440.0, 4.4);
        EXPECT_EQ(m_player.PlaySound(m_nRender, 0), PLAYER_OK);
        EXPECT_EQ(m_player.CloseDecoder(PLAYER_KIND_AUDIO, m_nRender), PLAYER_OK);
        EXPECT_EQ(m_player.InputData(PLAYER_KIND_AUDIO, m_nRender, media.audio[0].data(), long(media.audio[0].size()),
                                     nullptr, 0),
                  PLAYER_NO_DECODER);
    }
    SetSoundOutputFactory({});
}

TEST_F(PlayerTest, RefusesWhatItCannotUse)
{
    _VIDEO_PARAM video = VideoParam("H264");
    _VIDEO_PARAM unknown = VideoParam("VP9");
    _AUDIO_PARAM audio = AudioParam("G711");
    unsigned char junk[64];
    memset(junk, 0x5A, sizeof(junk));
    EXPECT_EQ(m_player.InputData(PLAYER_KIND_VIDEO, m_nRender, junk, sizeof(junk), nullptr, 0), PLAYER_NO_DECODER);
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender + 7, &video, sizeof(video)), PLAYER_NO_RENDER);
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &video, 100), PLAYER_BAD_PARAM);
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &unknown, sizeof(unknown)), PLAYER_BAD_PARAM);
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_AUDIO, m_nRender, &audio, sizeof(audio) - 1), PLAYER_BAD_PARAM);
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, nullptr, sizeof(video)), PLAYER_BAD_PARAM);
    // A name field without its terminator is cut, not read past.
    memset(video.szCodec, 'H', sizeof(video.szCodec));
    EXPECT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &video, sizeof(video)), PLAYER_BAD_PARAM);
    video = VideoParam("H264");
    video.nConfigLen = 100000; // a lying length is ignored
    ASSERT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &video, sizeof(video)), PLAYER_OK);
    for (int i = 0; i < 20; ++i)
        m_player.InputData(PLAYER_KIND_VIDEO, m_nRender, junk, sizeof(junk), nullptr, 0); // no crash
    EXPECT_EQ(m_player.PlaySound(m_nRender, 1), PLAYER_NO_DECODER);
    EXPECT_EQ(m_player.SnapShot(m_nRender, SNAPSHOT_JPEG, s_pDir->File("none")), PLAYER_DECODE_FAILED);
    EXPECT_EQ(m_player.SnapShot(m_nRender, 5, s_pDir->File("none")), PLAYER_BAD_PARAM);
    EXPECT_FALSE(std::filesystem::exists(s_pDir->File("none.jpg")));
    EXPECT_EQ(m_player.DestroyRender(m_nRender), PLAYER_OK);
    EXPECT_EQ(m_player.DestroyRender(m_nRender), PLAYER_NO_RENDER);
}

TEST_F(PlayerTest, SnapshotsAreWrittenInEachFormatAtThePictureSize)
{
    ShowFile("bars.h264", "H264");
    m_player.resize(100, 80); // the snapshot keeps the stream's own size
    const std::string strPrefix = s_pDir->File("Picture/IPC1");
    struct Case {
        long nFormat;
        const char* pszExt;
    } kCases[] = {{SNAPSHOT_JPEG, ".jpg"}, {SNAPSHOT_BMP, ".bmp"}, {SNAPSHOT_YUV, ".yuv"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszExt);
        ASSERT_EQ(m_player.SnapShot(m_nRender, c.nFormat, strPrefix), PLAYER_OK);
        const std::string strFile = m_player.LastSnapshotPath();
        EXPECT_EQ(strFile.rfind(strPrefix + "-", 0), 0u) << strFile;
        EXPECT_EQ(strFile.substr(strFile.size() - 4), c.pszExt);
        ASSERT_TRUE(std::filesystem::exists(strFile));
        if (c.nFormat == SNAPSHOT_YUV) {
            EXPECT_EQ(std::filesystem::file_size(strFile), size_t(kW * kH * 3 / 2));
            continue;
        }
        QImage img(QString::fromStdString(strFile));
        ASSERT_EQ(img.size(), QSize(kW, kH));
        std::string strWhy;
        EXPECT_TRUE(ShowsSmpteBars(img, 0, 0, kW, kH, &strWhy)) << strWhy;
    }
    // A full file name is used as it stands.
    const std::string strNamed = s_pDir->File("named.bmp");
    ASSERT_EQ(m_player.SnapShot(m_nRender, SNAPSHOT_BMP, strNamed), PLAYER_OK);
    EXPECT_EQ(QImage(QString::fromStdString(strNamed)).size(), QSize(kW, kH));
}

// Every picture goes through the same conversions while the stream's size
// and the pane's stay the same: the scalers are built once, not for each
// picture (building one costs a tenth of a millisecond or more, tables and
// all), whatever the picture's format; and the pictures still show the
// bars, full-range ones included.
TEST_F(PlayerTest, ScalersAreBuiltOncePerSizeNotPerPicture)
{
    struct Case {
        const char* pszFile;
        AVPixelFormat format; // as the decoder hands it out
        QSize pane;
    } kCases[] = {
        {"bars.h264", AV_PIX_FMT_YUV420P, QSize(kW, kH)},           // to RGB only
        {"bars.h264", AV_PIX_FMT_YUV420P, QSize(kW / 2, kH / 2)},   // scaled, then to RGB
        {"bars-full.h264", AV_PIX_FMT_YUVJ420P, QSize(kW, kH)},
        {"bars-full.h264", AV_PIX_FMT_YUVJ420P, QSize(kW / 2, kH / 2)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszFile) + " in " + std::to_string(c.pane.width()) + "x" +
                     std::to_string(c.pane.height()));
        CDemuxed media;
        ASSERT_TRUE(DemuxFile(s_pDir->File(c.pszFile), media));
        ASSERT_GE(media.video.size(), 10u);
        CFrameMailbox mailbox;
        CVideoTarget target;
        target.pMailbox = &mailbox;
        target.targetSize = [&] { return c.pane; };
        CVideoDecoder decoder(target);
        const _VIDEO_PARAM param = VideoParam("H264");
        ASSERT_TRUE(decoder.Open(param, nullptr));
        ASSERT_TRUE(decoder.Decode(media.video[0].data(), long(media.video[0].size()), 0.0));
        const AVFramePtr pFirst = decoder.LastPicture();
        ASSERT_TRUE(pFirst);
        EXPECT_EQ(pFirst->format, c.format);
        const uint64_t nBuilt = decoder.ScalerBuilds();
        EXPECT_GE(nBuilt, 1u);
        for (size_t i = 1; i < media.video.size(); ++i)
            ASSERT_TRUE(decoder.Decode(media.video[i].data(), long(media.video[i].size()), 40.0 * i));
        EXPECT_EQ(decoder.DecodedCount(), media.video.size());
        EXPECT_EQ(decoder.ScalerBuilds(), nBuilt) << "scalers built again for later pictures";
        const PicturePtr pShown = mailbox.Get();
        ASSERT_TRUE(pShown);
        EXPECT_EQ(pShown->image.size(), c.pane);
        std::string strWhy;
        EXPECT_TRUE(ShowsSmpteBars(pShown->image, 0, 0, c.pane.width(), c.pane.height(), &strWhy)) << strWhy;
    }
}

// Panes far smaller than the picture, as a sixteen-pane layout of a small
// window gives them: every picture is decoded and shown at the pane's size,
// however much it shrinks (swscale fed band by band aborted the program
// once a picture shrank to less than a fifth of its height, or to a few
// pixels' width).
TEST_F(PlayerTest, PanesFarSmallerThanThePictureShowEveryPicture)
{
    CDemuxed media;
    ASSERT_TRUE(DemuxFile(s_pDir->File("bars.h264"), media));
    ASSERT_GE(media.video.size(), 10u);
    const QSize kPanes[] = {QSize(kW / 4, kH / 4), QSize(kW * 2 / 11 & ~1, kH * 2 / 11 & ~1), QSize(kW / 8, kH / 8),
                            QSize(kW / 2, kH / 12 & ~1), QSize(4, 2), QSize(2, kH / 2), QSize(6, kH)};
    for (const QSize& pane : kPanes) {
        SCOPED_TRACE(std::to_string(pane.width()) + "x" + std::to_string(pane.height()));
        CFrameMailbox mailbox;
        CVideoTarget target;
        target.pMailbox = &mailbox;
        target.targetSize = [&] { return pane; };
        target.stretch = [] { return true; };
        CVideoDecoder decoder(target);
        const _VIDEO_PARAM param = VideoParam("H264");
        ASSERT_TRUE(decoder.Open(param, nullptr));
        for (size_t i = 0; i < media.video.size(); ++i)
            ASSERT_TRUE(decoder.Decode(media.video[i].data(), long(media.video[i].size()), 40.0 * i));
        EXPECT_EQ(decoder.DecodedCount(), media.video.size());
        const PicturePtr pShown = mailbox.Get();
        ASSERT_TRUE(pShown);
        EXPECT_EQ(pShown->image.size(), pane);
    }
}

// A player outside the layout (hidden) decodes its stream but converts no
// picture for it; shown again, it shows the last picture at once, without
// waiting for the next frame (which a stopped stream never sends).
TEST_F(PlayerTest, AHiddenPlayerConvertsNothingUntilShownAgain)
{
    m_player.hide();
    const uint64_t nSerial = m_player.Mailbox().Serial();
    ShowFile("bars.h264", "H264");
    EXPECT_EQ(m_player.Mailbox().Serial(), nSerial) << "pictures converted for a hidden player";
    m_player.show();
    EXPECT_EQ(m_player.Mailbox().Serial(), nSerial + 1);
    const PicturePtr pShown = m_player.Mailbox().Get();
    ASSERT_TRUE(pShown);
    EXPECT_EQ(pShown->image.size(), QSize(kW, kH));
    std::string strWhy;
    EXPECT_TRUE(WidgetShowsBars(0, 0, kW, kH, &strWhy)) << strWhy;
    // Shown, every picture is converted again.
    ShowFile("bars.h264", "H264");
    EXPECT_GT(m_player.Mailbox().Serial(), nSerial + 10);
}

// A decode holds its decoder through the whole picture (tens of
// milliseconds at 1080p), and the stream thread decodes all the time: a
// snapshot and a close from the UI thread must not wait for it. The
// decoding thread is held inside a decode (at the size question the decoder
// asks while converting) until the other thread's call came back, at most
// 20 s; a call that waited for the decode is seen as having missed it.
TEST_F(PlayerTest, SnapshotAndCloseDoNotWaitForADecodeUnderWay)
{
    CDemuxed media;
    ASSERT_TRUE(DemuxFile(s_pDir->File("bars.h264"), media));
    ASSERT_GE(media.video.size(), 6u);
    enum ECall { SNAPSHOT, CLOSE };
    for (ECall eCall : {SNAPSHOT, CLOSE}) {
        SCOPED_TRACE(eCall == SNAPSHOT ? "snapshot" : "close");
        CFrameMailbox mailbox;
        std::mutex mtx;
        std::condition_variable cv;
        bool bCallBack = false;            // under mtx
        std::atomic<bool> bHold{false};    // the next size question holds the decode
        std::atomic<bool> bInside{false};  // a decode is held
        std::atomic<bool> bHeldUntilCall{false};
        CVideoTarget target;
        target.pMailbox = &mailbox;
        target.targetSize = [&] {
            if (bHold.exchange(false)) {
                bInside = true;
                std::unique_lock lock(mtx);
                bHeldUntilCall = cv.wait_for(lock, 20s, [&] { return bCallBack; });
            }
            return QSize(160, 120);
        };
        CVideoDecoder decoder(target);
        const _VIDEO_PARAM param = VideoParam("H264");
        ASSERT_TRUE(decoder.Open(param, nullptr));
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(decoder.Decode(media.video[i].data(), long(media.video[i].size()), 40.0 * i));
        ASSERT_TRUE(decoder.LastPicture());

        bHold = true;
        std::thread stream([&] { decoder.Decode(media.video[3].data(), long(media.video[3].size()), 120.0); });
        ASSERT_TRUE(WaitUntil([&] { return bInside.load(); }, 20s));
        AVFramePtr pPicture;
        if (eCall == SNAPSHOT)
            pPicture = decoder.LastPicture();
        else
            decoder.Close();
        {
            std::lock_guard lock(mtx);
            bCallBack = true;
        }
        cv.notify_all();
        stream.join();
        EXPECT_TRUE(bHeldUntilCall) << "the call waited for the decode under way";
        if (eCall == SNAPSHOT) {
            ASSERT_TRUE(pPicture);
            EXPECT_EQ(pPicture->width, kW);
            EXPECT_EQ(pPicture->height, kH);
            continue;
        }
        // The close holds from the next frame on; the last picture stays.
        EXPECT_FALSE(decoder.IsOpen());
        EXPECT_FALSE(decoder.Decode(media.video[4].data(), long(media.video[4].size()), 160.0));
        EXPECT_TRUE(decoder.LastPicture());
        // And a new Open decodes again.
        ASSERT_TRUE(decoder.Open(param, nullptr));
        EXPECT_TRUE(decoder.Decode(media.video[0].data(), long(media.video[0].size()), 200.0));
    }
}

// The stream thread takes its hold on a decoder under the slot's lock and
// decodes after it, so the pane may close and its player go in between:
// the decode then still lands in a live mailbox, and a closed decoder
// refuses the frame.
TEST_F(PlayerTest, AHeldDecoderOutlivesItsPlayer)
{
    CDemuxed media;
    ASSERT_TRUE(DemuxFile(s_pDir->File("bars.h264"), media));
    ASSERT_GE(media.video.size(), 4u);
    const _VIDEO_PARAM param = VideoParam("H264");
    for (bool bClosed : {false, true}) {
        SCOPED_TRACE(bClosed ? "closed first" : "player deleted only");
        auto* pPlayer = new CFennickPlayer;
        pPlayer->resize(kW, kH);
        pPlayer->show();
        const long nRender = pPlayer->CreateRender("HELD");
        ASSERT_EQ(pPlayer->SetupDecoder(PLAYER_KIND_VIDEO, nRender, &param, sizeof(param)), PLAYER_OK);
        CFennickPlayer::VideoFeed pFeed = pPlayer->TakeVideoFeed(nRender);
        ASSERT_TRUE(pFeed);
        EXPECT_FALSE(pPlayer->TakeVideoFeed(nRender + 5));
        AVPacketPtr pPacket = MakePacket();
        ASSERT_EQ(av_new_packet(pPacket.get(), int(media.video[0].size())), 0);
        memcpy(pPacket->data, media.video[0].data(), media.video[0].size());
        ASSERT_EQ(CFennickPlayer::InputVideoPacket(*pFeed, pPacket.get()), PLAYER_OK);
        if (bClosed)
            pPlayer->CloseDecoder(PLAYER_KIND_VIDEO, nRender);
        pPlayer->DestroyRender(nRender);
        delete pPlayer;
        EXPECT_EQ(CFennickPlayer::InputVideoPacket(*pFeed, pPacket.get()), bClosed ? PLAYER_NO_DECODER : PLAYER_OK);
        EXPECT_EQ(pFeed->DecodedCount(), bClosed ? 1u : 2u);
    }
}

// The road of live video: RTSP server -> pull client -> a poll thread ->
// the player -> pixels on the widget.
TEST_F(PlayerTest, LiveStreamFromTheServerShowsInThePlayer)
{
    CRtspServer server;
    ASSERT_TRUE(server.Start(0, 1, {"--sub-size", "320x240"}));
    for (long lRtpOverRtsp : {1L, 0L}) {
        SCOPED_TRACE(lRtpOverRtsp ? "tcp" : "udp");
        m_player.Mailbox().Clear();
        CSelvaneClient client;
        CCollectSink sink;
        client.Advise(&sink);
        const long lId = client.AddStream(server.Url(1, "sub"), "admin", "pw", lRtpOverRtsp);
        _MEDIA_INFO info{};
        ASSERT_TRUE(sink.WaitMedia(lId, 20s, &info));
        ASSERT_EQ(m_player.SetupDecoder(PLAYER_KIND_VIDEO, m_nRender, &info.video, sizeof(info.video)), PLAYER_OK);
        ASSERT_EQ(m_player.SetupDecoder(PLAYER_KIND_AUDIO, m_nRender, &info.audio, sizeof(info.audio)), PLAYER_OK);
        ASSERT_EQ(client.RegisterReader(lId, lId), 0);

        std::atomic<bool> bRun{true};
        std::thread poll([&] {
            std::vector<unsigned char> buf(0x17D000);
            unsigned char hdr[16];
            while (bRun) {
                long nLen = long(buf.size()), nHdr = 16;
                bool bAny = false;
                if (client.ReadVideoFrame(lId, lId, buf.data(), &nLen, hdr, &nHdr) == 0 && nLen > 0) {
                    m_player.InputData(PLAYER_KIND_VIDEO, m_nRender, buf.data(), nLen, hdr, nHdr);
                    bAny = true;
                }
                nLen = long(buf.size());
                nHdr = 16;
                if (client.ReadAudioFrame(lId, lId, buf.data(), &nLen, hdr, &nHdr) == 0 && nLen > 0) {
                    m_player.InputData(PLAYER_KIND_AUDIO, m_nRender, buf.data(), nLen, hdr, nHdr);
                    bAny = true;
                }
                if (!bAny)
                    std::this_thread::sleep_for(5ms);
            }
        });
        std::string strWhy;
        EXPECT_TRUE(WaitUntil([&] { return ShowsSmpteBars(m_player.grab().toImage(), 0, 0, kW, kH, &strWhy, 255); }, 15s))
            << strWhy;
        EXPECT_TRUE(WaitUntil([&] { return m_player.DecodedSamples(m_nRender) > 800; }, 15s));
        // The pane's sound, into the file output of the setting: the
        // camera's 440 Hz tone is what plays.
        CTempDir sound;
        setenv("VQ_AUDIO_SINK", ("file:" + sound.File("out")).c_str(), 1);
        ASSERT_EQ(m_player.PlaySound(m_nRender, 1), PLAYER_OK);
        unsetenv("VQ_AUDIO_SINK");
        std::string strWav;
        std::vector<int16_t> pcm;
        auto soundPlayed = [&] {
            int nRate = 0, nChannels = 0;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(sound.File("out"), ec)) {
                strWav = e.path().string();
                if (ReadWavFile(strWav, &pcm, &nRate, &nChannels) && nRate == 8000 && nChannels == 1) {
                    // A second of sound after the leading silence.
                    const auto it = std::find_if(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; });
                    return pcm.end() - it >= 8000;
                }
            }
            return false;
        };
        EXPECT_TRUE(WaitUntil(soundPlayed, 20s)) << strWav;
        ASSERT_EQ(m_player.PlaySound(m_nRender, 0), PLAYER_OK);
        const auto it = std::find_if(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; });
        EXPECT_NEAR(ToneFrequency(std::vector<int16_t>(it, pcm.end()), 8000), 440.0, 4.4);
        bRun = false;
        poll.join();
        client.StopAll();
        client.Unadvise(&sink);
    }
}
} // namespace
