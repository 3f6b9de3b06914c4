// The tool bar's heavy actions on a full grid: sixteen 1080p cameras play in
// the 16-pane layout while the operator takes a snapshot of each pane in
// turn (the snapshot button) and then stops them all (the stop-all button
// and the OK of its question). Measured: the longest the UI thread went
// without turning its event loop (a 10 ms timer's longest gap) in a window
// around each action, so that the action's own time and whatever it left
// queued for the UI thread both count. Goal: under 100 ms for either action.
// Each pause is printed with the UI thread's own running time inside it, its
// wait for a free core, and the time of the click handler itself: a pause
// mostly spent waiting for a core is a busy machine (the idle reference
// shows how busy), one mostly asleep inside a long handler is the UI thread
// blocked (on a lock or on the disk), one mostly running is work on it.
//
// References in the same run, the same panes on the same machine:
//   idle_gap_ms        the same loop with the sixteen panes playing and no
//                      action (what the machine gives an idle UI thread);
//   plain_close_gap_ms the same panes closed through the grid's own
//                      RemoveAllWatch, without the tool bar, its question,
//                      the saved status and the recovery file.
// Each is the worst of VQ_BENCH_ROUNDS (3) rounds; every round opens the
// grid afresh and waits until every pane shows pictures. VQ_BENCH_STREAMS
// (16) cameras of VQ_BENCH_SIZE (1920x1080) from tests/video/ip_cameras.py
// on 127.0.0.1 at 25 fps (bench/BenchCameras.h).
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "sdk/fennick/CFennickPlayer.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"
#include "video/SaveFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double GOAL_MS = 100.0;
constexpr int FPS = 25;

// The UI thread's time on a core and its time waiting in the run queue for
// one (nanoseconds, the scheduler's own count). What a pause holds beyond
// both is time the thread slept: on a lock, or on the disk.
struct SThreadClocks {
    int64_t nRunNs = 0;
    int64_t nWaitNs = 0;
};

SThreadClocks ThreadClocks()
{
    SThreadClocks c;
    long long nRun = 0, nWait = 0;
    if (FILE* f = fopen("/proc/thread-self/schedstat", "r")) {
        if (fscanf(f, "%lld %lld", &nRun, &nWait) == 2) {
            c.nRunNs = nRun;
            c.nWaitNs = nWait;
        }
        fclose(f);
    }
    return c;
}

// What one measured window gave: the longest gap between two turns of the
// loop, the UI thread's run time within that gap, and how long the action's
// own handler ran (its direct part; the rest of a gap is work it queued, or
// the machine).
struct SGap {
    qint64 nGapMs = 0;
    double dRunMs = 0;
    double dWaitMs = 0; // for a core
    double dActionMs = 0;
    void Keep(const SGap& o)
    {
        if (o.nGapMs > nGapMs)
            *this = o;
    }
};

// Turns the event loop for nMs with a 10 ms timer and measures the longest
// gap between two of its turns; fnAction (if any) runs from the loop after
// nActionAtMs, as a click handler would.
SGap LongestGap(int nMs, const std::function<void()>& fnAction = {}, int nActionAtMs = 50)
{
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    SGap worst;
    SThreadClocks last = ThreadClocks();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nGap = gap.restart();
        const SThreadClocks now = ThreadClocks();
        if (nGap > worst.nGapMs) {
            worst.nGapMs = nGap;
            worst.dRunMs = (now.nRunNs - last.nRunNs) / 1e6;
            worst.dWaitMs = (now.nWaitNs - last.nWaitNs) / 1e6;
        }
        last = now;
        if (clock.elapsed() >= nMs)
            loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    if (fnAction)
        QTimer::singleShot(nActionAtMs, Qt::PreciseTimer, [&] {
            QElapsedTimer t;
            t.start();
            fnAction();
            worst.dActionMs = t.nsecsElapsed() / 1e6;
        });
    loop.exec();
    return worst;
}

// Turns the event loop until pred() holds, at most nMs; true when it held.
bool PumpUntil(const std::function<bool()>& pred, int nMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > nMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(2000);
    }
    return true;
}

uint64_t PanePictures(CVideoWnd* pWnd)
{
    if (!pWnd->m_bWatching)
        return 0;
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo) {
        if (d.DevId != pWnd->m_stDevInfo.DevId)
            continue;
        for (CRtspEvents* p : {d.pRtspEvent1, d.pRtspEvent2})
            if (p && p->IsRendering() && p->RenderWnd() == pWnd->Surface() && p->Player() && p->Player()->Player())
                return p->Player()->Player()->DecodedPictures(p->RenderId());
    }
    return 0;
}

