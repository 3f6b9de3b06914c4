// A record path whose file system fills up while two cameras record, one
// into MP4 files and one into AVI files.
//
// First the engine's free-space source says there is room (the disk fills
// between two of its looks): every file must still end whole, and the
// engine must go on without a crash. Then the real world on a small file
// system, under both policies: no closed file is empty or unreadable, the
// oldest records go under "overwrite", a "stop when full" scheme stops,
// each state is logged once when it begins and once when it ends, the
// operator is told, and recording comes back when there is room again.
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "media/ReadAviFile.h"
#include "recording/CRealRecEnv.h"
#include "support/RecordFiles.h"
#include "recording/CRecFileManager.h"
#include "recording/CRecSchemeManager.h"
#include "recording/RecRecovery.h"
#include "video/LiveSupport.h"

#include <QProcess>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

extern std::string g_strNamespaceError;

namespace fs = std::filesystem;

namespace {

// The program's world, counting what the operator is told; a roomy one
// reports plenty of free space whatever the disk holds.
class CDiskEnv : public CRealRecEnv {
public:
    explicit CDiskEnv(bool bRoomy) : m_bRoomy(bRoomy) {}
    bool QuerySpace(const std::string& strPath, SDiskSpace& out) override
    {
        if (!m_bRoomy)
            return CRealRecEnv::QuerySpace(strPath, out);
        out.nCapacity = out.nAvailable = 100ull << 30;
        return true;
    }
    void NotifyStorageFull(const std::string& strPath) override
    {
        ++nNotices;
        CRealRecEnv::NotifyStorageFull(strPath);
    }
    std::atomic<int> nNotices{0};

private:
    const bool m_bRoomy;
};

uint64_t FreeBytes(const std::string& strPath)
{
    struct statvfs st {};
    return statvfs(strPath.c_str(), &st) == 0 ? uint64_t(st.f_bavail) * st.f_frsize : 0;
}

} // namespace

// A small tmpfs of its own as the storage path, two cameras on loopback,
// one scheme per camera (MP4 and AVI) with the given policy, the log in a
// file of the test's.
class CSmallDisk {
public:
    explicit CSmallDisk(bool bRoomy = false) : m_env(bRoomy) {}
    bool Mount(const std::string& strSize, std::string& strWhy)
    {
        m_strRec = m_dir.Path() + "rec";
        m_strLog = m_dir.Path() + "clientlog.txt";
        fs::create_directories(m_strRec);
        if (mount("vqsmall", m_strRec.c_str(), "tmpfs", 0, ("size=" + strSize).c_str()) != 0) {
            strWhy = std::string("tmpfs cannot be mounted here: ") + strerror(errno);
            return false;
        }
        m_bMounted = true;
        return OpenLogFile(m_strLog) == 0;
    }
    // bRotate: the disk rotation runs beside the engine.
    bool Record(int nPolicy, int nFileSeconds = 2, bool bRotate = true)
    {
        if (!m_cams.Start(2))
            return false;
        g_pSelvaneCtrl = new CSelvaneCtrl();
        _DEV_INFO& c1 = AddCamera(1, m_cams.Port(0), "");
        _DEV_INFO& c2 = AddCamera(2, m_cams.Port(1), "");
        c1.Online = c2.Online = 1;
        for (auto [pDev, nType] : {std::pair{&c1, REC_FILE_MP4}, std::pair{&c2, REC_FILE_AVI}}) {
            auto p = std::make_unique<_REC_SCHEME_INFO>();
            p->SchemeName = nType == REC_FILE_MP4 ? "MP4" : "AVI";
            p->StoragePath1 = m_strRec;
            p->OnOff = 1;
            p->StorageScheme = nPolicy;
            p->RecFileTime = nFileSeconds;
            p->RecStreamType = STREAM_MAIN;
            p->ReccordType = nType;
            p->lstDevInfo.push_back(*pDev);
            p->lstRecTime.push_back(WholeDay());
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.push_back(std::move(p));
        }
        m_pMgr = std::make_unique<CRecSchemeManager>(m_ctx);
        if (bRotate)
            m_pFiles = std::make_unique<CRecFileManager>(m_ctx);
        return m_pMgr->Start() && (!m_pFiles || m_pFiles->Start());
    }
    void Stop()
    {
        if (m_pFiles)
            m_pFiles->Stop();
        if (m_pMgr) {
            m_pMgr->Stop();
            m_pMgr->StopAllSchemeRecords();
        }
        m_pFiles.reset();
        m_pMgr.reset();
    }
    ~CSmallDisk()
    {
        Stop();
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.clear();
        }
        ReleaseAllDevices();
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
        CloseLogFile();
        if (m_bMounted)
            umount2(m_strRec.c_str(), MNT_DETACH);
    }
    // The record files under the storage path (and the unfinished ones),
    // oldest name first.
    std::vector<std::string> Files(bool bUnfinished = false) const
    {
        std::vector<std::string> v;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_strRec, ec); !ec && it != fs::end(it); it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            if (it->is_regular_file(ec) && (bUnfinished ? ext == ".tmp" : (ext == ".avi" || ext == ".mp4")))
                v.push_back(it->path().string());
        }
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return fs::path(a).filename() < fs::path(b).filename();
        });
        return v;
    }
    std::string LogText() const
    {
        std::ifstream f(m_strLog);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    _REC_SCHEME_INFO& Scheme(const char* pszName)
    {
        for (auto& p : g_lstRecSchemeInfo)
            if (p->SchemeName == pszName)
                return *p;
        throw std::runtime_error("no scheme");
    }

    CTestProgramDir m_dir;
    std::string m_strRec;
    std::string m_strLog;
    bool m_bMounted = false;
    CIpCameras m_cams;
    CDiskEnv m_env;
    CRecContext m_ctx{m_env};
    std::unique_ptr<CRecSchemeManager> m_pMgr;
    std::unique_ptr<CRecFileManager> m_pFiles;
};

