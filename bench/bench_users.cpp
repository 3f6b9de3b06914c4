// Adding a user on the users page of a client with 1,000 users: the rules,
// the save of Config/UserInfo.xml (temporary file, fsync, rename, fsync of
// the folder) and the rebuilt user tree, against TinyXML's plain load and
// save of the same file in the same run (goal: at most 1.5 times the
// reference, under 100 ms). The plain save does not wait for the disk; a
// second reference loads the file with TinyXML and saves it the same
// crash-safe way ours does, so the share of the two disk flushes shows.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_users
#include "admin/CUserListDlg.h"
#include "admin/UserRules.h"
#include "foundation/Md5.h"
#include "foundation/UserInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class CBenchDir {
public:
    CBenchDir()
    {
        char sz[] = "/tmp/vqbench-XXXXXX";
        m_strPath = std::string(mkdtemp(sz)) + "/";
        std::filesystem::create_directories(m_strPath + "Config");
        setenv("VQ_MODULE_DIR", m_strPath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_strPath + "cfg").c_str(), 1);
    }
    ~CBenchDir() { std::filesystem::remove_all(m_strPath); }

private:
    std::string m_strPath;
};

void FillUsers(int nCount)
{
    if (LoadUserInfo() != 0)
        LoadUserInfo();
    for (int g = 0; g < 20; ++g)
        g_lstUserGroupInfo.push_back({"group" + std::to_string(g), "default", ""});
    for (int i = 0; i < nCount; ++i)
        g_lstUserInfo.push_back({"user" + std::to_string(i), MD5HexUpper("pw" + std::to_string(i)), "default",
                                 "group" + std::to_string(i % 20), "", true});
    SaveUserInfo();
}

double s_dOursMs = 0;
double s_dReferenceMs = 0;
double s_dDurableMs = 0;
double s_dOursCpuMs = 0;
double s_dReferenceCpuMs = 0;
double s_dDurableCpuMs = 0;

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool FsyncPath(const std::string& strPath, int nFlags)
{
    const int fd = open(strPath.c_str(), nFlags);
    if (fd < 0)
        return false;
    const bool bOk = fsync(fd) == 0;
    close(fd);
    return bOk;
}

void BM_AddUserTo1000(benchmark::State& state)
{
    CBenchDir dir;
    FillUsers(1000);
    CUserListDlg list;
    CUserRules rules;
    int n = 0;
    double dTotal = 0;
    const double dCpu0 = CpuMs();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int nMsg = rules.AddUser("new" + std::to_string(n), "group3", "pw", "pw");
        list.RefreshUserTree();
        dTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (nMsg != CUserRules::IDS_USER_ADDED)
            state.SkipWithError("the user was not added");
        state.PauseTiming();
        g_lstUserInfo.pop_back();
        ++n;
        state.ResumeTiming();
    }
    s_dOursMs = dTotal / double(state.iterations());
    s_dOursCpuMs = (CpuMs() - dCpu0) / double(state.iterations()); // the pop_back between is noise
    state.counters["users"] = double(g_lstUserInfo.size());
}
BENCHMARK(BM_AddUserTo1000)->Unit(benchmark::kMillisecond);

void BM_TinyXmlLoadSave1000(benchmark::State& state)
{
    CBenchDir dir;
    FillUsers(1000);
    const std::string strPath = GetUserInfoPath();
    const std::string strCopy = strPath + ".copy";
    double dTotal = 0;
    const double dCpu0 = CpuMs();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TiXmlDocument doc;
        doc.LoadFile(strPath.c_str());
        doc.SaveFile(strCopy.c_str());
        dTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    s_dReferenceMs = dTotal / double(state.iterations());
    s_dReferenceCpuMs = (CpuMs() - dCpu0) / double(state.iterations());
}
BENCHMARK(BM_TinyXmlLoadSave1000)->Unit(benchmark::kMillisecond);

// TinyXML's load and save, the save made crash-safe as ours: a temporary
// file flushed to the disk, renamed over the copy, the folder flushed.
void BM_TinyXmlLoadDurableSave1000(benchmark::State& state)
{
    CBenchDir dir;
    FillUsers(1000);
    const std::string strPath = GetUserInfoPath();
    const std::string strCopy = strPath + ".copy";
    const std::string strTmp = strCopy + ".tmp";
    const std::string strFolder = strPath.substr(0, strPath.rfind('/'));
    double dTotal = 0;
    const double dCpu0 = CpuMs();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TiXmlDocument doc;
        doc.LoadFile(strPath.c_str());
        const bool bOk = doc.SaveFile(strTmp.c_str()) && FsyncPath(strTmp, O_RDONLY) &&
                         rename(strTmp.c_str(), strCopy.c_str()) == 0 && FsyncPath(strFolder, O_RDONLY | O_DIRECTORY);
        dTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!bOk)
            state.SkipWithError("the durable save failed");
    }
    s_dDurableMs = dTotal / double(state.iterations());
    s_dDurableCpuMs = (CpuMs() - dCpu0) / double(state.iterations());
}
BENCHMARK(BM_TinyXmlLoadDurableSave1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_dReferenceMs > 0)
        std::printf("add user to 1000: %.2f ms, TinyXML load+save: %.2f ms, ratio %.2f (goal <= 1.5, < 100 ms)\n",
                    s_dOursMs, s_dReferenceMs, s_dOursMs / s_dReferenceMs);
    if (s_dReferenceCpuMs > 0)
        std::printf("CPU: add user %.2f ms, TinyXML load+save %.2f ms, ratio %.2f\n", s_dOursCpuMs, s_dReferenceCpuMs,
                    s_dOursCpuMs / s_dReferenceCpuMs);
    if (s_dDurableMs > 0)
        std::printf("TinyXML load + crash-safe save: %.2f ms (CPU %.2f ms), ours against it: ratio %.2f\n", s_dDurableMs,
                    s_dDurableCpuMs, s_dOursMs / s_dDurableMs);
    return 0;
}
