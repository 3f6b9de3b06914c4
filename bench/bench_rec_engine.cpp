// The recording engine at work, each against a reference of the same run:
//
// BM_EngineRecordsCameras: a schedule scheme over VQ_BENCH_STREAMS (16)
// loopback cameras at VQ_BENCH_SIZE (1920x1080), 25 fps with G.711 sound,
// recorded with sound to MP4 by the engine (CRecSchemeManager on the
// program's own environment: it opens the streams, starts the records,
// writes the dated tree; the sound is encoded to AAC) in files of
// VQ_BENCH_FILE_SECONDS (20), so a window of VQ_BENCH_SECONDS (60) holds
// rotations; against
//     ffmpeg -rtsp_transport tcp -i URL -c:v copy -c:a aac out.mp4
// (the pictures copied, the sound encoded with the same encoder) on the same
// cameras for a window of the same length, one process a camera. CPU per frame of both sides is compared (goal: at most 1.0);
// ReportRatio refuses the figure when either side handled under 95% of the
// frames the cameras sent. The written files are counted with ffprobe on
// both sides, and ours are set against the frames our slots read: frames
// the cameras sent but the pull client never handed on (lost before the
// recorder; the pull client counts what it dropped for a slot that did not
// take its frames in time) are told apart from frames read but missing in
// the files (the record queue or the writer fell behind). The frames handed
// to the MP4 writers are set against the pictures in the files too: only a
// record's first frames before its first key frame may be missing, none at
// a rotation. Goal: no frame lost.
//
// BM_RotationUiLockWait: the disk rotation deletes 10,000 record files of
// old days while the UI thread takes g_csDevInfo every millisecond (as its
// timers and pages do); the longest wait for the lock (goal: under 100 ms),
// against the same measurement while a plain thread deletes an identical
// tree with std::filesystem::remove_all.
//
//   build-rel/bench/bench_rec_engine
#include "bench/BenchCameras.h"
#include "bench/BenchReference.h"
#include "bench/BenchSupport.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecFileManager.h"
#include "recording/CRecSchemeManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int FPS = 25;
using Clock = std::chrono::steady_clock;

// Turns the event loop for nMs, asleep in it between events as the
// program's loop is: a loop that polled every few milliseconds counted its
// own wake-ups as the engine's CPU time.
void Pump(int nMs)
{
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Pred>
bool PumpUntil(Pred pred, int nMs)
{
    const auto tEnd = Clock::now() + std::chrono::milliseconds(nMs);
    while (!pred()) {
        if (Clock::now() > tEnd)
            return false;
        Pump(50);
    }
    return true;
}

// A program folder of its own (settings, log), removed at the end.
class CProgramDir {
public:
    CProgramDir()
    {
        char sz[] = "/tmp/vqbench-rec-XXXXXX";
        m_strPath = std::string(mkdtemp(sz)) + "/";
        fs::create_directories(m_strPath + "Config");
        setenv("VQ_MODULE_DIR", m_strPath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_strPath + "cfg").c_str(), 1);
    }
    ~CProgramDir()
    {
        std::error_code ec;
        fs::remove_all(m_strPath, ec);
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

std::vector<std::string> FilesUnder(const std::string& strDir, const std::string& strSuffix)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string s = it->path().string();
        if (it->is_regular_file() && s.ends_with(strSuffix))
            out.push_back(s);
    }
    return out;
}

// Video packets of a file as ffprobe reads them; -1 when it cannot.
long FfprobePackets(const std::string& strFile)
{
    const std::string strCmd = "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                               "stream=nb_read_packets -of csv=p=0 '" +
                               strFile + "' 2>/dev/null";
    FILE* f = popen(strCmd.c_str(), "r");
    if (!f)
        return -1;
    char buf[64] = {};
    const bool bRead = fgets(buf, sizeof(buf), f) != nullptr;
    const int nStatus = pclose(f);
    return bRead && nStatus == 0 ? atol(buf) : -1;
}

_REC_TIME_INFO WholeDay()
{
    _REC_TIME_INFO t;
    t.TimeDuration = 1;
    t.DayOfWeek = REC_EVERY_DAY;
    t.StartTime = MakeTimeOfDay(0, 0, 0);
    t.EndTime = MakeTimeOfDay(23, 59, 59);
    return t;
}

_DEV_INFO& AddCamera(int i, int nPort)
{
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO d;
    d.DevId = "cam-" + std::to_string(i);
    d.DevName = "Camera " + std::to_string(i);
    d.DevType = DEV_TYPE_CAMERA;
    d.VisitMod = VISIT_RTSP;
    d.IPAddr = "127.0.0.1";
    d.VideoPort = nPort;
    d.RtpOverRtsp = 1;
    d.Online = 1;
    g_lstDevInfo.push_back(d);
    CreateStreamSlots(g_lstDevInfo.back());
    return g_lstDevInfo.back();
}

