// Pulls and decodes live H.264 streams from the simulator's RTSP server
// through the pull client and the player's decoder, and compares the CPU
// per frame with the ffmpeg tool doing the same
// ("ffmpeg -threads 1 -rtsp_transport tcp -i URL -f null -",
// bench/BenchReference.h) on the same streams in the same run, each side
// over a window of VQ_BENCH_SECONDS once every stream decodes. The goal is
// a ratio (ours / ffmpeg) of at most 1.05; it is printed with both sides'
// frame counts and refused when either side decoded under 95% of the
// frames the cameras sent.
//
// VQ_BENCH_STREAMS (16), VQ_BENCH_SECONDS (20), VQ_BENCH_SIZE (1920x1080)
// and VQ_BENCH_SUB=1 (the 640x360 sub streams) change the load. Streams are
// pre-encoded clips served at 25 fps (bench/BenchCameras.h).
#include "bench/BenchCameras.h"
#include "bench/BenchReference.h"
#include "bench/BenchSupport.h"
#include "sdk/fennick/CVideoDecoder.h"
#include "sdk/selvane/CSelvaneClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {
constexpr int FPS = 25;
constexpr int WARM_MS = 2000; // after every stream decodes, before the window

std::string Url(int nPort, int nCamera, bool bSub)
{
    return "rtsp://127.0.0.1:" + std::to_string(nPort) + "/cam" + std::to_string(nCamera) + (bSub ? "/sub" : "/main");
}

// Our road: pull client, one reading thread per stream, decoding only (the
// conversion to a pane is left out: bench_video_grid measures all of it).
bench::SSideCount RunOurs(const std::vector<std::string>& urls, int nSeconds, double* pdWall)
{
    CSelvaneClient client;
    std::vector<long> ids;
    for (const std::string& strUrl : urls)
        ids.push_back(client.AddStream(strUrl, "", "", 1));
    std::vector<std::unique_ptr<CVideoDecoder>> decoders;
    for (size_t i = 0; i < ids.size(); ++i)
        decoders.push_back(std::make_unique<CVideoDecoder>(CVideoTarget{}));
    // Each reading thread sleeps until its stream queues a frame and takes
    // it by reference, as a stream slot's poll thread does.
    std::vector<std::shared_ptr<CFrameSignal>> vecWake;
    for (size_t i = 0; i < ids.size(); ++i)
        vecWake.push_back(std::make_shared<CFrameSignal>());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] {
            const long lId = ids[i];
            CVideoDecoder& decoder = *decoders[i];
            bool bOpen = false;
            client.RegisterReader(lId, lId, vecWake[i]);
            while (vecWake[i]->WaitUntil(CFrameSignal::Clock::now() + std::chrono::seconds(1))) {
                for (PullFramePtr pFrame; client.TakeVideoFrame(lId, lId, &pFrame) == 0;) {
                    if (!bOpen) {
                        _VIDEO_PARAM param{};
                        strcpy(param.szCodec, "H264");
                        bOpen = decoder.Open(param, nullptr);
                    }
                    decoder.Decode(pFrame->pPacket.get());
                }
            }
        });
    auto decoded = [&] {
        uint64_t n = 0;
        for (auto& p : decoders)
            n += p->DecodedCount();
        return n;
    };
    auto allDecoding = [&] {
        for (auto& p : decoders)
            if (p->DecodedCount() == 0)
                return false;
        return true;
    };
    for (int i = 0; i < 600 && !allDecoding(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(WARM_MS));
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const uint64_t nStart = decoded();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    getrusage(RUSAGE_SELF, &r1);
    const uint64_t nEnd = decoded();
    *pdWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (auto& p : vecWake)
        p->Stop();
    for (auto& t : threads)
        t.join();
    client.StopAll();
    bench::SSideCount c;
    c.dCpuSeconds = bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
    c.nFrames = nEnd - nStart;
    return c;
}

void BM_PullAndDecodeVersusFfmpeg(benchmark::State& state)
{
    const int nStreams = bench::EnvInt("VQ_BENCH_STREAMS", 16);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 20);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const bool bSub = bench::EnvInt("VQ_BENCH_SUB", 0) != 0;
    bench::CBenchCameras server;
    if (!server.StartServer(nStreams, pszSize ? pszSize : "1920x1080", FPS)) {
        state.SkipWithError("the RTSP server did not start");
        return;
    }
    std::vector<std::string> urls;
    for (int i = 1; i <= nStreams; ++i)
        urls.push_back(Url(server.Port(), i, bSub));
    for (auto _ : state) {
        double dOursWall = 0, dRefWall = 0;
        const bench::SSideCount ours = RunOurs(urls, nSeconds, &dOursWall);
        const bench::SSideCount ref = bench::MeasureFfmpeg(urls, nSeconds, WARM_MS, &dRefWall);
        char szCase[96];
        snprintf(szCase, sizeof(szCase), "%d %s stream(s), pull and decode", nStreams,
                 bSub ? "sub" : (pszSize ? pszSize : "1920x1080"));
        bench::ReportRatio(state, szCase, ours, double(FPS) * nStreams * dOursWall, ref,
                           double(FPS) * nStreams * dRefWall);
        state.counters["streams"] = nStreams;
        state.counters["ours_cpu_s_per_stream"] = ours.dCpuSeconds / nStreams;
        state.counters["ffmpeg_cpu_s_per_stream"] = ref.dCpuSeconds / nStreams;
        state.counters["ours_fps_per_stream"] = double(ours.nFrames) / dOursWall / nStreams;
    }
}
BENCHMARK(BM_PullAndDecodeVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
