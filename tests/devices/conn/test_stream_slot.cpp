// The stream slot on a simulated camera: frames reach a player, a record
// gives a playable MP4 and a readable AVI, a lost stream leaves both files
// whole, and removing the device frees its slots.
#include "ConnTestSupport.h"

#include "devices/conn/CFennickCtrl.h"
#include "media/CMP4Writer.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "media/ReadAviFile.h"
#include "tools/devsim/DevSim.h"

#include <QProcess>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// ffprobe's view of a file: "duration" and the video packet count, empty
// when it refuses the file.
std::map<std::string, std::string> Probe(const std::string& strPath)
{
    QProcess proc;
    proc.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_packets,codec_name:format=duration", "-of", "default=nw=1",
                           QString::fromStdString(strPath)});
    std::map<std::string, std::string> out;
    if (!proc.waitForFinished(30000) || proc.exitCode() != 0)
        return out;
    for (const QString& line : QString::fromUtf8(proc.readAllStandardOutput()).split('\n')) {
        const int n = line.indexOf('=');
        if (n > 0)
            out[line.left(n).toStdString()] = line.mid(n + 1).trimmed().toStdString();
    }
    return out;
}

std::vector<std::string> FilesIn(const std::string& strDir, const std::string& strEnding)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(strDir)) {
        const std::string s = e.path().string();
        if (s.size() >= strEnding.size() && s.compare(s.size() - strEnding.size(), strEnding.size(), strEnding) == 0)
            v.push_back(s);
    }
    return v;
}

TEST_F(ConnTest, StreamRendersRecordsAndSurvivesLossAndRemoval)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";

    g_pSelvaneCtrl = new CSelvaneCtrl();
    CRtspEvents* pSlot = nullptr;
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO& cam = AddRecord("cam-1", "Camera", DEV_TYPE_CAMERA);
        CreateStreamSlots(cam);
        pSlot = cam.pRtspEvent1;
        cam.lStreamId1 = g_pSelvaneCtrl->AddStream(sim.RtspUrl(0, "/mpeg4"), "", "", 1);
        ASSERT_GT(cam.lStreamId1, 0);
        pSlot->SetStreamInfo(cam.lStreamId1, STREAM_MAIN, 0, 1);
    }
    QWidget pane;
    pane.resize(320, 180);
    pane.show();
    pSlot->DisplayMediaStream(&pane, 1);

    // Online, then pictures in the player.
    ASSERT_TRUE(PumpUntil([&] { return Find("cam-1")->Online == 1; }, 15000));
    ASSERT_TRUE(PumpUntil(
        [&] { return pSlot->Player() && pSlot->Player()->Player()->DecodedPictures(pSlot->RenderId()) > 5; }, 15000));
    EXPECT_TRUE(pSlot->IsPolling());
    EXPECT_TRUE(pSlot->HaveAudio());

    CTempDir recDir;
    pSlot->EnableRecordWrite(1);
    // Frames go on arriving while the two records start; any of them may be
    // written, so the upper bound counts from before the first start.
    const uint64_t nFramesBeforeStart = pSlot->VideoFrames();
    ASSERT_GT(pSlot->StartRecord(pSlot->StreamId(), 3600, 600, recDir.Path(), 1, 0), 0);
    ASSERT_GT(pSlot->StartManualRecord(recDir.File("manual.avi")), 0);
    const uint64_t nFramesAtStart = pSlot->VideoFrames();
    const auto tRecordStart = std::chrono::steady_clock::now();
    EXPECT_NE(pSlot->Mp4File().find("-av-1.mp4.tmp"), std::string::npos) << pSlot->Mp4File();
    PumpFor(10000);
    const uint64_t nFramesRecorded = pSlot->VideoFrames() - nFramesAtStart;

    // Under this load the record queue keeps up: it drops nothing.
    EXPECT_EQ(pSlot->RecordFramesDropped(), 0u);
    EXPECT_GT(pSlot->RecordFramesWritten(), nFramesRecorded);

    // The stream is lost in the middle of the record.
    sim.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Find("cam-1")->Online == 0; }, 15000));
    EXPECT_TRUE(pSlot->IsRecording());
    // Frames kept arriving between the end of the wait and the loss; the
    // file holds all of them, so the count to compare with is taken now.
    const uint64_t nFramesUntilLoss = pSlot->VideoFrames() - nFramesBeforeStart;
    const double dWallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tRecordStart).count();

    // Removing the device ends its records and frees both slots.
    m_svc.DevStatus().RemoveDeviceById("cam-1");
    EXPECT_EQ(Find("cam-1"), nullptr);

    const auto mp4 = FilesIn(recDir.Path(), ".mp4");
    ASSERT_EQ(mp4.size(), 1u);
    EXPECT_TRUE(FilesIn(recDir.Path(), ".tmp").empty());
    auto info = Probe(mp4[0]);
    ASSERT_FALSE(info.empty()) << "ffprobe refused " << mp4[0];
    EXPECT_EQ(info["codec_name"], "h264");
    // The file spans the pictures it holds: at the camera's 25 per second
    // never less than they need, never more than the time recorded. A
    // loaded machine may make the simulator's encoder drop pictures, so the
    // rate has no lower bound here; the packet counts below catch a lost
    // half. One sample per picture: the simulator cuts each key frame into
    // slices that arrive as packets of one time stamp, and a sample per
    // slice would push the rate above the camera's.
    const double dDuration = std::stod(info["duration"]);
    const double dPackets = std::stod(info["nb_read_packets"]);
    EXPECT_GE(dDuration, dPackets / 25.0 - 1.0);
    EXPECT_LE(dDuration, dWallSeconds + 1.5);
    EXPECT_LE(dPackets / dDuration, 26.5);
    // Every frame read after the first key frame is in the file.
    const uint64_t nPackets = std::stoull(info["nb_read_packets"]);
    EXPECT_LE(nPackets, nFramesUntilLoss + 2);
    EXPECT_GE(nPackets + 30, nFramesRecorded);

    const auto avi = FilesIn(recDir.Path(), ".avi");
    ASSERT_EQ(avi.size(), 1u);
    CReadAviFile reader;
    ASSERT_EQ(reader.Open(avi[0].c_str()), 1);
    // The AVI file's length is its picture count at the nominal rate, so it
    // is compared with the MP4 file's pictures, not with the span of their
    // time stamps (which grows when the simulator's encoder drops pictures).
    EXPECT_NEAR(static_cast<double>(reader.GetTotalSeconds()), dPackets / 25.0, 1.5);
    EXPECT_GE(reader.GetVideoChunkCount() + 30, nFramesRecorded);
    EXPECT_EQ(reader.GetStreamKind(), 17); // audio too
}

