// The engine in its real world: loopback RTSP cameras, the stream slots, the
// MP4 writer and the AVI recording control, the system clock and disk.
#include "foundation/RecInfo.h"
#include "media/ReadAviFile.h"
#include "recording/CRealRecEnv.h"
#include "support/RecordFiles.h"
#include "recording/CRecSchemeManager.h"
#include "media/AviBytes.h"
#include "recording/RecRecovery.h"
#include "recording/RecSchemeEdit.h"
#include "video/LiveSupport.h"

#include <QProcess>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FilesIn(const std::string& strDir, const std::string& strSuffix)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string s = it->path().string();
        if (s.size() >= strSuffix.size() && s.compare(s.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
            out.push_back(s);
    }
    return out;
}

class LiveRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pSelvaneCtrl = new CSelvaneCtrl();
        m_strRec = m_dir.Path() + "rec";
    }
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
    void AddSchemeFor(const std::string& strName, const _DEV_INFO& dev, int nFileType)
    {
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = strName;
        p->StoragePath1 = m_strRec;
        p->OnOff = 1;
        p->StorageScheme = 1;
        p->RecFileTime = 2;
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
    std::string DayFolder(const _DEV_INFO& d)
    {
        std::lock_guard lock(g_csDevInfo);
        return d.szRecFolder;
    }

    CTestProgramDir m_dir;
    std::string m_strRec;
    CRealRecEnv m_env;
    CRecContext m_ctx{m_env};
    CRecSchemeManager m_mgr{m_ctx};
};

