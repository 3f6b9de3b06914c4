// Talk and broadcast audio on loopback, each figure next to a reference
// measured in the same run:
//
// - One-way latency (goal: under 400 ms), device to sound output and
//   sound source to device. A tone switches from 1000 Hz to 3000 Hz at a
//   known moment; the latency is the time until the switch is heard at the
//   far end (found in the sound itself, by the spacing of zero crossings).
//   Reference: the same 20 ms mu-law packets of the same switching tone
//   sent over a bare TCP loopback connection and read as they arrive: what
//   the packetisation and the transport cost on their own.
// - A G.711 broadcast to 32 devices (goal: under 5 % of one core, every
//   device's audio without a gap): the CPU time of the control's audio
//   thread over a window, and whether each device received every packet.
//   Reference: one thread sending the same number of bare 160-byte packets
//   on the same pace to 32 TCP loopback connections.
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/ITravikEvents.h"
#include "media/G711.h"
#include "media/sound/SoundOutput.h"
#include "sdk/travik/TalkAudio.h"
#include "bench/BenchLoginSink.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"
#include "video/CAudioHost.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMarkers = 5;

// A tone of 1000 Hz that becomes 3000 Hz once the marker is set.
class CMarkerTone final : public travik::IAudioSource {
public:
    explicit CMarkerTone(std::atomic<bool>& bMarker) : m_bMarker(bMarker) {}
    void Read(int16_t* pOut, int nSamples) override
    {
        for (int i = 0; i < nSamples; ++i) {
            const double fHz = m_bMarker ? 3000 : 1000;
            m_fPhase = std::fmod(m_fPhase + 2 * std::numbers::pi * fHz / 8000, 2 * std::numbers::pi);
            pOut[i] = static_cast<int16_t>(std::lround(12000 * std::sin(m_fPhase)));
        }
    }

private:
    std::atomic<bool>& m_bMarker;
    double m_fPhase = 0;
};

// The first sample at or after nFrom where two rising zero crossings lie
// at most 4 samples apart (3000 Hz; 1000 Hz gives 8); -1 when none.
long FindMarker(const std::vector<int16_t>& pcm, size_t nFrom)
{
    long nLast = -100;
    for (size_t i = std::max<size_t>(nFrom, 1); i < pcm.size(); ++i)
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            if (static_cast<long>(i) - nLast <= 4)
                return nLast;
            nLast = static_cast<long>(i);
        }
    return -1;
}

std::vector<int16_t> Expand(const std::vector<uint8_t>& codes)
{
    std::vector<int16_t> pcm(codes.size());
    G711UlawDecode(pcm.data(), codes.data(), static_cast<int>(codes.size()));
    return pcm;
}

// Runs kMarkers switches: arm() restores the 1000 Hz tone and returns the
// samples heard so far, fire() switches, heard() gives what has been
// heard; the result is the mean latency in ms (-1 when a switch was never
// heard within 5 s).
double MeasureMarkers(const std::function<size_t()>& arm, const std::function<void()>& fire,
                      const std::function<std::vector<int16_t>()>& heard, const std::function<void()>& idle)
{
    double fSum = 0;
    for (int k = 0; k < kMarkers; ++k) {
        const size_t nFrom = arm();
        const auto tFire = Clock::now();
        fire();
        for (;;) {
            idle();
            if (FindMarker(heard(), nFrom) >= 0)
                break;
            if (Clock::now() - tFire > std::chrono::seconds(5))
                return -1;
        }
        fSum += std::chrono::duration<double, std::milli>(Clock::now() - tFire).count();
    }
    return fSum / kMarkers;
}

void Wait(int nMs, const std::function<void()>& idle)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    while (Clock::now() < tEnd)
        idle();
}

