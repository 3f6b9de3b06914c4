// Pacing of the platform's replays of this client's recordings: the relay
// simulator (in this process, on loopback) logs in as the platform, starts
// a file replay or a day replay of a 25 fps H.264 recording, sets a speed
// and takes the frames as they arrive; the mean interval between video
// frames over the window is compared with the speed table's interval:
//
//   speed code        1    2    8
//   file replay      40   15  160 ms
//   day replay       40   20  160 ms
//
// Goal: the mean within 5 % of the table. Reference in the same run and
// the same window: a plain thread that sleeps to the same schedule on the
// same clock (std::this_thread::sleep_until), measured the same way; it
// shows what the machine's timers give under the load of the moment.
//
// VQ_BENCH_SECONDS (60) is the window of each speed. A run of one kind takes
// about 3 windows:
//
//   flock /work/bench.lock ./bench_replay_pacing --benchmark_filter=File
//   flock /work/bench.lock ./bench_replay_pacing --benchmark_filter=Day
#include "bench/BenchSupport.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/RecInfo.h"
#include "media/WriteAviFile.h"
#include "platform/CPlatformRecModule.h"
#include "platform/CReplayThreads.h"
#include "sdk/wz/WZ.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"
#include "tests/support/ModuleHub.h"
#include "tools/relaysim/CRelaySim.h"
#include "tools/relaysim/NodeRequests.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* MAC = "0A-0B-0C-0D-0E-0F";
constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";
constexpr const char* CAM_IP = "10.0.0.5";
const std::string KEY = std::string(MAC) + ":" + CAM_IP;
constexpr int DAY_SECOND = 36000; // the recording starts at 10:00:00

using Clock = std::chrono::steady_clock;

// A recording of nSeconds: a 2 s clip of the ffmpeg tool's test picture
// (25 fps, a key frame a second) written over and over through our AVI
// writer, as the recording engine writes a camera's frames.
bool WriteRecording(const std::string& strDir, const std::string& strFile, int nSeconds)
{
    const std::string strClip = strDir + "/clip.264";
    if (bench::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=704x576:rate=25", "-t", "2", "-g", "25",
             "-bf", "0", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
             strClip}) != 0)
        return false;
    AVFormatContext* pCtx = nullptr;
    if (avformat_open_input(&pCtx, strClip.c_str(), av_find_input_format("h264"), nullptr) < 0)
        return false;
    std::vector<std::vector<unsigned char>> frames;
    std::vector<bool> keys;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(pCtx, pkt) >= 0) {
        frames.emplace_back(pkt->data, pkt->data + pkt->size);
        keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&pCtx);
    if (frames.empty())
        return false;
    AVI_VIDEO_INFO video;
    std::strcpy(video.szCodec, "H264");
    video.nWidth = 704;
    video.nHeight = 576;
    video.nFrameRate = 25;
    video.nBitRate = 1024000;
    // SPS and PPS: the first access unit up to its first other unit.
    const auto& first = frames.front();
    size_t nEnd = first.size();
    for (size_t i = 4; i + 3 < first.size(); ++i)
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) != 7 &&
            (first[i + 3] & 0x1F) != 8) {
            nEnd = first[i - 1] == 0 ? i - 1 : i;
            break;
        }
    if (nEnd > sizeof video.config)
        return false;
    std::memcpy(video.config, first.data(), nEnd);
    video.nConfigLen = static_cast<int32_t>(nEnd);
    fs::create_directories(fs::path(strFile).parent_path());
    CWriteAviFile w;
    w.SetFileName(strFile.c_str());
    w.SetMediaParam(0, nullptr, &video);
    w.Start();
    for (int n = 0; n < nSeconds / 2; ++n)
        for (size_t i = 0; i < frames.size(); ++i)
            w.WriteVideo(keys[i] ? 1 : 0, frames[i].data(), static_cast<int>(frames[i].size()));
    w.Stop();
    return fs::exists(strFile);
}

