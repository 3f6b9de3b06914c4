// The reference of the live benchmarks: the ffmpeg tool pulling and
// decoding the same streams, one process a stream,
//
//     ffmpeg -threads 1 -rtsp_transport tcp -i URL -f null -
//
// measured over a window of the same length as ours, once every process
// decodes (so neither side pays for its connecting and probing inside the
// window). Each process reports its frame count on a pipe (-progress); its
// CPU time is read from /proc/PID/stat at the window's edges.
//
// And the one rule every ratio of these benchmarks follows (ReportRatio):
// it is printed with both sides' frame counts, and refused (printed as
// refused, with no figure) when either side handled under 95% of the frames
// the cameras sent in the window: a client that skips pictures is cheap for
// the wrong reason.
//
// Header-only, as the benchmark programs are one file each.
#pragma once

#include "bench/BenchCameras.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

// What one side handled in a window.
struct SSideCount {
    double dCpuSeconds = 0;
    uint64_t nFrames = 0;
};

class CFfmpegPullers {
public:
    CFfmpegPullers() = default;
    CFfmpegPullers(const CFfmpegPullers&) = delete;
    CFfmpegPullers& operator=(const CFfmpegPullers&) = delete;
    ~CFfmpegPullers() { Stop(); }

    // One process a URL. Without fnOutput each decodes its stream with one
    // thread into nothing; fnOutput(i) gives the arguments after the i-th
    // input instead (a copy into a file, say).
    bool Start(const std::vector<std::string>& urls,
               const std::function<std::vector<std::string>(size_t)>& fnOutput = {})
    {
        Stop();
        for (size_t i = 0; i < urls.size(); ++i) {
            std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-nostats",
                                              "-progress", "pipe:1", "-stats_period", "0.1"};
            if (!fnOutput) {
                args.push_back("-threads");
                args.push_back("1");
            }
            for (const char* psz : {"-rtsp_transport", "tcp", "-i"})
                args.push_back(psz);
            args.push_back(urls[i]);
            for (const std::string& s : fnOutput ? fnOutput(i) : std::vector<std::string>{"-f", "null", "-"})
                args.push_back(s);
            SProc p;
            p.pid = SpawnPiped(args, &p.fdIn, &p.fdOut);
            if (p.pid <= 0)
                return false;
            fcntl(p.fdOut, F_SETFL, fcntl(p.fdOut, F_GETFL) | O_NONBLOCK);
            m_procs.push_back(p);
        }
        return true;
    }

    // Reads the progress that has come; true when every process has
    // reported a decoded frame.
    bool AllDecoding()
    {
        Drain();
        for (const SProc& p : m_procs)
            if (p.nFrames == 0)
                return false;
        return !m_procs.empty();
    }

    // Waits (reading progress) until every process decodes, at most nMs.
    bool WaitDecoding(int nMs)
    {
        for (int i = 0; i < nMs / 50; ++i) {
            if (AllDecoding())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return AllDecoding();
    }

    // Keeps reading progress for nMs.
    void Run(int nMs)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The processes' CPU time and frames so far.
    SSideCount Sample()
    {
        Drain();
        SSideCount c;
        for (const SProc& p : m_procs) {
            c.dCpuSeconds += CpuOf(p.pid);
            c.nFrames += p.nFrames;
        }
        return c;
    }

    void Stop()
    {
        for (SProc& p : m_procs) {
            kill(p.pid, SIGTERM);
            waitpid(p.pid, nullptr, 0);
            close(p.fdIn);
            close(p.fdOut);
        }
        m_procs.clear();
    }

private:
    struct SProc {
        pid_t pid = -1;
        int fdIn = -1;
        int fdOut = -1;
        std::string strPartial;
        uint64_t nFrames = 0;
    };

    void Drain()
    {
        for (SProc& p : m_procs) {
            char buf[4096];
            ssize_t n;
            while ((n = read(p.fdOut, buf, sizeof(buf))) > 0)
                p.strPartial.append(buf, static_cast<size_t>(n));
            size_t nEnd;
            while ((nEnd = p.strPartial.find('\n')) != std::string::npos) {
                if (p.strPartial.compare(0, 6, "frame=") == 0)
                    p.nFrames = strtoull(p.strPartial.c_str() + 6, nullptr, 10);
                p.strPartial.erase(0, nEnd + 1);
            }
        }
    }

    // User plus system time of a live process, all its threads, in seconds.
    static double CpuOf(pid_t pid)
    {
        char szPath[64];
        snprintf(szPath, sizeof(szPath), "/proc/%d/stat", static_cast<int>(pid));
        FILE* f = fopen(szPath, "r");
        if (!f)
            return 0;
        char buf[1024];
        const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        fclose(f);
        buf[n] = '\0';
        // Fields after the command name (which may hold spaces): state is
        // field 3, utime 14, stime 15.
        const char* p = strrchr(buf, ')');
        unsigned long nUser = 0, nSys = 0;
        if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &nUser, &nSys) != 2)
            return 0;
        return double(nUser + nSys) / sysconf(_SC_CLK_TCK);
    }

    std::vector<SProc> m_procs;
};