TEST_F(LiveRecord, ScheduleSchemesOpenTheirStreamsAndWriteWholeMp4AndAviFiles)
{
    CIpCameras cams;
    ASSERT_TRUE(cams.Start(2));
    _DEV_INFO& c1 = AddCamera(1, cams.Port(0), "");
    _DEV_INFO& c2 = AddCamera(2, cams.Port(1), "");
    c1.Online = c2.Online = 1;
    AddSchemeFor("MP4", c1, REC_FILE_MP4);
    AddSchemeFor("AVI", c2, REC_FILE_AVI);
    ASSERT_TRUE(m_mgr.Start());

    // No pane shows them: the engine opens their streams itself.
    ASSERT_TRUE(PumpUntil([&] { return Recording(c1) && Recording(c2); }, 60000));
    const std::string strMp4Dir = DayFolder(c1);
    const std::string strAviDir = DayFolder(c2);
    EXPECT_NE(strMp4Dir.find(m_strRec + "/Record/Camera 1/Local/Schedule/"), std::string::npos) << strMp4Dir;
    // Files of 2 s: a finished MP4 appears while the record goes on.
    ASSERT_TRUE(PumpUntil([&] { return !FilesIn(strMp4Dir, ".mp4").empty(); }, 60000));
    PumpUntil([] { return false; }, 2500);

    // The exit step: the thread first, then every scheme's records, at once
    // on this (the UI) thread.
    m_mgr.Stop();
    CRecSchemeManager(m_ctx).StopAllSchemeRecords();
    EXPECT_FALSE(Recording(c1));
    EXPECT_FALSE(Recording(c2));
    EXPECT_EQ(OpenStreams(c1), 0) << "no pane showed it: the stream went with the record";
    EXPECT_EQ(OpenStreams(c2), 0);

    EXPECT_TRUE(FilesIn(strMp4Dir, ".tmp").empty()) << "every MP4 file was finished";
    const auto mp4 = FilesIn(strMp4Dir, ".mp4");
    ASSERT_FALSE(mp4.empty());
    for (const std::string& f : mp4)
        EXPECT_GT(FfprobePackets(f), 0) << f;

    // A file as a killed run leaves it: cut short in its last fragment and
    // still named ".tmp"; and one that never got a playable byte.
    const std::string strCrash = m_dir.Path() + "crash";
    const std::string strLeft = strCrash + "/Record/Camera 1/Local/Schedule/2026/1/1/";
    fs::create_directories(strLeft);
    const std::string strBiggest = *std::max_element(mp4.begin(), mp4.end(), [](const auto& a, const auto& b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    fs::copy_file(strBiggest, strLeft + "100000-vv-1.mp4.tmp");
    fs::resize_file(strLeft + "100000-vv-1.mp4.tmp", fs::file_size(strBiggest) - 100);
    WriteFileText(strLeft + "100002-vv-1.mp4.tmp", "not a record");
    EXPECT_EQ(RecoverRecordFiles(strCrash), 1);
    EXPECT_GT(FfprobePackets(strLeft + "100000-vv-1.mp4"), 0);
    EXPECT_TRUE(fs::exists(strLeft + "100002-vv-1.mp4.tmp")) << "kept for the operator";

    const auto avi = FilesIn(strAviDir, ".avi");
    ASSERT_FALSE(avi.empty()) << strAviDir;
    for (const std::string& f : avi) {
        CReadAviFile reader;
        ASSERT_EQ(reader.Open(f.c_str()), 1) << f;
        EXPECT_GT(reader.GetVideoChunkCount(), 0u) << f;
        EXPECT_GT(FfprobePackets(f), 0) << f;
    }

    // An AVI record as a killed run leaves it: the placeholder header (no
    // sizes, no counts), no index, the last chunk cut short. The next
    // start writes the index the writer would have written for the whole
    // chunks, and the header's sizes and counts.
    const std::string strWhole = *std::max_element(avi.begin(), avi.end(), [](const auto& a, const auto& b) {
        return fs::file_size(a) < fs::file_size(b);
    });
    std::string strBytes = ReadFileText(strWhole);
    auto u8 = [&](size_t at) { return reinterpret_cast<const unsigned char*>(strBytes.data()) + at; };
    const size_t nIdx = strBytes.rfind("idx1");
    ASSERT_NE(nIdx, std::string::npos);
    const std::string strIndex = strBytes.substr(nIdx + 8, avi::Get32(u8(nIdx + 4)));
    const uint32_t nChunks = static_cast<uint32_t>(strIndex.size() / 16);
    ASSERT_GE(nChunks, 3u);
    const size_t nMovi = strBytes.find("movi") + 4;
    // Where the last chunk starts: its index entry counts from "movi".
    const size_t nLastChunk = nMovi - 4 + avi::Get32(reinterpret_cast<const unsigned char*>(strIndex.data()) +
                                                     16 * (nChunks - 1) + 8);
    std::string strKilled = strBytes.substr(0, nLastChunk + 8 + 5); // 5 bytes of the last chunk's data
    std::memset(strKilled.data() + 4, 0, 4);                         // RIFF size
    std::memset(strKilled.data() + nMovi - 8, 0, 4);                 // movi size
    std::memset(strKilled.data() + 48, 0, 4);                        // frames
    const std::string strAviLeft = strCrash + "/Record/Camera 2/Local/Schedule/2026/1/1/";
    fs::create_directories(strAviLeft);
    WriteFileText(strAviLeft + "100000-vv-1.avi", strKilled);
    fs::copy_file(strWhole, strAviLeft + "100001-vv-1.avi");
    const std::string strNotOurs("RIFF\0\0\0\0AVI but nothing more", 28);
    WriteFileText(strAviLeft + "100002-vv-1.avi", strNotOurs);
    EXPECT_EQ(RecoverRecordFiles(strCrash), 1);
    const std::string strRepaired = ReadFileText(strAviLeft + "100000-vv-1.avi");
    const size_t nRepairedIdx = strRepaired.rfind("idx1");
    ASSERT_NE(nRepairedIdx, std::string::npos);
    EXPECT_EQ(strRepaired.substr(nRepairedIdx + 8), strIndex.substr(0, 16 * (nChunks - 1)))
        << "the index of the whole chunks, flags and offsets as the writer gives them";
    CReadAviFile repaired;
    ASSERT_EQ(repaired.Open((strAviLeft + "100000-vv-1.avi").c_str()), 1);
    EXPECT_GT(FfprobePackets(strAviLeft + "100000-vv-1.avi"), 0);
    EXPECT_EQ(ReadFileText(strAviLeft + "100001-vv-1.avi"), strBytes) << "a finished file is left alone";
    EXPECT_EQ(ReadFileText(strAviLeft + "100002-vv-1.avi"), strNotOurs);
}

} // namespace

// Modify on the settings page (the UI thread) stops the scheme's records
// without waiting for their files: the files are finished on the record
// closer's thread, no new record starts on a slot before its old file is
// whole, and then the engine starts the new settings' records. The closer
// is held busy by a stop queued first (its completion waits for a gate), so
// the old files are still closing for as long as the test needs.
TEST_F(LiveRecord, ModifyFinishesTheOldFilesOffTheUiThreadBeforeNewRecordsStart)
{
    CIpCameras cams;
    ASSERT_TRUE(cams.Start(2));
    _DEV_INFO& c1 = AddCamera(1, cams.Port(0), "");
    _DEV_INFO& c2 = AddCamera(2, cams.Port(1), "");
    c1.Online = c2.Online = 1;
    AddSchemeFor("Both", c1, REC_FILE_MP4);
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.back()->lstDevInfo.push_back(c2);
        g_lstRecSchemeInfo.back()->RecFileTime = 600; // no rotation of its own
    }
    ASSERT_TRUE(m_mgr.Start());
    ASSERT_TRUE(PumpUntil([&] { return Recording(c1) && Recording(c2); }, 60000));
    const std::string strDir1 = DayFolder(c1), strDir2 = DayFolder(c2);
    PumpUntil([] { return false; }, 1500); // a few pictures in each file

    std::mutex mtx;
    std::condition_variable cv;
    bool bGateOpen = false;
    bool bGateTimedOut = false;
    CRtspEvents blocker(nullptr, g_pSelvaneCtrl);
    blocker.RequestStopRecord([&] {
        std::unique_lock lock(mtx);
        bGateTimedOut = !cv.wait_for(lock, std::chrono::seconds(20), [&] { return bGateOpen; });
    });
    auto openGate = [&] {
        {
            std::lock_guard lock(mtx);
            bGateOpen = true;
        }
        cv.notify_all();
    };

    SRecSchemeForm form;
    form.strName = "Both";
    form.aPaths[0] = m_strRec;
    form.nOnOff = 1;
    form.nReccordType = REC_FILE_MP4;
    form.nRecStreamType = STREAM_MAIN; // the same stream, so the same slots: they must wait
    form.strFileMinutes = "5";
    form.aSpans[0] = {true, 7, 0, 86399};
    form.vecDevs = {{c1.DevName, c1.DevId}, {c2.DevName, c2.DevId}};
    const SRecEditResult r = ModifyScheme(m_ctx, "Both", form, 0);
    {
        std::lock_guard lock(mtx);
        EXPECT_FALSE(bGateTimedOut) << "Modify waited for the record files";
    }
    EXPECT_TRUE(r.bOk) << r.strText;
    EXPECT_FALSE(Recording(c1));
    EXPECT_FALSE(Recording(c2));
    int nClosing = 0;
    for (const _DEV_INFO* d : {&c1, &c2})
        for (CRtspEvents* p : {d->pRtspEvent1, d->pRtspEvent2})
            nClosing += p->IsClosingRecord() ? 1 : 0;
    EXPECT_EQ(nClosing, 2) << "both old files are still being finished";
    // The engine's passes go on meanwhile and start nothing on them.
    PumpUntil([] { return false; }, 1500);
    EXPECT_FALSE(Recording(c1));
    EXPECT_FALSE(Recording(c2));

    openGate();
    ASSERT_TRUE(PumpUntil([&] { return Recording(c1) && Recording(c2); }, 60000))
        << "the new records start once the old files are whole";
    PumpUntil([] { return false; }, 1500);
    m_mgr.Stop();
    CRecSchemeManager(m_ctx).StopAllSchemeRecords();

    for (const std::string& strDir : {strDir1, strDir2}) {
        SCOPED_TRACE(strDir);
        EXPECT_TRUE(FilesIn(strDir, ".tmp").empty()) << "every MP4 file was finished";
        const auto mp4 = FilesIn(strDir, ".mp4");
        EXPECT_EQ(mp4.size(), 2u) << "one file before the change, one after";
        for (const std::string& f : mp4)
            EXPECT_GT(FfprobePackets(f), 0) << f;
    }
}
