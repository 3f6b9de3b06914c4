// Stream-fed panes of the record search page: sixteen platform file replays
// at once, each in its own pane of the page's sixteen-pane layout. The relay
// simulator (tools/relaysim) replays one recording to each at the pace of
// its frames; the frames come through the relay library, the playback
// module's hand-over and the pane's stream input, are decoded, scaled to
// the pane and painted on the paint clock, as an operator sees them.
//
// The recordings: VQ_BENCH_SECONDS (60) s each of the benchmark scene
// (bench/BenchCameras.h, MakeBenchClips: a noisy moving picture at
// VQ_BENCH_SIZE, 1920x1080 unless set, 25 fps, about 4 Mbit/s at 1080p),
// written as AVI files as the recording engine writes them, each entering
// the clip at another second.
//
// Measured from the first double click to the last replay's end:
// - frames the relay sent (its own count, read from the simulator) and
//   frames the panes decoded and handed to their pictures: must be equal;
// - the longest pause of the UI thread's loop (a 10 ms timer): goal at
//   most 100 ms; the longest single event is named on stderr;
// - this process's CPU time (every thread of it). The relay simulator runs
//   in a child process forked before anything else started, so its CPU
//   time is not counted here.
// Reference in the same run: the ffmpeg tool decoding the same sixteen
// files into nothing, one process a file, sixteen at once,
//
//     ffmpeg -threads 1 -i FILE -f null -
//
// with one decoding thread, as the pane's decoder has. Its CPU time and
// frames are taken from each process's end (wait4). The ratio is CPU per
// frame, ours over ffmpeg's (goal: at most 1.3), and counts only when both
// sides handled every frame (bench/BenchReference.h, ReportRatio).
//
//   flock /work/bench.lock ./bench_stream_panes
//
// VQ_BENCH_PANES (16) the number of replays (the layout holds 16).
// VQ_BENCH_REF_PACED=1 has the reference read its files at their frame rate
// ("-re"), as the relay sends them to ours, instead of as fast as it can:
// sixteen decoders flat out on a shared machine pay for each other's cache.
#include "bench/BenchCameras.h"
#include "bench/BenchRecordings.h"
#include "bench/BenchReference.h"
#include "bench/BenchSupport.h"
#include "bench/BenchUiProbe.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "playback/CPlayBackAtl.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "playback/CPlaybackModule.h"
#include "playback/CSearchRecDlg.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "sdk/wz/WZ.h"
#include "shell/Module.h"
#include "tests/support/AllDevFaces.h"
#include "tests/support/ModuleHub.h"
#include "tools/relaysim/CRelaySim.h"

#include <QDateTimeEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";
constexpr const char* DAY = "20261201";
constexpr int FPS = 25;
constexpr int MAX_PANES = 16;

// What main prepared before the application started.
struct SPrepared {
    std::string strError; // set when something failed
    std::string strProgram;
    std::vector<std::string> files;      // host files, one a replay
    std::vector<std::string> platform;   // their platform names
    uint64_t nFramesInFiles = 0;
    std::string strSize;
    int nSeconds = 0;
    // the relay child
    pid_t pidRelay = -1;
    int fdToRelay = -1;
    int fdFromRelay = -1;
    int nRelayPort = 0;
};
SPrepared g_prep;

// ------------------------------------------------------------ the relay child

bool ReadLine(int fd, std::string* pLine, int nTimeoutMs)
{
    pLine->clear();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, nTimeoutMs) <= 0)
            return false;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        pLine->push_back(c);
    }
}

