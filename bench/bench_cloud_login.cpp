// The cloud login's cost to the rest of the program, each against a real
// reference in the same run:
//
// - the alarm server's login thread, logged in and idle, in percent of one
//   core (goal: under 1 %), against a thread that waits in 500 µs steps;
// - the longest pause of the user-interface thread while a cloud login of a
//   2,000-device account runs over TLS against cloudsim (goal: no pause over
//   100 ms), against the same exchange made on the user-interface thread.
//
// BENCH_IDLE_SECONDS sets the idle measurement's length (3 s).
#include "bench/BenchSupport.h"
#include "platform/CCloudModule.h"
#include "platform/CUdpLogin.h"
#include "platform/CloudClient.h"
#include "platform/CloudSettings.h"
#include "tools/alarmsim/CAlarmSim.h"
#include "tools/cloudsim/CCloudSim.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include <openssl/evp.h>

namespace {

const std::string KEY(32, '\x21');
const char* const LOGIN_KEY = "alpha_bravo_charlie_delta";

double CpuNow()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return bench::CpuSeconds(r);
}

// Percent of one core the process used while the calling thread slept.
double IdleCpuPercent()
{
    const int nSeconds = bench::EnvInt("BENCH_IDLE_SECONDS", 3);
    const double dCpu0 = CpuNow();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return (CpuNow() - dCpu0) / dWall * 100.0;
}

void BM_IdleUdpLoginThread(benchmark::State& state)
{
    SAlarmSimOptions opt;
    opt.strUser = "op1";
    opt.strKey = KEY;
    CAlarmSim sim(opt);
    if (!sim.Start()) {
        state.SkipWithError("alarmsim did not start");
        return;
    }
    CUdpLogin login("op1", KEY, "127.0.0.1", static_cast<unsigned short>(sim.Port()));
    login.Start();
    for (int i = 0; i < 500 && login.Session() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (login.Session() == 0) {
        state.SkipWithError("no session");
        login.Stop();
        return;
    }
    double dPercent = 0;
    for (auto _ : state)
        dPercent = IdleCpuPercent();
    state.counters["cpu_percent"] = dPercent;
    login.Stop();
}
BENCHMARK(BM_IdleUdpLoginThread)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: a thread that looks for work every 500 µs.
void BM_Wait500usReference(benchmark::State& state)
{
    std::atomic<bool> bStop{false};
    std::thread th([&] {
        while (!bStop)
            usleep(500);
    });
    double dPercent = 0;
    for (auto _ : state)
        dPercent = IdleCpuPercent();
    bStop = true;
    th.join();
    state.counters["cpu_percent"] = dPercent;
}
BENCHMARK(BM_Wait500usReference)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string Md5Upper(const std::string& s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    static const char* HEX = "0123456789ABCDEF";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += HEX[d[i] >> 4];
        r += HEX[d[i] & 15];
    }
    return r;
}

// cloudsim with a 2,000-device account and a certificate made by openssl.
struct CCloudPeer {
    std::string strDir;
    std::unique_ptr<CCloudSim> pSim;
    std::string strDigest = Md5Upper("secret");

    bool Start()
    {
        char szDir[] = "/tmp/vq-bench-cloud-XXXXXX";
        if (!mkdtemp(szDir))
            return false;
        strDir = szDir;
        const std::string strCmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=cloudsim -keyout '" +
                                   strDir + "/s.key' -out '" + strDir +
                                   "/s.pem' -addext 'subjectAltName=DNS:localhost' >/dev/null 2>&1";
        if (std::system(strCmd.c_str()) != 0)
            return false;
        SCloudSimOptions opt;
        opt.strCertFile = strDir + "/s.pem";
        opt.strKeyFile = strDir + "/s.key";
        opt.strLoginKey = LOGIN_KEY;
        opt.strUser = "op1";
        opt.strPasswordDigest = strDigest;
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            opt.vecEntries.push_back("<DevID>" + std::to_string(100000 + i) + "</DevID><devsn>SN" + n +
                                     "</devsn><devname>camera " + n +
                                     "</devname><devtype>100</devtype><devip>198.51.100.9</devip>"
                                     "<devptzport>5000</devptzport><devvideoport>554</devvideoport>"
                                     "<devisonline>1</devisonline><devloginuser>admin</devloginuser>"
                                     "<devloginpass>pass" +
                                     n + "</devloginpass><note>" + std::string(600, 'x') + "</note>");
        }
        pSim = std::make_unique<CCloudSim>(opt);
        if (!pSim->Start())
            return false;
        CCloudSettings s;
        s.nPort = pSim->Port();
        s.strLoginKey = LOGIN_KEY;
        s.strCaFile = strDir + "/s.pem";
        s.strReportHost = s.strWebHost = "localhost";
        SetCloudSettings(s);
        return true;
    }
    ~CCloudPeer()
    {
        pSim.reset();
        if (!strDir.empty())
            std::system(("rm -rf '" + strDir + "'").c_str());
    }
};

// The longest gap between ticks of a 5 ms timer on the UI thread while fn
// runs there, in ms.
template <class Fn>
double LongestUiPause(Fn fn)
{
    QElapsedTimer clock;
    qint64 nLast = 0, nLongest = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 n = clock.elapsed();
        nLongest = std::max(nLongest, n - nLast);
        nLast = n;
    });
    timer.start(5);
    clock.start();
    fn();
    const qint64 n = clock.elapsed();
    nLongest = std::max(nLongest, n - nLast);
    return static_cast<double>(nLongest);
}

void UiPause(benchmark::State& state, bool bOnUiThread)
{
    CCloudPeer peer;
    if (!peer.Start()) {
        state.SkipWithError("cloudsim or openssl failed");
        return;
    }
    CCloudModule module;
    double dWorst = 0;
    size_t nBytes = 0;
    for (auto _ : state) {
        std::string strReply;
        int nResult = -1;
        const double d = LongestUiPause([&] {
            if (!bOnUiThread) {
                nResult = module.CloudLogin("localhost", "op1", peer.strDigest, strReply);
                return;
            }
            std::unique_ptr<char[]> p(new char[CLOUD_RECV_AREA]);
            unsigned n = CLOUD_RECV_AREA;
            nResult = CloudLogin("localhost", static_cast<unsigned short>(GetCloudSettings().nPort), "op1",
                                 peer.strDigest.c_str(), p.get(), &n);
            strReply.assign(p.get(), nResult == 0 ? n : 0);
        });
        if (nResult != 0) {
            state.SkipWithError(("the cloud login failed: " + std::to_string(nResult)).c_str());
            return;
        }
        nBytes = strReply.size();
        dWorst = std::max(dWorst, d);
    }
    state.counters["longest_ui_pause_ms"] = dWorst;
    state.counters["reply_bytes"] = static_cast<double>(nBytes);
    SetCloudSettings(CCloudSettings());
}

void BM_CloudLoginUiPause(benchmark::State& state)
{
    UiPause(state, false);
}
BENCHMARK(BM_CloudLoginUiPause)->Iterations(5)->Unit(benchmark::kMillisecond);

// The reference: the same exchange made on the user-interface thread.
void BM_CloudLoginOnUiThreadReference(benchmark::State& state)
{
    UiPause(state, true);
}
BENCHMARK(BM_CloudLoginOnUiThreadReference)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