// How many times the log was asked to write a text: its lines, and for a
// line that stands for folded repeats, the repeats too.
int Count(const std::string& strText, const std::string& strWhat)
{
    int n = 0;
    for (size_t i = 0; (i = strText.find(strWhat, i)) != std::string::npos; i += strWhat.size()) {
        const size_t nEol = strText.find('\n', i);
        const std::string strRest = strText.substr(i + strWhat.size(), nEol == std::string::npos ? std::string::npos
                                                                                            : nEol - i - strWhat.size());
        const size_t nRep = strRest.find(" [repeated ");
        n += 1 + (nRep == std::string::npos ? 0 : std::atoi(strRest.c_str() + nRep + 11));
    }
    return n;
}

// Every closed record file has pictures that FFmpeg reads.
void ExpectAllReadable(const std::vector<std::string>& vecFiles)
{
    for (const std::string& f : vecFiles) {
        std::error_code ec;
        EXPECT_GT(fs::file_size(f, ec), 0u) << f;
        EXPECT_GT(FfprobePackets(f), 0) << f;
    }
}

// Each device's state is logged once when it begins and once when it ends:
// the begin lines outnumber the end lines at most by the states still on,
// and there are few of either (a state logged on every pass would count
// hundreds, folded or not).
void ExpectOncePerState(const std::string& strLog, const std::string& strBegin, const std::string& strEnd,
                        int nDevices)
{
    const int nBegin = Count(strLog, strBegin);
    const int nEnd = Count(strLog, strEnd);
    EXPECT_TRUE(nBegin >= nEnd && nBegin <= nEnd + nDevices)
        << strBegin << ": " << nBegin << " / " << strEnd << ": " << nEnd;
    EXPECT_LE(nBegin, 4 * nDevices) << strBegin;
}

