// Alarms from many devices at once: 1,000 motion alarms within one second
// from 50 simulated cameras on loopback reach the alarm list through the
// auxiliary control, as in the program. Measured in the same run:
// - every alarm lands in the day files exactly once after the next pass;
// - the list shows the 16 newest;
// - the longest gap of the UI thread's event loop while the alarms arrive
//   (goal: none over 100 ms);
// - the writer's pass against plain appends of the same lines, one
//   open-append-close per line (goal: at most twice as long; the calling
//   thread's CPU time, which both run on), over VQ_BENCH_ROUNDS (7) rounds
//   of each in turn with the median ratio and its spread.
#include "alarms/AlarmLog.h"
#include "bench/BenchSupport.h"
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"
#include "tools/devsim/DevSim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CSilentSink : public IAlarmSoundSink {
public:
    void Play(const std::string&) override {}
    void Stop() override {}
};

// The main window's part: the posted alarm finds its record by TravikId.
class CAlarmHub : public QObject {
public:
    CAlarmHub() { RegisterPostTarget(this); }
    ~CAlarmHub() override { UnregisterPostTarget(this); }
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != CPostedEvent::EventType())
            return QObject::event(pEvent);
        auto* pEv = static_cast<CPostedEvent*>(pEvent);
        if (pEv->Message() == WM_DEVICE_ALARM)
            if (const CDeviceAlarmMsg* p = pEv->Payload<CDeviceAlarmMsg>())
                for (_DEV_INFO& d : g_lstDevInfo)
                    if (d.lTravikId == p->stSource.TravikId) {
                        ShellAlarms().DisplayAlarm(&d, &p->stAlarm);
                        vecOrder.push_back(d.DevName);
                    }
        return true;
    }
    std::vector<std::string> vecOrder;
};

