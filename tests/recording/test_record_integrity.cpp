// Recordings an investigator can trust: live cameras (H.264 with G.711
// sound, and H.265 with it) recorded by the engine to MP4 and to AVI across
// several file rotations. Every picture the cameras sent from the first key
// frame on is in exactly one file, in order; every file starts on a key
// frame and decodes without a word from FFmpeg and GStreamer; the "-av-"
// files carry sound as long as their pictures.
//
// The cameras loop clips whose pictures all differ (moving noise), with
// a key frame every 2 s at 25 fps, so each recorded picture names its place
// in the clip.
#include "foundation/RecInfo.h"
#include "recording/CRealRecEnv.h"
#include "support/RecordFiles.h"
#include "recording/CRecSchemeManager.h"
#include "support/MediaCheck.h"
#include "video/LiveSupport.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace media_check;

namespace {

constexpr int FPS = 25;
constexpr int GOP = 50;        // a key frame every 2 s
constexpr int CLIP_FRAMES = 250;

// Slice hash -> place in the clip, from the clip file's access units.
std::map<uint64_t, int> ClipPictures(const std::string& strPath, bool bH265)
{
    std::map<uint64_t, int> out;
    const auto units = SplitAccessUnits(ReadFileText(strPath), bH265);
    for (size_t k = 0; k < units.size(); ++k)
        out.emplace(SliceHash(units[k].data(), static_cast<int>(units[k].size()), false, bH265), static_cast<int>(k));
    return out;
}

std::vector<std::string> SortedFiles(const std::string& strDir, const std::string& strSuffix)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string s = it->path().string();
        if (s.ends_with(strSuffix))
            out.push_back(s);
    }
    std::sort(out.begin(), out.end()); // named by the time they start
    return out;
}

class RecordIntegrity : public ::testing::Test {
protected:
    void SetUp() override { g_pSelvaneCtrl = new CSelvaneCtrl(); }
    void TearDown() override
    {
        m_mgr.Stop();
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.clear();
        }
        ReleaseAllDevices();
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
    }
    void AddScheme(const _DEV_INFO& dev, int nFileType)
    {
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = dev.DevName;
        p->StoragePath1 = m_dir.Path() + "rec";
        p->OnOff = 1;
        p->StorageScheme = 1;
        p->RecFileTime = 3; // seconds: a rotation every group or two
        p->RecAudio = 1;
        p->RecStreamType = STREAM_MAIN;
        p->ReccordType = nFileType;
        p->lstDevInfo.push_back(dev);
        p->lstRecTime.push_back(WholeDay());
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(p));
    }
    static bool Recording(const _DEV_INFO& d)
    {
        std::lock_guard lock(g_csDevInfo);
        return d.bSchemeRec != 0;
    }
    static std::string Folder(const _DEV_INFO& d)
    {
        std::lock_guard lock(g_csDevInfo);
        return d.szRecFolder;
    }

    CTestProgramDir m_dir;
    CRealRecEnv m_env;
    CRecContext m_ctx{m_env};
    CRecSchemeManager m_mgr{m_ctx};
};

// One camera's files: the checks of the file header above.
void CheckRecord(const std::vector<std::string>& files, const std::map<uint64_t, int>& clip, bool bH265)
{
    ASSERT_GE(files.size(), 3u) << "at least two rotations";
    int nPrev = -1;
    long nPictures = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const SFilePackets pk = ReadPackets(f, FPS);
        ASSERT_TRUE(pk.bOpened);
        ASSERT_FALSE(pk.video.empty());
        EXPECT_EQ(pk.bH265, bH265);
        EXPECT_TRUE(pk.video.front().bKey) << "a file starts on a key frame";
        for (size_t i = 0; i < pk.video.size(); ++i) {
            const auto it = clip.find(pk.video[i].nHash);
            ASSERT_NE(it, clip.end()) << "picture " << i << " is none the camera sent";
            if (i == 0) {
                EXPECT_EQ(it->second % GOP, 0) << "the first picture is one of the clip's key frames";
            }
            if (nPrev >= 0) {
                ASSERT_EQ(it->second, (nPrev + 1) % CLIP_FRAMES)
                    << "picture " << i << ": lost or repeated pictures before it";
            }
            nPrev = it->second;
        }
        nPictures += static_cast<long>(pk.video.size());

        EXPECT_EQ(FfmpegDecodeErrors(f).toStdString(), "");
        EXPECT_EQ(DiscovererErrors(f).toStdString(), "");
        const SGstDecode gst = GstDecode(f);
        EXPECT_EQ(gst.strErrors.toStdString(), "");
        EXPECT_EQ(gst.nPictures, static_cast<long>(pk.video.size())) << "GStreamer sees the same pictures";

        ASSERT_NE(f.find("-av-"), std::string::npos) << "the cameras send sound and the scheme records it";
        ASSERT_TRUE(pk.bAudio) << "a \"-av-\" file has a sound track";
        if (f.ends_with(".mp4")) {
            EXPECT_EQ(pk.strAudioCodec, "aac");
        }
        EXPECT_NEAR(pk.dAudioSeconds, pk.dVideoSeconds, 0.5) << "sound as long as the pictures";
        EXPECT_NEAR(gst.dAudioSeconds, pk.dVideoSeconds, 0.5) << "GStreamer hears all of it";
        if (f.ends_with(".avi")) {
            // The audio stream header's length (samples at its rate).
            const std::string strHead = ReadFileText(f).substr(0, 4392);
            ASSERT_EQ(strHead.size(), 4392u);
            const auto* h = reinterpret_cast<const uint8_t*>(strHead.data());
            auto u32 = [&](size_t at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24; };
            EXPECT_NEAR(double(u32(4388)) / u32(4380), pk.dAudioSeconds, 0.05) << "the header tells the sound's length";
        }
    }
    EXPECT_GE(nPictures, 3L * GOP) << "pictures in the files";
    printf("%zu files, %ld pictures, every one once and in order\n", files.size(), nPictures);
}