bool WriteAll(int fd, const std::string& s)
{
    size_t nDone = 0;
    while (nDone < s.size()) {
        const ssize_t n = write(fd, s.data() + nDone, s.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

// The child: the relay platform with the recordings, answering "count"
// with the replay frames it sent, until its input closes.
[[noreturn]] void RelayChild(int fdIn, int fdOut, const std::string& strFolder)
{
    signal(SIGPIPE, SIG_IGN);
    CRelaySim::Options opt;
    opt.strPassword = PASS;
    opt.strRecordFolder = strFolder;
    CRelaySim sim;
    if (!sim.Start(opt)) {
        WriteAll(fdOut, "PORT 0\n");
        _exit(1);
    }
    WriteAll(fdOut, "PORT " + std::to_string(sim.Port()) + "\n");
    std::string strLine;
    for (;;) {
        pollfd p{fdIn, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno == EINTR)
            continue;
        if (!ReadLine(fdIn, &strLine, 1000))
            break;
        if (strLine == "count")
            WriteAll(fdOut, std::to_string(sim.ReplayFrames()) + "\n");
    }
    sim.Stop();
    _exit(0);
}

// The frames the relay child has sent so far; -1 when it does not answer.
long long RelayFramesSent()
{
    std::string strLine;
    if (!WriteAll(g_prep.fdToRelay, "count\n") || !ReadLine(g_prep.fdFromRelay, &strLine, 10000))
        return -1;
    return std::atoll(strLine.c_str());
}

void StopRelayChild()
{
    if (g_prep.fdToRelay >= 0)
        close(g_prep.fdToRelay);
    g_prep.fdToRelay = -1;
    if (g_prep.pidRelay > 0) {
        int nStatus = 0;
        waitpid(g_prep.pidRelay, &nStatus, 0);
        g_prep.pidRelay = -1;
    }
    if (g_prep.fdFromRelay >= 0)
        close(g_prep.fdFromRelay);
    g_prep.fdFromRelay = -1;
}

// Recordings and the relay child, before any thread of this process starts.
void Prepare()
{
    SPrepared& p = g_prep;
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    p.strSize = pszSize && *pszSize ? pszSize : "1920x1080";
    p.nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 60);
    const int nPanes = std::min(bench::EnvInt("VQ_BENCH_PANES", MAX_PANES), MAX_PANES);
    p.strProgram = bench::UseOwnProgramFolder();
    if (p.strProgram.empty()) {
        p.strError = "no program folder under /tmp";
        return;
    }
    bench::SBenchClips clips;
    bench::SClipFrames clip;
    if (!bench::MakeBenchClips(p.strSize, FPS, clips) || !bench::ReadH264Clip(clips.strMain, clip)) {
        p.strError = "the benchmark clip could not be made or read (ffmpeg)";
        return;
    }
    const std::string strFolder = p.strProgram + "/platform-records";
    for (int i = 0; i < nPanes; ++i) {
        char szName[32];
        snprintf(szName, sizeof szName, "%02d%02d00.avi", 10 + i / 60, i % 60);
        const std::string strFile = strFolder + "/" + DAY + "/" + szName;
        uint64_t nFrames = 0;
        if (!bench::WriteAviFromClip(clip, strFile, p.nSeconds, FPS, static_cast<size_t>(i) * FPS, &nFrames)) {
            p.strError = "a recording could not be written";
            return;
        }
        p.files.push_back(strFile);
        p.platform.push_back(std::string("/") + DAY + "/" + szName);
        p.nFramesInFiles += nFrames;
    }
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        p.strError = "no pipes";
        return;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        p.strError = "fork failed";
        return;
    }
    if (pid == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        RelayChild(toChild[0], fromChild[1], strFolder);
    }
    close(toChild[0]);
    close(fromChild[1]);
    p.pidRelay = pid;
    p.fdToRelay = toChild[1];
    p.fdFromRelay = fromChild[0];
    std::string strLine;
    if (!ReadLine(p.fdFromRelay, &strLine, 20000) || strLine.rfind("PORT ", 0) != 0 ||
        (p.nRelayPort = std::atoi(strLine.c_str() + 5)) <= 0) {
        p.strError = "the relay simulator did not start";
        StopRelayChild();
    }
}

// ------------------------------------------------------------ the reference

// ffmpeg decoding each file into nothing with one thread, all at once; CPU
// time and frames of every process from its end.
bench::SSideCount MeasureFfmpeg(const std::vector<std::string>& files, bool bPaced, double* pdWall)
{
    struct SProc {
        pid_t pid = -1;
        int fdIn = -1;
        int fdOut = -1;
        std::string strOut;
        bool bOpen = true;
    };
    std::vector<SProc> procs;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& f : files) {
        SProc p;
        std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-nostats",
                                         "-progress", "pipe:1", "-threads", "1"};
        if (bPaced)
            args.push_back("-re");
        for (const std::string& a : {std::string("-i"), f, std::string("-f"), std::string("null"), std::string("-")})
            args.push_back(a);
        p.pid = bench::SpawnPiped(args, &p.fdIn, &p.fdOut);
        if (p.pid <= 0)
            break;
        close(p.fdIn);
        p.fdIn = -1;
        procs.push_back(std::move(p));
    }
    // Read every progress report to its end.
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<SProc*> owners;
        for (SProc& p : procs)
            if (p.bOpen) {
                fds.push_back({p.fdOut, POLLIN, 0});
                owners.push_back(&p);
            }
        if (fds.empty())
            break;
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                owners[i]->strOut.append(buf, static_cast<size_t>(n));
            else
                owners[i]->bOpen = false;
        }
    }
    bench::SSideCount c;
    for (SProc& p : procs) {
        int nStatus = 0;
        rusage ru{};
        while (wait4(p.pid, &nStatus, 0, &ru) < 0 && errno == EINTR) {
        }
        close(p.fdOut);
        c.dCpuSeconds += bench::CpuSeconds(ru);
        // The last "frame=" line is the process's count.
        const size_t nAt = p.strOut.rfind("frame=");
        if (nAt != std::string::npos && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            c.nFrames += strtoull(p.strOut.c_str() + nAt + 6, nullptr, 10);
    }
    *pdWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return c;
}