size_t FilesUnder(const std::string& strDir)
{
    size_t n = 0;
    std::error_code ec;
    if (fs::exists(strDir, ec))
        for (const auto& e : fs::recursive_directory_iterator(strDir, ec))
            n += e.is_regular_file() ? 1 : 0;
    return n;
}

struct SRound {
    SGap idle;
    SGap snapshot; // the worst of the panes' snapshots
    SGap stopAll;
    SGap plainClose;
    size_t nSnapshotFiles = 0;
    bool bOk = false;
    std::string strError;
};

// The grid of the main window with its tool bar, the cameras listed.
class CScene {
public:
    CScene(const std::vector<int>& ports, const std::string& strSaveDir)
    {
        g_pSelvaneCtrl = new CSelvaneCtrl();
        g_strSavePath = strSaveDir;
        g_nMainPage = PAGE_LIVE;
        m_main.resize(1600, 940);
        m_pGrid = new CVideoManagerDlg(QRect(0, 40, 1600, 900), &m_main, 0);
        m_pGrid->OnInitDialog();
        CVideoManagerDlg::s_aScreens[0] = m_pGrid;
        m_pBar = new CVideoToolbarDlg(&m_main, 0);
        m_pBar->setGeometry(0, 0, 1600, 40);
        m_pBar->OnInitDialog();
        m_main.show();
        LongestGap(300);
        std::lock_guard lock(g_csDevInfo);
        for (size_t i = 0; i < ports.size(); ++i) {
            _DEV_INFO d;
            d.DevId = "cam-" + std::to_string(i);
            d.DevName = "Camera " + std::to_string(i);
            d.DevType = DEV_TYPE_CAMERA;
            d.IPAddr = "127.0.0.1";
            d.VideoPort = ports[i];
            d.RtpOverRtsp = 1;
            d.Online = 1;
            g_lstDevInfo.push_back(d);
            CreateStreamSlots(g_lstDevInfo.back());
        }
    }
    ~CScene()
    {
        m_pGrid->RemoveAllWatch();
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        delete m_pBar;
        delete m_pGrid;
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                ReleaseStreamSlots(d);
            g_lstDevInfo.clear();
        }
        g_lstSurStatusInfo.clear();
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
    }
    // Every camera in its pane of the 16-pane layout, each showing pictures.
    bool OpenAll(int nPanes)
    {
        m_pGrid->SetDisplayMode(nPanes, 0, 0);
        int i = 0;
        for (_DEV_INFO& d : g_lstDevInfo)
            m_pGrid->AddWatch(i++, &d, 0, 0, 0, 0, 1);
        const int n = i;
        return PumpUntil(
            [&] {
                for (int k = 0; k < n; ++k)
                    if (PanePictures(m_pGrid->Wnd(k)) < 10)
                        return false;
                return true;
            },
            90000);
    }
    bool AnyWatching() const
    {
        for (int k = 0; k < CVideoManagerDlg::WND_COUNT; ++k)
            if (m_pGrid->Wnd(k)->m_bWatching)
                return true;
        return false;
    }
    void Click(int nId) { m_pBar->Button(nId)->click(); }
    void ConfirmStopAll()
    {
        if (auto* p = m_pBar->MsgBox()->findChild<QPushButton*>(QString::number(CResMsgDlg::IDC_OK)))
            p->click();
    }

    QWidget m_main;
    CVideoManagerDlg* m_pGrid = nullptr;
    CVideoToolbarDlg* m_pBar = nullptr;
};

SRound RunRound(const std::vector<int>& ports, int nPanes, const std::string& strSaveDir)
{
    SRound r;
    CScene scene(ports, strSaveDir);
    if (!scene.OpenAll(nPanes)) {
        r.strError = "not every pane showed pictures";
        return r;
    }
    const int nStreams = static_cast<int>(ports.size());
    r.idle = LongestGap(1000);

    // A snapshot of each pane in turn, as the operator selects it and
    // presses the button.
    for (int i = 0; i < nStreams; ++i) {
        scene.m_pGrid->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DOWN, i);
        r.snapshot.Keep(LongestGap(400, [&] { scene.Click(CVideoToolbarDlg::IDC_BTN_SNAPSHOT); }));
    }
    PumpUntil([&] { return FilesUnder(SnapshotFolder()) >= static_cast<size_t>(nStreams); }, 10000);
    r.nSnapshotFiles = FilesUnder(SnapshotFolder());

    // Stop all: the button, then the OK of its question.
    r.stopAll = LongestGap(1000, [&] {
        scene.Click(CVideoToolbarDlg::IDC_BTN_STOPALL);
        scene.ConfirmStopAll();
    });
    if (scene.AnyWatching()) {
        r.strError = "stop all left panes playing";
        return r;
    }

    // The same panes again, closed through the grid's plain path.
    if (!scene.OpenAll(nPanes)) {
        r.strError = "not every pane showed pictures again";
        return r;
    }
    r.plainClose = LongestGap(1000, [&] { scene.m_pGrid->RemoveAllWatch(); });
    r.bOk = true;
    return r;
}

