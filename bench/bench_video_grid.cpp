// Live video in the grid, all the way: sixteen cameras' main streams in the
// 16-pane layout (pull client, stream slots, decoding, scaling to the panes
// and drawing on the paint clock), against the ffmpeg tool decoding the
// same streams ("ffmpeg -i URL -f null -") in the same run. Reports CPU
// seconds per stream for both and their ratio (goal: at most 1.2, drawing
// included), the pictures per second each pane decoded, and the longest
// the UI thread went without turning its event loop while the streams
// connected. That pause is split into the UI thread's own running time and
// its wait for a free core (ui_gap_run_ms, ui_gap_runqueue_ms; from
// /proc/thread-self/schedstat), and the longest single event handled in
// the same seconds is named on stderr (ui_longest_event_ms): a long pause
// with a short run time and no long event is a machine without a free
// core, not work on the UI thread. remove_all_ms is how long closing all
// the panes at once held the UI thread.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (30) and VQ_BENCH_SIZE
// (1920x1080) change the load. Cameras come from tests/video/ip_cameras.py
// on 127.0.0.1 at 25 fps.
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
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

#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// The calling thread's time on a core and its time waiting in the run queue
// for one (nanoseconds, from the scheduler's own accounting).
struct SThreadClocks {
    int64_t nRunNs = 0;
    int64_t nWaitNs = 0;
};

SThreadClocks ReadThreadClocks()
{
    SThreadClocks c;
    if (FILE* f = fopen("/proc/thread-self/schedstat", "r")) {
        long long nRun = 0, nWait = 0;
        if (fscanf(f, "%lld %lld", &nRun, &nWait) == 2) {
            c.nRunNs = nRun;
            c.nWaitNs = nWait;
        }
        fclose(f);
    }
    return c;
}

// Times every event the UI thread delivers from its loop, so that a long
// pause can be told apart: one slow handler (named with the events nested
// in it that took longest), or a thread that waited for a core.
class CTimedApp final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* pReceiver, QEvent* pEvent) override
    {
        if (!m_bTiming || m_nDepth > 1) {
            ++m_nDepth;
            const bool b = QApplication::notify(pReceiver, pEvent);
            --m_nDepth;
            return b;
        }
        const bool bOuter = m_nDepth == 0;
        if (bOuter)
            m_nested.clear();
        std::string strName = std::string(pReceiver->metaObject()->className()) + " event " +
                              std::to_string(int(pEvent->type()));
        QElapsedTimer t;
        t.start();
        const SThreadClocks c0 = bOuter ? ReadThreadClocks() : SThreadClocks{};
        ++m_nDepth;
        const bool b = QApplication::notify(pReceiver, pEvent);
        --m_nDepth;
        const qint64 nNs = t.nsecsElapsed();
        if (!bOuter) {
            m_nested[strName] += nNs;
        } else if (nNs > m_nLongestNs) {
            const SThreadClocks c1 = ReadThreadClocks();
            m_nLongestNs = nNs;
            m_strLongest = std::move(strName) + " (running " + std::to_string((c1.nRunNs - c0.nRunNs) / 100000 / 10.0) +
                           " ms, waiting for a core " + std::to_string((c1.nWaitNs - c0.nWaitNs) / 100000 / 10.0) +
                           " ms)";
            for (const auto& [strInner, nInnerNs] : m_nested)
                if (nInnerNs >= nNs / 4)
                    m_strLongest += "; in it " + strInner + " " + std::to_string(nInnerNs / 1000000) + " ms";
        }
        return b;
    }
    void StartTiming()
    {
        m_bTiming = true;
        m_nLongestNs = 0;
        m_strLongest.clear();
    }
    void StopTiming() { m_bTiming = false; }
    double LongestMs() const { return m_nLongestNs / 1e6; }
    const std::string& LongestName() const { return m_strLongest; }

private:
    int m_nDepth = 0;
    bool m_bTiming = false;
    qint64 m_nLongestNs = 0;
    std::string m_strLongest;
    std::map<std::string, qint64> m_nested; // events inside the current outer one
};

// The longest pause of the UI thread's loop and how it was spent: running,
// waiting for a core, or asleep (the timer period itself is sleep).
struct SLoopGap {
    qint64 nGapMs = 0;
    double dRunMs = 0;
    double dWaitMs = 0;
};

// Turns the event loop for nMs; the longest pause between two turns of a
// 10 ms timer is returned.
SLoopGap RunLoop(int nMs)
{
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    SLoopGap worst;
    SThreadClocks last = ReadThreadClocks();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nGap = gap.restart();
        const SThreadClocks now = ReadThreadClocks();
        if (nGap > worst.nGapMs) {
            worst.nGapMs = nGap;
            worst.dRunMs = (now.nRunNs - last.nRunNs) / 1e6;
            worst.dWaitMs = (now.nWaitNs - last.nWaitNs) / 1e6;
        }
        last = now;
        if (clock.elapsed() >= nMs)
            QApplication::quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    QApplication::exec();
    return worst;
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
    return bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
}

void BM_GridVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = std::min(bench::EnvInt("VQ_BENCH_STREAMS", 16), 16);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 30);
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
        // The window is up and painted before the operator opens cameras;
        // its first exposure is not part of the streams' connecting.
        RunLoop(300);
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
                d.Online = 1; // as the main window knows them; no offline notes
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
        auto* pApp = static_cast<CTimedApp*>(QApplication::instance());
        pApp->StartTiming();
        const SLoopGap connectGap = RunLoop(5000); // the streams connect
        pApp->StopTiming();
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
        QElapsedTimer removeAll;
        removeAll.start();
        pGrid->RemoveAllWatch(); // the UI thread closes every pane at once
        const qint64 nRemoveAll = removeAll.elapsed();
        delete pGrid;
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                ReleaseStreamSlots(d);
            g_lstDevInfo.clear();
        }
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;

        const double dOurs = bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
        const double dFfmpeg = RunFfmpeg(ports, nSeconds);
        state.counters["streams"] = nStreams;
        state.counters["ours_cpu_s_per_stream"] = dOurs / nStreams;
        state.counters["ffmpeg_cpu_s_per_stream"] = dFfmpeg / nStreams;
        state.counters["ratio"] = dFfmpeg > 0 ? dOurs / dFfmpeg : 0;
        state.counters["fps_per_pane"] = double(nEnd - nStart) / (nSeconds - 5) / nStreams;
        state.counters["ui_longest_gap_ms"] = double(connectGap.nGapMs);
        state.counters["ui_gap_run_ms"] = connectGap.dRunMs;
        state.counters["ui_gap_runqueue_ms"] = connectGap.dWaitMs;
        state.counters["ui_longest_event_ms"] = pApp->LongestMs();
        fprintf(stderr, "longest UI event while connecting: %.1f ms, %s\n", pApp->LongestMs(),
                pApp->LongestName().c_str());
        state.counters["longest_open_ms"] = double(nLongestOpen);
        state.counters["remove_all_ms"] = double(nRemoveAll);
    }
    cams.Stop();
}
BENCHMARK(BM_GridVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CTimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
