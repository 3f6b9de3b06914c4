// The platform's local record search over a year of recordings.
//
// BM_PlatformYearSearch: one camera recorded by a scheme with two storage
// paths, all three triggers, 24 files a day on each path (8 in each
// trigger's day folder) for a whole year: 17,520 files, each day folder
// written as the recording engine lays it out. Measured:
// SearchLocalRecords for the whole year, any stream, any media, every
// trigger, as the platform's search request runs it. Reference in the same
// run (BM_FindReference): the `find` tool listing the ".avi" files of the
// same two record folders. Goal: the search within 1.5 times find's time.
// Both are timed on the wall clock (find runs in a process of its own).
#include "bench/BenchSupport.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "platform/PlatformRecSearch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int YEAR = 2025;
constexpr const char* CAM_IP = "10.0.0.5";

struct CTree {
    // The search's log lines and settings go to a program folder of the
    // benchmark's own.
    std::string strProgram = bench::UseOwnProgramFolder();
    std::string strRoot;
    std::string strPath1, strPath2;
    size_t nFiles = 0;
    CTree()
    {
        char sz[] = "/tmp/vq-bench-search.XXXXXX";
        strRoot = mkdtemp(sz);
        strPath1 = strRoot + "/disk1";
        strPath2 = strRoot + "/disk2";
        const char* triggers[] = {"Schedule", "IO", "Motion"};
        for (const std::string& p : {strPath1, strPath2})
            for (const char* t : triggers)
                for (int m = 1; m <= 12; ++m)
                    for (int d = 1; d <= 31; ++d) {
                        const std::chrono::year_month_day ymd{std::chrono::year{YEAR}, std::chrono::month{unsigned(m)},
                                                              std::chrono::day{unsigned(d)}};
                        if (!ymd.ok())
                            continue;
                        const std::string strDay = p + "/Record/Cam1/Local/" + t + "/" + std::to_string(YEAR) + "/" +
                                                   std::to_string(m) + "/" + std::to_string(d) + "/";
                        fs::create_directories(strDay);
                        // 24 files a day over the path's three triggers.
                        for (int h = 0; h < 8; ++h) {
                            char szName[32];
                            snprintf(szName, sizeof szName, "%02d0000-vv1.avi", h * 3 + (t[0] == 'S' ? 0 : t[0] == 'I' ? 1 : 2));
                            std::ofstream(strDay + szName) << "x";
                            ++nFiles;
                        }
                    }
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = "bench";
        p->StoragePath1 = strPath1;
        p->StoragePath2 = strPath2;
        _DEV_INFO d;
        d.DevName = "Cam1";
        d.IPAddr = CAM_IP;
        d.DevType = DEV_TYPE_CAMERA;
        p->lstDevInfo.push_back(d);
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(p));
    }
    ~CTree()
    {
        std::error_code ec;
        fs::remove_all(strRoot, ec);
        if (!strProgram.empty())
            fs::remove_all(strProgram, ec);
    }
};

CTree& Tree()
{
    static CTree tree;
    return tree;
}

void LoadAverage(benchmark::State& state)
{
    double a[3] = {0, 0, 0};
    if (getloadavg(a, 3) > 0)
        state.counters["load1"] = a[0];
}

void BM_PlatformYearSearch(benchmark::State& state)
{
    CTree& t = Tree();
    size_t nFound = 0;
    for (auto _ : state) {
        std::vector<_REC_FILE_INFO> files;
        SearchLocalRecords(CAM_IP, 0, 2, 0, CRecTime{YEAR, 1, 1, 0, 0, 0}, CRecTime{YEAR, 12, 31, 23, 59, 59}, -1, -1,
                           &files);
        nFound = files.size();
    }
    state.counters["files"] = double(nFound);
    state.counters["tree"] = double(t.nFiles);
    LoadAverage(state);
}
BENCHMARK(BM_PlatformYearSearch)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FindReference(benchmark::State& state)
{
    CTree& t = Tree();
    const std::string strCmd = "find '" + t.strPath1 + "/Record' '" + t.strPath2 + "/Record' -name '*.avi' -type f";
    size_t nFound = 0;
    for (auto _ : state) {
        nFound = 0;
        FILE* p = popen(strCmd.c_str(), "r");
        char sz[4096];
        while (p && fgets(sz, sizeof sz, p))
            ++nFound;
        if (p)
            pclose(p);
    }
    state.counters["files"] = double(nFound);
    LoadAverage(state);
}
BENCHMARK(BM_FindReference)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
