// The UI thread during three operator operations, each driven for real and
// watched as the other UI benchmarks watch it (bench/BenchUiProbe.h): the
// longest pause of a 10 ms timer from the operator's action until the
// operation ended, split into the thread's running time and its wait for a
// core, and the single longest event (with the events nested in it).
//
// - BM_MaintConfigTransfers: the maintenance page (admin/CSettingMaintDlg)
//   with 16 recorders of the device simulator on loopback and 2,000
//   cameras that are offline, wired as at start-up (device file, device
//   tree, auxiliary control). All rows checked; a 4 MiB configuration file
//   is sent to the 16 (Upload), then fetched back from each into a folder
//   (Download). Each ends when every row reports its result; the recorders
//   serve what they took, so the downloaded files are compared with the
//   uploaded one.
// - BM_RecordSearchByTime: the record search page (playback/CSearchRecDlg)
//   of a program with 2,000 cameras and 4 recorders of 16 channels in its
//   device list; the cameras are held by one record scheme whose tree
//   holds a whole day of 10-minute records for the first 9 cameras, the
//   recorders' channels have a day of 10-minute recordings on the
//   simulator. The page is made as the main window makes it at start and
//   left to finish what it starts then; the operator shows it, chooses the
//   by-time view and clicks 18 devices (9 recorder channels, 9 cameras)
//   50 ms apart; it ends when every row has its day (the recorders' maps
//   and the local tree's days). Then the by-file view: the first camera
//   has a month of records (4,320 files), its query lists them.
// - BM_ClipCut: the clip dialog (playback/CCropDlg) opened on a one-hour
//   recording of VQ_BENCH_SIZE (1920x1080 unless set) at 25 fps, about
//   4 Mbit/s (the benchmark clip, bench/BenchRecordings.h); 10:00 to
//   40:00 is cut. It ends with the result notice; the clip is checked with
//   ffprobe.
//
// Goal: every operation's longest pause under 100 ms. Reference in the same
// run: the same loop for a second or so with the same page shown and
// nothing asked.
// VQ_BENCH_ROUNDS (3) rounds; per operation the worst, median and best
// round.
//
//   ./bench/bench_ui_pauses
#include "admin/CSettingMaintDlg.h"
#include "bench/BenchCameras.h"
#include "bench/BenchRecordings.h"
#include "bench/BenchSupport.h"
#include "bench/BenchUiProbe.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "media/ReadAviFile.h"
#include "playback/CCropDlg.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/CSearchRecDlg.h"
#include "recording/RecPaths.h"
#include "sdk/travik/TravikControl.h"
#include "shell/CQuelvinDlg.h"
#include "shell/Module.h"
#include "tools/devsim/DevSim.h"

#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double GOAL_MS = 100.0;

bench::CTimedApp* App()
{
    return static_cast<bench::CTimedApp*>(QCoreApplication::instance());
}

// One operation watched: the longest pause and how it was spent, the
// longest event, and how long the operation took.
struct SWatched {
    bench::SLoopGap gap;
    double dEventMs = 0;
    std::string strEvent;
    double dOpMs = 0;
    bool bDone = false;
};

// Runs fnStart from the loop 30 ms in (as a click arrives), then turns the
// loop until fnDone holds (at most nTimeoutMs).
SWatched Watch(const std::function<void()>& fnStart, const std::function<bool()>& fnDone, int nTimeoutMs)
{
    SWatched w;
    bool bStarted = false;
    QElapsedTimer t;
    QTimer::singleShot(30, Qt::PreciseTimer, [&] {
        t.start();
        fnStart();
        bStarted = true;
    });
    App()->StartTiming();
    w.gap = bench::RunLoop(nTimeoutMs, true, [&] { return bStarted && fnDone(); });
    App()->StopTiming();
    w.bDone = bStarted && fnDone();
    w.dOpMs = bStarted ? t.nsecsElapsed() / 1e6 : 0;
    w.dEventMs = App()->LongestMs();
    w.strEvent = App()->LongestName();
    return w;
}

