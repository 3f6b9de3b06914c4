// Config/DevInfo.xml with 2,000 devices, against TinyXML doing the plain
// part of the same work on the same file in the same run:
// - load: LoadDevInfo (read, parse, texts to UTF-8, the device and group
//   lists filled, passwords opened) against TiXmlDocument::LoadFile of the
//   file (goal: at most 1.2x);
// - save: SaveDevInfo (the lists printed in the file's code page, written
//   to a temporary file, flushed and renamed over the old one) against
//   TiXmlDocument::SaveFile of the loaded document.
// Each side is timed (the calling thread's CPU time; the save's wait for the
// disk is not in it) over VQ_BENCH_REPEAT (5) calls a round, in
// VQ_BENCH_ROUNDS (7) rounds of ours and the reference in turn, after one
// untimed warm call of each (the allocator's first touch of the memory is
// neither side's work). Printed per round, then the medians, the median
// ratio and how far the rounds' ratios spread.
#include "bench/BenchSupport.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

void FillDevices(int nCount)
{
    g_lstDevInfo.clear();
    g_lstDevGroupInfo.clear();
    for (int g = 0; g < 50; ++g)
        g_lstDevGroupInfo.push_back({"\xE5\x88\x86\xE7\xBB\x84" + std::to_string(g), g == 0});
    for (int i = 0; i < nCount; ++i) {
        _DEV_INFO dev;
        dev.DevName = "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4" + std::to_string(i); // camera N
        dev.DevId = "ID" + std::to_string(i);
        dev.GroupName = g_lstDevGroupInfo.front().GroupName;
        dev.IPAddr = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        dev.LoginName = "admin";
        dev.LoginPsw = "password" + std::to_string(i);
        dev.DevType = 1;
        dev.VideoPort = 554;
        g_lstDevInfo.push_back(dev);
    }
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The calling thread's CPU milliseconds a call of fn takes, over nRepeat
// calls. Both sides do all their work on the calling thread, and its CPU
// time, unlike the wall clock, does not count the time a busy machine gave
// to others.
double MsPerCall(int nRepeat, const std::function<void()>& fn)
{
    const double t0 = ThreadCpuMs();
    for (int i = 0; i < nRepeat; ++i)
        fn();
    return (ThreadCpuMs() - t0) / nRepeat;
}

void BM_DevInfo2000(benchmark::State& state)
{
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 7);
    const int nRepeat = bench::EnvInt("VQ_BENCH_REPEAT", 5);
    CBenchDir dir;
    FillDevices(2000);
    SaveDevInfo();
    const std::string strPath = GetDevInfoPath();
    const std::string strCopy = dir.Path() + "Config/TinyXmlCopy.xml";
    auto ours = [] { benchmark::DoNotOptimize(LoadDevInfo()); };
    auto ref = [&] {
        TiXmlDocument doc;
        benchmark::DoNotOptimize(doc.LoadFile(strPath.c_str()));
    };
    TiXmlDocument loaded;
    loaded.LoadFile(strPath.c_str());
    auto oursSave = [] { benchmark::DoNotOptimize(SaveDevInfo()); };
    auto refSave = [&] { benchmark::DoNotOptimize(loaded.SaveFile(strCopy.c_str())); };
    for (auto _ : state) {
        MsPerCall(1, ours);
        MsPerCall(1, ref);
        MsPerCall(1, oursSave);
        MsPerCall(1, refSave);
        std::vector<double> load, refLoad, save, refSaves;
        for (int r = 0; r < nRounds; ++r) {
            load.push_back(MsPerCall(nRepeat, ours));
            refLoad.push_back(MsPerCall(nRepeat, ref));
            save.push_back(MsPerCall(nRepeat, oursSave));
            refSaves.push_back(MsPerCall(nRepeat, refSave));
        }
        const bench::SRoundsReport l =
            bench::ReportRounds("load of 2000 devices", "ms", load, "TinyXML LoadFile", refLoad);
        const bench::SRoundsReport s =
            bench::ReportRounds("save of 2000 devices", "ms", save, "TinyXML SaveFile", refSaves);
        state.counters["devices"] = static_cast<double>(g_lstDevInfo.size());
        state.counters["load_ms"] = l.dMedianOurs;
        state.counters["tinyxml_load_ms"] = l.dMedianRef;
        state.counters["load_ratio"] = l.dMedianRatio;
        state.counters["load_ratio_spread"] = l.dMaxRatio - l.dMinRatio;
        state.counters["save_ms"] = s.dMedianOurs;
        state.counters["tinyxml_save_ms"] = s.dMedianRef;
        state.counters["save_ratio"] = s.dMedianRatio;
    }
}
BENCHMARK(BM_DevInfo2000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
