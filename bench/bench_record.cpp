// Records live 1080p streams of the simulator's RTSP server to MP4 files
// through stream slots (pull client, poll thread, record queue, MP4 writer),
// the way the recording engine does, and reports the client's CPU time, the
// frames that did not arrive and those the record queues dropped. The goal:
// 16 streams for 60 s with no frame lost.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (60) and VQ_BENCH_SIZE
// (1920x1080) change the load. Streams are pre-encoded clips served at 25
// fps (bench/BenchCameras.h) by a process of its own, not counted.
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "foundation/DevInfo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int FPS = 25;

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
    const int nStreams = bench::EnvInt("VQ_BENCH_STREAMS", 16);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 60);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    bench::CBenchCameras server;
    if (!server.StartServer(nStreams, pszSize ? pszSize : "1920x1080", FPS)) {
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
            const long lId = ctrl.AddStream("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/cam" +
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
        uint64_t nRead = 0, nRecordDropped = 0;
        for (size_t i = 0; i < vecSlots.size(); ++i) {
            nRead += vecSlots[i]->VideoFrames() - start[i];
            vecSlots[i]->StopRecord();
            nRecordDropped += vecSlots[i]->RecordFramesDropped();
        }
        for (auto& p : vecSlots)
            ctrl.Unadvise(p.get());
        vecSlots.clear();
        const double dExpected = double(FPS) * nSeconds * nStreams;
        state.counters["streams"] = nStreams;
        state.counters["seconds"] = nSeconds;
        state.counters["cpu_percent_of_one_core"] = 100.0 * (bench::CpuSeconds(r1) - bench::CpuSeconds(r0)) / nSeconds;
        state.counters["frames_read"] = double(nRead);
        // Frames the record queues could not take (each queue logs them).
        state.counters["record_frames_dropped"] = double(nRecordDropped);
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
