// Pane tours at scale: 16 panes touring 16 loopback cameras with equal stays
// switch together. Pane i shows camera (i + k) mod 16 at step k, so at
// every switch each camera's stream moves to the next pane.
//
// Ours: the grid's tour runner (ticker thread, WM_PATROL_ADD_WATCH posted to
// the UI thread, the pane opens the point). The reference, in the same run
// and on the same cameras: a plain UI-thread timer that switches the same
// panes itself at the same times with the same pane call (CVideoWnd::
// AddWatch), without any tour machinery.
//
// Reported for each side, over VQ_BENCH_SWITCHES (3) switches after the
// first show (which connects the streams and is not counted):
//   late_ms_max / late_ms_avg   from the time a point was due to the pane
//                               holding it (goal: within one tick, 1000 ms)
//   ui_gap_ms                   the longest the UI thread went without
//                               turning its loop while touring (goal < 100)
// VQ_BENCH_STAY (10) is the stay in seconds. Cameras: tests/video/
// ip_cameras.py serving 640x360 clips at 25 fps (bench/BenchCameras.h).
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "compat/Clock.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "video/CPatrolRunner.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"
#include "video/PatrolInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int PANES = 16;

struct SSide {
    double dLateMax = 0, dLateSum = 0;
    int nShows = 0, nMissed = 0;
    int64_t nUiGapMs = 0;
};

std::string CamName(int i)
{
    return "cam-" + std::to_string(i);
}

void AddCameras(const std::vector<int>& ports)
{
    std::lock_guard lock(g_csDevInfo);
    for (size_t i = 0; i < ports.size(); ++i) {
        _DEV_INFO d;
        d.DevId = CamName(int(i));
        d.DevName = d.DevId;
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = "127.0.0.1";
        d.VideoPort = ports[i];
        d.RtpOverRtsp = 1;
        d.Online = 1;
        d.Resolution = "cif";
        g_lstDevInfo.push_back(d);
        CreateStreamSlots(g_lstDevInfo.back());
    }
}

void ReleaseCameras()
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        ReleaseStreamSlots(d);
    g_lstDevInfo.clear();
}

_DEV_INFO* FindCam(const std::string& strName)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return &d;
    return nullptr;
}