// The loop as long with nothing asked.
SWatched Idle(int nMs)
{
    SWatched w;
    App()->StartTiming();
    w.gap = bench::RunLoop(nMs);
    App()->StopTiming();
    w.bDone = true;
    w.dEventMs = App()->LongestMs();
    w.strEvent = App()->LongestName();
    return w;
}

void PrintRound(const char* pszOp, int nRound, const SWatched& w, const SWatched& idle)
{
    printf("  %s round %d: longest pause %lld ms (running %.1f ms, waiting for a core %.1f ms), operation %.0f ms%s; "
           "longest event %.1f ms: %s\n"
           "    idle reference: pause %lld ms, longest event %.1f ms: %s\n",
           pszOp, nRound, static_cast<long long>(w.gap.nGapMs), w.gap.dRunMs, w.gap.dWaitMs, w.dOpMs,
           w.bDone ? "" : " (DID NOT END)", w.dEventMs, w.strEvent.c_str(), static_cast<long long>(idle.gap.nGapMs),
           idle.dEventMs, idle.strEvent.c_str());
    fflush(stdout);
}

// The rounds of one operation: worst, median and best pause, the spread,
// and the goal.
void Summarise(benchmark::State& state, const char* pszOp, const std::vector<SWatched>& rounds,
               const std::vector<SWatched>& idles)
{
    if (rounds.empty())
        return;
    std::vector<double> pauses, events, idle;
    double dWorstRun = 0, dWorstWait = 0;
    qint64 nWorst = -1;
    bool bAllDone = true;
    for (const SWatched& w : rounds) {
        pauses.push_back(double(w.gap.nGapMs));
        events.push_back(w.dEventMs);
        bAllDone &= w.bDone;
        if (w.gap.nGapMs > nWorst) {
            nWorst = w.gap.nGapMs;
            dWorstRun = w.gap.dRunMs;
            dWorstWait = w.gap.dWaitMs;
        }
    }
    for (const SWatched& w : idles)
        idle.push_back(double(w.gap.nGapMs));
    const double dMax = *std::max_element(pauses.begin(), pauses.end());
    const double dMin = *std::min_element(pauses.begin(), pauses.end());
    const double dMedian = bench::Median(pauses);
    const bool bMet = bAllDone && dMax < GOAL_MS;
    printf("%s over %zu rounds: longest pause worst %.0f ms (running %.1f, waiting %.1f), median %.0f, best %.0f "
           "(spread %.0f ms); longest event worst %.1f ms, median %.1f; idle reference median %.0f ms. "
           "Goal under %.0f ms: %s\n",
           pszOp, rounds.size(), dMax, dWorstRun, dWorstWait, dMedian, dMin, dMax - dMin,
           *std::max_element(events.begin(), events.end()), bench::Median(events), bench::Median(idle), GOAL_MS,
           !bAllDone ? "NOT ENDED"
           : bMet    ? "met"
                     : "MISSED");
    fflush(stdout);
    std::string strKey(pszOp);
    std::replace(strKey.begin(), strKey.end(), ' ', '_');
    state.counters[strKey + "_pause_worst_ms"] = dMax;
    state.counters[strKey + "_pause_median_ms"] = dMedian;
    state.counters[strKey + "_event_worst_ms"] = *std::max_element(events.begin(), events.end());
    state.counters[strKey + "_goal_met"] = bMet ? 1 : 0;
}

std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- maintenance: configuration upload and download ------------------------------

constexpr int RECORDERS = 16;
constexpr int MAINT_OFFLINE_CAMERAS = 2000;
constexpr size_t CONFIG_BYTES = 4u << 20;

// A recorder's configuration file of about nBytes: channel, schedule and
// network sections, as a recorder with many channels writes them.
std::string MakeConfigText(size_t nBytes)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<CONFIG Version=\"4.2\">\n";
    for (int n = 0; s.size() < nBytes; ++n)
        s += "  <CHANNEL Id=\"" + std::to_string(n % 64 + 1) + "\" Name=\"Channel " + std::to_string(n) +
             "\" Enable=\"1\" Bitrate=\"4096\" Fps=\"25\" Gop=\"25\"><SCHEDULE Day=\"" + std::to_string(n % 7) +
             "\" Start=\"00:00:00\" End=\"23:59:59\" Kind=\"" + std::to_string(n % 3) + "\"/><MOTION Sensitivity=\"" +
             std::to_string(n % 6) + "\" Area=\"ffffffffffffffffffffffffffff\"/></CHANNEL>\n";
    s += "</CONFIG>\n";
    return s;
}

