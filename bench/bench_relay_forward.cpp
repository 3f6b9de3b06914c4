// Live video forwarded through the relay platform: eight loopback 1080p25
// cameras are pulled by this client (A) through its stream slots and served
// to a platform (the relaysim program in routing mode, its own process);
// eight receivers in this process log in to the same platform as a second
// client (B), ask for the cameras and decode every frame they get.
//
// Reported, each over a window of VQ_BENCH_SECONDS (60) once every stream
// runs:
// - frames lost between A and B (goal 0): gaps in the frame numbers A gives
//   each peer's frames, as B sees them;
// - B's CPU per frame against "ffmpeg -i URL -f null -" on the same cameras
//   in the same run (goal <= 1.2; bench/BenchReference.h's rule: refused when
//   either side handled under 95% of the frames sent);
// - A's CPU per frame with forwarding against A pulling the same streams
//   without it (goal <= 1.1);
// - the longest event of A's UI thread while frames flow (goal < 100 ms).
//
// VQ_BENCH_STREAMS (8), VQ_BENCH_SECONDS (60) and VQ_BENCH_SIZE (1920x1080)
// change the load.
#include "bench/BenchCameras.h"
#include "bench/BenchReference.h"
#include "bench/BenchSupport.h"
#include "compat/Post.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "platform/CRelayBridge.h"
#include "platform/CRelaySlotSession.h"
#include "sdk/fennick/CVideoDecoder.h"
#include "sdk/wz/WZ.h"
#include "sdk/wz/WzProtocol.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"
#include "tests/support/ModuleHub.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
constexpr int FPS = 25;
constexpr int WARM_MS = 2000;
constexpr const char* MAC = "0A-0B-0C-0D-0E-0F";
constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";

class CTimedApp final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* pReceiver, QEvent* pEvent) override
    {
        QElapsedTimer t;
        t.start();
        const bool b = QApplication::notify(pReceiver, pEvent);
        if (m_bTiming && ++m_nDepth == 1)
            m_nLongestNs = std::max<qint64>(m_nLongestNs, t.nsecsElapsed());
        if (m_bTiming)
            --m_nDepth;
        return b;
    }
    std::atomic<bool> m_bTiming{false};
    qint64 m_nLongestNs = 0;
    int m_nDepth = 0;
};

class CWindow : public CMainWindowFace {
public:
    std::string LocalMac() const override { return MAC; }
};

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Pump(int nMs)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (std::chrono::steady_clock::now() < tEnd) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// One receiver of B: its own platform login, one camera, decode only.
struct CReceiver {
    std::thread th;
    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> nFrames{0};
    std::atomic<uint64_t> nGaps{0};
    std::atomic<double> dCpu{0};
    std::atomic<bool> bAnswered{false};

    void Run(int nPort, std::string strKey)
    {
        const int fd = wz::ConnectTcp("127.0.0.1", nPort, 3000);
        if (fd < 0)
            return;
        wz::CSocket sock(fd);
        wz::CFrame f("LOGIN"), r;
        f.Set("user", std::string("admin")).Set("pass", std::string(PASS));
        if (!sock.Send(f) || sock.Receive(r, 5000) != 1)
            return;
        // The platform learns who owns the camera from the list.
        wz::CFrame list("DEVLIST");
        list.Set("sid", 1);
        sock.Send(list);
        while (!bStop && sock.Receive(r, 100) >= 0 && r.strVerb != "DEVLIST_RSP") {
        }
        wz::CFrame open("VIDEO_OPEN");
        open.Set("key", strKey).Set("stream", 1).Set("ch", 0).Set("sid", 2);
        sock.Send(open);
        CVideoDecoder decoder{CVideoTarget{}};
        int nLastSeq = 0;
        while (!bStop) {
            const int n = sock.Receive(r, 100);
            if (n < 0)
                break;
            if (n == 0)
                continue;
            if (r.strVerb == "VIDEO_OPEN_RSP" && r.strData.size() >= WZ_AUDIO_PARAM_LEN + WZ_VIDEO_PARAM_LEN) {
                _VIDEO_PARAM v{};
                std::memcpy(&v, r.strData.data() + WZ_AUDIO_PARAM_LEN, sizeof v);
                v.szCodec[sizeof v.szCodec - 1] = 0;
                bAnswered = decoder.Open(v, nullptr);
            } else if (r.strVerb == "FRAME" && r.GetInt("kind") == 0) {
                const int nSeq = r.GetInt("seq");
                if (nLastSeq && nSeq != nLastSeq + 1)
                    nGaps += nSeq > nLastSeq ? uint64_t(nSeq - nLastSeq - 1) : 1;
                nLastSeq = nSeq;
                decoder.Decode(reinterpret_cast<const unsigned char*>(r.strData.data()), long(r.strData.size()),
                               r.GetDouble("time"));
                ++nFrames;
            }
            dCpu = ThreadCpu();
        }
        dCpu = ThreadCpu();
    }
};

