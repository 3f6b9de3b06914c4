// Live video in the grid, all the way: cameras' streams in a grid layout
// (pull client, stream slots, decoding, scaling to the panes and drawing on
// the paint clock), against the ffmpeg tool decoding the same streams
// ("ffmpeg -threads 1 -i URL -f null -", bench/BenchReference.h) in the
// same run. Both are measured over windows of VQ_BENCH_SECONDS (10) once
// every stream decodes, in VQ_BENCH_ROUNDS (3) rounds of ours and the
// reference in turn; the ratio is CPU per frame over all rounds, ours over
// ffmpeg's (goal: at most 1.05, drawing included), printed with both sides'
// frame counts and refused when either side decoded under 95% of the
// frames the cameras sent. Also reported: the pictures per second each pane decoded, and the
// longest the UI thread went without turning its event loop while the
// streams connected. That pause is split into the UI thread's own running
// time and its wait for a free core (ui_gap_run_ms, ui_gap_runqueue_ms;
// from /proc/thread-self/schedstat), and the longest single event handled
// in the same seconds is named on stderr (ui_longest_event_ms): a long
// pause with a short run time and no long event is a machine without a free
// core, not work on the UI thread. remove_all_ms is how long closing all
// the panes at once held the UI thread.
//
// open_all_ms is how long the UI thread was held by opening every pane at
// once (the device list's "play the group" does that in one go), and
// ui_longest_pause_ms the longer of that and the longest pause while the
// streams connected (goal: under 100 ms). rss_mb and threads are the
// process's resident memory and thread count at the end of the measured
// window (the largest over the rounds).
//
// The load: VQ_BENCH_STREAMS cameras (16, at most 100), VQ_BENCH_PANES the
// layout (the smallest layout that holds the streams), VQ_BENCH_SUB=1 their
// sub streams (640x360) instead of the main ones, VQ_BENCH_SIZE the main
// streams' size (1920x1080). The cases of note:
//   16 x 1080p main:  (defaults)
//   4 x 1080p:        VQ_BENCH_STREAMS=4
//   16 sub streams:   VQ_BENCH_SUB=1
//   one pane:         VQ_BENCH_STREAMS=1
//   100 panes:        VQ_BENCH_STREAMS=100 VQ_BENCH_SUB=1
// Cameras come from tests/video/ip_cameras.py on 127.0.0.1 at 25 fps,
// serving pre-encoded clips (bench/BenchCameras.h).
#include "bench/BenchCameras.h"
#include "bench/BenchReference.h"
#include "bench/BenchSupport.h"
#include "bench/BenchUiProbe.h"
#include "compat/AllocatorArenas.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "sdk/fennick/CFennickPlayer.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using bench::CTimedApp;
using bench::RunLoop;
using bench::SLoopGap;

// One round of ours: the grid opened on the cameras, measured over a window
// of nSeconds once the streams connected, and closed again.
struct SOurRound {
    bench::SSideCount count;
    double dWall = 0;
    SLoopGap connectGap;
    double dLongestEventMs = 0;
    std::string strLongestEvent;
    qint64 nLongestOpenMs = 0;
    qint64 nOpenAllMs = 0;
    qint64 nRemoveAllMs = 0;
    double dRssMb = 0;
    int nThreads = 0;
};

// The process's resident memory (MB) and thread count.
void ReadProcessSize(double* pdRssMb, int* pnThreads)
{
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char szLine[256];
        while (fgets(szLine, sizeof szLine, f)) {
            long n = 0;
            if (sscanf(szLine, "VmRSS: %ld kB", &n) == 1)
                *pdRssMb = n / 1024.0;
            else if (sscanf(szLine, "Threads: %ld", &n) == 1)
                *pnThreads = static_cast<int>(n);
        }
        fclose(f);
    }
}

constexpr int FPS = 25;
constexpr int CONNECT_MS = 5000; // the streams connect; also the warm-up before the window

