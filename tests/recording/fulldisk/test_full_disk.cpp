// A record path whose file system fills up while two cameras record, one
// into MP4 files and one into AVI files. The engine's free-space source says
// there is room (the disk fills between two of its looks): every file must
// still end whole, and the engine must go on without a crash.
#include "foundation/RecInfo.h"
#include "media/ReadAviFile.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecSchemeManager.h"
#include "recording/RecRecovery.h"
#include "video/LiveSupport.h"

#include <QProcess>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>

extern std::string g_strNamespaceError;

namespace fs = std::filesystem;

namespace {

long FfprobePackets(const std::string& strFile)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", QString::fromStdString(strFile)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLong();
}

// The real world, but for the free space it reports: plenty.
class CRoomyEnv : public CRealRecEnv {
public:
    bool QuerySpace(const std::string&, SDiskSpace& out) override
    {
        out.nCapacity = out.nAvailable = 100ull << 30;
        return true;
    }
};

uint64_t FreeBytes(const std::string& strPath)
{
    struct statvfs st {};
    return statvfs(strPath.c_str(), &st) == 0 ? uint64_t(st.f_bavail) * st.f_frsize : 0;
}

_REC_TIME_INFO WholeDay()
{
    _REC_TIME_INFO t;
    t.TimeDuration = 1;
    t.DayOfWeek = REC_EVERY_DAY;
    t.StartTime = MakeTimeOfDay(0, 0, 0);
    t.EndTime = MakeTimeOfDay(23, 59, 59);
    return t;
}

} // namespace

TEST(FullDisk, FilesEndWholeWhenTheFileSystemFillsUp)
{
    if (!g_strNamespaceError.empty())
        GTEST_SKIP() << g_strNamespaceError;
    CTestProgramDir dir;
    const std::string strRec = dir.Path() + "rec";
    fs::create_directories(strRec);
    if (mount("vqfull", strRec.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);

    CIpCameras cams;
    ASSERT_TRUE(cams.Start(2));
    g_pSelvaneCtrl = new CSelvaneCtrl();
    _DEV_INFO& c1 = AddCamera(1, cams.Port(0), "");
    _DEV_INFO& c2 = AddCamera(2, cams.Port(1), "");
    c1.Online = c2.Online = 1;
    for (auto [pDev, nType] : {std::pair{&c1, REC_FILE_MP4}, std::pair{&c2, REC_FILE_AVI}}) {
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = nType == REC_FILE_MP4 ? "MP4" : "AVI";
        p->StoragePath1 = strRec;
        p->OnOff = 1;
        p->StorageScheme = 1;
        p->RecFileTime = 60;
        p->RecStreamType = STREAM_MAIN;
        p->ReccordType = nType;
        p->lstDevInfo.push_back(*pDev);
        p->lstRecTime.push_back(WholeDay());
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(p));
    }
    CRoomyEnv env;
    CRecContext ctx{env};
    {
        CRecSchemeManager mgr{ctx};
        ASSERT_TRUE(mgr.Start());
        // Until the file system is full, and a few seconds on a full disk.
        ASSERT_TRUE(PumpUntil([&] { return FreeBytes(strRec) < 64 * 1024; }, 180000)) << FreeBytes(strRec);
        PumpUntil([] { return false; }, 4000);
        mgr.Stop();
        CRecSchemeManager(ctx).StopAllSchemeRecords();
    }

    // The AVI writer finished its file from what reached the disk.
    for (const auto& e : fs::recursive_directory_iterator(strRec)) {
        if (e.is_regular_file() && e.path().extension() == ".avi") {
            CReadAviFile reader;
            EXPECT_EQ(reader.Open(e.path().string().c_str()), 1) << e.path() << " right after the record stopped";
        }
    }
    // Every record file plays; an MP4 the writer could not close is finished
    // by the next start's recovery, as after a kill.
    RecoverRecordFiles(strRec);
    int nMp4 = 0, nAvi = 0;
    for (const auto& e : fs::recursive_directory_iterator(strRec)) {
        if (!e.is_regular_file())
            continue;
        const std::string f = e.path().string();
        if (e.path().extension() == ".avi") {
            ++nAvi;
            CReadAviFile reader;
            EXPECT_EQ(reader.Open(f.c_str()), 1) << f;
            EXPECT_GT(FfprobePackets(f), 0) << f;
        } else if (e.path().extension() == ".mp4") {
            ++nMp4;
            EXPECT_GT(FfprobePackets(f), 0) << f;
        } else {
            ADD_FAILURE() << "left unfinished: " << f;
        }
    }
    EXPECT_GT(nMp4, 0);
    EXPECT_GT(nAvi, 0);

    {
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.clear();
    }
    ReleaseAllDevices();
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
    umount2(strRec.c_str(), MNT_DETACH);
}
