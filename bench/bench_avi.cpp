// Throughput of CWriteAviFile against `ffmpeg -c copy` into AVI, on the
// same 1 GiB H.264 input in the same run.
//
// The input is a short 720p clip made with the ffmpeg tool and repeated to
// 1 GiB. Our side reads the input file access unit by access unit (the unit
// sizes are known from one libavformat pass over the clip) and writes each
// through CWriteAviFile; ffmpeg's side demuxes the same file and muxes it
// into AVI. Both write into the same folder (VQ_BENCH_DIR, or the temporary
// folder). At the end the ratio of the two throughputs is printed.
//
//   build/bench/bench_avi
#include "bench/BenchSupport.h"
#include "media/WriteAviFile.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kInputBytes = 1ull << 30;

struct Unit {
    uint32_t nSize;
    bool bKey;
};

struct Input {
    std::string strDir;
    std::string strPath;        // the 1 GiB .264 file
    std::vector<Unit> units;    // in file order, the whole 1 GiB
    uint64_t nBytes = 0;
    AVI_VIDEO_INFO video;
};

std::string g_strMadeDir;   // removed at the end
double g_dOurs = 0;         // bytes per second over all iterations
double g_dFfmpeg = 0;

const Input& GetInput()
{
    static const Input input = [] {
        Input in;
        const char* pszBase = std::getenv("VQ_BENCH_DIR");
        in.strDir = (fs::path(pszBase ? pszBase : fs::temp_directory_path().string()) / "vq-bench-avi").string();
        fs::create_directories(in.strDir);
        g_strMadeDir = in.strDir;
        const std::string strClip = in.strDir + "/clip.264";
        if (bench::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "8",
                 "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "20M", "-g", "25",
                 "-bf", "0", "-bsf:v", "h264_mp4toannexb", "-f", "h264", strClip}) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip\n");
            std::exit(1);
        }
        // Access-unit sizes of the clip.
        std::vector<Unit> clip;
        AVFormatContext* pCtx = nullptr;
        if (avformat_open_input(&pCtx, strClip.c_str(), av_find_input_format("h264"), nullptr) < 0)
            std::exit(1);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(pCtx, pkt) >= 0) {
            clip.push_back({uint32_t(pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&pCtx);

        std::ifstream src(strClip, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
        in.strPath = in.strDir + "/input.264";
        std::ofstream out(in.strPath, std::ios::binary | std::ios::trunc);
        while (in.nBytes < kInputBytes) {
            out.write(data.data(), std::streamsize(data.size()));
            in.units.insert(in.units.end(), clip.begin(), clip.end());
            in.nBytes += data.size();
        }
        std::strcpy(in.video.szCodec, "H264");
        in.video.nWidth = 1280;
        in.video.nHeight = 720;
        in.video.nFrameRate = 25;
        in.video.nBitRate = 20000000;
        return in;
    }();
    return input;
}

void BM_WriteAviFile(benchmark::State& state)
{
    const Input& in = GetInput();
    const std::string strOut = in.strDir + "/ours.avi";
    std::vector<unsigned char> buf(8u << 20);
    double dTotal = 0;
    int nRuns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        FILE* fp = std::fopen(in.strPath.c_str(), "rb");
        CWriteAviFile w;
        w.SetFileName(strOut.c_str());
        w.SetMediaParam(0, nullptr, &in.video);
        if (!fp || w.Start() != 1) {
            state.SkipWithError("cannot open the files");
            return;
        }
        for (const Unit& u : in.units) {
            if (std::fread(buf.data(), 1, u.nSize, fp) != u.nSize)
                break;
            w.WriteVideo(u.bKey, buf.data(), int(u.nSize));
        }
        std::fclose(fp);
        const int r = w.Stop();
        const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dSec);
        if (r != 1)
            state.SkipWithError("Stop failed");
        dTotal += dSec;
        g_dOurs = double(in.nBytes) * double(++nRuns) / dTotal;
        fs::remove(strOut);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.nBytes));
}

void BM_FfmpegCopy(benchmark::State& state)
{
    const Input& in = GetInput();
    const std::string strOut = in.strDir + "/ffmpeg.avi";
    double dTotal = 0;
    int nRuns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = bench::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "h264", "-framerate", "25", "-i",
                            in.strPath, "-c", "copy", "-f", "avi", strOut});
        const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dSec);
        if (rc != 0)
            state.SkipWithError("ffmpeg failed");
        dTotal += dSec;
        g_dFfmpeg = double(in.nBytes) * double(++nRuns) / dTotal;
        fs::remove(strOut);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.nBytes));
}

BENCHMARK(BM_WriteAviFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_dOurs > 0 && g_dFfmpeg > 0)
        std::printf("CWriteAviFile %.0f MiB/s, ffmpeg -c copy %.0f MiB/s, ratio %.2f\n", g_dOurs / 1048576.0,
                    g_dFfmpeg / 1048576.0, g_dOurs / g_dFfmpeg);
    std::error_code ec;
    if (!g_strMadeDir.empty())
        fs::remove_all(g_strMadeDir, ec);
    return 0;
}