TEST(Mp4Name, NamesAreUniqueAndFollowTheStream)
{
    CTempDir dir;
    CRtspEvents slot(nullptr, nullptr);
    struct {
        std::string strDir;
        int nStreamType;
        std::string strExpectedEnd;
    } cases[] = {
        {dir.Path(), STREAM_MAIN, "-vv-1.mp4.tmp"}, // audio asked for, but the stream has none
        {dir.Path().substr(0, dir.Path().size() - 1), STREAM_SUB, "-vv-2.mp4.tmp"},
        {dir.Path().substr(0, dir.Path().size() - 1) + "\\", STREAM_SUB, "-vv-2.mp4.tmp"},
    };
    slot.EnableRecordWrite(1);
    for (const auto& c : cases) {
        slot.SetStreamInfo(0, c.nStreamType, 0, 1);
        std::string strOut;
        ASSERT_EQ(slot.MakeMp4FileName(c.strDir, strOut), 0);
        EXPECT_EQ(strOut.find(c.strDir), 0u);
        EXPECT_EQ(strOut.find("//"), std::string::npos) << strOut;
        EXPECT_EQ(strOut.compare(strOut.size() - c.strExpectedEnd.size(), c.strExpectedEnd.size(), c.strExpectedEnd),
                  0)
            << strOut;
    }
    std::string strOut;
    EXPECT_EQ(slot.MakeMp4FileName("", strOut), -1);
    // A name that is taken (open or finished) gets a counter.
    slot.SetStreamInfo(0, STREAM_MAIN, 0, 0);
    std::string strFirst, strSecond;
    slot.MakeMp4FileName(dir.Path(), strFirst);
    WriteFileText(strFirst.substr(0, strFirst.size() - 4), "x"); // the finished form exists
    slot.MakeMp4FileName(dir.Path(), strSecond);
    EXPECT_NE(strSecond, strFirst);
}

TEST(Mp4Writer, RefusesTakenNamesAndWaitsForAKeyFrame)
{
    CTempDir dir;
    _VIDEO_PARAM video{};
    snprintf(video.szCodec, sizeof(video.szCodec), "H264");
    video.nWidth = 320;
    video.nHeight = 180;
    video.nFrameRate = 25;
    CMP4Writer writer;
    const std::string strPath = dir.File("a.mp4.tmp");
    EXPECT_EQ(writer.WriteOneFrame(1, reinterpret_cast<const unsigned char*>("x"), 1, 0, 1), 1); // no file
    ASSERT_EQ(writer.OpenWrite(strPath.c_str(), &video, nullptr), 1);
    EXPECT_EQ(writer.WriteOneFrame(1, reinterpret_cast<const unsigned char*>("\0\0\0\1\x41"), 5, 0, 0), 1);
    EXPECT_EQ(writer.VideoFramesWritten(), 0u);
    writer.CloseFile();
    CMP4Writer other;
    EXPECT_EQ(other.OpenWrite(strPath.c_str(), &video, nullptr), -1); // never written over
    EXPECT_EQ(other.OpenWrite(nullptr, &video, nullptr), -1);
    EXPECT_EQ(other.OpenWrite(dir.File("no/such/dir.mp4").c_str(), &video, nullptr), -2);
}

} // namespace

