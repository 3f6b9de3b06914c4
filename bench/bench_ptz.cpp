// PTZ press-to-device latency through the panel, measured from the press
// handed to the panel until the device has the command:
// - the auxiliary path to devsim's camera (goal: p99 at most 20 ms);
// - the ONVIF path (the device's serial worker) to onvifsim, against bare
//   OVF_PTZ_ContinuousMove calls to the same camera in the same run (goal:
//   p50 and p99 at most 1.5 times the bare calls').
// VQ_BENCH_PRESSES presses (1,000) each; every press is released (its stop
// is not timed). Reported as counters p50_ms, p99_ms (and ratio_p50,
// ratio_p99 for the ONVIF case). BM_UiGapSlowCamera: the UI thread's
// longest pause while a slow (Arg 1) or silent (Arg 0) camera is steered.
#include "bench/BenchSupport.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "ptz/CPTZDlg.h"
#include "sdk/onvif/Onvif.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

bool Spin(const std::function<bool()>& pred, int nTimeoutMs = 5000)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (Clock::now() > tEnd)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::yield();
    }
    return true;
}

// A grid whose pane 0 shows the record named strDevName (the pane's state
// as the grid sets it when it plays), and the panel over it.
struct SScene {
    QWidget main;
    std::unique_ptr<CVideoManagerDlg> pMgr;
    std::unique_ptr<CPTZDlg> pPanel;
    explicit SScene(const std::string& strDevId, const std::string& strDevName)
    {
        main.resize(900, 700);
        pMgr = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 800, 600), &main, 0);
        pMgr->OnInitDialog();
        CVideoManagerDlg::s_aScreens[0] = pMgr.get();
        CVideoWnd* pWnd = pMgr->Wnd(0);
        pWnd->m_stDevInfo.DevId = strDevId;
        pWnd->m_stDevInfo.DevName = strDevName;
        pWnd->m_bWatching = 1;
        pMgr->SelectWnd(0);
        main.show();
        pPanel = std::make_unique<CPTZDlg>(&main);
        pPanel->show();
    }
    ~SScene()
    {
        pPanel.reset();
        pMgr->Wnd(0)->m_bWatching = 0;
        CVideoManagerDlg::s_aScreens[0] = nullptr;
    }
    QPoint UpButton() const
    {
        QWidget* p = pPanel->findChild<QWidget*>("1034");
        return p->mapToGlobal(QPoint(p->width() / 2, p->height() / 2));
    }
};

std::string LastText(const CDevSim& sim)
{
    const auto v = sim.Received(0);
    return v.empty() ? std::string() : v.back().strBody;
}

void Report(benchmark::State& state, const std::vector<double>& v)
{
    state.counters["p50_ms"] = Percentile(v, 0.50);
    state.counters["p99_ms"] = Percentile(v, 0.99);
    state.counters["presses"] = double(v.size());
}

