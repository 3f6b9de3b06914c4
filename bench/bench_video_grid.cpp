// Live video in the grid, all the way: sixteen cameras' main streams in the
// 16-pane layout (pull client, stream slots, decoding, scaling to the panes
// and drawing on the paint clock), against the ffmpeg tool decoding the
// same streams ("ffmpeg -i URL -f null -") in the same run. Reports CPU
// seconds per stream for both and their ratio (goal: at most 1.2, drawing
// included), the pictures per second each pane decoded, and the longest
// the UI thread went without turning its event loop while the streams
// connected.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (30) and VQ_BENCH_SIZE
// (1920x1080) change the load. Cameras come from tests/video/ip_cameras.py
// on 127.0.0.1 at 25 fps.
#include "bench/BenchCameras.h"
#include "devices/CDevTree.h"
#include "devices/CFennickCtrl.h"
#include "devices/CRtspEvents.h"
#include "devices/CSelvaneCtrl.h"
#include "devices/DevConnections.h"
#include "sdk/fennick/CFennickPlayer.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

int EnvInt(const char* pszName, int nDefault)
{
    const char* p = getenv(pszName);
    return p && atoi(p) > 0 ? atoi(p) : nDefault;
}

double CpuSeconds(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// Turns the event loop for nMs; the longest pause between two turns of a
// 10 ms timer is returned.
qint64 RunLoop(int nMs)
{
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    qint64 nMaxGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        nMaxGap = std::max(nMaxGap, gap.restart());
        if (clock.elapsed() >= nMs)
            QApplication::quit();
    });
    tick.start(10);
    QApplication::exec();
    return nMaxGap;
}

double RunFfmpeg(const std::vector<int>& ports, int nSeconds)
{
    std::vector<QProcess*> procs;
    rusage r0{}, r1{};
    getrusage(RUSAGE_CHILDREN, &r0);
    for (int nPort : ports) {
        auto* p = new QProcess();
        p->start("/usr/bin/ffmpeg", {"-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                     QString("rtsp://127.0.0.1:%1/mpeg4").arg(nPort), "-t",
                                     QString::number(nSeconds), "-f", "null", "-"});
        procs.push_back(p);
    }
    for (QProcess* p : procs) {
        p->waitForFinished(nSeconds * 1000 + 60000);
        delete p;
    }
    getrusage(RUSAGE_CHILDREN, &r1);
    return CpuSeconds(r1) - CpuSeconds(r0);
}

void BM_GridVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = std::min(EnvInt("VQ_BENCH_STREAMS", 16), 16);
    const int nSeconds = EnvInt("VQ_BENCH_SECONDS", 30);
    const char* pszSize = getenv("VQ_BENCH_SIZE");

    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nStreams, pszSize ? pszSize : "1920x1080")) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    const std::vector<int> ports = cams.Ports();

    for (auto _ : state) {
        g_pSelvaneCtrl = new CSelvaneCtrl();
        QWidget main;
        main.resize(1600, 900);
        auto* pGrid = new CVideoManagerDlg(QRect(0, 0, 1600, 900), &main, 0);
        pGrid->OnInitDialog();
        pGrid->SetDisplayMode(16, 0, 0);
        main.show();
        {
            std::lock_guard lock(g_csDevInfo);
            for (int i = 0; i < nStreams; ++i) {
                _DEV_INFO d;
                d.DevId = "cam-" + std::to_string(i);
                d.DevName = d.DevId;
                d.DevType = DEV_TYPE_CAMERA;
                d.IPAddr = "127.0.0.1";
                d.VideoPort = ports[static_cast<size_t>(i)];
                d.RtpOverRtsp = 1;
                g_lstDevInfo.push_back(d); // main streams: empty Resolution
                CreateStreamSlots(g_lstDevInfo.back());
            }
        }
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        QElapsedTimer open;
        open.start();
        qint64 nLongestOpen = 0;
        int i = 0;
        for (_DEV_INFO& d : g_lstDevInfo) {
            QElapsedTimer one;
            one.start();
            pGrid->AddWatch(i++, &d, 0, 0, 0, 0, 1);
            nLongestOpen = std::max(nLongestOpen, one.elapsed());
        }
        const qint64 nConnectGap = RunLoop(5000); // the streams connect
        uint64_t nStart = 0;
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.pRtspEvent1->Player())
                nStart += d.pRtspEvent1->Player()->Player()->DecodedPictures(d.pRtspEvent1->RenderId());
        RunLoop(nSeconds * 1000 - 5000);
        getrusage(RUSAGE_SELF, &r1);
        uint64_t nEnd = 0;
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.pRtspEvent1->Player())
                nEnd += d.pRtspEvent1->Player()->Player()->DecodedPictures(d.pRtspEvent1->RenderId());
        pGrid->RemoveAllWatch();
        delete pGrid;
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                ReleaseStreamSlots(d);
            g_lstDevInfo.clear();
        }
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;

        const double dOurs = CpuSeconds(r1) - CpuSeconds(r0);
        const double dFfmpeg = RunFfmpeg(ports, nSeconds);
        state.counters["streams"] = nStreams;
        state.counters["ours_cpu_s_per_stream"] = dOurs / nStreams;
        state.counters["ffmpeg_cpu_s_per_stream"] = dFfmpeg / nStreams;
        state.counters["ratio"] = dFfmpeg > 0 ? dOurs / dFfmpeg : 0;
        state.counters["fps_per_pane"] = double(nEnd - nStart) / (nSeconds - 5) / nStreams;
        state.counters["ui_longest_gap_ms"] = double(nConnectGap);
        state.counters["longest_open_ms"] = double(nLongestOpen);
    }
    cams.Stop();
}
BENCHMARK(BM_GridVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