void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A connected TCP loopback pair: {sending end, receiving end}.
bool LoopbackPair(int fds[2])
{
    const int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    if (bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(lsn, 1) != 0 ||
        getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(lsn);
        return false;
    }
    fds[0] = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    const bool bOk = connect(fds[0], reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    fds[1] = bOk ? accept(lsn, nullptr, nullptr) : -1;
    close(lsn);
    return bOk && fds[1] >= 0;
}

// The reference path: a paced sender of 160-byte mu-law packets of a
// source, and a reader that keeps what arrives.
class CBareAudioLink {
public:
    explicit CBareAudioLink(travik::IAudioSource& src) : m_src(src)
    {
        if (!LoopbackPair(m_fds))
            return;
        m_sender = std::thread([this] { Send(); });
        m_reader = std::thread([this] { Read(); });
    }
    ~CBareAudioLink()
    {
        m_bQuit = true;
        if (m_sender.joinable())
            m_sender.join();
        shutdown(m_fds[1], SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        close(m_fds[0]);
        close(m_fds[1]);
    }
    std::vector<uint8_t> Received()
    {
        std::lock_guard lock(m_mtx);
        return m_received;
    }
    size_t Clear()
    {
        std::lock_guard lock(m_mtx);
        m_received.clear();
        return 0;
    }

private:
    void Send()
    {
        int16_t pcm[160];
        uint8_t codes[160];
        auto tNext = Clock::now();
        while (!m_bQuit) {
            std::this_thread::sleep_until(tNext);
            tNext += std::chrono::milliseconds(20);
            m_src.Read(pcm, 160);
            G711UlawEncode(codes, pcm, 160);
            if (send(m_fds[0], codes, sizeof(codes), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(codes)))
                return;
        }
    }
    void Read()
    {
        uint8_t buf[4096];
        for (ssize_t n; (n = recv(m_fds[1], buf, sizeof(buf), 0)) > 0;) {
            std::lock_guard lock(m_mtx);
            m_received.insert(m_received.end(), buf, buf + n);
        }
    }
    travik::IAudioSource& m_src;
    int m_fds[2] = {-1, -1};
    std::atomic<bool> m_bQuit{false};
    std::mutex m_mtx;
    std::vector<uint8_t> m_received;
    std::thread m_sender, m_reader;
};

double ReferenceLatency()
{
    std::atomic<bool> bMarker{false};
    CMarkerTone tone(bMarker);
    CBareAudioLink link(tone);
    Wait(300, Nap);
    return MeasureMarkers(
        [&] {
            bMarker = false;
            Wait(300, Nap);
            return link.Clear();
        },
        [&] { bMarker = true; }, [&] { return Expand(link.Received()); }, Nap);
}

// Hands a recorder's talk answer and audio to the decoder, as the main
// window does.
class CTalkEvents final : public ITravikEvents {
public:
    explicit CTalkEvents(CAudioHost& host) : m_host(host) {}
    long OnStatus(long, long lType, const std::string&) override
    {
        bLoggedIn = bLoggedIn || lType == 4;
        return 0;
    }
    long PTZResponse(long, long, const std::string&) override { return 0; }
    long AUXResponse(long, long, const std::string&) override { return 0; }
    long OnAlarm(long, const _ALARM_INFO*, long) override { return 0; }
    long OnMediaData(long, const unsigned char* p, long n, const unsigned char*, long lKind) override
    {
        if (lKind == 3)
            m_host.InputTalkAudio(p, n);
        return 0;
    }
    long MediaParamRecv(long, const std::string& strParam, long lKind) override
    {
        if (lKind == 3 && strParam.find("G711") != std::string::npos)
            nOpen = m_host.OpenTalkDecoder(0, 8000, 16, 1);
        return 0;
    }
    long OnReplayEvent(long, long, long) override { return 0; }
    long OnDownloadPos(long, long) override { return 0; }
    bool bLoggedIn = false;
    int nOpen = -100;

private:
    CAudioHost& m_host;
};

bool PumpFor(const std::function<bool()>& pred, int nMs)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    while (!pred()) {
        if (Clock::now() > tEnd)
            return false;
        Pump();
    }
    return true;
}

// A recorder talks: its tone reaches the null output, which plays in real
// time.
double DeviceToSinkLatency(std::string* pError)
{
    std::vector<CNullSoundBuffer*> buffers;
    SetSoundOutputFactory(
        [&] { return std::make_unique<CNullSoundOutput>(true, [&](CNullSoundBuffer* p) { buffers.push_back(p); }); });
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = 1;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    double fMs = -1;
    if (!sim.Start(pError))
        return -1;
    {
        CAudioHost host;
        CTalkEvents events(host);
        CTravikCtrl ctrl;
        ctrl.Advise(&events);
        const long lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), "admin", "admin");
        if (PumpFor([&] { return events.bLoggedIn; }, 15000) && ctrl.SetSpeak(lId, 1) == 0 &&
            PumpFor([&] { return events.nOpen == 0 && !buffers.empty() && buffers.back()->PlayedSoundBytes() > 16000; },
                    15000)) {
            CNullSoundBuffer* pOut = buffers.back();
            fMs = MeasureMarkers(
                [&] {
                    sim.SetTalkTone(0, 1000);
                    Wait(600, Pump);
                    return pOut->Played().size();
                },
                [&] { sim.SetTalkTone(0, 3000); }, [&] { return pOut->Played(); }, Pump);
        } else {
            *pError = "the recorder's talk did not start";
        }
        ctrl.SetSpeak(lId, 0);
        host.FreeNvrSpeakCodec();
        ctrl.Unadvise(&events);
    }
    SetSoundOutputFactory({});
    return fMs;
}

