// The record settings page with a large device list, and a scheme modified
// while its cameras record.
//
// BM_RecordPageTreesFill: 2,000 devices. Measured: the page's device tree
// filled (FillDeviceTree) and a scheme of 1,984 devices shown (ShowScheme,
// which fills the scheme tree and the form). Goal: each under 200 ms.
// Reference in the same run: a plain QTreeWidget given the same 2,000 items
// (text, icon, check box) in one batch, what the toolkit itself costs.
//
// BM_ModifyWhileRecording: the same 2,000 devices, 16 of them cameras of
// VQ_BENCH_SIZE (1920x1080) at 25 fps (pre-encoded clips from
// tests/video/ip_cameras.py on 127.0.0.1, bench/BenchCameras.h) that a
// schedule scheme records to MP4 with the real engine thread. The operator
// shows that scheme, changes its file length and presses Modify: the page
// checks the form, stops the scheme's 16 records, saves RecInfo.xml, and
// the engine starts the records again. Measured: the longest the UI
// thread went without turning its event loop (a 10 ms timer's longest
// gap) from the click until 3 s have passed and all 16 record again (so
// the restart of the records counts too), and how long the restart took.
// Goal: under 100 ms. Reference: the same loop for 3 s with the 16 records
// running and no click.
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecContext.h"
#include "recording/CRecSchemeManager.h"
#include "recording/CSettingRecordDlg.h"
#include "recording/RecSchemeEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int DEVICES = 2000;
constexpr int CAMERAS = 16;
constexpr double FILL_GOAL_MS = 200.0;
constexpr double PAUSE_GOAL_MS = 100.0;

double MsSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// The longest gap between two turns of the event loop in nMs (and, with
// fnUntil, until it holds too, at most 120 s), with a 10 ms timer; fnAction
// (if any) runs from the loop after 50 ms, as a click does. *pActionMs gets
// the action's own time.
qint64 LongestGap(int nMs, const std::function<void()>& fnAction = {}, double* pActionMs = nullptr,
                  const std::function<bool()>& fnUntil = {})
{
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    qint64 nWorst = 0;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        nWorst = std::max(nWorst, gap.restart());
        if (clock.elapsed() >= nMs && (!fnUntil || fnUntil() || clock.elapsed() >= 120000))
            loop.quit();
    });
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(10);
    if (fnAction)
        QTimer::singleShot(50, Qt::PreciseTimer, [&] {
            QElapsedTimer t;
            t.start();
            fnAction();
            if (pActionMs)
                *pActionMs = MsSince(t);
        });
    loop.exec();
    return nWorst;
}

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

_REC_TIME_INFO WholeDay()
{
    _REC_TIME_INFO t;
    t.TimeDuration = 1;
    t.DayOfWeek = REC_EVERY_DAY;
    t.StartTime = MakeTimeOfDay(0, 0, 0);
    t.EndTime = MakeTimeOfDay(23, 59, 59);
    return t;
}

// 2,000 device records: the first nCameras on the given loopback ports,
// the rest unreachable cameras; scheme "Sixteen" records the cameras (when
// bOn), scheme "All" holds the others and is off.
void MakeDevices(const std::vector<int>& ports, const std::string& strStore, bool bOn)
{
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
    g_lstRecSchemeInfo.clear();
    auto pSixteen = std::make_unique<_REC_SCHEME_INFO>();
    auto pAll = std::make_unique<_REC_SCHEME_INFO>();
    for (int i = 0; i < DEVICES; ++i) {
        _DEV_INFO d;
        d.DevId = "ID-" + std::to_string(i);
        d.DevName = "Camera " + std::to_string(i);
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = "127.0.0.1";
        d.RtpOverRtsp = 1;
        const bool bCamera = i < static_cast<int>(ports.size());
        d.VideoPort = bCamera ? ports[static_cast<size_t>(i)] : 9;
        d.Online = bCamera ? 1 : 0;
        g_lstDevInfo.push_back(d);
        CreateStreamSlots(g_lstDevInfo.back());
        (bCamera ? pSixteen : pAll)->lstDevInfo.push_back(d);
    }
    for (auto* p : {pSixteen.get(), pAll.get()}) {
        p->StoragePath1 = strStore;
        p->StorageScheme = 1;
        p->RecFileTime = 600;
        p->ReccordType = REC_FILE_MP4;
        p->RecStreamType = STREAM_MAIN;
        p->lstRecTime.push_back(WholeDay());
    }
    pSixteen->SchemeName = "Sixteen";
    pSixteen->OnOff = bOn ? 1 : 0;
    pAll->SchemeName = "All";
    pAll->OnOff = 0;
    // The default scheme exists already, empty: the page makes none over
    // the 2,000 devices (which would conflict with the other two).
    auto pDefault = std::make_unique<_REC_SCHEME_INFO>();
    pDefault->SchemeName = LoadResString(IDS_REC_DEFAULT_STRATEGY);
    pDefault->lstRecTime.push_back(WholeDay());
    g_lstRecSchemeInfo.push_back(std::move(pDefault));
    g_lstRecSchemeInfo.push_back(std::move(pSixteen));
    g_lstRecSchemeInfo.push_back(std::move(pAll));
}