void BM_PressToDevice_Aux(benchmark::State& state)
{
    const int nPresses = bench::EnvInt("VQ_BENCH_PRESSES", 1000);
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    if (!sim.Start()) {
        state.SkipWithError("devsim did not start");
        return;
    }
    g_pTravikCtrl = new CTravikCtrl();
    g_pTravikEvents = new CTravikEvents();
    g_pTravikCtrl->Advise(g_pTravikEvents);
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM0";
        d.DevName = "Gate";
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = sim.IpAddr(0);
        d.PtzPort = sim.XmlPort(0);
        d.VideoPort = sim.VideoPort(0);
        d.LoginName = d.LoginPsw = "admin";
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        RegisterDevice(g_lstDevInfo.back(), false);
    }
    std::vector<double> v;
    if (Spin([&] { return sim.LoggedInSessions(0) == 1; }, 20000)) {
        SScene scene("SIM0", "Gate");
        const QPoint pt = scene.UpButton();
        const std::string strPress = ptz::Form1("up", 5, 5), strStop = ptz::Form2();
        for (auto _ : state) {
            for (int i = 0; i < nPresses; ++i) {
                // devsim keeps the latest messages only: the press and
                // the stop take turns as its last one.
                const auto t0 = Clock::now();
                scene.pPanel->OnMousePTZ(1, pt);
                if (!Spin([&] { return LastText(sim) == strPress; })) {
                    state.SkipWithError("the press did not arrive");
                    break;
                }
                v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                scene.pPanel->OnMousePTZ(0, pt);
                Spin([&] { return LastText(sim) == strStop; });
            }
        }
    } else {
        state.SkipWithError("no login");
    }
    Report(state, v);
    ReleaseMediaControls();
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
}
BENCHMARK(BM_PressToDevice_Aux)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PressToDevice_Onvif(benchmark::State& state)
{
    const int nPresses = bench::EnvInt("VQ_BENCH_PRESSES", 1000);
    COnvifDeviceSim sim;
    COnvifDeviceSim::Options opt;
    opt.strPassword = "pw";
    opt.bDiscovery = false;
    if (!sim.Start(opt)) {
        state.SkipWithError("onvifsim did not start");
        return;
    }
    _OVF_DEV_INFO info;
    if (OVF_GetDevInfo(sim.DeviceAddr(1).c_str(), "admin", "pw", &info) != OVF_OK) {
        state.SkipWithError("no device information");
        return;
    }
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "ONVIF0";
        d.DevName = "Yard";
        d.DevType = DEV_TYPE_CAMERA;
        d.OnvifDev = 1;
        d.stOvfDevInfo = info;
        d.LoginName = "admin";
        d.LoginPsw = "pw";
        g_lstDevInfo.push_back(d);
    }
    std::vector<double> vPanel, vBare;
    {
        SScene scene("ONVIF0", "Yard");
        const QPoint pt = scene.UpButton();
        for (auto _ : state) {
            for (int i = 0; i < nPresses; ++i) {
                // The same press both ways, in turn, so both see the same
                // machine.
                int n = sim.PtzCalls(1);
                auto t0 = Clock::now();
                scene.pPanel->OnMousePTZ(1, pt);
                if (!Spin([&] { return sim.PtzCalls(1) > n; })) {
                    state.SkipWithError("the press did not arrive");
                    break;
                }
                vPanel.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                scene.pPanel->OnMousePTZ(0, pt);
                Spin([&] { return sim.PtzCalls(1) > n + 1; });

                n = sim.PtzCalls(1);
                t0 = Clock::now();
                OVF_PTZ_ContinuousMove(&info, OVF_PTZ_UP, 0.5f, 0.5f, "admin", "pw");
                Spin([&] { return sim.PtzCalls(1) > n; });
                vBare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                OVF_PTZ_StopMove(&info, "admin", "pw");
            }
        }
    }
    Report(state, vPanel);
    state.counters["bare_p50_ms"] = Percentile(vBare, 0.50);
    state.counters["bare_p99_ms"] = Percentile(vBare, 0.99);
    if (Percentile(vBare, 0.50) > 0)
        state.counters["ratio_p50"] = Percentile(vPanel, 0.50) / Percentile(vBare, 0.50);
    if (Percentile(vBare, 0.99) > 0)
        state.counters["ratio_p99"] = Percentile(vPanel, 0.99) / Percentile(vBare, 0.99);
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
}
BENCHMARK(BM_PressToDevice_Onvif)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The UI thread while the camera answers slowly (VQ_BENCH_DELAY_MS, 500;
// Arg 1) or not at all (Arg 0): presses and releases go on every 50 ms for
// two seconds; reported is the longest the event loop went without a turn
// (goal: under 100 ms), its 99th percentile, the turns over 100 ms, and how
// many moves and stops the camera got (in order). The reference (Arg 2) is
// the same loop in the same run with a camera that answers at once: what
// the machine's load alone makes of the gaps.
void BM_UiGapSlowCamera(benchmark::State& state)
{
    COnvifDeviceSim sim;
    COnvifDeviceSim::Options opt;
    opt.strPassword = "pw";
    opt.bDiscovery = false;
    if (!sim.Start(opt)) {
        state.SkipWithError("onvifsim did not start");
        return;
    }
    _OVF_DEV_INFO info;
    if (OVF_GetDevInfo(sim.DeviceAddr(1).c_str(), "admin", "pw", &info) != OVF_OK) {
        state.SkipWithError("no device information");
        return;
    }
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "ONVIF0";
        d.DevName = "Yard";
        d.OnvifDev = 1;
        d.stOvfDevInfo = info;
        d.LoginName = "admin";
        d.LoginPsw = "pw";
        g_lstDevInfo.push_back(d);
    }
    sim.SetPtzDelay(state.range(0) == 1 ? bench::EnvInt("VQ_BENCH_DELAY_MS", 500) : 0);
    if (!state.range(0))
        sim.Stop(); // silent: nobody answers at all
    double dMaxGap = 0;
    std::vector<double> vecGaps;
    {
        SScene scene("ONVIF0", "Yard");
        const QPoint pt = scene.UpButton();
        // The panel's first paint is not part of it.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (auto _ : state) {
            auto tLast = Clock::now();
            const auto tEnd = tLast + std::chrono::seconds(2);
            auto tNext = tLast;
            bool bDown = false;
            while (Clock::now() < tEnd) {
                if (Clock::now() >= tNext) {
                    scene.pPanel->OnMousePTZ(bDown ? 0 : 1, pt);
                    bDown = !bDown;
                    tNext += std::chrono::milliseconds(50);
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                const auto t = Clock::now();
                const double dGap = std::chrono::duration<double, std::milli>(t - tLast).count();
                dMaxGap = std::max(dMaxGap, dGap);
                vecGaps.push_back(dGap);
                tLast = t;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (bDown)
                scene.pPanel->OnMousePTZ(0, pt);
        }
        const auto tClose = Clock::now();
        scene.pPanel.reset(); // joins the worker (the last stop still goes out)
        state.counters["close_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - tClose).count();
    }
    state.counters["max_ui_gap_ms"] = dMaxGap;
    state.counters["p99_ui_gap_ms"] = Percentile(vecGaps, 0.99);
    state.counters["gaps_over_100ms"] = double(std::count_if(vecGaps.begin(), vecGaps.end(), [](double d) { return d > 100; }));
    state.counters["camera_moves"] = sim.Ptz(1).nMoves;
    state.counters["camera_stops"] = sim.Ptz(1).nStops;
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
}
BENCHMARK(BM_UiGapSlowCamera)->Arg(2)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