// The workstation talks to a camera: the marker tone is its talk source.
double SourceToDeviceLatency(std::string* pError)
{
    std::atomic<bool> bMarker{false};
    travik::SetTalkSourceFactory([&] { return std::make_unique<CMarkerTone>(bMarker); });
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    double fMs = -1;
    if (sim.Start(pError)) {
        bench::CLoginSink sink;
        travik::CTravikControl ctrl(&sink);
        const int32_t lId = ctrl.AddDevice(sim.IpAddr(0), sim.XmlPort(0), opt.strUser, opt.strPassword);
        if (sink.WaitLoggedIn(1) && ctrl.SetSpeak(lId, 1) == 0) {
            Wait(500, Nap);
            fMs = MeasureMarkers(
                [&] {
                    bMarker = false;
                    Wait(300, Nap);
                    sim.ClearReceivedAudio(0);
                    return size_t{0};
                },
                [&] { bMarker = true; }, [&] { return Expand(sim.ReceivedAudio(0)); }, Nap);
            ctrl.SetSpeak(lId, 0);
        } else {
            *pError = "no login or talk";
        }
    }
    travik::SetTalkSourceFactory({});
    return fMs;
}

void BM_TalkLatency(benchmark::State& state)
{
    const bool bDeviceToSink = state.range(0) == 0;
    for (auto _ : state) {
        std::string strError;
        const double fOurs = bDeviceToSink ? DeviceToSinkLatency(&strError) : SourceToDeviceLatency(&strError);
        const double fRef = ReferenceLatency();
        if (fOurs < 0 || fRef < 0) {
            state.SkipWithError(strError.empty() ? "a marker was not heard within 5 s" : strError.c_str());
            return;
        }
        state.counters["latency_ms"] = fOurs;
        state.counters["reference_ms"] = fRef;
        state.counters["goal_ms"] = 400;
    }
    state.SetLabel(bDeviceToSink ? "device to sound output" : "sound source to device");
}
BENCHMARK(BM_TalkLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU seconds of this process's thread named strName (-1 when none).
double ThreadCpuSeconds(const std::string& strName)
{
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    double f = -1;
    const double fTick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string strTask = std::string("/proc/self/task/") + e->d_name;
        std::string strComm;
        std::getline(std::ifstream(strTask + "/comm"), strComm);
        if (strComm != strName)
            continue;
        std::string strStat;
        std::getline(std::ifstream(strTask + "/stat"), strStat);
        const size_t nClose = strStat.rfind(')');
        if (nClose == std::string::npos)
            continue;
        // Fields after the name: state is field 3; utime 14, stime 15.
        std::vector<std::string> fields;
        size_t nPos = nClose + 2;
        while (nPos < strStat.size()) {
            const size_t nEnd = strStat.find(' ', nPos);
            fields.push_back(strStat.substr(nPos, nEnd - nPos));
            if (nEnd == std::string::npos)
                break;
            nPos = nEnd + 1;
        }
        if (fields.size() > 12)
            f = (std::stod(fields[11]) + std::stod(fields[12])) / fTick;
    }
    closedir(d);
    return f;
}

uint32_t LargestStep(const std::vector<uint32_t>& seqs)
{
    uint32_t n = 0;
    for (size_t i = 1; i < seqs.size(); ++i)
        n = std::max(n, seqs[i] - seqs[i - 1]);
    return n;
}