void ReleaseAllDevices()
{
    std::lock_guard lock(g_csDevInfo);
    for (_DEV_INFO& d : g_lstDevInfo)
        ReleaseStreamSlots(d);
    g_lstDevInfo.clear();
    g_lstRecSchemeInfo.clear();
}

// The slot a device records through (the main stream's), or null.
CRtspEvents* RecordingSlot(const _DEV_INFO& d)
{
    for (CRtspEvents* p : {d.pRtspEvent1, d.pRtspEvent2})
        if (p && p->IsRecording())
            return p;
    return nullptr;
}

void BM_EngineRecordsCameras(benchmark::State& state)
{
    const int nStreams = bench::EnvInt("VQ_BENCH_STREAMS", 16);
    const int nSeconds = bench::EnvInt("VQ_BENCH_SECONDS", 60);
    const int nFileSeconds = bench::EnvInt("VQ_BENCH_FILE_SECONDS", 20);
    const char* pszSize = getenv("VQ_BENCH_SIZE");
    bench::CBenchCameras cams;
    if (!cams.StartIpCameras(nStreams, pszSize ? pszSize : "1920x1080", FPS, /*bAudio=*/true)) {
        state.SkipWithError("the cameras did not start");
        return;
    }
    std::vector<std::string> urls;
    for (int nPort : cams.Ports())
        urls.push_back("rtsp://127.0.0.1:" + std::to_string(nPort) + "/mpeg4");
    CProgramDir dir;
    const std::string strRec = dir.Path() + "rec";
    for (auto _ : state) {
        // --- ours: the engine
        g_pSelvaneCtrl = new CSelvaneCtrl();
        std::vector<_DEV_INFO*> devs;
        for (int i = 0; i < nStreams; ++i)
            devs.push_back(&AddCamera(i + 1, cams.Ports()[static_cast<size_t>(i)]));
        {
            auto p = std::make_unique<_REC_SCHEME_INFO>();
            p->SchemeName = "bench";
            p->StoragePath1 = strRec;
            p->OnOff = 1;
            p->StorageScheme = 1;
            p->RecFileTime = nFileSeconds;
            p->RecAudio = 1;
            p->RecStreamType = STREAM_MAIN;
            p->ReccordType = REC_FILE_MP4;
            for (const _DEV_INFO* d : devs)
                p->lstDevInfo.push_back(*d);
            p->lstRecTime.push_back(WholeDay());
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.push_back(std::move(p));
        }
        bench::SSideCount ours;
        uint64_t nReadSinceRecord = 0, nRecordDropped = 0, nPullDropped = 0;
        uint64_t nMp4Handed = 0, nMp4Dropped = 0, nRecordStarts = 0;
        bool bStarted = false;
        {
            CRealRecEnv env;
            CRecContext ctx{env};
            CRecSchemeManager mgr{ctx};
            mgr.Start();
            bStarted = PumpUntil(
                [&] {
                    std::lock_guard lock(g_csDevInfo);
                    return std::all_of(devs.begin(), devs.end(), [](const _DEV_INFO* d) {
                        const CRtspEvents* p = RecordingSlot(*d);
                        return d->bSchemeRec && p && p->VideoFrames() > 0;
                    });
                },
                120000);
            std::vector<uint64_t> atRecord;
            if (bStarted) {
                {
                    std::lock_guard lock(g_csDevInfo);
                    for (const _DEV_INFO* d : devs)
                        atRecord.push_back(RecordingSlot(*d)->VideoFrames());
                }
                Pump(2000); // as the reference: the window opens once everything runs
                std::vector<uint64_t> atWindow;
                {
                    std::lock_guard lock(g_csDevInfo);
                    for (const _DEV_INFO* d : devs)
                        atWindow.push_back(RecordingSlot(*d)->VideoFrames());
                }
                rusage r0{}, r1{};
                getrusage(RUSAGE_SELF, &r0);
                Pump(nSeconds * 1000);
                getrusage(RUSAGE_SELF, &r1);
                ours.dCpuSeconds = bench::CpuSeconds(r1) - bench::CpuSeconds(r0);
                std::lock_guard lock(g_csDevInfo);
                for (size_t i = 0; i < devs.size(); ++i) {
                    const CRtspEvents* p = RecordingSlot(*devs[i]);
                    const uint64_t nNow = p ? p->VideoFrames() : atWindow[i];
                    ours.nFrames += nNow - atWindow[i];
                    nReadSinceRecord += nNow - atRecord[i];
                    nRecordDropped += p ? p->RecordFramesDropped() : 0;
                    nPullDropped += p ? p->PullFramesDropped() : 0;
                }
            }
            mgr.Stop();
            CRecSchemeManager(ctx).StopAllSchemeRecords();
            {
                std::lock_guard lock(g_csDevInfo);
                for (const _DEV_INFO* d : devs)
                    for (const CRtspEvents* p : {d->pRtspEvent1, d->pRtspEvent2})
                        if (p) {
                            nMp4Handed += p->Mp4VideoHanded();
                            nMp4Dropped += p->Mp4VideoDropped();
                            nRecordStarts += p->Mp4VideoHanded() > 0;
                        }
            }
            Pump(500);
            ReleaseAllDevices();
            delete g_pSelvaneCtrl;
            g_pSelvaneCtrl = nullptr;
        }
        if (!bStarted) {
            state.SkipWithError("the engine did not record every camera");
            break;
        }
        long nOursPackets = 0;
        const std::vector<std::string> oursFiles = FilesUnder(strRec, ".mp4");
        for (const std::string& f : oursFiles)
            nOursPackets += std::max(0L, FfprobePackets(f));

        // --- the reference: ffmpeg copying the same cameras into files
        const std::string strRef = dir.Path() + "ref/";
        fs::create_directories(strRef);
        double dRefWall = 0;
        const bench::SSideCount ref = bench::MeasureFfmpeg(urls, nSeconds, 2000, &dRefWall, [&](size_t i) {
            return std::vector<std::string>{"-c:v", "copy", "-c:a", "aac", "-y",
                                            strRef + "cam" + std::to_string(i + 1) + ".mp4"};
        });
        long nRefPackets = 0;
        for (const std::string& f : FilesUnder(strRef, ".mp4"))
            nRefPackets += std::max(0L, FfprobePackets(f));

        const double dSent = double(FPS) * nSeconds * nStreams;
        bench::ReportRatio(state, "engine recording with sound vs ffmpeg -c:v copy -c:a aac (cpu per frame)", ours,
                           dSent, ref,
                           double(FPS) * dRefWall * nStreams);
        state.counters["streams"] = nStreams;
        state.counters["ours_cpu_percent_per_stream"] = 100.0 * ours.dCpuSeconds / nSeconds / nStreams;
        state.counters["ffmpeg_cpu_percent_per_stream"] = 100.0 * ref.dCpuSeconds / dRefWall / nStreams;
        state.counters["ours_packets_in_files"] = double(nOursPackets);
        state.counters["ours_frames_read_while_recording"] = double(nReadSinceRecord);
        state.counters["ours_record_queue_dropped"] = double(nRecordDropped);
        state.counters["ours_pull_client_dropped"] = double(nPullDropped);
        state.counters["ffmpeg_packets_in_files"] = double(nRefPackets);
        state.counters["ours_files"] = double(oursFiles.size());
        state.counters["ours_mp4_frames_handed"] = double(nMp4Handed);
        state.counters["ours_mp4_frames_in_no_file"] = double(nMp4Dropped);
        printf("engine: %llu frames read in the window of %.0f sent; %llu read while recording, %ld in the files "
               "(ffprobe), %llu dropped by the pull client, %llu dropped by the record queues; ffmpeg -c copy: %ld "
               "packets in its files\n",
               static_cast<unsigned long long>(ours.nFrames), dSent,
               static_cast<unsigned long long>(nReadSinceRecord), nOursPackets,
               static_cast<unsigned long long>(nPullDropped), static_cast<unsigned long long>(nRecordDropped),
               nRefPackets);
        // Every frame handed to a writer is in a file but those before a
        // record's first key frame (at most a group a record: the clips
        // have a key frame a second).
        const long nLost = static_cast<long>(nMp4Handed) - static_cast<long>(nMp4Dropped) - nOursPackets;
        printf("engine files: %zu for %d cameras (a file every %d s); %llu frames handed to the MP4 writers, "
               "%llu before the first key frame of %llu records (at most %d each), %ld handed but in no file%s\n",
               oursFiles.size(), nStreams, nFileSeconds, static_cast<unsigned long long>(nMp4Handed),
               static_cast<unsigned long long>(nMp4Dropped), static_cast<unsigned long long>(nRecordStarts), FPS,
               nLost, nLost == 0 && nMp4Dropped <= nRecordStarts * FPS ? "" : "  <-- FRAMES LOST");
        fflush(stdout);
    }
}
BENCHMARK(BM_EngineRecordsCameras)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- rotation

