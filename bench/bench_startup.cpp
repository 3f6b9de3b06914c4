// Start-up to the main window with 2,000 devices in Config/DevInfo.xml,
// against the same start-up with no devices (goal: at most 1.5 times as
// long). Each start is a process of its own (this program, started again
// with --start-once FOLDER): from its main() to the first painting of the
// main window, through the whole start-up the client runs (settings,
// single instance, language, splash, the login accepted at once for
// "admin", the main window with its pages, device tree and grid). The
// session then ends as at a termination signal; that part is not timed.
//
// The process's CPU time until then is printed too (a busy machine
// stretches the wall time of both sides alike, not always evenly).
//
// VQ_BENCH_ROUNDS (5) rounds of a start without devices and a start with
// them in turn, after one untimed start of each (the first start writes
// the settings templates, and the files are then in the page cache for
// both). Printed per round, then the medians, the median ratio and how far
// the rounds' ratios spread. VQ_BENCH_DEVICES (2000) changes the count;
// VQ_BENCH_EXIT_AT_PAINT ends each start at once at the main window's first
// painting (for a profile of the start-up alone).
// The devices are cameras on 127.0.0.1 at a port nothing listens on, so
// their connections fail at once as they would on a LAN without them.
#include "app/AppModules.h"
#include "bench/BenchSupport.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/CQuelvinApp.h"
#include "shell/CQuelvinDlg.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Ends the session at the main window's first painting and keeps the time.
class CFirstPaint : public QObject {
public:
    CFirstPaint(CQuelvinApp& app, Clock::time_point tStart) : m_app(app), m_tStart(tStart) {}
    bool eventFilter(QObject* pObj, QEvent* pEvent) override
    {
        if (m_dMs < 0 && pEvent->type() == QEvent::Paint && qobject_cast<CQuelvinDlg*>(pObj)) {
            m_dMs = std::chrono::duration<double, std::milli>(Clock::now() - m_tStart).count();
            rusage r{};
            getrusage(RUSAGE_SELF, &r);
            m_dCpuMs = bench::CpuSeconds(r) * 1000;
            if (getenv("VQ_BENCH_EXIT_AT_PAINT")) { // for a profile of the start-up alone
                printf("%.3f %.3f\n", m_dMs, m_dCpuMs);
                fflush(stdout);
                _exit(0);
            }
            QTimer::singleShot(0, [this] { m_app.OnTermSignal(SIGTERM); });
        }
        return false;
    }
    double m_dMs = -1;
    double m_dCpuMs = 0; // the process's CPU time until then

private:
    CQuelvinApp& m_app;
    Clock::time_point m_tStart;
};

// One start of the client in this process, as app/main.cpp runs it.
int StartOnce(int argc, char** argv, Clock::time_point tStart)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VQ"));
    CAppModules modules;
    CQuelvinApp app;
    app.m_fnRunLogin = [] {
        SetCurUser("admin");
        return int(QDialog::Accepted);
    };
    CFirstPaint first(app, tStart);
    qapp.installEventFilter(&first);
    app.InitInstance({});
    modules.UnregisterAll();
    printf("%.3f %.3f\n", first.m_dMs, first.m_dCpuMs);
    fflush(stdout);
    return first.m_dMs > 0 ? 0 : 1;
}