// Measures the reference over a window of nSeconds on urls, once every
// process decodes (after nWarmMs more, as ours is measured); pdWall gets
// the window's length.
inline SSideCount MeasureFfmpeg(const std::vector<std::string>& urls, int nSeconds, int nWarmMs, double* pdWall,
                                const std::function<std::vector<std::string>(size_t)>& fnOutput = {})
{
    CFfmpegPullers ff;
    SSideCount c;
    if (!ff.Start(urls, fnOutput) || !ff.WaitDecoding(30000))
        return c;
    ff.Run(nWarmMs);
    const SSideCount c0 = ff.Sample();
    const auto t0 = std::chrono::steady_clock::now();
    ff.Run(nSeconds * 1000);
    const SSideCount c1 = ff.Sample();
    *pdWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ff.Stop();
    c.dCpuSeconds = c1.dCpuSeconds - c0.dCpuSeconds;
    c.nFrames = c1.nFrames - c0.nFrames;
    return c;
}

// Prints and records ours / reference. nSent is the frames the cameras
// sent to each side in its window (streams x rate x seconds). The ratio
// counter is set only when both sides handled at least 95% of them;
// otherwise "ratio_refused" is 1 and the line says why.
inline void ReportRatio(benchmark::State& state, const char* pszName, const SSideCount& ours, double dOursSent,
                        const SSideCount& ref, double dRefSent)
{
    const double dOursShare = dOursSent > 0 ? ours.nFrames / dOursSent : 0;
    const double dRefShare = dRefSent > 0 ? ref.nFrames / dRefSent : 0;
    state.counters["ours_frames"] = double(ours.nFrames);
    state.counters["ffmpeg_frames"] = double(ref.nFrames);
    state.counters["ours_frames_sent"] = dOursSent;
    state.counters["ffmpeg_frames_sent"] = dRefSent;
    const bool bRefused = dOursShare < 0.95 || dRefShare < 0.95 || ref.dCpuSeconds <= 0;
    if (bRefused) {
        state.counters["ratio_refused"] = 1;
        printf("%s: REFUSED (ours %llu of %.0f frames, %.1f%%; ffmpeg %llu of %.0f frames, %.1f%%; "
               "both must handle 95%%)\n",
               pszName, static_cast<unsigned long long>(ours.nFrames), dOursSent, 100 * dOursShare,
               static_cast<unsigned long long>(ref.nFrames), dRefSent, 100 * dRefShare);
    } else {
        // CPU per frame on each side, so windows of slightly different
        // lengths compare fairly.
        const double dRatio = (ours.dCpuSeconds / ours.nFrames) / (ref.dCpuSeconds / ref.nFrames);
        state.counters["ratio"] = dRatio;
        printf("%s: ratio %.3f (ours %.2f cpu-s for %llu of %.0f frames; ffmpeg %.2f cpu-s for %llu of %.0f "
               "frames)\n",
               pszName, dRatio, ours.dCpuSeconds, static_cast<unsigned long long>(ours.nFrames), dOursSent,
               ref.dCpuSeconds, static_cast<unsigned long long>(ref.nFrames), dRefSent);
    }
    fflush(stdout);
}

} // namespace bench
