// Record search and playback against real references in the same run:
//
// - SearchMonth: one camera's 30 days out of a 16-camera x 30-day record
//   tree, by-file search, against `find <camera's subtree> -printf '%s\n'`
//   (goal: at most 1.5 times the reference's wall time);
// - Seek: a seek into a 1-hour 1080p file until its picture is decoded,
//   against `ffmpeg -ss T -i FILE -frames:v 1 -f null -` (goal 1.5);
// - PaneCpu: 16 panes playing a file, CPU per decoded picture, against
//   `ffmpeg -i FILE -f null -` (goal 1.2);
// - YearQuery: the page's Query over one year, until its answer is listed;
//   the longest the UI thread was kept from its 10 ms ticks (goal: no gap
//   over 100 ms), with the same walk run on the UI thread for comparison.
//
// Files are made once under $TMPDIR/vq-bench-playback. The long file's length
// can be shortened with VQ_BENCH_SEEK_SECONDS (default 3600).
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "playback/CSearchRecDlg.h"
#include "playback/LocalRecSearch.h"
#include "sdk/cadmor/CCadmorPlayer.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string BenchDir()
{
    const char* p = getenv("TMPDIR");
    const std::string s = std::string(p && *p ? p : "/tmp") + "/vq-bench-playback";
    fs::create_directories(s);
    return s;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double ChildrenCpu()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::CpuSeconds(r);
}

double OwnCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return bench::CpuSeconds(r);
}

_DEV_INFO Camera(int i)
{
    _DEV_INFO d;
    d.DevName = "Cam" + std::to_string(i);
    d.DevId = "id" + std::to_string(i);
    d.IPAddr = "127.0.1." + std::to_string(i + 1);
    d.DevType = DEV_TYPE_CAMERA;
    return d;
}

// 16 cameras x 30 days (June) x 48 half-hour files, Schedule and Motion.
std::string MonthTree()
{
    const std::string strRoot = BenchDir() + "/tree";
    const std::string strMark = strRoot + "/.complete";
    if (!fs::exists(strMark)) {
        fs::remove_all(strRoot);
        for (int c = 0; c < 16; ++c)
            for (int d = 1; d <= 30; ++d)
                for (const char* t : {"Schedule", "Motion"}) {
                    const std::string strDay = strRoot + "/Record/Cam" + std::to_string(c) + "/Local/" + t +
                                               "/2024/6/" + std::to_string(d) + "/";
                    fs::create_directories(strDay);
                    for (int h = 0; h < 24; ++h) {
                        char sz[32];
                        snprintf(sz, sizeof sz, "%02d%02d00-vv-1.mp4", h, t[0] == 'S' ? 0 : 30);
                        std::ofstream(strDay + sz) << "x";
                    }
                }
        std::ofstream(strMark) << "1";
    }
    std::lock_guard lock(g_csDevInfo);
    g_lstRecSchemeInfo.clear();
    auto p = std::make_unique<_REC_SCHEME_INFO>();
    p->StoragePath1 = strRoot;
    for (int c = 0; c < 16; ++c)
        p->lstDevInfo.push_back(Camera(c));
    g_lstRecSchemeInfo.push_back(std::move(p));
    return strRoot;
}

void SearchMonth(benchmark::State& state)
{
    const std::string strRoot = MonthTree();
    CLocalRecQuery q;
    q.tStart = {2024, 6, 1, 0, 0, 0};
    q.tEnd = {2024, 6, 30, 23, 59, 59};
    double dOurs = 0, dRef = 0;
    size_t nFiles = 0;
    for (auto _ : state) {
        std::vector<_REC_FILE_INFO> v;
        const auto t0 = Clock::now();
        SearchLocalRecFile(Camera(5), q, &v);
        const auto t1 = Clock::now();
        bench::RunTool({"/usr/bin/find", strRoot + "/Record/Cam5", "-printf", "%s\n"});
        const auto t2 = Clock::now();
        dOurs += Seconds(t0, t1);
        dRef += Seconds(t1, t2);
        nFiles = v.size();
    }
    state.counters["files"] = static_cast<double>(nFiles);
    state.counters["ours_ms"] = dOurs * 1000 / state.iterations();
    state.counters["find_ms"] = dRef * 1000 / state.iterations();
    state.counters["ratio"] = dOurs / dRef; // goal <= 1.5
}
BENCHMARK(SearchMonth)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string LongFile()
{
    const int nSeconds = bench::EnvInt("VQ_BENCH_SEEK_SECONDS", 3600);
    const std::string strPath = BenchDir() + "/long-" + std::to_string(nSeconds) + ".mp4";
    if (!fs::exists(strPath)) {
        bench::RunTool({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-threads", "3", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=10", "-t", std::to_string(nSeconds), "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p", strPath + ".part.mp4"});
        fs::rename(strPath + ".part.mp4", strPath);
    }
    return strPath;
}

// Runs the UI thread's event loop until pred holds or nMs pass, checking
// pred every millisecond. The loop sleeps between events: a spin of
// processEvents would be counted as the panes' CPU.
bool PumpUntil(const std::function<bool()>& pred, int nMs)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    bool bHeld = pred();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        bHeld = pred();
        if (bHeld || Clock::now() > tEnd)
            loop.quit();
    });
    if (!bHeld) {
        tick.start(1);
        loop.exec();
    }
    return bHeld;
}