void Pump(int nMs)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < tEnd);
}

template <class F>
bool PumpUntil(F&& fn, int nMs)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    while (!fn()) {
        if (Clock::now() >= tEnd)
            return false;
        Pump(2);
    }
    return true;
}

// The client as the platform's node, the record tree and the platform.
struct CSetup {
    std::string strProgram = bench::UseOwnProgramFolder();
    std::string strRoot;
    std::string strFile;
    CPlatformRecModule module;
    std::unique_ptr<CModuleHub> pHub;
    CRelaySim relay;
    bool bReady = false;

    explicit CSetup(int nSeconds)
    {
        if (strProgram.empty())
            return;
        strRoot = strProgram + "/records";
        strFile = strRoot + "/Record/Cam1/Local/Schedule/2026/11/5/100000-vv1.avi";
        if (!WriteRecording(strProgram, strFile, nSeconds))
            return;
        auto p = std::make_unique<_REC_SCHEME_INFO>();
        p->SchemeName = "bench";
        p->StoragePath1 = strRoot;
        _DEV_INFO d;
        d.DevName = "Cam1";
        d.IPAddr = CAM_IP;
        d.DevType = DEV_TYPE_CAMERA;
        p->lstDevInfo.push_back(d);
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.push_back(std::move(p));
        }
        WZ_Init();
        module.SetLocalMac(MAC);
        RegisterModule(module);
        pHub = std::make_unique<CModuleHub>();
        SetMainWindowTarget(pHub.get());
        WZ_SetMsgWnd(pHub.get());
        CRelaySim::Options opt;
        opt.strPassword = PASS;
        bReady = relay.Start(opt) && WZ_Login("127.0.0.1", relay.Port(), "admin", PASS) > 0;
    }
    ~CSetup()
    {
        module.RunCloseStep(ECloseStep::StopReplayManager, nullptr);
        WZ_Release();
        relay.Stop();
        SetMainWindowTarget(nullptr);
        pHub.reset();
        UnregisterModule(module);
        std::error_code ec;
        if (!strProgram.empty())
            fs::remove_all(strProgram, ec);
    }
};

struct CWindowTimes {
    std::vector<Clock::time_point> times;
    double MeanMs() const
    {
        if (times.size() < 2)
            return 0;
        return std::chrono::duration<double, std::milli>(times.back() - times.front()).count() /
               double(times.size() - 1);
    }
};

// The reference: sleeps to the same schedule for the same window.
CWindowTimes SleepPacer(int nIntervalMs, Clock::time_point tEnd)
{
    CWindowTimes w;
    auto tDue = Clock::now();
    while (tDue < tEnd) {
        std::this_thread::sleep_until(tDue);
        w.times.push_back(Clock::now());
        tDue += std::chrono::milliseconds(nIntervalMs);
    }
    return w;
}

int TableMs(bool bDay, int nCode)
{
    switch (nCode) {
    case 2: return bDay ? 20 : 15;
    case 8: return 160;
    default: return 40;
    }
}

