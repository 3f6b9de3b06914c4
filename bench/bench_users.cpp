// Adding a user on the users page of a client with 1,000 users: the rules,
// the save of Config/UserInfo.xml (temporary file, flush, rename) and the
// rebuilt user tree, against TinyXML's plain load and save of the same file
// in the same run (goal: at most 1.5 times the reference, under 100 ms).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_users
#include "admin/CUserListDlg.h"
#include "admin/UserRules.h"
#include "foundation/Md5.h"
#include "foundation/UserInfo.h"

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

void BM_AddUserTo1000(benchmark::State& state)
{
    CBenchDir dir;
    FillUsers(1000);
    CUserListDlg list;
    CUserRules rules;
    int n = 0;
    double dTotal = 0;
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
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TiXmlDocument doc;
        doc.LoadFile(strPath.c_str());
        doc.SaveFile(strCopy.c_str());
        dTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    s_dReferenceMs = dTotal / double(state.iterations());
}
BENCHMARK(BM_TinyXmlLoadSave1000)->Unit(benchmark::kMillisecond);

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
    return 0;
}
