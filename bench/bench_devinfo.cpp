// Load and save of Config/DevInfo.xml with 2,000 devices (goal: the pair
// under 200 ms).
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"

#include <benchmark/benchmark.h>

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

void BM_DevInfoLoadSave2000(benchmark::State& state)
{
    CBenchDir dir;
    FillDevices(static_cast<int>(state.range(0)));
    SaveDevInfo();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadDevInfo());
        benchmark::DoNotOptimize(SaveDevInfo());
    }
    state.counters["devices"] = static_cast<double>(g_lstDevInfo.size());
}
BENCHMARK(BM_DevInfoLoadSave2000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DevInfoLoad2000(benchmark::State& state)
{
    CBenchDir dir;
    FillDevices(2000);
    SaveDevInfo();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDevInfo());
}
BENCHMARK(BM_DevInfoLoad2000)->Unit(benchmark::kMillisecond);

void BM_DevInfoSave2000(benchmark::State& state)
{
    CBenchDir dir;
    FillDevices(2000);
    SaveDevInfo();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveDevInfo());
}
BENCHMARK(BM_DevInfoSave2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