void BM_ToolbarActionsOnFullGrid(benchmark::State& state)
{
    const int nStreams = std::min(bench::EnvInt("VQ_BENCH_STREAMS", 16), 16);
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const int nPanes = nStreams <= 1 ? 1 : nStreams <= 4 ? 4 : nStreams <= 9 ? 9 : 16;

    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nStreams, pszSize ? pszSize : "1920x1080", FPS)) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    char szSave[] = "/tmp/vq-bench-toolbar.XXXXXX";
    if (!mkdtemp(szSave)) {
        state.SkipWithError("no folder for the snapshots");
        return;
    }
    const std::string strSave = std::string(szSave) + "/";

    for (auto _ : state) {
        SRound worst;
        size_t nFiles = 0;
        bool bFailed = false;
        for (int i = 0; i < nRounds; ++i) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(SnapshotFolder(), ec))
                fs::remove_all(e.path(), ec);
            const SRound r = RunRound(cams.Ports(), nPanes, strSave);
            if (!r.bOk) {
                state.SkipWithError(r.strError.c_str());
                bFailed = true;
                break;
            }
            auto line = [](const char* pszName, const SGap& g) {
                printf("    %-12s longest pause %5lld ms (UI thread running %.1f ms, waiting for a core %.1f ms, "
                       "asleep the rest), handler %.1f ms\n",
                       pszName, static_cast<long long>(g.nGapMs), g.dRunMs, g.dWaitMs, g.dActionMs);
            };
            printf("  round %d (%zu snapshots written):\n", i + 1, r.nSnapshotFiles);
            line("idle", r.idle);
            line("snapshot", r.snapshot);
            line("stop all", r.stopAll);
            line("plain close", r.plainClose);
            worst.idle.Keep(r.idle);
            worst.snapshot.Keep(r.snapshot);
            worst.stopAll.Keep(r.stopAll);
            worst.plainClose.Keep(r.plainClose);
            nFiles = nFiles == 0 ? r.nSnapshotFiles : std::min(nFiles, r.nSnapshotFiles);
        }
        if (bFailed)
            break;
        state.counters["streams"] = nStreams;
        state.counters["rounds"] = nRounds;
        state.counters["idle_gap_ms"] = double(worst.idle.nGapMs);
        state.counters["snapshot_gap_ms"] = double(worst.snapshot.nGapMs);
        state.counters["snapshot_run_ms"] = worst.snapshot.dRunMs;
        state.counters["stopall_gap_ms"] = double(worst.stopAll.nGapMs);
        state.counters["stopall_run_ms"] = worst.stopAll.dRunMs;
        state.counters["plain_close_gap_ms"] = double(worst.plainClose.nGapMs);
        state.counters["plain_close_run_ms"] = worst.plainClose.dRunMs;
        state.counters["snapshots_per_round"] = double(nFiles);
        const bool bMet = worst.snapshot.nGapMs < GOAL_MS && worst.stopAll.nGapMs < GOAL_MS;
        state.counters["goal_met"] = bMet ? 1 : 0;
        printf("%d x %s: longest UI pause: snapshot %lld ms, stop all %lld ms (goal under %.0f ms: %s); "
               "references: idle loop %lld ms, plain close of the same panes %lld ms\n",
               nStreams, pszSize ? pszSize : "1920x1080", static_cast<long long>(worst.snapshot.nGapMs),
               static_cast<long long>(worst.stopAll.nGapMs), GOAL_MS, bMet ? "met" : "MISSED",
               static_cast<long long>(worst.idle.nGapMs), static_cast<long long>(worst.plainClose.nGapMs));
    }
    std::error_code ec;
    fs::remove_all(szSave, ec);
    cams.Stop();
}
BENCHMARK(BM_ToolbarActionsOnFullGrid)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A program folder of its own: stop all saves the watch status there.
    const std::string strProgram = bench::UseOwnProgramFolder();
    if (strProgram.empty())
        return 1;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(strProgram, ec);
    return 0;
}