void BM_MaintConfigTransfers(benchmark::State& state)
{
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    const std::string strWork = (fs::temp_directory_path() / ("vq-bench-maint-" + std::to_string(getpid()))).string();
    fs::create_directories(strWork);
    const std::string strConfig = strWork + "/recorder.xml";
    const std::string strConfigText = MakeConfigText(CONFIG_BYTES);
    std::ofstream(strConfig, std::ios::binary) << strConfigText;

    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = RECORDERS;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        state.SkipWithError(("the simulator did not start: " + strError).c_str());
        return;
    }
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        for (int i = 0; i < RECORDERS; ++i) {
            _DEV_INFO d;
            d.DevId = "nvr-" + std::to_string(i);
            d.DevName = "Recorder " + std::to_string(i);
            d.DevType = DEV_TYPE_NVR;
            d.IPAddr = sim.IpAddr(i);
            d.PtzPort = sim.XmlPort(i);
            d.VideoPort = sim.VideoPort(i);
            d.LoginName = opt.strUser;
            d.LoginPsw = opt.strPassword;
            g_lstDevInfo.push_back(d);
        }
        // The rest of the site: cameras that are offline (nothing listens
        // at their addresses).
        for (int i = 0; i < MAINT_OFFLINE_CAMERAS; ++i) {
            _DEV_INFO d;
            d.DevId = "cam-" + std::to_string(i);
            d.DevName = "Camera " + std::to_string(i);
            d.DevType = DEV_TYPE_CAMERA;
            d.IPAddr = "127.0.3." + std::to_string(i % 250 + 1);
            d.PtzPort = 9 + i / 250;
            d.VideoPort = d.PtzPort - 1;
            d.LoginName = opt.strUser;
            d.LoginPsw = opt.strPassword;
            g_lstDevInfo.push_back(d);
        }
        SaveDevInfo();
        g_lstDevInfo.clear();
    }
    LoadDevInfo();
    CDeviceModule module;
    RegisterModule(module);
    auto pMain = std::make_unique<CQuelvinDlg>();
    g_pMainDlg = pMain.get();
    auto pPage = std::make_unique<CSettingMaintDlg>();
    pPage->resize(1000, 700);
    pPage->show();
    g_pTravikCtrl = new CTravikCtrl();
    CDevTree::GetInstance()->Init();
    CReportCtrl* pList = pPage->List();
    // Every recorder logs in and answers the version query: a row each.
    bool bRows = false;
    for (int n = 0; n < 300 && !bRows; ++n) {
        bench::RunLoop(100, false);
        bRows = pList->GetItemCount() == RECORDERS;
        for (int i = 0; bRows && i < RECORDERS; ++i)
            bRows = !pList->GetItemText(i, 3).isEmpty();
    }
    if (!bRows) {
        state.SkipWithError("not every recorder has its row");
    } else {
        for (int i = 0; i < RECORDERS; ++i)
            pList->SetCheck(i, true);
        static_cast<QLineEdit*>(pPage->Ctrl(CSettingMaintDlg::IDC_EDIT_CONFIG))
            ->setText(QString::fromStdString(strConfig));
        auto click = [&](int nId) { static_cast<QPushButton*>(pPage->Ctrl(nId))->click(); };
        auto allIn = [&](CSettingMaintDlg::ERowState e) {
            for (int i = 0; i < RECORDERS; ++i)
                if (pPage->RowState(i) != e)
                    return false;
            return true;
        };
        std::vector<SWatched> ups, downs, idles;
        for (auto _ : state) {
            for (int nRound = 1; nRound <= nRounds; ++nRound) {
                const SWatched idle = Idle(1500);
                idles.push_back(idle);
                const SWatched up = Watch([&] { click(CSettingMaintDlg::IDC_BTN_UPLOAD); },
                                          [&] { return !pPage->IsUploadingCfg(); }, 120000);
                const bool bUpOk = allIn(CSettingMaintDlg::ERowState::ConfigUploaded);
                PrintRound("config upload", nRound, up, idle);
                ups.push_back(up);
                const std::string strFolder = strWork + "/round" + std::to_string(nRound);
                fs::create_directories(strFolder);
                static_cast<QLineEdit*>(pPage->Ctrl(CSettingMaintDlg::IDC_EDIT_FOLDER))
                    ->setText(QString::fromStdString(strFolder));
                const SWatched down = Watch([&] { click(CSettingMaintDlg::IDC_BTN_DOWNLOAD); },
                                            [&] { return !pPage->IsDownloadingCfg(); }, 120000);
                PrintRound("config download", nRound, down, idle);
                downs.push_back(down);
                int nSame = 0;
                for (const auto& e : fs::directory_iterator(strFolder))
                    nSame += ReadAll(e.path().string()) == strConfigText;
                printf("    %d recorders took the %zu-byte file%s; %d of %d downloaded files equal it%s\n", RECORDERS,
                       strConfigText.size(), bUpOk ? "" : " (NOT ALL)", nSame, RECORDERS,
                       allIn(CSettingMaintDlg::ERowState::Downloaded) ? "" : " (NOT ALL ROWS DOWNLOADED)");
                if (!bUpOk || nSame != RECORDERS)
                    state.SkipWithError("a transfer failed");
                fs::remove_all(strFolder);
            }
        }
        Summarise(state, "config upload", ups, idles);
        Summarise(state, "config download", downs, idles);
    }
    ReleaseMediaControls();
    bench::RunLoop(50, false);
    pPage.reset();
    pMain.reset();
    g_pMainDlg = nullptr;
    UnregisterModule(module);
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    fs::remove_all(strWork);
}
BENCHMARK(BM_MaintConfigTransfers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- record search: the by-time view ------------------------------------------------

constexpr int CAMERAS = 2000;
constexpr int SEARCH_RECORDERS = 4;
constexpr int RECORDER_CHANNELS = 16;
constexpr int ROW_RECORDERS = 9;
constexpr int ROW_CAMERAS = 9;
constexpr int DAY_Y = 2026, DAY_M = 12, DAY_D = 1;

// A small AVI record of nSeconds (one tiny frame a second): the day view
// reads its length, not its pictures.
void WriteTinyAvi(const std::string& strPath, int nSeconds)
{
    fs::create_directories(fs::path(strPath).parent_path());
    AVI_VIDEO_INFO v{};
    strcpy(v.szCodec, "H264");
    v.nWidth = 352;
    v.nHeight = 288;
    v.nFrameRate = 1;
    CWriteAviFile w;
    w.SetFileName(strPath.c_str());
    w.SetMediaParam(0, nullptr, &v);
    w.Start();
    const unsigned char frame[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    for (int i = 0; i < nSeconds; ++i)
        w.WriteVideo(1, frame, sizeof frame);
    w.Stop();
}

void BM_RecordSearchByTime(benchmark::State& state)
{
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    const std::string strWork = (fs::temp_directory_path() / ("vq-bench-bytime-" + std::to_string(getpid()))).string();
    const std::string strStore = strWork + "/store";
    const std::string strNvr = strWork + "/nvr";
    char szDay[16];
    snprintf(szDay, sizeof szDay, "%04d%02d%02d", DAY_Y, DAY_M, DAY_D);
    // The recorders' channels: a whole day of 10-minute recordings each.
    for (int c = 1; c <= RECORDER_CHANNELS; ++c)
        for (int n = 0; n < 144; ++n) {
            char sz[32];
            snprintf(sz, sizeof sz, "%02d%02d00.avi", n / 6, n % 6 * 10);
            WriteTinyAvi(strNvr + "/" + std::to_string(c) + "/" + szDay + "/" + sz, 600);
        }
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = SEARCH_RECORDERS;
    opt.nRecorderChannels = RECORDER_CHANNELS;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        state.SkipWithError(("the simulator did not start: " + strError).c_str());
        return;
    }
    for (int i = 0; i < SEARCH_RECORDERS; ++i)
        sim.SetRecorderFolder(i, strNvr);
    auto* pCtrl = new CTravikCtrl();
    auto* pEvents = new CTravikEvents();
    pCtrl->Advise(pEvents);
    g_pTravikEvents = pEvents;
    std::vector<long> ids;
    for (int i = 0; i < SEARCH_RECORDERS; ++i)
        ids.push_back(pCtrl->AddDevice(sim.IpAddr(i), sim.XmlPort(i), opt.strUser, opt.strPassword));
    bool bIn = false;
    for (int n = 0; n < 300 && !bIn; ++n) {
        bench::RunLoop(100, false);
        bIn = std::all_of(ids.begin(), ids.end(),
                          [&](long l) { return pCtrl->Control().IsLoggedIn(static_cast<int32_t>(l)); });
    }
    // The device list: 2,000 cameras and the recorders' channels; one
    // scheme records every camera, the first nine have a whole day.
    std::vector<_DEV_INFO> rows;
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        g_lstRecSchemeInfo.clear();
        auto pScheme = std::make_unique<_REC_SCHEME_INFO>();
        pScheme->SchemeName = "All cameras";
        pScheme->StoragePath1 = strStore;
        pScheme->RecFileTime = 600;
        pScheme->ReccordType = REC_FILE_AVI;
        for (int i = 0; i < CAMERAS; ++i) {
            _DEV_INFO d;
            d.DevId = "cam-" + std::to_string(i);
            d.DevName = "Camera " + std::to_string(i);
            d.DevType = DEV_TYPE_CAMERA;
            d.IPAddr = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
            g_lstDevInfo.push_back(d);
            pScheme->lstDevInfo.push_back(d);
            if (i < ROW_CAMERAS)
                rows.push_back(d);
        }
        g_lstRecSchemeInfo.push_back(std::move(pScheme));
        for (int r = 0; r < SEARCH_RECORDERS; ++r)
            for (int c = 1; c <= RECORDER_CHANNELS; ++c) {
                _DEV_INFO d;
                d.DevId = "nvr-" + std::to_string(r);
                d.DevName = "Recorder " + std::to_string(r);
                d.DevType = DEV_TYPE_NVR;
                d.IPAddr = sim.IpAddr(r);
                d.PtzPort = sim.XmlPort(r);
                d.CurNVRChannel = c;
                d.lTravikId = static_cast<int32_t>(ids[static_cast<size_t>(r)]);
                d.pTravikCtrl = pCtrl;
                d.Online = 1;
                g_lstDevInfo.push_back(d);
                if (static_cast<int>(rows.size()) < ROW_CAMERAS + ROW_RECORDERS && c <= 3)
                    rows.push_back(d);
            }
    }
    for (int i = 0; i < ROW_CAMERAS; ++i) {
        const std::string strDayDir =
            RecDayFolder(strStore, RecDeviceFolder(rows[static_cast<size_t>(i)]), "Schedule", DAY_Y, DAY_M, DAY_D);
        for (int n = 0; n < 144; ++n) {
            char sz[64];
            snprintf(sz, sizeof sz, "%02d%02d00-vv-1.avi", n / 6, n % 6 * 10);
            WriteTinyAvi(strDayDir + sz, 600);
        }
    }
    // The first camera has a month of them for the by-file query.
    for (int d = DAY_D + 1; d <= 30; ++d) {
        const std::string strDayDir = RecDayFolder(strStore, RecDeviceFolder(rows[0]), "Schedule", DAY_Y, DAY_M, d);
        for (int n = 0; n < 144; ++n) {
            char sz[64];
            snprintf(sz, sizeof sz, "%02d%02d00-vv-1.avi", n / 6, n % 6 * 10);
            WriteTinyAvi(strDayDir + sz, 10);
        }
    }
    if (!bIn) {
        state.SkipWithError("the recorders did not log in");
    } else {
        // The main window, its texts drawn as the program's are before
        // the record page is first chosen.
        QLabel main(QStringLiteral("Device list"));
        main.resize(1024, 768);
        main.show();
        bench::RunLoop(100, false);
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        g_nLayoutHeight = 768;
        std::vector<SWatched> opens, queries, idles;
        for (auto _ : state) {
            for (int nRound = 1; nRound <= nRounds; ++nRound) {
                // The page as the main window makes it at start, hidden until chosen.
                auto* pPage = new CSearchRecDlg(QRect(235, 91, 781, 667), &main);
                pPage->OnInitDialog();
                pPage->setGeometry(235, 91, 781, 667);
                pPage->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))
                    ->setDate(QDate(DAY_Y, DAY_M, DAY_D));
                // The program has been running a while when the operator
                // opens the page: what the page started at its making (the
                // time line's rulers) is done.
                bench::RunLoop(3000, false);
                size_t nClicked = 0;
                QTimer clicks;
                QObject::connect(&clicks, &QTimer::timeout, [&] {
                    if (nClicked < rows.size())
                        pPage->SetSearchDevInfo(&rows[nClicked++]);
                });
                // Every row has its day: a recorder channel's map from the
                // recorder, a camera's from the local tree.
                auto allDays = [&] {
                    if (nClicked < rows.size())
                        return false;
                    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                        const _PB_STATUS& r = pPage->PBStatus(i);
                        if (pPage->IsDaySearching(i) || r.stDay.szMap.size() != 1440 || r.stDay.szMap[600] == '0' ||
                            (rows[static_cast<size_t>(i)].DevType == DEV_TYPE_NVR && !r.bDeviceMap))
                            return false;
                    }
                    return true;
                };
                const SWatched open = Watch(
                    [&] {
                        pPage->show();
                        static_cast<QPushButton*>(pPage->Control(CSearchRecDlg::IDC_TIME_VIEW))->click();
                        clicks.start(50);
                    },
                    allDays, 60000);
                clicks.stop();
                const SWatched idle = Idle(1000);
                idles.push_back(idle);
                PrintRound("by-time view", nRound, open, idle);
                opens.push_back(open);
                if (!open.bDone)
                    state.SkipWithError("not every row got its day");
                // The by-file view: the first camera's month, 4,320 files.
                const SWatched query = Watch(
                    [&] {
                        static_cast<QPushButton*>(pPage->Control(CSearchRecDlg::IDC_FILE_VIEW))->click();
                        pPage->SetSearchDevInfo(&rows[0]);
                        pPage->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_START))
                            ->setDateTime(QDateTime(QDate(DAY_Y, DAY_M, 1), QTime(0, 0)));
                        pPage->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_END))
                            ->setDateTime(QDateTime(QDate(DAY_Y, DAY_M, 31), QTime(23, 59, 59)));
                        static_cast<QPushButton*>(pPage->Control(CSearchRecDlg::IDC_QUERY))->click();
                    },
                    [&] { return !pPage->IsSearching() && pPage->TotalPage() > 0; }, 60000);
                PrintRound("by-file query", nRound, query, idle);
                printf("    %zu files found, %d pages\n", pPage->Results().size(), pPage->TotalPage());
                queries.push_back(query);
                if (!query.bDone || pPage->Results().size() != 30 * 144)
                    state.SkipWithError("the by-file query did not list the month");
                pPage->DestroyPanes();
                delete pPage;
            }
        }
        Summarise(state, "by-time view", opens, idles);
        Summarise(state, "by-file query", queries, idles);
    }
    g_pTravikEvents = nullptr;
    pCtrl->Unadvise(pEvents);
    delete pCtrl;
    delete pEvents;
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.clear();
        g_lstDevInfo.clear();
    }
    fs::remove_all(strWork);
}
BENCHMARK(BM_RecordSearchByTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- clip cutting -----------------------------------------------------------------

constexpr int FPS = 25;
constexpr int RECORDING_SECONDS = 3600;

class CBenchCropUi : public ICropDlgUi {
public:
    std::string strFolder;
    int nResults = 0;
    QString strLast;
    std::string ChooseFolder(QWidget*) override { return strFolder; }
    void ShowResult(QWidget*, const QString& s) override
    {
        ++nResults;
        strLast = s;
    }
};

long ProbeFrames(const std::string& strFile)
{
    const std::string strCmd = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                               "stream=nb_read_packets -of csv=p=0 '" +
                               strFile + "' 2>/dev/null";
    FILE* p = popen(strCmd.c_str(), "r");
    if (!p)
        return -1;
    char sz[64] = {};
    const bool bRead = fgets(sz, sizeof sz, p) != nullptr;
    return pclose(p) == 0 && bRead ? atol(sz) : -1;
}

void BM_ClipCut(benchmark::State& state)
{
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 3);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const std::string strSize = pszSize ? pszSize : "1920x1080";
    bench::SBenchClips clips;
    bench::SClipFrames clip;
    if (!bench::MakeBenchClips(strSize, FPS, clips) || !bench::ReadH264Clip(clips.strMain, clip)) {
        state.SkipWithError("no benchmark clip");
        return;
    }
    const std::string strWork = (fs::temp_directory_path() / ("vq-bench-cut-" + std::to_string(getpid()))).string();
    const std::string strSource = strWork + "/record/100000-110000.avi";
    if (!bench::WriteAviFromClip(clip, strSource, RECORDING_SECONDS, FPS, 0, nullptr)) {
        state.SkipWithError("the recording could not be written");
        fs::remove_all(strWork);
        return;
    }
    printf("  recording: %s, %d s of %s, %.0f MiB\n", strSource.c_str(), RECORDING_SECONDS, strSize.c_str(),
           fs::file_size(strSource) / 1048576.0);
    CBenchCropUi ui;
    ui.strFolder = strWork + "/clips";
    fs::create_directories(ui.strFolder);
    SetCropDlgUi(&ui);
    std::vector<SWatched> cuts, idles;
    for (auto _ : state) {
        for (int nRound = 1; nRound <= nRounds; ++nRound) {
            std::unique_ptr<CCropDlg> pDlg;
            const int nBefore = ui.nResults;
            // Opened on the recording (its length is read), the range set,
            // Cut pressed; it ends with the result notice.
            const SWatched cut = Watch(
                [&] {
                    pDlg = std::make_unique<CCropDlg>();
                    pDlg->SetSourcePath(strSource);
                    pDlg->OnInitDialog();
                    pDlg->show();
                    QTimer::singleShot(50, pDlg.get(), [&] {
                        pDlg->OnBnClickedBtnBrowseDir();
                        pDlg->findChild<QTimeEdit*>(QString::number(CCropDlg::IDC_START))->setTime(QTime(0, 10, 0));
                        pDlg->findChild<QTimeEdit*>(QString::number(CCropDlg::IDC_END))->setTime(QTime(0, 40, 0));
                        pDlg->findChild<QPushButton*>(QString::number(CCropDlg::IDC_CUT))->click();
                    });
                },
                [&] { return ui.nResults > nBefore; }, 300000);
            const SWatched idle = Idle(1000);
            idles.push_back(idle);
            PrintRound("clip cut", nRound, cut, idle);
            cuts.push_back(cut);
            const std::string strOut = pDlg ? pDlg->LastOutput() : std::string();
            const long nFrames = strOut.empty() ? -1 : ProbeFrames(strOut);
            printf("    clip %s: %ld pictures by ffprobe (30 minutes: about %d)\n", strOut.c_str(), nFrames,
                   30 * 60 * FPS);
            if (!cut.bDone || nFrames < 30 * 60 * FPS - FPS)
                state.SkipWithError("the cut failed");
            pDlg.reset();
            for (const auto& e : fs::directory_iterator(ui.strFolder))
                fs::remove(e.path());
        }
    }
    Summarise(state, "clip cut", cuts, idles);
    SetCropDlgUi(nullptr);
    fs::remove_all(strWork);
}
BENCHMARK(BM_ClipCut)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string strProgram = bench::UseOwnProgramFolder();
    if (strProgram.empty())
        return 1;
    bench::CTimedApp app(argc, argv);
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nLanguage = LANGUAGE_ENGLISH;
    g_nLoginType = 0;
    g_stUserRights = {};
    g_stUserRights.UserManager = 1;
    g_stUserRights.HighLeve = 1;
    g_stUserRights.Record = 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(strProgram, ec);
    return 0;
}