// Runs one side: bTour uses the tour runner, else the UI timer switches.
SSide RunSide(bool bTour, int nStaySec, int nSwitches)
{
    SSide side;
    g_pSelvaneCtrl = new CSelvaneCtrl();
    QWidget main;
    main.resize(1280, 720);
    auto* pGrid = new CVideoManagerDlg(QRect(0, 0, 1280, 720), &main, 0);
    pGrid->OnInitDialog();
    pGrid->SetDisplayMode(PANES, 0, 0);
    main.show();

    PatrolList().clear();
    SetPatrolListLoaded(true);
    for (int i = 0; i < PANES; ++i) {
        _PATROL_INFO info{"Player-" + std::to_string(i + 1), {}};
        for (int k = 0; k < PANES; ++k) {
            _PATROL_POINT pt;
            pt.szStayTime = std::to_string(nStaySec);
            pt.szDevName[0] = CamName((i + k) % PANES);
            info.lstPoint.push_back(pt);
        }
        PatrolList().push_back(info);
    }

    // Step k is due at t0 + 1 s + k stays.
    const int nSteps = nSwitches + 1;
    std::vector<std::vector<int64_t>> vecShown(size_t(nSteps), std::vector<int64_t>(PANES, -1));
    std::vector<int> vecStep(PANES, -1);

    CPatrolRunner* pRunner = nullptr;
    int64_t t0 = 0;
    std::vector<QTimer*> refTimers;
    if (bTour) {
        pRunner = new CPatrolRunner(pGrid, nullptr, false);
        t0 = SteadyMs();
        pRunner->StartTicker();
        pRunner->TogglePatrol();
    } else {
        t0 = SteadyMs();
        for (int k = 0; k < nSteps; ++k) {
            auto* pTimer = new QTimer(&main);
            pTimer->setSingleShot(true);
            pTimer->setTimerType(Qt::PreciseTimer);
            QObject::connect(pTimer, &QTimer::timeout, [pGrid, k] {
                for (int i = 0; i < PANES; ++i)
                    if (_DEV_INFO* d = FindCam(CamName((i + k) % PANES)))
                        pGrid->Wnd(i)->AddWatch(d, 0);
            });
            pTimer->start(int(1000 + int64_t(k) * nStaySec * 1000 - (SteadyMs() - t0)));
            refTimers.push_back(pTimer);
        }
    }
    auto due = [&](int k) { return t0 + 1000 + int64_t(k) * nStaySec * 1000; };

    // Watch the panes and the loop's turns.
    QElapsedTimer gap;
    gap.start();
    int64_t nLastTurn = 0;
    const int64_t tEnd = due(nSteps - 1) + 3000;
    while (SteadyMs() < tEnd) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const int64_t nNow = gap.elapsed();
        if (SteadyMs() > due(0) + 3000) // after the first show's connecting
            side.nUiGapMs = std::max(side.nUiGapMs, nNow - nLastTurn);
        nLastTurn = nNow;
        const int64_t t = SteadyMs();
        for (int i = 0; i < PANES; ++i) {
            CVideoWnd* p = pGrid->Wnd(i);
            const int k = vecStep[size_t(i)];
            const int kNext = k + 1;
            if (kNext < nSteps && p->m_bWatching && p->m_stDevInfo.DevName == CamName((i + kNext) % PANES)) {
                vecStep[size_t(i)] = kNext;
                vecShown[size_t(kNext)][size_t(i)] = t;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int k = 1; k < nSteps; ++k) {
        for (int i = 0; i < PANES; ++i) {
            const int64_t tShown = vecShown[size_t(k)][size_t(i)];
            if (tShown < 0) {
                ++side.nMissed;
                continue;
            }
            const double dLate = double(tShown - due(k));
            side.dLateMax = std::max(side.dLateMax, dLate);
            side.dLateSum += dLate;
            ++side.nShows;
        }
    }
    delete pRunner;
    pGrid->RemoveAllWatch();
    delete pGrid;
    ReleaseCameras();
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
    PatrolList().clear();
    return side;
}

void BM_PatrolSwitchTogether(benchmark::State& state)
{
    const int nStay = bench::EnvInt("VQ_BENCH_STAY", 10);
    const int nSwitches = bench::EnvInt("VQ_BENCH_SWITCHES", 3);
    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(PANES, "640x360", 25)) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    for (auto _ : state) {
        AddCameras(cams.Ports());
        const SSide ours = RunSide(true, nStay, nSwitches);
        AddCameras(cams.Ports());
        const SSide ref = RunSide(false, nStay, nSwitches);
        auto put = [&](const char* pszSide, const SSide& s) {
            const std::string p = pszSide;
            state.counters[p + "_late_ms_max"] = s.dLateMax;
            state.counters[p + "_late_ms_avg"] = s.nShows ? s.dLateSum / s.nShows : 0;
            state.counters[p + "_ui_gap_ms"] = double(s.nUiGapMs);
            state.counters[p + "_missed"] = s.nMissed;
        };
        put("tour", ours);
        put("uitimer", ref);
        std::fprintf(stderr,
                     "tours: every point within one tick (1000 ms): %s (latest %.0f ms, %d missed); UI gap %lld ms "
                     "(goal < 100); reference UI timer: latest %.0f ms, UI gap %lld ms\n",
                     ours.dLateMax <= 1000 && ours.nMissed == 0 ? "yes" : "NO", ours.dLateMax, ours.nMissed,
                     static_cast<long long>(ours.nUiGapMs), ref.dLateMax, static_cast<long long>(ref.nUiGapMs));
    }
}
BENCHMARK(BM_PatrolSwitchTogether)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Tours read Config/PatrolInfo.xml beside the program: a folder of our own.
    const std::string strDir = std::filesystem::temp_directory_path() / ("vq-bench-patrol-" + std::to_string(getpid()));
    std::filesystem::create_directories(strDir + "/Config");
    setenv("VQ_MODULE_DIR", strDir.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(strDir);
    return 0;
}