void Seek(benchmark::State& state)
{
    const std::string strFile = LongFile();
    const int nLength = bench::EnvInt("VQ_BENCH_SEEK_SECONDS", 3600);
    CCadmorPlayer pane(nullptr, 10000);
    pane.resize(640, 360);
    pane.show();
    double dOurs = 0, dRef = 0;
    int n = 0;
    for (auto _ : state) {
        const int t = (nLength / 7 * (n + 1)) % (nLength - 10) + 5;
        ++n;
        const auto t0 = Clock::now();
        pane.OpenFile(strFile);
        const uint64_t nPics = pane.DecodedPictures();
        pane.PlayControl(CADMOR_CMD_SEEK, t);
        PumpUntil([&] { return pane.Position() >= t - 2 && pane.DecodedPictures() > nPics; }, 20000);
        const auto t1 = Clock::now();
        pane.Stop();
        const auto t2 = Clock::now();
        bench::RunTool({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-ss", std::to_string(t), "-i", strFile,
                        "-frames:v", "1", "-f", "null", "-"});
        const auto t3 = Clock::now();
        dOurs += Seconds(t0, t1);
        dRef += Seconds(t2, t3);
    }
    state.counters["ours_ms"] = dOurs * 1000 / state.iterations();
    state.counters["ffmpeg_ms"] = dRef * 1000 / state.iterations();
    state.counters["ratio"] = dOurs / dRef; // goal <= 1.5
}
BENCHMARK(Seek)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void PaneCpu(benchmark::State& state)
{
    const std::string strFile = BenchDir() + "/pane.mp4";
    if (!fs::exists(strFile))
        bench::RunTool({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-threads", "3", "-f", "lavfi", "-i",
                        "testsrc2=size=704x576:rate=25", "-t", "20", "-c:v", "libx264", "-g", "25", "-pix_fmt",
                        "yuv420p", strFile});
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    std::vector<double> ours, ref;
    uint64_t nAllPics = 0;
    for (auto _ : state) {
        for (int r = 0; r < nRounds; ++r) {
            std::vector<std::unique_ptr<CCadmorPlayer>> panes;
            for (int i = 0; i < 16; ++i) {
                panes.push_back(std::make_unique<CCadmorPlayer>(nullptr, 10000 + i));
                panes.back()->resize(176, 144);
                panes.back()->show();
            }
            const double c0 = OwnCpu();
            for (auto& p : panes)
                p->OpenFile(strFile);
            PumpUntil([] { return false; }, 8000); // the event loop waits for the panes' pictures
            uint64_t nPics = 0;
            for (auto& p : panes)
                nPics += p->DecodedPictures();
            const double c1 = OwnCpu();
            panes.clear();
            const double r0 = ChildrenCpu();
            bench::RunTool({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", strFile,
                            "-f", "null", "-"});
            const double r1 = ChildrenCpu();
            nAllPics += nPics;
            ours.push_back((c1 - c0) / std::max<uint64_t>(nPics, 1) * 1e6);
            ref.push_back((r1 - r0) / 500.0 * 1e6); // 20 s at 25 fps
        }
    }
    const bench::SRoundsReport rep =
        bench::ReportRounds("16 panes playing, CPU per picture", "us", ours, "ffmpeg -threads 1", ref);
    state.counters["pictures"] = static_cast<double>(nAllPics);
    state.counters["ours_us_per_pic"] = rep.dMedianOurs;
    state.counters["ffmpeg_us_per_pic"] = rep.dMedianRef;
    state.counters["ratio"] = rep.dMedianRatio; // goal <= 1.2
    state.counters["ratio_spread"] = rep.dMaxRatio - rep.dMinRatio;
}
BENCHMARK(PaneCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void YearQuery(benchmark::State& state)
{
    MonthTree();
    QWidget main;
    main.resize(1024, 768);
    CSearchRecDlg page(QRect(235, 91, 781, 667), &main);
    page.OnInitDialog();
    _DEV_INFO cam = Camera(5);
    page.SetSearchDevInfo(&cam);
    page.findChild<QDateTimeEdit*>("1234")->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    page.findChild<QDateTimeEdit*>("1244")->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    CLocalRecQuery q;
    q.tStart = {2024, 1, 1, 0, 0, 0};
    q.tEnd = {2024, 12, 31, 23, 59, 59};
    qint64 nMaxGap = 0;
    double dAnswer = 0, dWalk = 0;
    for (auto _ : state) {
        // The reference: the same walk as the UI thread would have run it.
        std::vector<_REC_FILE_INFO> v;
        const auto t0 = Clock::now();
        SearchLocalRecFile(cam, q, &v);
        dWalk += Seconds(t0, Clock::now());

        QElapsedTimer tick;
        tick.start();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { nMaxGap = std::max(nMaxGap, tick.restart()); });
        timer.start(10);
        bool bClicked = false;
        Clock::time_point tClick;
        QTimer::singleShot(30, [&] {
            tClick = Clock::now();
            page.findChild<QPushButton*>("1218")->click();
            bClicked = true;
        });
        // Until the worker's answer is listed, and a little beyond.
        PumpUntil([&] { return bClicked && !page.IsSearching(); }, 60000);
        dAnswer += Seconds(tClick, Clock::now());
        PumpUntil([] { return false; }, 200);
        timer.stop();
    }
    state.counters["files"] = static_cast<double>(page.Results().size());
    state.counters["answer_ms"] = dAnswer * 1000 / state.iterations();
    state.counters["ui_walk_ms"] = dWalk * 1000 / state.iterations(); // the gap a UI-thread walk would make
    state.counters["max_gap_ms"] = static_cast<double>(nMaxGap); // goal <= 100
}
BENCHMARK(YearQuery)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    LoadStringTable(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