SOurRound RunOurs(const std::vector<int>& ports, bool bSub, int nPanes, int nSeconds)
{
    SOurRound round;
    g_pSelvaneCtrl = new CSelvaneCtrl();
    QWidget main;
    main.resize(1600, 900);
    auto* pGrid = new CVideoManagerDlg(QRect(0, 0, 1600, 900), &main, 0);
    pGrid->OnInitDialog();
    pGrid->SetDisplayMode(nPanes, 0, 0);
    main.show();
    // The window is up and painted before the operator opens cameras; its
    // first exposure is not part of the streams' connecting.
    RunLoop(300);
    {
        std::lock_guard lock(g_csDevInfo);
        for (size_t i = 0; i < ports.size(); ++i) {
            _DEV_INFO d;
            d.DevId = "cam-" + std::to_string(i);
            d.DevName = d.DevId;
            d.DevType = DEV_TYPE_CAMERA;
            d.IPAddr = "127.0.0.1";
            d.VideoPort = ports[i];
            d.RtpOverRtsp = 1;
            d.Online = 1; // as the main window knows them; no offline notes
            // Main streams: an empty Resolution; sub streams: "cif" (the
            // 1/4/6/8-pane layouts turn a sub stream back to the main).
            if (bSub)
                d.Resolution = "cif";
            g_lstDevInfo.push_back(d);
            CreateStreamSlots(g_lstDevInfo.back());
        }
    }
    int i = 0;
    QElapsedTimer all;
    all.start();
    for (_DEV_INFO& d : g_lstDevInfo) {
        QElapsedTimer one;
        one.start();
        pGrid->AddWatch(i++, &d, 0, 0, 0, 0, 1);
        round.nLongestOpenMs = std::max(round.nLongestOpenMs, one.elapsed());
    }
    round.nOpenAllMs = all.elapsed();
    auto* pApp = static_cast<CTimedApp*>(QApplication::instance());
    pApp->StartTiming();
    round.connectGap = RunLoop(CONNECT_MS); // the streams connect
    pApp->StopTiming();
    round.dLongestEventMs = pApp->LongestMs();
    round.strLongestEvent = pApp->LongestName();
    auto decoded = [] {
        uint64_t n = 0;
        for (_DEV_INFO& d : g_lstDevInfo)
            for (CRtspEvents* pSlot : {d.pRtspEvent1, d.pRtspEvent2})
                if (pSlot && pSlot->Player())
                    n += pSlot->Player()->Player()->DecodedPictures(pSlot->RenderId());
        return n;
    };
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const uint64_t nStart = decoded();
    QElapsedTimer window;
    window.start();
    RunLoop(nSeconds * 1000, false);
    getrusage(RUSAGE_SELF, &r1);
    const uint64_t nEnd = decoded();
    ReadProcessSize(&round.dRssMb, &round.nThreads);
    round.dWall = window.nsecsElapsed() / 1e9;
    QElapsedTimer removeAll;
    removeAll.start();
    pGrid->RemoveAllWatch(); // the UI thread closes every pane at once
    round.nRemoveAllMs = removeAll.elapsed();
    delete pGrid;
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            ReleaseStreamSlots(d);
        g_lstDevInfo.clear();
    }
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
    round.count.dCpuSeconds = bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
    round.count.nFrames = nEnd - nStart;
    return round;
}

