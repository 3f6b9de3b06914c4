// The auxiliary control's channel against the device simulator on
// loopback: one device message's round trip, the login of many devices at
// once (start-up wiring), and the envelope's encoding and decoding.
//
// The flood case: a device that sends status texts and alarms as fast as
// the connection takes them (a child process, so that its buffers are not
// counted here) to the control's wrapper, whose sink posts every event on
// to a window as the program's sink does. For VQ_BENCH_SECONDS (10) s:
// - the longest pause of the UI thread's loop (a 10 ms timer): goal at most
//   100 ms;
// - this process's resident size above its size before the flood: goal at
//   most 64 MiB;
// - frames the device sent, events handled, events dropped.
// Reference in the same run: the same loop as long with the device logged
// in and quiet (pause and resident size).
//
//   ./bench_aux_channel --benchmark_filter=Flood
#include "bench/BenchSupport.h"
#include "bench/BenchUiProbe.h"
#include "compat/Post.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/ITravikEvents.h"
#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"
#include "tools/devsim/DevSim.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

class CWaitSink : public travik::ITravikControlSink {
public:
    void OnStatus(int32_t lId, int32_t nType, const std::string&) override
    {
        std::lock_guard lock(m_mtx);
        if (nType == travik::STATUS_LOGIN_OK)
            m_setLoggedIn.insert(lId);
        m_cv.notify_all();
    }
    void OnAuxResponse(int32_t, int32_t, const std::string&) override
    {
        std::lock_guard lock(m_mtx);
        ++m_nAnswers;
        m_cv.notify_all();
    }
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const travik::SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override {}
    void OnReplayEvent(int32_t, int32_t, int32_t) override {}
    void OnDownloadPos(int32_t, int32_t) override {}

    bool WaitLoggedIn(size_t n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_setLoggedIn.size() >= n; });
    }
    bool WaitAnswers(int64_t n)
    {
        std::unique_lock lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_nAnswers >= n; });
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::set<int32_t> m_setLoggedIn;
    int64_t m_nAnswers = 0;
};

void BM_DeviceMessageRoundTrip(benchmark::State& state)
{
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    sim.Start();
    CWaitSink sink;
    travik::CTravikControl ctrl(&sink);
    int32_t lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), opt.strUser, opt.strPassword);
    if (!sink.WaitLoggedIn(1)) {
        state.SkipWithError("no login");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        ctrl.WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, "");
        if (!sink.WaitAnswers(++n)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceMessageRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_LoginManyDevices(benchmark::State& state)
{
    const int nDevices = static_cast<int>(state.range(0));
    SDevSimOptions opt;
    opt.nCameras = nDevices;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    sim.Start();
    for (auto _ : state) {
        CWaitSink sink;
        travik::CTravikControl ctrl(&sink);
        for (int i = 0; i < nDevices; ++i)
            ctrl.AddDevice(sim.IpAddr(i), sim.XmlPort(i), opt.strUser, opt.strPassword);
        if (!sink.WaitLoggedIn(static_cast<size_t>(nDevices))) {
            state.SkipWithError("not every device logged in");
            break;
        }
        ctrl.StopAll();
    }
    state.SetItemsProcessed(state.iterations() * nDevices);
}
BENCHMARK(BM_LoginManyDevices)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnvelopeEncodeDecode(benchmark::State& state)
{
    travik::SMessage msg{"SYSTEM_CONTROL_MESSAGE", 1021, 0,
                         "<REQUEST_PARAM\t\t\t\t     StartTime=\"20261201 00:00:00\"\t\t\t\t\t EndTime=\"20261201 "
                         "23:59:59\"\t\t\t\t\t MediaType=\"VIDEO\"\t\t\t\t\t MinSize=\"\"\t\t\t\t\t MaxSize=\"\"\t\t\t\t\t "
                         "Page=\"0\"\t\t            />"};
    for (auto _ : state) {
        auto frame = travik::EncodeFrame(msg);
        auto back = travik::DecodePayload(std::string(frame.begin() + 4, frame.end()));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeEncodeDecode);

// ---- the flood -------------------------------------------------------------

long ResidentKiB()
{
    long nKiB = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char szLine[256];
        while (std::fgets(szLine, sizeof szLine, f))
            if (std::sscanf(szLine, "VmRSS: %ld", &nKiB) == 1)
                break;
        std::fclose(f);
    }
    return nKiB;
}

bool SendBytes(int fd, const std::vector<uint8_t>& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool ReadFrameFrom(int fd)
{
    uint8_t len[4];
    if (::recv(fd, len, 4, MSG_WAITALL) != 4)
        return false;
    std::vector<char> body((size_t(len[0]) << 24) | (size_t(len[1]) << 16) | (size_t(len[2]) << 8) | len[3]);
    return body.empty() || ::recv(fd, body.data(), body.size(), MSG_WAITALL) == ssize_t(body.size());
}

// What the device sends: its challenge, its acceptance, and a batch of
// status texts and alarms. Made before the child starts, so that the
// child only moves bytes.
struct SFloodFrames {
    std::vector<uint8_t> challenge, accepted, batch;
};

SFloodFrames MakeFloodFrames()
{
    SFloodFrames f;
    f.challenge = travik::EncodeFrame({travik::MSG_SESSION, travik::SESSION_CHALLENGE, 0,
                                       "<RESPONSE_PARAM Nonce=\"" + travik::MakeNonce() + "\" Model=\"FLOOD\"/>"});
    f.accepted = travik::EncodeFrame({travik::MSG_SESSION, travik::SESSION_LOGIN, 0, ""});
    for (int n = 0; n < 1000; ++n) {
        auto frame = travik::EncodeFrame(
            {travik::MSG_STATUS, 27, 0, "<TEXT>" + std::to_string(n % 2 ? 1111 : 1011) + "</TEXT>"});
        f.batch.insert(f.batch.end(), frame.begin(), frame.end());
        frame = travik::EncodeFrame({travik::MSG_ALARM, 1 + n % 4, 0,
                                     "<ALARM_INFO Time=\"20261201 10:00:00\" Weekday=\"2\" Value=\"" +
                                         std::to_string(n) + "\" Info=\"flood\"/>"});
        f.batch.insert(f.batch.end(), frame.begin(), frame.end());
    }
    return f;
}

// The device: takes any login, waits for the go (any message of the
// control), then sends the batch for as long as the connection takes it.
// Runs in a child.
[[noreturn]] void FloodDevice(int fdListen, const SFloodFrames& f)
{
    const int fd = ::accept(fdListen, nullptr, nullptr);
    if (fd < 0 || !SendBytes(fd, f.challenge) || !ReadFrameFrom(fd) || !SendBytes(fd, f.accepted) ||
        !ReadFrameFrom(fd))
        _exit(1);
    for (;;)
        if (!SendBytes(fd, f.batch))
            _exit(0);
}

// Counts what reaches the window that the sink posts to.
class CCountingWindow : public QObject {
public:
    CCountingWindow() { RegisterPostTarget(this); }
    int64_t m_nHandled = 0;
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != CPostedEvent::EventType())
            return QObject::event(pEvent);
        ++m_nHandled;
        return true;
    }
};

