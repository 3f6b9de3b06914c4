// Pulls and decodes live H.264 streams from the simulator's RTSP server
// through the pull client and the player's decoder, and compares the CPU
// time per stream with the ffmpeg tool doing the same
// ("ffmpeg -rtsp_transport tcp -i URL -f null -") on the same streams in
// the same run. The goal is a ratio (ours / ffmpeg) of at most 1.1.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (20) and VQ_BENCH_SIZE
// (1920x1080) change the load. Streams are served at 25 fps.
#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"
#include "sdk/fennick/CVideoDecoder.h"
#include "sdk/selvane/CSelvaneClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {
std::string Url(int nPort, int nCamera)
{
    return "rtsp://127.0.0.1:" + std::to_string(nPort) + "/cam" + std::to_string(nCamera) + "/main";
}

// Our road: pull client, one poll thread per stream, decoding only (the
// conversion to a pane is left out, as the ffmpeg tool does none).
double RunOurs(int nPort, int nStreams, int nSeconds, uint64_t* pPictures)
{
    CSelvaneClient client;
    std::vector<long> ids;
    for (int i = 1; i <= nStreams; ++i)
        ids.push_back(client.AddStream(Url(nPort, i), "", "", 1));
    std::atomic<bool> bRun{true};
    std::atomic<uint64_t> nPictures{0};
    std::vector<std::thread> threads;
    for (long lId : ids)
        threads.emplace_back([&, lId] {
            CVideoDecoder decoder(CVideoTarget{});
            std::vector<unsigned char> buf(0x17D000);
            unsigned char hdr[16];
            bool bOpen = false;
            client.RegisterReader(lId, lId);
            while (bRun) {
                long nLen = long(buf.size()), nHdr = 16;
                if (client.ReadVideoFrame(lId, lId, buf.data(), &nLen, hdr, &nHdr) != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (!bOpen) {
                    _VIDEO_PARAM param{};
                    strcpy(param.szCodec, "H264");
                    bOpen = decoder.Open(param, nullptr);
                }
                decoder.Decode(buf.data(), nLen, 0);
            }
            nPictures += decoder.DecodedCount();
        });
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    getrusage(RUSAGE_SELF, &r1);
    bRun = false;
    for (auto& t : threads)
        t.join();
    client.StopAll();
    *pPictures = nPictures;
    return bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
}

double RunFfmpeg(int nPort, int nStreams, int nSeconds)
{
    std::vector<pid_t> pids;
    std::vector<int> fds;
    for (int i = 1; i <= nStreams; ++i) {
        int fdIn = -1, fdOut = -1;
        pids.push_back(bench::SpawnPiped({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                                          "tcp", "-i", Url(nPort, i), "-t", std::to_string(nSeconds), "-f", "null",
                                          "-"},
                                         &fdIn, &fdOut));
        fds.push_back(fdIn);
        fds.push_back(fdOut);
    }
    double dCpu = 0;
    for (pid_t pid : pids) {
        int nStatus = 0;
        rusage r{};
        wait4(pid, &nStatus, 0, &r);
        dCpu += bench::CpuSeconds(r);
    }
    for (int fd : fds)
        close(fd);
    return dCpu;
}

void BM_PullAndDecodeVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = bench::EnvInt("VQ_BENCH_STREAMS", 16);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 20);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    bench::CBenchCameras server;
    if (!server.StartServer(nStreams, pszSize ? pszSize : "1920x1080")) {
        state.SkipWithError("the RTSP server did not start");
        return;
    }
    for (auto _ : state) {
        uint64_t nPictures = 0;
        const double dOurs = RunOurs(server.Port(), nStreams, nSeconds, &nPictures);
        const double dFfmpeg = RunFfmpeg(server.Port(), nStreams, nSeconds);
        state.counters["streams"] = nStreams;
        state.counters["ours_cpu_s_per_stream"] = dOurs / nStreams;
        state.counters["ffmpeg_cpu_s_per_stream"] = dFfmpeg / nStreams;
        state.counters["ratio"] = dFfmpeg > 0 ? dOurs / dFfmpeg : 0;
        state.counters["ours_fps_per_stream"] = double(nPictures) / nSeconds / nStreams;
    }
}
BENCHMARK(BM_PullAndDecodeVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