namespace {

// A record nobody watches: the poll thread takes the frames in bunches,
// yet each picture is one sample of the file (the simulator's key frames
// come in slices of one time stamp, joined across a bunch's end), nothing
// is dropped on the way, and the stop leaves a whole file.
TEST_F(ConnTest, ARecordNobodyWatchesKeepsEveryPictureWhole)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    g_pSelvaneCtrl = new CSelvaneCtrl();
    CRtspEvents slot(nullptr, g_pSelvaneCtrl);
    g_pSelvaneCtrl->Advise(&slot);
    struct SUnadvise {
        CRtspEvents& s;
        ~SUnadvise() { g_pSelvaneCtrl->Unadvise(&s); }
    } unadvise{slot};
    slot.SetStreamInfo(g_pSelvaneCtrl->AddStream(sim.RtspUrl(0, "/mpeg4"), "", "", 1), STREAM_MAIN, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return slot.VideoFrames() > 0; }, 15000));

    CTempDir root;
    const std::string strDir = root.Path() + "rec";
    fs::create_directory(strDir);
    const uint64_t nBeforeStart = slot.VideoFrames();
    ASSERT_GT(slot.StartRecord(slot.StreamId(), 3600, 600, strDir, 1, 0), 0);
    const uint64_t nAtStart = slot.VideoFrames();
    ASSERT_TRUE(PumpUntil([&] { return slot.VideoFrames() >= nAtStart + 100; }, 30000));
    slot.StopRecord();
    const uint64_t nUntilStop = slot.VideoFrames() - nBeforeStart;
    const uint64_t nRecorded = slot.VideoFrames() - nAtStart;
    EXPECT_FALSE(slot.IsRecording());
    EXPECT_EQ(slot.RecordFramesDropped(), 0u);
    EXPECT_EQ(slot.PullFramesDropped(), 0u);

    const auto files = FilesIn(strDir, ".mp4");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(FilesIn(strDir, ".tmp").empty());
    auto info = Probe(files[0]);
    ASSERT_FALSE(info.empty()) << "ffprobe refused " << files[0];
    const double dDuration = std::stod(info["duration"]);
    const uint64_t nPackets = std::stoull(info["nb_read_packets"]);
    ASSERT_GT(dDuration, 0.0);
    // One sample a picture: a slice taken for a picture would push the rate
    // above the camera's 25.
    EXPECT_LE(double(nPackets) / dDuration, 26.5);
    // The frames read while recording, less those before the first key
    // frame (a second of them at most).
    EXPECT_LE(nPackets, nUntilStop + 2);
    EXPECT_GE(nPackets + 30, nRecorded);
}

TEST_F(ConnTest, Mp4FilesRotateAndALostFolderEndsTheRecord)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    g_pSelvaneCtrl = new CSelvaneCtrl();
    CRtspEvents slot(nullptr, g_pSelvaneCtrl);
    g_pSelvaneCtrl->Advise(&slot);
    struct SUnadvise {
        CRtspEvents& s;
        ~SUnadvise() { g_pSelvaneCtrl->Unadvise(&s); }
    } unadvise{slot};
    slot.SetStreamInfo(g_pSelvaneCtrl->AddStream(sim.RtspUrl(0, "/mpeg4cif"), "", "", 1), STREAM_SUB, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return slot.VideoFrames() > 0; }, 15000));

    CTempDir root;
    const std::string strDir = root.Path() + "rec";
    fs::create_directory(strDir);
    ASSERT_GT(slot.StartRecord(slot.StreamId(), 3600, 1, strDir, 1, 0), 0);
    // Several one-second files, each finished and playable. Files are cut
    // at key frames, so a loaded machine may take longer than the seconds.
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(strDir, ".mp4").size() >= 2; }, 15000));
    const auto files = FilesIn(strDir, ".mp4");
    for (const std::string& f : files) {
        EXPECT_NE(f.find("-vv-2"), std::string::npos) << f;
        EXPECT_FALSE(Probe(f).empty()) << f;
    }
    // The folder goes away: the next rotation fails, one retry fails, and
    // the record says it has stopped instead of writing nowhere.
    // The writer may rename a file while the folder goes: retry until gone.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::error_code ec;
            fs::remove_all(strDir, ec);
            return !fs::exists(strDir, ec);
        },
        5000));
    ASSERT_TRUE(PumpUntil([&] { return !slot.IsRecording(); }, 5000));
}

} // namespace