void BM_GridVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = std::min(bench::EnvInt("VQ_BENCH_STREAMS", 16), 100);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 10);
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const bool bSub = bench::EnvInt("VQ_BENCH_SUB", 0) != 0;
    int nPanes = bench::EnvInt("VQ_BENCH_PANES", 0);
    if (nPanes < nStreams)
        for (int nLayout : {1, 4, 9, 16, 25, 36, 49, 64, 100})
            if (nPanes < nStreams)
                nPanes = nLayout;

    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nStreams, pszSize ? pszSize : "1920x1080", FPS)) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    const std::vector<int> ports = cams.Ports();
    std::vector<std::string> urls;
    for (int nPort : ports)
        urls.push_back("rtsp://127.0.0.1:" + std::to_string(nPort) + (bSub ? "/mpeg4cif" : "/mpeg4"));

    for (auto _ : state) {
        // Rounds of ours and the reference in turn: a machine whose load
        // drifts weighs on both sides alike.
        bench::SSideCount ours, ref;
        double dOursWall = 0, dRefWall = 0;
        SOurRound first;
        double dRssMb = 0;
        int nThreads = 0;
        std::vector<double> oursPerFrame, refPerFrame;
        for (int r = 0; r < nRounds; ++r) {
            const SOurRound round = RunOurs(ports, bSub, nPanes, nSeconds);
            if (r == 0)
                first = round;
            dRssMb = std::max(dRssMb, round.dRssMb);
            nThreads = std::max(nThreads, round.nThreads);
            ours.dCpuSeconds += round.count.dCpuSeconds;
            ours.nFrames += round.count.nFrames;
            dOursWall += round.dWall;
            double dWall = 0;
            const bench::SSideCount one = bench::MeasureFfmpeg(urls, nSeconds, CONNECT_MS / 2, &dWall);
            ref.dCpuSeconds += one.dCpuSeconds;
            ref.nFrames += one.nFrames;
            dRefWall += dWall;
            printf("  round %d: ours %.2f cpu-s for %llu frames, ffmpeg %.2f cpu-s for %llu frames; UI held %lld ms by "
                   "the opening, longest pause while connecting %lld ms; RSS %.0f MB, %d threads\n",
                   r + 1, round.count.dCpuSeconds, static_cast<unsigned long long>(round.count.nFrames),
                   one.dCpuSeconds, static_cast<unsigned long long>(one.nFrames),
                   static_cast<long long>(round.nOpenAllMs), static_cast<long long>(round.connectGap.nGapMs),
                   round.dRssMb, round.nThreads);
            if (round.count.nFrames && one.nFrames) {
                oursPerFrame.push_back(round.count.dCpuSeconds / double(round.count.nFrames) * 1e3);
                refPerFrame.push_back(one.dCpuSeconds / double(one.nFrames) * 1e3);
            }
        }
        // How much the ratio moves between rounds (the pooled one below is
        // the figure).
        const bench::SRoundsReport rep =
            bench::ReportRounds("CPU per frame", "ms", oursPerFrame, "ffmpeg", refPerFrame);
        state.counters["ratio_min"] = rep.dMinRatio;
        state.counters["ratio_max"] = rep.dMaxRatio;
        char szCase[96];
        snprintf(szCase, sizeof(szCase), "%d %s stream(s) in %d pane(s)", nStreams,
                 bSub ? "sub" : (pszSize ? pszSize : "1920x1080"), nPanes);
        bench::ReportRatio(state, szCase, ours, double(FPS) * nStreams * dOursWall, ref,
                           double(FPS) * nStreams * dRefWall);
        state.counters["streams"] = nStreams;
        state.counters["panes"] = nPanes;
        state.counters["rounds"] = nRounds;
        state.counters["ours_cpu_s_per_stream"] = ours.dCpuSeconds / nStreams;
        state.counters["ffmpeg_cpu_s_per_stream"] = ref.dCpuSeconds / nStreams;
        state.counters["fps_per_pane"] = dOursWall > 0 ? double(ours.nFrames) / dOursWall / nStreams : 0;
        state.counters["ffmpeg_fps_per_stream"] = dRefWall > 0 ? double(ref.nFrames) / dRefWall / nStreams : 0;
        // The UI thread while the streams connected, in the first round.
        state.counters["ui_longest_gap_ms"] = double(first.connectGap.nGapMs);
        state.counters["ui_gap_run_ms"] = first.connectGap.dRunMs;
        state.counters["ui_gap_runqueue_ms"] = first.connectGap.dWaitMs;
        state.counters["ui_longest_event_ms"] = first.dLongestEventMs;
        fprintf(stderr, "longest UI event while connecting: %.1f ms, %s\n", first.dLongestEventMs,
                first.strLongestEvent.c_str());
        state.counters["longest_open_ms"] = double(first.nLongestOpenMs);
        state.counters["open_all_ms"] = double(first.nOpenAllMs);
        state.counters["ui_longest_pause_ms"] = double(std::max(first.nOpenAllMs, first.connectGap.nGapMs));
        state.counters["rss_mb"] = dRssMb;
        state.counters["threads"] = nThreads;
        state.counters["remove_all_ms"] = double(first.nRemoveAllMs);
    }
    cams.Stop();
}
BENCHMARK(BM_GridVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    LimitAllocatorArenas(); // as the program does
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CTimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