// The reference sender: nPackets rounds of one bare 160-byte packet to
// each connection, every 20 ms; its own thread's CPU seconds.
double ReferenceBroadcastCpu(int nDevices, int nRounds)
{
    std::vector<std::array<int, 2>> pairs(static_cast<size_t>(nDevices));
    for (auto& p : pairs)
        if (!LoopbackPair(p.data()))
            return -1;
    std::atomic<bool> bQuit{false};
    std::thread drain([&] {
        std::vector<pollfd> fds;
        for (auto& p : pairs)
            fds.push_back({p[1], POLLIN, 0});
        uint8_t buf[8192];
        while (!bQuit)
            if (poll(fds.data(), fds.size(), 50) > 0)
                for (auto& f : fds)
                    if (f.revents & POLLIN)
                        [[maybe_unused]] ssize_t n = recv(f.fd, buf, sizeof(buf), MSG_DONTWAIT);
    });
    double fCpu = -1;
    std::thread sender([&] {
        std::atomic<bool> bNever{false};
        CMarkerTone tone(bNever);
        int16_t pcm[160];
        uint8_t codes[160];
        timespec t0{}, t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        auto tNext = Clock::now();
        for (int r = 0; r < nRounds; ++r) {
            std::this_thread::sleep_until(tNext);
            tNext += std::chrono::milliseconds(20);
            tone.Read(pcm, 160);
            G711UlawEncode(codes, pcm, 160);
            for (auto& p : pairs)
                [[maybe_unused]] ssize_t n = send(p[0], codes, sizeof(codes), MSG_NOSIGNAL);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        fCpu = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    });
    sender.join();
    bQuit = true;
    drain.join();
    for (auto& p : pairs) {
        close(p[0]);
        close(p[1]);
    }
    return fCpu;
}

void BM_Broadcast32(benchmark::State& state)
{
    constexpr int kDevices = 32;
    constexpr int kWindowMs = 5000;
    SDevSimOptions opt;
    opt.nCameras = kDevices;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        state.SkipWithError(strError.c_str());
        return;
    }
    travik::SetTalkSourceFactory([] { return travik::MakeToneSource(600); });
    bench::CLoginSink sink;
    travik::CTravikControl ctrl(&sink);
    std::vector<int32_t> ids;
    for (int i = 0; i < kDevices; ++i)
        ids.push_back(ctrl.AddDevice(sim.IpAddr(i), sim.XmlPort(i), opt.strUser, opt.strPassword));
    if (!sink.WaitLoggedIn(kDevices)) {
        state.SkipWithError("not every device logged in");
        return;
    }
    for (auto _ : state) {
        ctrl.StartBroadcast(0, 8000, 16, 1);
        for (int32_t lId : ids)
            ctrl.AddBroadcastDevice(lId);
        // The window starts once the simulator keeps up: every device took
        // in close to a second's 50 packets in the last second (a loaded
        // machine leaves it working off what queued while devices joined).
        bool bSteady = false;
        for (int nTry = 0; nTry < 60 && !bSteady; ++nTry) {
            for (int i = 0; i < kDevices; ++i)
                sim.ClearReceivedAudio(i);
            Wait(1000, Nap);
            bSteady = true;
            for (int i = 0; i < kDevices; ++i) {
                const size_t n = sim.ReceivedAudioSeqs(i).size();
                bSteady = bSteady && n >= 45 && n <= 55;
            }
        }
        if (!bSteady) {
            state.SkipWithError("the simulator did not keep up with the broadcast");
            break;
        }
        for (int i = 0; i < kDevices; ++i)
            sim.ClearReceivedAudio(i);
        const double fCpu0 = ThreadCpuSeconds("vq-talk-audio");
        const auto t0 = Clock::now();
        Wait(kWindowMs, Nap);
        const double fCpu1 = ThreadCpuSeconds("vq-talk-audio");
        const double fWall = std::chrono::duration<double>(Clock::now() - t0).count();
        // Everything read under the simulator's lock, once per device.
        size_t nMin = SIZE_MAX, nMax = 0;
        int nGapped = 0;
        uint32_t nFirstSeq = UINT32_MAX, nLastSeq = 0;
        for (int i = 0; i < kDevices; ++i) {
            std::vector<uint32_t> seqs;
            sim.ReceivedAudio(i, &seqs);
            nMin = std::min(nMin, seqs.size());
            nMax = std::max(nMax, seqs.size());
            nGapped += LargestStep(seqs) > 1 ? 1 : 0;
            if (!seqs.empty()) {
                nFirstSeq = std::min(nFirstSeq, seqs.front());
                nLastSeq = std::max(nLastSeq, seqs.back());
            }
        }
        ctrl.StopBroadcast();
        const int nRounds = static_cast<int>(nMin);
        const double fRefCpu = ReferenceBroadcastCpu(kDevices, nRounds);
        state.counters["cpu_pct_of_core"] = 100 * (fCpu1 - fCpu0) / fWall;
        state.counters["reference_cpu_pct"] = 100 * fRefCpu / (nRounds * 0.02);
        state.counters["packets_per_device_min"] = static_cast<double>(nMin);
        state.counters["packets_per_device_max"] = static_cast<double>(nMax);
        state.counters["devices_with_gaps"] = nGapped;
        state.counters["window_s"] = fWall;
        state.counters["packets_sent_in_window"] = nLastSeq >= nFirstSeq ? nLastSeq - nFirstSeq + 1 : 0;
        state.counters["goal_pct"] = 5;
    }
    travik::SetTalkSourceFactory({});
}
BENCHMARK(BM_Broadcast32)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