struct SSample {
    double dProcCpu = 0;
    double dBCpu = 0;
    uint64_t nBFrames = 0;
    uint64_t nAFrames = 0; // frames A's slots read
};

void BM_RelayForwardVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = bench::EnvInt("VQ_BENCH_STREAMS", 8);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 60);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const std::string strSize = pszSize ? pszSize : "1920x1080";
    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nStreams, strSize, FPS)) {
        state.SkipWithError("the RTSP cameras did not start");
        return;
    }
    std::vector<std::string> urls;
    for (int p : cams.Ports())
        urls.push_back("rtsp://127.0.0.1:" + std::to_string(p) + "/mpeg4");

    // The platform, a process of its own.
    const std::string strSim =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../tools/relaysim/program/relaysim").string();
    int fdIn = -1, fdOut = -1;
    const pid_t pidSim = bench::SpawnPiped({strSim, "--route", "--clip", "/dev/null", "0"}, &fdIn, &fdOut);
    int nSimPort = 0;
    {
        char buf[256] = {};
        size_t n = 0;
        pollfd pfd{fdOut, POLLIN, 0};
        while (n < sizeof buf - 1 && poll(&pfd, 1, 10000) > 0) {
            const ssize_t k = read(fdOut, buf + n, sizeof buf - 1 - n);
            if (k <= 0)
                break;
            n += size_t(k);
            if (std::strchr(buf, '\n'))
                break;
        }
        if (const char* p = std::strstr(buf, "127.0.0.1:"))
            nSimPort = std::atoi(p + 10);
    }
    if (pidSim <= 0 || nSimPort <= 0) {
        state.SkipWithError("relaysim did not start");
        return;
    }

    auto* pApp = static_cast<CTimedApp*>(QApplication::instance());
    CWindow window;
    SetMainWindow(&window);
    CModuleHub hub;
    SetMainWindowTarget(&hub);
    CRelayBridge bridge;
    RegisterModule(bridge);
    WZ_Init();
    WZ_SetMsgWnd(&hub);
    g_pSelvaneCtrl = new CSelvaneCtrl();
    {
        std::lock_guard lock(g_csDevInfo);
        for (int i = 0; i < nStreams; ++i) {
            _DEV_INFO d;
            d.DevId = "bench-" + std::to_string(i);
            d.DevName = "Bench " + std::to_string(i);
            d.DevType = DEV_TYPE_CAMERA;
            d.VisitMod = VISIT_RTSP;
            d.IPAddr = "127.0.0." + std::to_string(10 + i); // the key's address
            d.VideoPort = cams.Ports()[size_t(i)];
            d.RtpOverRtsp = 1;
            d.Online = 1;
            g_lstDevInfo.push_back(d);
            CreateStreamSlots(g_lstDevInfo.back());
        }
    }
    auto slotList = [&] {
        std::vector<CRtspEvents*> v;
        for (_DEV_INFO& d : g_lstDevInfo)
            v.push_back(d.pRtspEvent1);
        return v;
    };
    auto aFrames = [&] {
        uint64_t n = 0;
        for (CRtspEvents* p : slotList())
            n += p->VideoFrames();
        return n;
    };
    rusage ru{};
    auto procCpu = [&] {
        getrusage(RUSAGE_SELF, &ru);
        return bench::CpuSeconds(ru);
    };

    for (auto _ : state) {
        // A alone: the same streams pulled into the slots, nothing served.
        // The slots open the cameras by their real address here.
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo) {
                const long lId = g_pSelvaneCtrl->AddStream(
                    "rtsp://127.0.0.1:" + std::to_string(d.VideoPort) + "/mpeg4", "", "", 1);
                d.lStreamId1 = int32_t(lId);
                d.pRtspEvent1->SetStreamInfo(lId, 1, 0, 0);
            }
        }
        Pump(WARM_MS + 3000);
        double dWall0 = 0;
        const double c0 = procCpu();
        const uint64_t f0 = aFrames();
        auto t0 = std::chrono::steady_clock::now();
        Pump(nSeconds * 1000);
        dWall0 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bench::SSideCount aAlone{procCpu() - c0, aFrames() - f0};

        // A serving B: the relay sessions ride on the running streams.
        if (WZ_Login("127.0.0.1", nSimPort, "admin", PASS) <= 0) {
            state.SkipWithError("A could not log in to the platform");
            break;
        }
        // Keys carry the records' addresses; the slots keep the streams
        // they already pull.
        std::vector<std::unique_ptr<CReceiver>> recv;
        for (_DEV_INFO& d : g_lstDevInfo) {
            auto p = std::make_unique<CReceiver>();
            CReceiver* pr = p.get();
            const std::string strKey = std::string(MAC) + ":" + d.IPAddr;
            p->th = std::thread([pr, nSimPort, strKey] { pr->Run(nSimPort, strKey); });
            recv.push_back(std::move(p));
        }
        auto bFrames = [&] {
            uint64_t n = 0;
            for (auto& p : recv)
                n += p->nFrames;
            return n;
        };
        auto bCpu = [&] {
            double d = 0;
            for (auto& p : recv)
                d += p->dCpu;
            return d;
        };
        for (int k = 0; k < 3000 && bFrames() < uint64_t(nStreams) * 25; ++k)
            Pump(10);
        Pump(WARM_MS);
        pApp->m_nLongestNs = 0;
        pApp->m_bTiming = true;
        const double c1 = procCpu(), b1 = bCpu();
        const uint64_t fa1 = aFrames(), fb1 = bFrames();
        t0 = std::chrono::steady_clock::now();
        Pump(nSeconds * 1000);
        const double dWall1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double c2 = procCpu(), b2 = bCpu();
        const uint64_t fa2 = aFrames(), fb2 = bFrames();
        // What A forwarded in the window has time to arrive; a frame A
        // numbered and B never got leaves a gap in B's numbers.
        Pump(1000);
        pApp->m_bTiming = false;
        const double dBCpu = b2 - b1;
        bench::SSideCount aServing{(c2 - c1) - dBCpu, fa2 - fa1};
        bench::SSideCount bSide{dBCpu, fb2 - fb1};
        uint64_t nGaps = 0;
        for (auto& p : recv)
            nGaps += p->nGaps;
        const int64_t nLost = int64_t(nGaps);
        for (auto& p : recv)
            p->bStop = true;
        for (auto& p : recv)
            p->th.join();

        double dRefWall = 0;
        const bench::SSideCount ref = bench::MeasureFfmpeg(urls, nSeconds, WARM_MS, &dRefWall);
        char szCase[128];
        snprintf(szCase, sizeof szCase, "%d %s stream(s) A->B, B receive and decode", nStreams, strSize.c_str());
        bench::ReportRatio(state, szCase, bSide, double(FPS) * nStreams * dWall1, ref,
                           double(FPS) * nStreams * dRefWall);
        const double dARatio = (aServing.nFrames && aAlone.nFrames && aAlone.dCpuSeconds > 0)
                                   ? (aServing.dCpuSeconds / aServing.nFrames) / (aAlone.dCpuSeconds / aAlone.nFrames)
                                   : 0;
        printf("A with forwarding / without: %.3f (%.2f cpu-s for %llu frames; %.2f cpu-s for %llu frames)\n",
               dARatio, aServing.dCpuSeconds, (unsigned long long)aServing.nFrames, aAlone.dCpuSeconds,
               (unsigned long long)aAlone.nFrames);
        printf("frames lost A->B: %lld (A read %llu, B got %llu in the window); longest UI event %.1f ms\n",
               (long long)nLost, (unsigned long long)(fa2 - fa1), (unsigned long long)(fb2 - fb1),
               pApp->m_nLongestNs / 1e6);
        fflush(stdout);
        state.counters["frames_lost"] = double(std::max<int64_t>(0, nLost));
        state.counters["a_forward_ratio"] = dARatio;
        state.counters["ui_longest_ms"] = pApp->m_nLongestNs / 1e6;
        state.counters["a_window_s"] = dWall0;
    }

    bridge.RunCloseStep(ECloseStep::CloseRelaySessions, nullptr);
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            d.pRtspEvent1->StopStream();
            ReleaseStreamSlots(d);
        }
        g_lstDevInfo.clear();
    }
    WZ_Release();
    delete g_pSelvaneCtrl;
    g_pSelvaneCtrl = nullptr;
    UnregisterModule(bridge);
    SetMainWindowTarget(nullptr);
    SetMainWindow(nullptr);
    close(fdIn);
    close(fdOut);
    kill(pidSim, SIGTERM);
    waitpid(pidSim, nullptr, 0);
}

} // namespace

BENCHMARK(BM_RelayForwardVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    CTimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