TEST_F(RecordIntegrity, RotationsLoseNoPictureAndEveryFileDecodesWithItsSound)
{
    const std::string strClip264 = m_dir.Path() + "clip.h264", strClip265 = m_dir.Path() + "clip.h265";
    ASSERT_TRUE(MakeRawClip(strClip264, false, CLIP_FRAMES, GOP, FPS));
    ASSERT_TRUE(MakeRawClip(strClip265, true, CLIP_FRAMES, GOP, FPS));
    const auto clip264 = ClipPictures(strClip264, false), clip265 = ClipPictures(strClip265, true);
    ASSERT_EQ(clip264.size(), size_t(CLIP_FRAMES)) << "every picture of the clip differs";
    ASSERT_EQ(clip265.size(), size_t(CLIP_FRAMES));

    CIpCameras cams264, cams265;
    ASSERT_TRUE(cams264.Start(2, {"--clip", QString::fromStdString(strClip264)}));
    ASSERT_TRUE(cams265.Start(2, {"--clip", QString::fromStdString(strClip265)}));
    _DEV_INFO* devs[4] = {&AddCamera(1, cams264.Port(0), ""), &AddCamera(2, cams264.Port(1), ""),
                          &AddCamera(3, cams265.Port(0), ""), &AddCamera(4, cams265.Port(1), "")};
    const int aType[4] = {REC_FILE_MP4, REC_FILE_AVI, REC_FILE_MP4, REC_FILE_AVI};
    for (int i = 0; i < 4; ++i) {
        devs[i]->Online = 1;
        AddScheme(*devs[i], aType[i]);
    }
    ASSERT_TRUE(m_mgr.Start());
    ASSERT_TRUE(PumpUntil([&] { return std::all_of(devs, devs + 4, [](auto* d) { return Recording(*d); }); }, 60000));
    std::string strDir[4];
    for (int i = 0; i < 4; ++i)
        strDir[i] = Folder(*devs[i]);
    // The engine's reset at a storage path switch or a new day: the slot's
    // file is closed and the next one begun at once, mid-group.
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < 4; ++i)
                if (SortedFiles(strDir[i], aType[i] == REC_FILE_MP4 ? ".mp4" : ".avi").size() < 2u)
                    return false;
            return true;
        },
        90000));
    for (int i = 0; i < 4; ++i)
        for (int n = 1; n <= 2; ++n) {
            const SSlotState st = m_env.Slot(*devs[i], n);
            if (!st.bRecording)
                continue;
            m_env.CloseRecordFile(*devs[i], n);
            ASSERT_GT(m_env.StartRecord(*devs[i], n, st.lStreamId, 3600, 3, strDir[i], aType[i], 5), 0);
            break;
        }
    // Three finished files each (an AVI file is there while it is written).
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < 4; ++i)
                if (SortedFiles(strDir[i], aType[i] == REC_FILE_MP4 ? ".mp4" : ".avi").size() <
                    (aType[i] == REC_FILE_MP4 ? 3u : 4u))
                    return false;
            return true;
        },
        90000));
    m_mgr.Stop();
    CRecSchemeManager(m_ctx).StopAllSchemeRecords();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(strDir[i]);
        EXPECT_TRUE(SortedFiles(strDir[i], ".tmp").empty());
        CheckRecord(SortedFiles(strDir[i], aType[i] == REC_FILE_MP4 ? ".mp4" : ".avi"), i < 2 ? clip264 : clip265,
                    i >= 2);
    }
}

} // namespace