// Posts every event on, one message each, as the program's sink does.
class CPostingSink : public ITravikEvents {
public:
    explicit CPostingSink(QObject* pWindow) : m_pWindow(pWindow) {}
    long OnStatus(long lId, long lType, const std::string& strText) override
    {
        if (lType == travik::STATUS_LOGIN_OK)
            m_bLoggedIn = true;
        PostToWindow(m_pWindow, WM_USER + 1, strText, lId, lType);
        return 0;
    }
    long PTZResponse(long, long, const std::string&) override { return 0; }
    long AUXResponse(long, long, const std::string&) override { return 0; }
    long OnAlarm(long lId, const _ALARM_INFO* p, long) override
    {
        PostToWindow(m_pWindow, WM_USER + 2, *p, lId);
        return 0;
    }
    long OnMediaData(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long MediaParamRecv(long, const std::string&, long) override { return 0; }
    long OnReplayEvent(long, long, long) override { return 0; }
    long OnDownloadPos(long, long) override { return 0; }
    bool m_bLoggedIn = false;

private:
    QObject* m_pWindow;
};

void BM_FloodingDeviceToUiThread(benchmark::State& state)
{
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 10);
    int nPort = 0;
    const int fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    if (::bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fdListen, 1) != 0 ||
        ::getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        state.SkipWithError("no port");
        return;
    }
    nPort = ntohs(addr.sin_port);
    const SFloodFrames frames = MakeFloodFrames();
    const pid_t pid = ::fork();
    if (pid == 0)
        FloodDevice(fdListen, frames);
    ::close(fdListen);

    for (auto _ : state) {
        CCountingWindow window;
        CPostingSink sink(&window);
        CTravikCtrl ctrl;
        ctrl.Advise(&sink);
        const long lId = ctrl.AddDevice("127.0.0.1", nPort, "admin", "any");
        bench::RunLoop(10000, true, [&] { return sink.m_bLoggedIn; });
        if (!sink.m_bLoggedIn) {
            state.SkipWithError("no login");
            break;
        }
        auto* pApp = static_cast<bench::CTimedApp*>(QCoreApplication::instance());
        // Reference: the device logged in and quiet.
        const long nQuietBefore = ResidentKiB();
        pApp->StartTiming();
        const bench::SLoopGap quiet = bench::RunLoop(nSeconds * 1000);
        pApp->StopTiming();
        const long nQuietGrowth = ResidentKiB() - nQuietBefore;
        // The flood: the go is any message to the device.
        const long nBefore = ResidentKiB();
        long nPeak = nBefore;
        ctrl.WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, "");
        pApp->StartTiming();
        const bench::SLoopGap flood = bench::RunLoop(nSeconds * 1000, true, [&] {
            nPeak = std::max(nPeak, ResidentKiB());
            return false;
        });
        pApp->StopTiming();
        state.counters["ui_pause_quiet_ms"] = double(quiet.nGapMs);
        state.counters["ui_pause_flood_ms"] = double(flood.nGapMs);
        state.counters["rss_growth_quiet_MiB"] = nQuietGrowth / 1024.0;
        state.counters["rss_growth_flood_MiB"] = (nPeak - nBefore) / 1024.0;
        state.counters["events_handled"] = double(window.m_nHandled);
        state.counters["events_dropped"] = double(ctrl.DroppedEvents());
        std::fprintf(stderr,
                     "flood: longest UI pause %lld ms (quiet %lld ms; running %.1f ms, waiting for a core %.1f ms), "
                     "longest event %s; resident +%.1f MiB (quiet +%.1f MiB); %lld events handled, %llu dropped\n",
                     static_cast<long long>(flood.nGapMs), static_cast<long long>(quiet.nGapMs), flood.dRunMs,
                     flood.dWaitMs, pApp->LongestName().c_str(), (nPeak - nBefore) / 1024.0, nQuietGrowth / 1024.0,
                     static_cast<long long>(window.m_nHandled), static_cast<unsigned long long>(ctrl.DroppedEvents()));
        ctrl.Unadvise(&sink);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_FloodingDeviceToUiThread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::CTimedApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
