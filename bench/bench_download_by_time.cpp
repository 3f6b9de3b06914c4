// A download by time of one recorder hour into an MP4 file, against the
// ffmpeg tool copying the same hour into MP4 in the same run.
//
// The hour: channel 1 of a simulated recorder (devsim, in this process, on
// loopback) holds six 10-minute AVI recordings from 10:00:00 to 11:00:00,
// written with our AVI writer from the benchmark clip of a camera
// (BenchCameras.h: pre-encoded H.264 of a moving, noisy scene at
// VQ_BENCH_SIZE, 1920x1080 unless set, 25 fps, a key frame a second),
// looped with running times: 90,000 video frames.
//
// Ours: the auxiliary control (sdk/travik), logged in to the recorder,
// asks for 10:00:00 to 11:00:00; the recorder reads its recordings and sends
// the frames as fast as the connection takes them; the control writes them
// with our MP4 writer into target.part, closes, syncs and links the final
// name. Timed from the request to the report of the final file (100).
//
// Reference: the ffmpeg tool reads the same six AVI files (concat demuxer)
// and copies the video into an MP4 file on the same file system:
//
//     ffmpeg -f concat -safe 0 -i recordings.txt -c copy -f mp4 ref.mp4
//
// timed from its start to its exit (it does not sync its file; ours is
// synced before it takes its name, and our side's time includes the
// simulated recorder reading and sending the hour in the same process).
// A second reference figure adds the sync of ffmpeg's file, so that both
// files are on disk when the clock stops: a download that must survive a
// power cut cannot be faster than the disk takes the hour.
// Both outputs are counted with ffprobe
// (video packets and length): the ratio counts only when both hold the
// hour's 90,000 frames and ours measures 3600 s. Goal: our time at most 1.5
// times the reference's. VQ_BENCH_ROUNDS (2) runs of each side, alternated;
// the medians are compared.
//
//   flock /work/bench.lock ./bench/bench_download_by_time
#include "bench/BenchCameras.h"
#include "bench/BenchLoginSink.h"
#include "bench/BenchRecordings.h"
#include "bench/BenchSupport.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FPS = 25;
constexpr int SEGMENT_SECONDS = 600;
constexpr int SEGMENTS = 6;
constexpr int HOUR_FRAMES = SEGMENTS * SEGMENT_SECONDS * FPS;

// The login sink of the benchmarks, with the download's end report.
class CDownloadSink : public bench::CLoginSink {
public:
    void OnDownloadPos(int32_t, int32_t nValue) override
    {
        if (nValue != 100 && nValue >= 0)
            return;
        const auto t = Clock::now();
        std::lock_guard lock(m_mtx);
        m_nEnd = nValue;
        m_tEnd = t;
        m_cv.notify_all();
    }