// ------------------------------------------------------------ ours

// The device tree's platform account with one camera whose recordings the
// relay holds.
class CPlatformFaces : public CAllDevFaces {
public:
    std::vector<CVssTreeAccount> VssAccounts() const override { return {{nLogin, "Platform", &items}}; }
    int nLogin = 0;
    std::vector<_WZ_DEVICE_ITEM> items;
};

struct SOurs {
    std::string strError;
    bench::SSideCount count; // CPU of this process, frames the panes decoded
    long long nSent = -1;    // frames the relay sent
    double dWall = 0;
    bench::SLoopGap gap;
    double dLongestEventMs = 0;
    std::string strLongestEvent;
    int nPlayed = 0; // replays that took a pane
};

SOurs RunOurs()
{
    SOurs r;
    const size_t nReplays = g_prep.files.size();
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLanguage = LANGUAGE_ENGLISH;
    g_nLoginType = 0;
    g_nScreenWidth = 1600;
    g_nScreenHeight = 900;
    g_nLayoutHeight = 900;

    WZ_Init();
    CPlaybackModule module;
    RegisterModule(module);
    auto pHub = std::make_unique<CModuleHub>();
    WZ_SetMsgWnd(pHub.get());
    CPlatformFaces faces;
    faces.Install();
    _WZ_DEVICE_ITEM e{};
    e.nType = 1;
    strcpy(e.szAddress, "10.1.2.3");
    strcpy(e.szName, "Gate");
    strcpy(e.szMac, "02:56:51:AA:BB:CC");
    e.nMain = 1;
    faces.items = {e};

    QWidget main;
    main.resize(1600, 900);
    main.show();
    auto* page = static_cast<CSearchRecDlg*>(module.CreateRecordPage(&main, QRect(235, 91, 1365, 809)));
    page->show();
    module.AttachMainWindow(&main);
    page->SetPaneCount(MAX_PANES);
    bench::RunLoop(300, false);

    auto finish = [&] {
        module.RunCloseStep(ECloseStep::StopPlatformReplay, &main);
        delete page;
        module.DetachMainWindow(&main);
        WZ_Release();
        WZ_SetMsgWnd(nullptr);
        pHub.reset();
        CAllDevFaces::Uninstall();
        UnregisterModule(module);
    };

    faces.nLogin = WZ_Login("127.0.0.1", g_prep.nRelayPort, "admin", PASS);
    if (faces.nLogin <= 0) {
        r.strError = "no login at the relay simulator";
        finish();
        return r;
    }
    // The day's files, listed by the platform search.
    page->SetSearchPlatformDev(&faces.items[0]);
    const QDate day(2026, 12, 1);
    page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_START))->setDateTime(QDateTime(day, QTime(0, 0)));
    page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_END))
        ->setDateTime(QDateTime(day, QTime(23, 59, 59)));
    qobject_cast<QPushButton*>(page->Control(CSearchRecDlg::IDC_QUERY))->click();
    bench::RunLoop(20000, true, [&] { return page->List()->GetItemCount() >= static_cast<int>(nReplays); });
    std::vector<int> rows;
    for (const std::string& strPath : g_prep.platform)
        for (int i = 0; i < page->List()->GetItemCount(); ++i)
            if (page->List()->GetItemText(i, 0).toStdString() == strPath)
                rows.push_back(i);
    if (rows.size() != nReplays) {
        r.strError = "the platform search did not list every recording";
        finish();
        return r;
    }

    // The window: every replay from its double click to its end.
    auto* pApp = static_cast<bench::CTimedApp*>(QApplication::instance());
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const long long nSent0 = RelayFramesSent();
    QElapsedTimer window;
    window.start();
    pApp->StartTiming();
    std::vector<bool> started(nReplays, false);
    auto allEnded = [&] {
        bool bAll = true;
        for (size_t i = 0; i < nReplays; ++i) {
            const bool bPlaying = page->PlatformFilePane(g_prep.platform[i]) >= 0;
            if (bPlaying && !started[i]) {
                started[i] = true;
                ++r.nPlayed;
            }
            bAll = bAll && started[i] && !bPlaying;
        }
        return bAll;
    };
    // The operator's double clicks, one row after the other, each with its
    // own turn of the loop, as clicks come.
    for (int nRow : rows) {
        page->OnNMDblclkListRecFile(nRow);
        const bench::SLoopGap g = bench::RunLoop(20, true);
        if (g.nGapMs > r.gap.nGapMs)
            r.gap = g;
    }
    const bench::SLoopGap g = bench::RunLoop(g_prep.nSeconds * 1000 + 60000, true, allEnded);
    if (g.nGapMs > r.gap.nGapMs)
        r.gap = g;
    // What the panes were handed before the end notices is decoded by now
    // or shortly after: wait for the counts to settle.
    auto decoded = [&] {
        uint64_t n = 0;
        for (int i = 0; i < CSearchRecDlg::PANE_COUNT; ++i)
            if (CPlayBackAtl* p = page->GetPane(i); p && p->Player())
                n += p->Player()->DecodedPictures();
        return n;
    };
    const long long nSent1 = RelayFramesSent();
    uint64_t nShown = decoded();
    for (int i = 0; i < 100 && static_cast<long long>(nShown) < nSent1 - nSent0; ++i) {
        bench::RunLoop(50, false);
        nShown = decoded();
    }
    pApp->StopTiming();
    getrusage(RUSAGE_SELF, &r1);
    r.dWall = window.nsecsElapsed() / 1e9;
    r.dLongestEventMs = pApp->LongestMs();
    r.strLongestEvent = pApp->LongestName();
    r.count.dCpuSeconds = bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
    r.count.nFrames = nShown;
    r.nSent = nSent0 >= 0 && nSent1 >= 0 ? nSent1 - nSent0 : -1;
    if (!allEnded())
        r.strError = "not every replay took a pane and ended (" + std::to_string(r.nPlayed) + " played)";
    finish();
    return r;
}

