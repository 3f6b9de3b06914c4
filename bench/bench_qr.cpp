// CQrEncoder against libqrencode on the same 10,000 page addresses at level
// Q, in the same run (goal: at most twice libqrencode's time, and under
// 1 ms a symbol).
//
// The addresses have the form of the mobile-monitoring code of the system
// information page: a download address whose last query value is a
// scrambled text of 64 symbols, 52 to 92 long. Both sides choose the version,
// the segments and the mask themselves; libqrencode is called with its
// usual entry (8-bit hint, case-sensitive), which also splits the text into
// modes. Both sides' versions are compared as a check that they do the same
// work.
//
//   build/bench/bench_qr
#include "recorder-config/qr/CQrEncoder.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kUrls = 10000;

const std::vector<std::string>& Urls()
{
    static const std::vector<std::string> urls = [] {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::vector<std::string> v;
        uint32_t nSeed = 20240611;
        auto next = [&nSeed] {
            nSeed = nSeed * 1664525u + 1013904223u;
            return nSeed >> 8;
        };
        for (int i = 0; i < kUrls; ++i) {
            std::string s = "http://app.example.com/app/get?pkg=com.example.viewer&src=3&code=";
            const int nPayload = 6 + 2 * (7 + 4 + static_cast<int>(next() % 13) + 12 + static_cast<int>(next() % 9));
            for (int k = 0; k < nPayload; ++k)
                s += kAlphabet[next() % 64];
            v.push_back(s);
        }
        return v;
    }();
    return urls;
}

double g_dOursSec = 0;    // seconds for all addresses, best iteration
double g_dLibSec = 0;
std::vector<int> g_ourVersions(kUrls);
std::vector<int> g_libVersions(kUrls);

void BM_QrEncoder(benchmark::State& state)
{
    const std::vector<std::string>& urls = Urls();
    auto qr = std::make_unique<CQrEncoder>();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kUrls; ++i) {
            if (!qr->Encode(CQrEncoder::QR_LEVEL_Q, 0, true, -1, urls[size_t(i)].c_str(), 0)) {
                state.SkipWithError("encoding failed");
                return;
            }
            g_ourVersions[size_t(i)] = qr->Version();
            benchmark::DoNotOptimize(qr->m_byModuleData[0][0]);
        }
        const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dSec);
        if (g_dOursSec == 0 || dSec < g_dOursSec)
            g_dOursSec = dSec;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kUrls);
}

void BM_Libqrencode(benchmark::State& state)
{
    const std::vector<std::string>& urls = Urls();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kUrls; ++i) {
            QRcode* p = QRcode_encodeString(urls[size_t(i)].c_str(), 0, QR_ECLEVEL_Q, QR_MODE_8, 1);
            if (p == nullptr) {
                state.SkipWithError("libqrencode failed");
                return;
            }
            g_libVersions[size_t(i)] = p->version;
            benchmark::DoNotOptimize(p->data[0]);
            QRcode_free(p);
        }
        const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dSec);
        if (g_dLibSec == 0 || dSec < g_dLibSec)
            g_dLibSec = dSec;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kUrls);
}

BENCHMARK(BM_QrEncoder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Libqrencode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dOursSec > 0 && g_dLibSec > 0) {
        int nSame = 0;
        for (int i = 0; i < kUrls; ++i)
            nSame += g_ourVersions[size_t(i)] == g_libVersions[size_t(i)];
        std::printf("%d addresses at Q: CQrEncoder %.1f ms (%.1f us a symbol), libqrencode %.1f ms (%.1f us a "
                    "symbol), ratio %.2f (goal <= 2, under 1000 us a symbol); same version for %d of %d\n",
                    kUrls, g_dOursSec * 1e3, g_dOursSec * 1e6 / kUrls, g_dLibSec * 1e3, g_dLibSec * 1e6 / kUrls,
                    g_dOursSec / g_dLibSec, nSame, kUrls);
    }
    return 0;
}