constexpr int ROT_DEVICES = 16;
constexpr int ROT_DAYS = 25;
constexpr int ROT_FILES_A_DAY = 25; // 16 x 25 x 25 = 10,000 files

// Record files of old days in the engine's tree under strPath.
void MakeOldDays(const std::string& strPath)
{
    for (int d = 0; d < ROT_DEVICES; ++d)
        for (int day = 1; day <= ROT_DAYS; ++day) {
            const std::string strDay =
                strPath + "/Record/Camera " + std::to_string(d + 1) + "/Local/Schedule/2020/1/" + std::to_string(day);
            fs::create_directories(strDay);
            for (int f = 0; f < ROT_FILES_A_DAY; ++f)
                std::ofstream(strDay + "/" + std::to_string(100000 + f) + "-vv-1.mp4") << "x";
        }
}

// The program's environment, but every storage path is short of space, so
// rotation deletes every old day it finds.
class CFullDiskEnv : public CRealRecEnv {
public:
    bool QuerySpace(const std::string&, SDiskSpace& out) override
    {
        out.nAvailable = 1;
        out.nCapacity = 1ULL << 40;
        return true;
    }
};

// The UI thread's side: takes g_csDevInfo every millisecond until bDone,
// noting the longest wait.
double LongestLockWaitMs(const std::atomic<bool>& bDone)
{
    double dMax = 0;
    while (!bDone) {
        const auto t0 = Clock::now();
        {
            std::lock_guard lock(g_csDevInfo);
            dMax = std::max(dMax, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return dMax;
}

void BM_RotationUiLockWait(benchmark::State& state)
{
    CProgramDir dir;
    for (auto _ : state) {
        // --- ours: the rotation pass over a scheme of 16 devices
        const std::string strRec = dir.Path() + "rot";
        MakeOldDays(strRec);
        {
            auto p = std::make_unique<_REC_SCHEME_INFO>();
            p->SchemeName = "rotation";
            p->StoragePath1 = strRec;
            p->OnOff = 1;
            p->StorageScheme = 1;
            p->RecFileTime = 600;
            p->ReccordType = REC_FILE_MP4;
            for (int d = 0; d < ROT_DEVICES; ++d) {
                _DEV_INFO dev;
                dev.DevId = "cam-" + std::to_string(d + 1);
                dev.DevName = "Camera " + std::to_string(d + 1);
                p->lstDevInfo.push_back(dev);
            }
            p->lstRecTime.push_back(WholeDay());
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.push_back(std::move(p));
        }
        const size_t nFiles = FilesUnder(strRec, ".mp4").size();
        CFullDiskEnv env;
        CRecContext ctx{env};
        std::atomic<bool> bDone{false};
        double dOursDeleteMs = 0;
        std::thread rotation([&] {
            CRecFileManager mgr(ctx);
            const auto t0 = Clock::now();
            mgr.RunPass();
            dOursDeleteMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            bDone = true;
        });
        const double dOursWait = LongestLockWaitMs(bDone);
        rotation.join();
        const size_t nLeft = FilesUnder(strRec, ".mp4").size();
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.clear();
        }

        // --- the reference: the same tree removed by a plain thread
        const std::string strRef = dir.Path() + "ref";
        MakeOldDays(strRef);
        bDone = false;
        double dRefDeleteMs = 0;
        std::thread plain([&] {
            const auto t0 = Clock::now();
            std::error_code ec;
            fs::remove_all(strRef + "/Record", ec);
            dRefDeleteMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            bDone = true;
        });
        const double dRefWait = LongestLockWaitMs(bDone);
        plain.join();

        state.counters["files"] = double(nFiles);
        state.counters["files_left"] = double(nLeft);
        state.counters["ui_longest_wait_ms"] = dOursWait;
        state.counters["ref_ui_longest_wait_ms"] = dRefWait;
        state.counters["delete_ms"] = dOursDeleteMs;
        state.counters["ref_delete_ms"] = dRefDeleteMs;
        printf("rotation deleted %zu of %zu files in %.0f ms (remove_all of the same tree: %.0f ms, ratio %.2f); "
               "the UI thread's longest wait for the device lock: %.2f ms (during remove_all: %.2f ms; goal < 100)\n",
               nFiles - nLeft, nFiles, dOursDeleteMs, dRefDeleteMs, dRefDeleteMs > 0 ? dOursDeleteMs / dRefDeleteMs : 0,
               dOursWait, dRefWait);
        fflush(stdout);
    }
}
BENCHMARK(BM_RotationUiLockWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