void BM_StreamPanesVersusFfmpeg(benchmark::State& state)
{
    if (!g_prep.strError.empty()) {
        state.SkipWithError(g_prep.strError.c_str());
        return;
    }
    for (auto _ : state) {
        const SOurs ours = RunOurs();
        if (!ours.strError.empty()) {
            state.SkipWithError(ours.strError.c_str());
            return;
        }
        double dRefWall = 0;
        const bool bRefPaced = bench::EnvInt("VQ_BENCH_REF_PACED", 0) != 0;
        const bench::SSideCount ref = MeasureFfmpeg(g_prep.files, bRefPaced, &dRefWall);
        const int nPanes = static_cast<int>(g_prep.files.size());
        double a[3] = {0, 0, 0};
        getloadavg(a, 3);

        char szCase[128];
        snprintf(szCase, sizeof szCase, "%d stream-fed panes, %s, %d s, reference %s", nPanes,
                 g_prep.strSize.c_str(), g_prep.nSeconds, bRefPaced ? "paced" : "flat out");
        // Both sides are held to every frame the relay sent (and the files hold).
        bench::ReportRatio(state, szCase, ours.count, double(std::max<long long>(ours.nSent, 0)), ref,
                           double(g_prep.nFramesInFiles));
        const bool bAllShown = ours.nSent >= 0 && static_cast<long long>(ours.count.nFrames) == ours.nSent &&
                               static_cast<uint64_t>(ours.nSent) == g_prep.nFramesInFiles;
        const bool bRefAll = ref.nFrames == g_prep.nFramesInFiles;
        const double dRatio = ours.count.nFrames && ref.nFrames && ref.dCpuSeconds > 0
                                  ? (ours.count.dCpuSeconds / ours.count.nFrames) / (ref.dCpuSeconds / ref.nFrames)
                                  : 0;
        printf("frames: relay sent %lld, panes shown %llu, files hold %llu (shown = sent: %s); ffmpeg decoded "
               "%llu\n",
               ours.nSent, static_cast<unsigned long long>(ours.count.nFrames),
               static_cast<unsigned long long>(g_prep.nFramesInFiles), bAllShown ? "met" : "MISSED",
               static_cast<unsigned long long>(ref.nFrames));
        printf("UI thread: longest pause %lld ms (running %.1f ms, waiting for a core %.1f ms; goal <= 100 ms: "
               "%s); longest event %.1f ms\n",
               static_cast<long long>(ours.gap.nGapMs), ours.gap.dRunMs, ours.gap.dWaitMs,
               ours.gap.nGapMs <= 100 ? "met" : "MISSED", ours.dLongestEventMs);
        printf("CPU per pane: ours %.2f s over %.1f s, ffmpeg %.2f s over %.1f s; ratio %.3f (goal <= 1.3: %s); "
               "load %.2f %.2f %.2f\n",
               ours.count.dCpuSeconds / nPanes, ours.dWall, ref.dCpuSeconds / nPanes, dRefWall, dRatio,
               !(bAllShown && bRefAll) ? "not counted" : dRatio <= 1.3 ? "met" : "MISSED", a[0], a[1], a[2]);
        fprintf(stderr, "longest UI event: %.1f ms, %s\n", ours.dLongestEventMs, ours.strLongestEvent.c_str());
        fflush(stdout);
        state.counters["panes"] = nPanes;
        state.counters["frames_sent"] = double(ours.nSent);
        state.counters["frames_shown"] = double(ours.count.nFrames);
        state.counters["shown_equals_sent"] = bAllShown ? 1 : 0;
        state.counters["ui_longest_gap_ms"] = double(ours.gap.nGapMs);
        state.counters["ui_gap_run_ms"] = ours.gap.dRunMs;
        state.counters["ui_gap_runqueue_ms"] = ours.gap.dWaitMs;
        state.counters["ui_longest_event_ms"] = ours.dLongestEventMs;
        state.counters["ours_cpu_s_per_pane"] = ours.count.dCpuSeconds / nPanes;
        state.counters["ffmpeg_cpu_s_per_pane"] = ref.dCpuSeconds / nPanes;
        state.counters["cpu_ratio"] = dRatio;
        state.counters["load1"] = a[0];
    }
}
BENCHMARK(BM_StreamPanesVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The recordings and the relay child come first: the child is forked
    // while this process has no other thread.
    Prepare();
    int nRc = 0;
    {
        bench::CTimedApp app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    StopRelayChild();
    std::error_code ec;
    if (!g_prep.strProgram.empty())
        fs::remove_all(g_prep.strProgram, ec);
    return nRc;
}