void Measure(benchmark::State& state, bool bDay)
{
    const int nCode = static_cast<int>(state.range(0));
    const int nWindowS = bench::EnvInt("VQ_BENCH_SECONDS", 60);
    const int nTable = TableMs(bDay, nCode);
    // Enough recording for the window and its lead-in.
    const int nSeconds = ((nWindowS + 5) * 1000 / nTable / 25 + 4) / 2 * 2 + 2;
    CSetup s(nSeconds);
    if (!s.bReady) {
        state.SkipWithError("setup failed (ffmpeg, the record tree or the relay login)");
        return;
    }
    const char* pszVerb = bDay ? "BYDATE_DATA" : "REPLAY_DATA";
    for (auto _ : state) {
        if (bDay)
            s.relay.SendToClients(relaynode::DayReplayStart(KEY, 0, 2026, 11, 5, DAY_SECOND));
        else
            s.relay.SendToClients(relaynode::ReplayStart(KEY, s.strFile));
        wz::CFrame r;
        if (!PumpUntil([&] { return s.relay.WaitFor(pszVerb, &r, 1); }, 20000)) {
            state.SkipWithError("no frame of the replay");
            return;
        }
        CReplayManager& m = s.module.ReplayManager();
        if (bDay)
            s.relay.SendToClients(relaynode::DayReplayControl(KEY, 0, "speed", nCode, 1));
        else
            s.relay.SendToClients(relaynode::ReplayControl("speed", nCode, s.strFile));
        const bool bSet = PumpUntil(
            [&] {
                if (bDay) {
                    CReplayByDateThread* p = m.ReplayByDate(m.LastKey());
                    return p && p->Interval() == nTable;
                }
                CReplayThread* p = m.Replay(m.LastKey());
                return p && p->Interval() == nTable;
            },
            20000);
        if (!bSet) {
            state.SkipWithError("the speed was not taken");
            return;
        }
        // A second at the new speed, then the window.
        Pump(1000);
        relaynode::TakeAll(s.relay, pszVerb);
        const auto tEnd = Clock::now() + std::chrono::seconds(nWindowS);
        CWindowTimes ours;
        CWindowTimes ref;
        std::atomic<bool> bOrdered{true};
        std::thread collector([&] {
            int nLastSeq = 0;
            wz::CFrame f;
            while (Clock::now() < tEnd) {
                if (!s.relay.WaitFor(pszVerb, &f, 20))
                    continue;
                const auto t = Clock::now();
                if (f.GetInt("seq") <= nLastSeq)
                    bOrdered = false;
                nLastSeq = f.GetInt("seq");
                if (f.GetInt("kind", 0) == 0)
                    ours.times.push_back(t);
            }
        });
        std::thread reference([&] { ref = SleepPacer(nTable, tEnd); });
        while (Clock::now() < tEnd)
            Pump(20);
        collector.join();
        reference.join();
        if (bDay)
            s.relay.SendToClients(relaynode::DayReplayControl(KEY, 0, "stop", 0, 1));
        else
            s.relay.SendToClients(relaynode::ReplayControl("stop", 0, s.strFile));
        PumpUntil([&] { return m.ReplayCount() == 0 && m.ReplayByDateCount() == 0; }, 20000);

        const double dOurs = ours.MeanMs();
        const double dRef = ref.MeanMs();
        state.counters["table_ms"] = nTable;
        state.counters["mean_ms"] = dOurs;
        state.counters["dev_pct"] = nTable ? 100.0 * (dOurs - nTable) / nTable : 0;
        state.counters["frames"] = double(ours.times.size());
        state.counters["ref_mean_ms"] = dRef;
        state.counters["ref_dev_pct"] = nTable ? 100.0 * (dRef - nTable) / nTable : 0;
        state.counters["in_order"] = bOrdered ? 1 : 0;
        double a[3] = {0, 0, 0};
        if (getloadavg(a, 3) > 0)
            state.counters["load1"] = a[0];
        printf("%s speed %d: mean %.2f ms over %zu frames (table %d ms, %+.2f %%, goal within 5 %%: %s); "
               "sleep reference %.2f ms (%+.2f %%); load %.2f\n",
               bDay ? "day replay" : "file replay", nCode, dOurs, ours.times.size(), nTable,
               100.0 * (dOurs - nTable) / nTable,
               std::abs(dOurs - nTable) <= 0.05 * nTable ? "met" : "missed", dRef, 100.0 * (dRef - nTable) / nTable,
               a[0]);
        fflush(stdout);
    }
}

void BM_FileReplayPacing(benchmark::State& state) { Measure(state, false); }
void BM_DayReplayPacing(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_FileReplayPacing)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DayReplayPacing)->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