void ReleaseDevices()
{
    std::lock_guard lock(g_csDevInfo);
    g_lstRecSchemeInfo.clear();
    for (_DEV_INFO& d : g_lstDevInfo)
        ReleaseStreamSlots(d);
    g_lstDevInfo.clear();
}

int Recording()
{
    std::lock_guard lock(g_csDevInfo);
    int n = 0;
    for (const _DEV_INFO& d : g_lstDevInfo)
        n += d.bSchemeRec ? 1 : 0;
    return n;
}

std::string TempFolder(const char* pszName)
{
    std::string s = std::string("/tmp/") + pszName + ".XXXXXX";
    if (!mkdtemp(s.data()))
        return std::string();
    return s + "/";
}

void BM_RecordPageTreesFill(benchmark::State& state)
{
    const std::string strStore = TempFolder("vq-bench-recpage");
    CRealRecEnv env;
    CRecContext ctx(env);
    double dFillWorst = 0, dShowWorst = 0, dPlainWorst = 0;
    for (auto _ : state) {
        MakeDevices({}, strStore, false);
        QWidget main;
        main.resize(1000, 700);
        auto* pPage = new CSettingRecordDlg(ctx, &main);
        pPage->OnInitDialog();
        pPage->setGeometry(0, 0, 1000, 700);
        main.show();
        QCoreApplication::processEvents();

        QElapsedTimer t;
        t.start();
        pPage->FillDeviceTree();
        QCoreApplication::processEvents(); // the trees are painted
        const double dFill = MsSince(t);
        t.restart();
        pPage->ShowSchemeByName("All");
        QCoreApplication::processEvents();
        const double dShow = MsSince(t);

        // The reference: the same items into a plain tree.
        QTreeWidget plain(&main);
        plain.setGeometry(pPage->AllDevTree()->geometry());
        plain.show();
        QCoreApplication::processEvents();
        t.restart();
        plain.setUpdatesEnabled(false);
        auto* pRoot = new QTreeWidgetItem(QStringList(QStringLiteral("Device List")));
        pRoot->setFlags(pRoot->flags() | Qt::ItemIsUserCheckable);
        pRoot->setCheckState(0, Qt::Unchecked);
        const QIcon& icon = CDevTree::GetInstance()->Image(CDevTree::IMG_CAM_OFF);
        QList<QTreeWidgetItem*> items;
        {
            std::lock_guard lock(g_csDevInfo);
            for (const _DEV_INFO& d : g_lstDevInfo) {
                auto* p = new QTreeWidgetItem(QStringList(QString::fromStdString(d.DevName)));
                p->setFlags(p->flags() | Qt::ItemIsUserCheckable);
                p->setCheckState(0, Qt::Unchecked);
                p->setIcon(0, icon);
                items.push_back(p);
            }
        }
        pRoot->addChildren(items);
        plain.addTopLevelItem(pRoot);
        plain.expandAll();
        plain.setUpdatesEnabled(true);
        QCoreApplication::processEvents();
        const double dPlain = MsSince(t);

        dFillWorst = std::max(dFillWorst, dFill);
        dShowWorst = std::max(dShowWorst, dShow);
        dPlainWorst = std::max(dPlainWorst, dPlain);
        printf("  %d devices: device tree %.1f ms, scheme of %zu devices shown %.1f ms; plain tree %.1f ms\n",
               DEVICES, dFill, static_cast<size_t>(pPage->SchemeTree()->topLevelItem(0)->childCount()), dShow,
               dPlain);
        delete pPage;
        ReleaseDevices();
    }
    state.counters["device_tree_ms"] = dFillWorst;
    state.counters["scheme_shown_ms"] = dShowWorst;
    state.counters["plain_tree_ms"] = dPlainWorst;
    state.counters["goal_met"] = dFillWorst < FILL_GOAL_MS && dShowWorst < FILL_GOAL_MS ? 1 : 0;
    printf("%d devices, worst of %lld: device tree %.1f ms, scheme shown %.1f ms (goal under %.0f ms: %s); "
           "reference: plain tree of the same items %.1f ms\n",
           DEVICES, static_cast<long long>(state.iterations()), dFillWorst, dShowWorst, FILL_GOAL_MS,
           dFillWorst < FILL_GOAL_MS && dShowWorst < FILL_GOAL_MS ? "met" : "MISSED", dPlainWorst);
    std::error_code ec;
    fs::remove_all(strStore, ec);
}
BENCHMARK(BM_RecordPageTreesFill)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModifyWhileRecording(benchmark::State& state)
{
    const int nCameras = std::min(bench::EnvInt("VQ_BENCH_STREAMS", CAMERAS), CAMERAS);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nCameras, pszSize ? pszSize : "1920x1080", 25)) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    const std::string strStore = TempFolder("vq-bench-recmodify");
    g_pSelvaneCtrl = new CSelvaneCtrl();
    CRealRecEnv env;
    CRecContext ctx(env);
    qint64 nIdle = 0, nModify = 0;
    double dHandler = 0;
    bool bOk = true;
    for (auto _ : state) {
        MakeDevices(cams.Ports(), strStore, true);
        QWidget main;
        main.resize(1000, 700);
        auto* pPage = new CSettingRecordDlg(ctx, &main);
        pPage->OnInitDialog();
        pPage->setGeometry(0, 0, 1000, 700);
        main.show();
        pPage->FillDeviceTree();
        auto pMgr = std::make_unique<CRecSchemeManager>(ctx);
        if (!pMgr->Start() || !PumpUntil([&] { return Recording() == nCameras; }, 90000)) {
            state.SkipWithError("the cameras did not all record");
            bOk = false;
            pMgr.reset();
            delete pPage;
            break;
        }
        LongestGap(1000); // the records settle
        const qint64 nIdleNow = LongestGap(3000);
        pPage->ShowSchemeByName("Sixteen");
        double dHandlerNow = 0;
        QElapsedTimer sinceClick;
        qint64 nBackMs = -1;
        bool bClicked = false;
        const qint64 nModifyNow = LongestGap(
            3000,
            [&] {
                auto* pFile = pPage->findChild<QComboBox*>(QString::number(CSettingRecordDlg::IDC_COMBO_FILETIME));
                pFile->setCurrentIndex(pFile->currentIndex() == 0 ? 1 : 0);
                sinceClick.start();
                bClicked = true;
                pPage->findChild<QPushButton*>(QString::number(CSettingRecordDlg::IDC_BTN_MODIFY))->click();
            },
            &dHandlerNow,
            [&] {
                if (bClicked && nBackMs < 0 && Recording() == nCameras)
                    nBackMs = sinceClick.elapsed();
                return nBackMs >= 0;
            });
        const bool bBack = PumpUntil([&] { return Recording() == nCameras; }, 60000);
        printf("  round: idle loop %lld ms, modify %lld ms (its handler %.1f ms); records %s (%lld ms after the "
               "click)\n",
               static_cast<long long>(nIdleNow), static_cast<long long>(nModifyNow), dHandlerNow,
               bBack ? "started again" : "did NOT start again", static_cast<long long>(nBackMs));
        nIdle = std::max(nIdle, nIdleNow);
        nModify = std::max(nModify, nModifyNow);
        dHandler = std::max(dHandler, dHandlerNow);
        pMgr->Stop();
        CRecSchemeManager(ctx).StopAllSchemeRecords();
        pMgr.reset();
        delete pPage;
        ReleaseDevices();
    }
    if (bOk) {
        state.counters["cameras"] = nCameras;
        state.counters["idle_gap_ms"] = double(nIdle);
        state.counters["modify_gap_ms"] = double(nModify);
        state.counters["modify_handler_ms"] = dHandler;
        state.counters["goal_met"] = nModify < PAUSE_GOAL_MS ? 1 : 0;
        printf("%d devices, %d recording %s: longest UI pause around Modify %lld ms (handler %.1f ms; goal under "
               "%.0f ms: %s); reference: idle loop with the same records %lld ms\n",
               DEVICES, nCameras, pszSize ? pszSize : "1920x1080", static_cast<long long>(nModify), dHandler,
               PAUSE_GOAL_MS, nModify < PAUSE_GOAL_MS ? "met" : "MISSED", static_cast<long long>(nIdle));
    }
    ReleaseDevices();
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
    std::error_code ec;
    fs::remove_all(strStore, ec);
    cams.Stop();
}
BENCHMARK(BM_ModifyWhileRecording)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string strProgram = bench::UseOwnProgramFolder();
    if (strProgram.empty())
        return 1;
    QApplication app(argc, argv);
    LoadStringTable(LANGUAGE_ENGLISH);
    g_stUserRights.Record = 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(strProgram, ec);
    return 0;
}