// The calling thread's CPU time: the writer's pass and the reference both
// run on it, and a busy machine's other work is not counted.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string strDir = (fs::temp_directory_path() / ("vq-bench-alarm-" + std::to_string(getpid()))).string() + "/";
    fs::create_directories(strDir + "Config");
    setenv("VQ_MODULE_DIR", strDir.c_str(), 1);
    setenv("VQ_DATA_ROOT", strDir.c_str(), 1);
    QApplication app(argc, argv);
    LoadStringTable(LANGUAGE_ENGLISH);
    const int nDevices = 50, nAlarms = 1000;

    SDevSimOptions opt;
    opt.nCameras = nDevices;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        std::fprintf(stderr, "devsim: %s\n", strError.c_str());
        return 1;
    }
    CAlarmModule module(std::make_unique<CSilentSink>(), strDir);
    module.Install();
    auto* pList = static_cast<CAlarmListDlg*>(module.CreateAlarmList(nullptr));
    // The passes are run by hand below, so that one pass holds them all.
    module.Writer().Stop();
    CAlarmHub hub;
    SetMainWindowTarget(&hub);
    g_pTravikCtrl = new CTravikCtrl();
    g_pTravikEvents = new CTravikEvents();
    g_pTravikCtrl->Advise(g_pTravikEvents);
    for (int i = 0; i < nDevices; ++i) {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM" + std::to_string(i);
        d.DevName = "Cam " + std::to_string(i);
        d.DevType = DEV_TYPE_CAMERA;
        d.IPAddr = sim.IpAddr(i);
        d.PtzPort = sim.XmlPort(i);
        d.LoginName = opt.strUser;
        d.LoginPsw = opt.strPassword;
        g_lstDevInfo.push_back(d);
        RegisterDevice(g_lstDevInfo.back(), false);
    }
    auto pump = [&](const std::function<bool()>& pred, int nMs) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        while (!pred() && std::chrono::steady_clock::now() < tEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
    };
    if (!pump(
            [&] {
                for (int i = 0; i < nDevices; ++i)
                    if (sim.LoggedInSessions(i) != 1)
                        return false;
                return true;
            },
            60000)) {
        std::fprintf(stderr, "not every device logged in\n");
        return 1;
    }

    // The UI loop's longest gap while the alarms come in.
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = clock.elapsed(), nMaxGap = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 n = clock.elapsed();
        nMaxGap = std::max(nMaxGap, n - nLast);
        nLast = n;
    });
    probe.start();
    const auto tRaise = std::chrono::steady_clock::now();
    std::thread raiser([&] {
        for (int i = 0; i < nAlarms; ++i) {
            sim.RaiseAlarm(i % nDevices, 14, 1);
            std::this_thread::sleep_until(tRaise + std::chrono::microseconds((i + 1) * 1000));
        }
    });
    const bool bAll = pump([&] { return hub.vecOrder.size() >= static_cast<size_t>(nAlarms); }, 30000);
    const double dArrive = Seconds(tRaise);
    raiser.join();
    probe.stop();
    pump([] { return false; }, 200);

    // The writer's pass over everything queued.
    const size_t nQueued = module.Writer().Pending();
    const auto tPass = std::chrono::steady_clock::now();
    const int nWritten = module.Writer().SaveAlmInfo();
    const double dPass = Seconds(tPass);

    // Each alarm exactly once: 20 lines a device, every line readable.
    std::map<std::string, int> perDev;
    int nLines = 0, nBad = 0;
    for (const auto& e : fs::recursive_directory_iterator(strDir + "Alarm")) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path());
        std::string s;
        bool bFirst = true;
        while (std::getline(in, s)) {
            if (bFirst) {
                bFirst = false;
                continue;
            }
            ++nLines;
            if (s.empty() || s.back() != '\r')
                ++nBad;
            const size_t a = s.find("DevName=\"") + 9;
            ++perDev[s.substr(a, s.find('"', a) - a)];
        }
    }
    bool bEach = perDev.size() == static_cast<size_t>(nDevices);
    for (const auto& kv : perDev)
        bEach = bEach && kv.second == nAlarms / nDevices;

    // The 16 newest, newest first.
    bool bNewest = pList->List()->GetItemCount() == CAlarmListDlg::MAX_ROWS;
    for (int r = 0; bNewest && r < CAlarmListDlg::MAX_ROWS; ++r)
        bNewest = pList->List()->GetItemText(r, 0).toStdString() == hub.vecOrder[hub.vecOrder.size() - 1 - r];

    // The writer's pass against plain appends of the same lines, one
    // open-append-close a line, in rounds of each in turn. Each round queues
    // the same 1,000 entries into a writer of its own folder; the reference
    // appends the very lines that pass wrote into fresh files.
    const int nRounds = std::max(1, atoi(getenv("VQ_BENCH_ROUNDS") ? getenv("VQ_BENCH_ROUNDS") : "7"));
    std::vector<double> vecPass, vecPlain;
    const std::time_t tNow = std::time(nullptr);
    for (int r = 0; r < nRounds; ++r) {
        const std::string strRound = strDir + "round" + std::to_string(r) + "/";
        fs::create_directories(strRound);
        CAlarmLogWriter writer(strRound);
        for (int i = 0; i < nAlarms; ++i)
            writer.Queue({"Cam " + std::to_string(i % nDevices), tNow, 14, "Motion detection alarm"});
        const double dCpuPass = ThreadCpuMs();
        writer.SaveAlmInfo();
        vecPass.push_back(ThreadCpuMs() - dCpuPass);
        std::vector<std::string> vecRoundLines;
        for (const auto& e : fs::recursive_directory_iterator(strRound + "Alarm")) {
            if (!e.is_regular_file())
                continue;
            std::ifstream in(e.path());
            std::string s;
            std::getline(in, s); // the declaration
            while (std::getline(in, s))
                vecRoundLines.push_back(s);
        }
        const std::string strPlain = strRound + "plain/";
        fs::create_directories(strPlain);
        const double dCpuPlain = ThreadCpuMs();
        for (const std::string& s : vecRoundLines) {
            const size_t a = s.find("DevName=\"") + 9;
            const std::string strFile = strPlain + s.substr(a, s.find('"', a) - a) + ".xml";
            if (FILE* f = std::fopen(strFile.c_str(), "ab")) {
                std::fputs(s.c_str(), f);
                std::fputs("\n", f);
                std::fclose(f);
            }
        }
        vecPlain.push_back(ThreadCpuMs() - dCpuPlain);
        std::error_code ec;
        fs::remove_all(strRound, ec);
    }
    const bench::SRoundsReport rep =
        bench::ReportRounds("writer pass of 1000 lines", "ms", vecPass, "plain appends", vecPlain);

    std::printf("alarms raised %d from %d devices; arrived %zu in %.3f s%s\n", nAlarms, nDevices, hub.vecOrder.size(),
                dArrive, bAll ? "" : " (NOT ALL)");
    std::printf("queued %zu, written %d, lines in files %d (broken %d), each device %s\n", nQueued, nWritten, nLines,
                nBad, bEach ? "20 lines: every alarm exactly once" : "WRONG COUNT");
    std::printf("list holds the 16 newest: %s\n", bNewest ? "yes" : "NO");
    std::printf("longest UI loop gap while alarms arrived: %lld ms (goal <= 100 ms) %s\n",
                static_cast<long long>(nMaxGap), nMaxGap <= 100 ? "ok" : "OVER");
    std::printf("writer pass of the alarms that arrived %.2f ms; rounds: ratio %.2f (goal <= 2.0) %s\n",
                dPass * 1000, rep.dMedianRatio, rep.dMedianRatio <= 2.0 ? "ok" : "OVER");

    ReleaseMediaControls();
    SetMainWindowTarget(nullptr);
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    module.Uninstall();
    std::error_code ec;
    fs::remove_all(strDir, ec);
    return bAll && bEach && bNewest ? 0 : 2;
}
