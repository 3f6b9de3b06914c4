// Records live 1080p streams of the simulator's RTSP server to MP4 files
// through stream slots (pull client, poll thread, MP4 writer), the way the
// recording engine does, and reports the client's CPU time and the frames
// that did not arrive. The goal: 16 streams for 60 s with no frame lost.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (60) and VQ_BENCH_SIZE
// (1920x1080) change the load. Streams are served at 25 fps; the server is
// a process of its own, so its encoding is not counted.
#include "devices/CRtspEvents.h"
#include "devices/CSelvaneCtrl.h"
#include "foundation/DevInfo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
constexpr int FPS = 25;

int EnvInt(const char* pszName, int nDefault)
{
    const char* p = getenv(pszName);
    return p && atoi(p) > 0 ? atoi(p) : nDefault;
}

double CpuSeconds(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// The RTSP script, kept alive by the pipe to its standard input.
struct CServer {
    pid_t pid = -1;
    int fdIn = -1;
    int nPort = 0;
    ~CServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (fdIn >= 0)
            close(fdIn);
    }
    bool Start(int nStreams, const std::string& strSize)
    {
        const std::string strRoot = std::filesystem::path(__FILE__).parent_path().parent_path().string();
        const std::vector<std::string> args = {"/usr/bin/python3", strRoot + "/tools/devsim/rtsp/rtsp_server.py",
                                               "--port", "0", "--cameras", std::to_string(nStreams), "--main-size",
                                               strSize, "--fps", std::to_string(FPS), "--no-audio"};
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> argv;
        for (const auto& s : args)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        fdIn = in[1];
        std::string strLine;
        for (int i = 0; i < 300 && pid > 0 && strLine.find('\n') == std::string::npos; ++i) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[128];
                const ssize_t n = read(out[0], buf, sizeof(buf));
                if (n <= 0)
                    break;
                strLine.append(buf, n);
            }
        }
        close(out[0]);
        if (strLine.rfind("READY ", 0) != 0)
            return false;
        nPort = atoi(strLine.c_str() + 6);
        return true;
    }
};

void Pump(int nMs)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (std::chrono::steady_clock::now() < tEnd) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BM_RecordStreamsToMp4(benchmark::State& state)
{
    const int nStreams = EnvInt("VQ_BENCH_STREAMS", 16);
    const int nSeconds = EnvInt("VQ_BENCH_SECONDS", 60);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    CServer server;
    if (!server.Start(nStreams, pszSize ? pszSize : "1920x1080")) {
        state.SkipWithError("the RTSP server did not start");
        return;
    }
    const std::string strDir = std::filesystem::temp_directory_path() / ("vq-bench-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(strDir);
    for (auto _ : state) {
        CSelvaneCtrl ctrl;
        std::vector<std::unique_ptr<CRtspEvents>> vecSlots;
        for (int i = 1; i <= nStreams; ++i) {
            auto pSlot = std::make_unique<CRtspEvents>(nullptr, &ctrl);
            ctrl.Advise(pSlot.get());
            const long lId = ctrl.AddStream("rtsp://127.0.0.1:" + std::to_string(server.nPort) + "/cam" +
                                                std::to_string(i) + "/main",
                                            "", "", 1);
            pSlot->SetStreamInfo(lId, STREAM_MAIN, 0, 0);
            vecSlots.push_back(std::move(pSlot));
        }
        // Every stream described and polled before the record starts.
        for (int n = 0; n < 200; ++n) {
            Pump(50);
            bool bAll = true;
            for (auto& p : vecSlots)
                bAll = bAll && p->VideoFrames() > 0;
            if (bAll)
                break;
        }
        std::vector<uint64_t> start;
        for (auto& p : vecSlots) {
            p->EnableRecordWrite(0);
            p->StartRecord(p->StreamId(), 3600, 600, strDir, 1, 0);
            start.push_back(p->VideoFrames());
        }
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        Pump(nSeconds * 1000);
        getrusage(RUSAGE_SELF, &r1);
        uint64_t nRead = 0;
        for (size_t i = 0; i < vecSlots.size(); ++i) {
            nRead += vecSlots[i]->VideoFrames() - start[i];
            vecSlots[i]->StopRecord();
        }
        for (auto& p : vecSlots)
            ctrl.Unadvise(p.get());
        vecSlots.clear();
        const double dExpected = double(FPS) * nSeconds * nStreams;
        state.counters["streams"] = nStreams;
        state.counters["seconds"] = nSeconds;
        state.counters["cpu_percent_of_one_core"] = 100.0 * (CpuSeconds(r1) - CpuSeconds(r0)) / nSeconds;
        state.counters["frames_read"] = double(nRead);
        // A frame that arrives late counts here too: a few per stream are
        // the edge of the measuring window, not a loss.
        state.counters["frames_missing"] = dExpected > double(nRead) ? dExpected - double(nRead) : 0.0;
    }
    std::filesystem::remove_all(strDir);
}
BENCHMARK(BM_RecordStreamsToMp4)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