// Runs one start in a process of its own: its time to the main window in
// milliseconds, -1 when it failed; *pdCpuMs the CPU time it took until then.
double TimedStart(const std::string& strSelf, const std::string& strFolder, double* pdCpuMs = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> args = {strSelf, "--start-once", strFolder};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool bStarted = posix_spawn(&pid, strSelf.c_str(), &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string strOut;
    char buf[256];
    for (ssize_t n; bStarted && (n = read(fds[0], buf, sizeof buf)) > 0;)
        strOut.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (bStarted)
        waitpid(pid, &status, 0);
    const size_t nLine = strOut.find_last_of('\n', strOut.size() >= 1 ? strOut.size() - 2 : 0);
    double dMs = 0, dCpuMs = 0;
    sscanf(strOut.c_str() + (nLine == std::string::npos ? 0 : nLine + 1), "%lf %lf", &dMs, &dCpuMs);
    if (pdCpuMs)
        *pdCpuMs = dCpuMs;
    return bStarted && WIFEXITED(status) && WEXITSTATUS(status) == 0 && dMs > 0 ? dMs : -1;
}

// A program folder with nDevices cameras in its device file.
std::string MakeFolder(const std::string& strRoot, int nDevices)
{
    const std::string strDir = strRoot + "/devices-" + std::to_string(nDevices) + "/";
    fs::create_directories(strDir + "Config");
    setenv("VQ_MODULE_DIR", strDir.c_str(), 1);
    g_lstDevInfo.clear();
    g_lstDevGroupInfo.clear();
    g_lstDevGroupInfo.push_back({"\xE9\xBB\x98\xE8\xAE\xA4", 1}); // default
    for (int i = 0; i < nDevices; ++i) {
        _DEV_INFO dev;
        dev.DevName = "\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4" + std::to_string(i); // camera N
        dev.DevId = "ID" + std::to_string(i);
        dev.GroupName = g_lstDevGroupInfo.front().GroupName;
        dev.IPAddr = "127.0.0.1";
        dev.VideoPort = 9; // discard: nothing listens
        dev.PtzPort = 9;
        dev.LoginName = "admin";
        dev.LoginPsw = "password" + std::to_string(i);
        dev.DevType = DEV_TYPE_CAMERA;
        g_lstDevInfo.push_back(dev);
    }
    SaveDevInfo();
    return strDir;
}

} // namespace

int main(int argc, char** argv)
{
    const auto tStart = Clock::now();
    if (argc == 3 && std::string(argv[1]) == "--start-once") {
        setenv("VQ_MODULE_DIR", argv[2], 1); // the rest of the settings are the parent's
        return StartOnce(1, argv, tStart);
    }
    // VQ_BENCH_FOLDER keeps the program folders there for a look at the
    // logs afterwards.
    const char* pszKeep = getenv("VQ_BENCH_FOLDER");
    const std::string strRoot = pszKeep ? std::string(pszKeep) : bench::UseOwnProgramFolder();
    if (strRoot.empty())
        return 1;
    if (pszKeep) {
        setenv("VQ_DATA_ROOT", (strRoot + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", strRoot.c_str(), 1);
    }
    const int nDevices = bench::EnvInt("VQ_BENCH_DEVICES", 2000);
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 5);
    const std::string strSelf = fs::canonical("/proc/self/exe").string();
    const std::string strNone = MakeFolder(strRoot, 0);
    const std::string strMany = MakeFolder(strRoot, nDevices);
    int nFailed = 0;
    if (TimedStart(strSelf, strNone) < 0 || TimedStart(strSelf, strMany) < 0)
        ++nFailed;
    std::vector<double> many, none, manyCpu, noneCpu;
    for (int r = 0; r < nRounds; ++r) {
        double dCpu = 0;
        none.push_back(TimedStart(strSelf, strNone, &dCpu));
        noneCpu.push_back(dCpu);
        many.push_back(TimedStart(strSelf, strMany, &dCpu));
        manyCpu.push_back(dCpu);
        nFailed += none.back() < 0 || many.back() < 0;
    }
    char szName[96];
    snprintf(szName, sizeof szName, "CPU time of the start-up with %d devices", nDevices);
    bench::ReportRounds(szName, "ms", manyCpu, "without devices", noneCpu);
    snprintf(szName, sizeof szName, "start-up to the main window with %d devices", nDevices);
    const bench::SRoundsReport rep = bench::ReportRounds(szName, "ms", many, "without devices", none);
    printf("ratio %.2f (goal at most 1.5: %s)%s\n", rep.dMedianRatio, rep.dMedianRatio <= 1.5 ? "ok" : "OVER",
           nFailed ? " -- SOME STARTS FAILED" : "");
    std::error_code ec;
    if (!pszKeep)
        fs::remove_all(strRoot, ec);
    return nFailed ? 2 : 0;
}