    void ResetEnd()
    {
        std::lock_guard lock(m_mtx);
        m_nEnd = 0;
    }
    // The end report (100 done, -1 failed) and its time; 0 when none came.
    int WaitEnd(Clock::time_point* pAt)
    {
        std::unique_lock lock(m_mtx);
        m_cv.wait_for(lock, std::chrono::seconds(240), [&] { return m_nEnd != 0; });
        *pAt = m_tEnd;
        return m_nEnd;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    int m_nEnd = 0;
    Clock::time_point m_tEnd;
};

// One line of a program's output, "" when it failed.
std::string ReadCommand(const std::string& strCmd)
{
    FILE* p = popen(strCmd.c_str(), "r");
    if (!p)
        return {};
    char sz[128] = {};
    const bool bRead = fgets(sz, sizeof sz, p) != nullptr;
    return pclose(p) == 0 && bRead ? std::string(sz) : std::string();
}

// The video packets of a file as ffprobe counts them, -1 when it refuses it.
long ProbeFrames(const std::string& strFile)
{
    const std::string s = ReadCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 '" + strFile + "' 2>/dev/null");
    return s.empty() ? -1 : atol(s.c_str());
}

// Its length in seconds, -1 when ffprobe refuses it.
double ProbeSeconds(const std::string& strFile)
{
    const std::string s =
        ReadCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + strFile + "' 2>/dev/null");
    return s.empty() ? -1 : strtod(s.c_str(), nullptr);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double ProcessCpu(int nWho)
{
    rusage r{};
    getrusage(nWho, &r);
    return bench::CpuSeconds(r);
}

void BM_DownloadHourByTime(benchmark::State& state)
{
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    const std::string strSize = pszSize && *pszSize ? pszSize : "1920x1080";
    const int nRounds = bench::EnvInt("VQ_BENCH_ROUNDS", 2);
    const std::string strProgram = bench::UseOwnProgramFolder();
    bench::SBenchClips clips;
    bench::SClipFrames clip;
    if (strProgram.empty() || !bench::MakeBenchClips(strSize, FPS, clips) || !bench::ReadH264Clip(clips.strMain, clip)) {
        state.SkipWithError("the benchmark clip could not be made or read (ffmpeg)");
        return;
    }
    struct SCleanup {
        std::string strDir;
        ~SCleanup()
        {
            std::error_code ec;
            fs::remove_all(strDir, ec);
        }
    } cleanup{strProgram};

    // The recorder's hour and the reference's list of the same files.
    const std::string strRecorder = strProgram + "/recorder";
    const std::string strList = strProgram + "/recordings.txt";
    {
        std::ofstream list(strList);
        for (int i = 0; i < SEGMENTS; ++i) {
            char sz[32];
            snprintf(sz, sizeof sz, "10%d000.avi", i); // 10:00:00, 10:10:00, ...
            const std::string strFile = strRecorder + "/1/20261201/" + sz;
            if (!bench::WriteAviFromClip(clip, strFile, SEGMENT_SECONDS, FPS, 0, nullptr)) {
                state.SkipWithError("the recordings could not be written");
                return;
            }
            list << "file '" << strFile << "'\n";
        }
    }
    uintmax_t nBytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(strRecorder))
        if (e.is_regular_file())
            nBytes += e.file_size();

    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nRecorders = 1;
    opt.nRecorderChannels = 1;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError) || !sim.SetRecorderFolder(0, strRecorder)) {
        state.SkipWithError(("devsim: " + strError).c_str());
        return;
    }
    CDownloadSink sink;
    travik::CTravikControl control(&sink);
    const int32_t lId = control.AddDevice(sim.IpAddr(0), sim.XmlPort(0), "admin", "admin");
    if (lId <= 0 || !sink.WaitLoggedIn(1)) {
        state.SkipWithError("the control did not log in to the recorder");
        return;
    }

    for (auto _ : state) {
        std::vector<double> ours, ref, refSynced, oursCpu, refCpu;
        long nOurFrames = -1, nRefFrames = -1;
        double dOurSeconds = -1, dRefSeconds = -1;
        for (int r = 0; r < nRounds; ++r) {
            // The reference first in each round, so neither side always
            // finds the other's output freshly written.
            const std::string strRef = strProgram + "/ref-" + std::to_string(r) + ".mp4";
            const double dChildCpu0 = ProcessCpu(RUSAGE_CHILDREN);
            const auto tRef0 = Clock::now();
            const bool bRef = bench::RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "concat", "-safe",
                                              "0", "-i", strList, "-c", "copy", "-f", "mp4", strRef});
            const auto tRef1 = Clock::now();
            refCpu.push_back(ProcessCpu(RUSAGE_CHILDREN) - dChildCpu0);
            if (!bRef) {
                state.SkipWithError("ffmpeg -c copy failed");
                return;
            }
            ref.push_back(Seconds(tRef0, tRef1));
            // The same durability as ours: the reference's file synced to
            // disk, timed on its own so both figures can be given.
            {
                const int fd = open(strRef.c_str(), O_RDONLY);
                const bool bSynced = fd >= 0 && fsync(fd) == 0;
                if (fd >= 0)
                    close(fd);
                if (!bSynced) {
                    state.SkipWithError("the reference's file could not be synced");
                    return;
                }
            }
            refSynced.push_back(Seconds(tRef0, Clock::now()));

            const std::string strOurs = strProgram + "/ours-" + std::to_string(r) + ".mp4";
            sink.ResetEnd();
            const double dCpu0 = ProcessCpu(RUSAGE_SELF);
            const auto t0 = Clock::now();
            const int32_t nAsk = control.DownloadByTime(lId, 1, "20261201100000", "20261201110000", strOurs);
            Clock::time_point t1;
            const int nEnd = nAsk == travik::RESULT_OK ? sink.WaitEnd(&t1) : 0;
            oursCpu.push_back(ProcessCpu(RUSAGE_SELF) - dCpu0);
            if (nEnd != 100 || !fs::exists(strOurs) || fs::exists(strOurs + ".part")) {
                state.SkipWithError(("the download by time did not land (request " + std::to_string(nAsk) +
                                     ", end report " + std::to_string(nEnd) + ")")
                                        .c_str());
                return;
            }
            ours.push_back(Seconds(t0, t1));
            if (r == 0) {
                nOurFrames = ProbeFrames(strOurs);
                nRefFrames = ProbeFrames(strRef);
                dOurSeconds = ProbeSeconds(strOurs);
                dRefSeconds = ProbeSeconds(strRef);
            }
            std::error_code ec;
            fs::remove(strOurs, ec);
            fs::remove(strRef, ec);
            printf("round %d: ours %.2f s (CPU %.2f s, with the simulated recorder), ffmpeg %.2f s (CPU %.2f s), "
                   "ffmpeg and its file synced %.2f s\n",
                   r + 1, ours.back(), oursCpu.back(), ref.back(), refCpu.back(), refSynced.back());
            fflush(stdout);
        }
        const double dOurs = Median(ours), dRef = Median(ref), dRefSynced = Median(refSynced);
        const bool bSameFrames = nOurFrames == HOUR_FRAMES && nRefFrames == HOUR_FRAMES;
        const bool bHour = std::abs(dOurSeconds - 3600.0) < 0.5;
        double a[3] = {0, 0, 0};
        getloadavg(a, 3);
        state.counters["ours_s"] = dOurs;
        state.counters["ffmpeg_s"] = dRef;
        state.counters["ratio"] = dRef > 0 ? dOurs / dRef : 0;
        state.counters["ffmpeg_synced_s"] = dRefSynced;
        state.counters["ratio_synced"] = dRefSynced > 0 ? dOurs / dRefSynced : 0;
        state.counters["our_frames"] = double(nOurFrames);
        state.counters["ffmpeg_frames"] = double(nRefFrames);
        state.counters["our_length_s"] = dOurSeconds;
        state.counters["load1"] = a[0];
        printf("one hour (%s, %.0f MB of recordings, %d frames): ours %.2f s (CPU %.2f s), ffmpeg -c copy %.2f s "
               "(CPU %.2f s); frames by ffprobe: ours %ld, ffmpeg %ld; length: ours %.3f s, ffmpeg %.3f s\n",
               strSize.c_str(), double(nBytes) / 1e6, HOUR_FRAMES, dOurs, Median(oursCpu), dRef, Median(refCpu),
               nOurFrames, nRefFrames, dOurSeconds, dRefSeconds);
        if (!bSameFrames || !bHour)
            printf("ratio refused: both files must hold the hour's %d frames and ours must measure 3600 s\n",
                   HOUR_FRAMES);
        else
            printf("ratio %.2f (goal at most 1.5: %s); against ffmpeg with its file synced as ours is (%.2f s): "
                   "%.2f (%s); load %.2f %.2f %.2f\n",
                   dOurs / dRef, dOurs <= 1.5 * dRef ? "met" : "missed", dRefSynced, dOurs / dRefSynced,
                   dOurs <= 1.5 * dRefSynced ? "met" : "missed", a[0], a[1], a[2]);
        fflush(stdout);
    }
    control.DelDevice(lId);
}

BENCHMARK(BM_DownloadHourByTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