TEST(FullDisk, OverwriteRemovesTheOldestAndRecordsOn)
{
    if (!g_strNamespaceError.empty())
        GTEST_SKIP() << g_strNamespaceError;
    CSmallDisk disk;
    std::string strWhy;
    if (!disk.Mount("3m", strWhy))
        GTEST_SKIP() << strWhy;
    ASSERT_TRUE(disk.Record(1));
    // The disk fills up; the rotation removes the oldest files to make room.
    std::string strFirst;
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> v = disk.Files();
        if (strFirst.empty() && !v.empty())
            strFirst = v.front();
        return !strFirst.empty() && !fs::exists(strFirst) && FreeBytes(disk.m_strRec) < (1u << 20);
    }, 120000)) << FreeBytes(disk.m_strRec);
    // And recording goes on: files newer than any so far keep coming.
    const std::string strNewest = disk.Files().back();
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<std::string> v = disk.Files();
        return !v.empty() && fs::path(v.back()).filename() > fs::path(strNewest).filename() &&
               Count(disk.LogText(), "CRecFileManager: delete file") >= 2;
    }, 60000));
    disk.Stop();

    EXPECT_TRUE(disk.Files(true).empty()) << disk.Files(true).front();
    ExpectAllReadable(disk.Files());
    const std::string strLog = disk.LogText();
    ExpectOncePerState(strLog, "less than 5G, nCurDisk=1", "the storage space is no longer less than the limit", 2);
    EXPECT_EQ(Count(strLog, "Only one storage path"), Count(strLog, "less than 5G, nCurDisk=1"));
    ExpectOncePerState(strLog, "record files cannot be written to " + disk.m_strRec,
                       "record files are written to " + disk.m_strRec + " again", 1);
    EXPECT_EQ(disk.m_env.nNotices.load(), Count(strLog, "record files cannot be written to"));
}

TEST(FullDisk, StopWhenFullStopsAndComesBackWhenThereIsRoom)
{
    if (!g_strNamespaceError.empty())
        GTEST_SKIP() << g_strNamespaceError;
    CSmallDisk disk;
    std::string strWhy;
    if (!disk.Mount("4m", strWhy))
        GTEST_SKIP() << strWhy;
    // Other data takes most of the disk.
    const std::string strFiller = disk.m_strRec + "/other-data.bin";
    {
        std::ofstream f(strFiller, std::ios::binary);
        f << std::string(2500 * 1024, 'o');
    }
    ASSERT_TRUE(disk.Record(0));
    auto schemesOn = [&] {
        std::lock_guard lock(g_csDevInfo);
        return disk.Scheme("MP4").OnOff + disk.Scheme("AVI").OnOff;
    };
    // Both schemes stop before the disk is full.
    ASSERT_TRUE(PumpUntil([&] { return schemesOn() == 0; }, 120000)) << FreeBytes(disk.m_strRec);
    const std::vector<std::string> vecStopped = disk.Files();
    EXPECT_FALSE(vecStopped.empty());
    PumpUntil([] { return false; }, 1500);
    EXPECT_TRUE(disk.Files(true).empty()) << "a stopped record leaves no unfinished file";
    ExpectAllReadable(disk.Files());
    EXPECT_EQ(disk.Files(), vecStopped) << "nothing recorded, nothing deleted while stopped";
    // Room again: both schemes come back and record.
    fs::remove(strFiller);
    ASSERT_TRUE(PumpUntil([&] { return schemesOn() == 2 && disk.Files().size() >= vecStopped.size() + 2; }, 60000));
    disk.Stop();

    EXPECT_TRUE(disk.Files(true).empty());
    ExpectAllReadable(disk.Files());
    for (const std::string& f : vecStopped)
        EXPECT_TRUE(fs::exists(f)) << f << ": a stop-when-full scheme deletes nothing";
    const std::string strLog = disk.LogText();
    EXPECT_EQ(Count(strLog, "the storage paths of MP4 are full, the scheme stops."), 1);
    EXPECT_EQ(Count(strLog, "the storage paths of AVI are full, the scheme stops."), 1);
    EXPECT_EQ(Count(strLog, "the storage paths of MP4 have room again"), 1);
    EXPECT_EQ(Count(strLog, "the storage paths of AVI have room again"), 1);
    EXPECT_EQ(disk.m_env.nNotices.load(), 2);
}

TEST(FullDisk, FilesEndWholeWhenTheFileSystemFillsUp)
{
    if (!g_strNamespaceError.empty())
        GTEST_SKIP() << g_strNamespaceError;
    CSmallDisk disk(true);
    std::string strWhy;
    if (!disk.Mount("3m", strWhy))
        GTEST_SKIP() << strWhy;
    const std::string& strRec = disk.m_strRec;
    ASSERT_TRUE(disk.Record(1, 60, false));
    // Until the file system is full, and a few seconds on a full disk.
    ASSERT_TRUE(PumpUntil([&] { return FreeBytes(strRec) < 64 * 1024; }, 180000)) << FreeBytes(strRec);
    PumpUntil([] { return false; }, 4000);
    disk.Stop();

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
}
