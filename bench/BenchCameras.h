// The RTSP cameras of the benchmarks: one of the two loopback camera scripts
// started as a child process, its ports read from the "READY ..." line it
// prints, and the process ended again.
//
// - StartServer: tools/devsim/rtsp/rtsp_server.py, one port serving
//   /camK/main and /camK/sub for K = 1..N (Port()).
// - StartIpCameras: tests/video/ip_cameras.py, one port a camera serving
//   /mpeg4 and /mpeg4cif (Ports()).
//
// The cameras serve pre-encoded clips (MakeBenchClips), looped without
// re-encoding: sixteen live 1080p encodes on the same machine starved the
// client they were meant to feed. The main clip is a noisy, moving scene at
// the asked size and about 4 Mbit/s at 1080p (H.264 main profile, no
// B-frames, a key frame every second), the sub clip the same scene at
// 640x360; both are made once with the ffmpeg tool and kept in
// $VQ_BENCH_DIR/vq-bench-clips, or beside the benchmark program in
// bench-clips.
//
// Header-only: the benchmark programs are built one file each. The script
// keeps serving while the pipe to its standard input is open; Stop (and the
// destructor) closes it, sends SIGTERM and waits for the process, so a
// benchmark that measures its children's CPU time after Stop counts the
// script too, and one that measures before it does not.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// Starts args[0] (a full path) with pipes on its standard input and output;
// -1 when it could not be started. The caller closes both descriptors.
inline pid_t SpawnPiped(const std::vector<std::string>& args, int* pStdin, int* pStdout)
{
    *pStdin = *pStdout = -1;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (const auto& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    *pStdin = in[1];
    *pStdout = out[0];
    return pid;
}

// Runs args[0] (a full path) with its standard input and output on
// /dev/null and waits for it; true when it exited with 0.
inline bool RunTool(const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool bSpawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int nStatus = 0;
    return bSpawned && waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// The two clips a camera serves: raw H.264 (Annex B) with an access unit
// delimiter before every picture, as the camera scripts' --clip wants.
struct SBenchClips {
    std::string strMain;
    std::string strSub;
};

// Where the clips are kept: $VQ_BENCH_DIR/vq-bench-clips, else the
// benchmark program's folder's bench-clips.
inline std::filesystem::path BenchClipDir()
{
    if (const char* p = getenv("VQ_BENCH_DIR"); p && *p)
        return std::filesystem::path(p) / "vq-bench-clips";
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::temp_directory_path() : exe.parent_path()) / "bench-clips";
}

// Makes (or finds) the clips for a main stream of strSize at nFps. The
// scene: moving colour bars with a clock (testsrc2), a game of life scaled
// over them, and temporal noise, so every picture differs and the encoder
// spends its whole bit rate, as a camera's does on a real scene. Clips are
// 20 s, so the loop starts over on a key frame. False when the ffmpeg tool
// failed; a half-written clip is never kept.
inline bool MakeBenchClips(const std::string& strSize, int nFps, SBenchClips& out)
{
    int nW = 0, nH = 0;
    if (sscanf(strSize.c_str(), "%dx%d", &nW, &nH) != 2 || nW < 16 || nH < 16 || nW % 2 || nH % 2)
        return false;
    constexpr const char* RECIPE = "v1"; // change it when the recipe below changes
    const std::filesystem::path dir = BenchClipDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string strTag = std::to_string(nFps) + "fps-" + RECIPE + ".h264";
    out.strMain = (dir / ("main-" + strSize + "-" + strTag)).string();
    out.strSub = (dir / ("sub-640x360-from-" + strSize + "-" + strTag)).string();
    if (std::filesystem::exists(out.strMain, ec) && std::filesystem::exists(out.strSub, ec))
        return true;
    // About 4 Mbit/s at 1080p, in proportion to the picture's area.
    auto rate = [](int w, int h) { return std::to_string(std::max<long>(256, 4000L * w * h / (1920 * 1080))) + "k"; };
    auto encode = [&](const std::string& strRate) {
        return std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0",
                                        "-g", std::to_string(nFps), "-b:v", strRate, "-maxrate", strRate, "-bufsize",
                                        strRate, "-x264-params", "aud=1:repeat-headers=1", "-threads", "4", "-t",
                                        "20", "-f", "h264"};
    };
    const std::string strMainTmp = out.strMain + ".tmp", strSubTmp = out.strSub + ".tmp";
    const std::string strRate = std::to_string(nFps);
    std::vector<std::string> args = {
        "/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=s=" + strSize + ":r=" + strRate, "-f", "lavfi", "-i",
        "life=s=" + std::to_string(std::max(16, nW / 4)) + "x" + std::to_string(std::max(16, nH / 4)) + ":r=" +
            strRate + ":mold=10:ratio=0.3:life_color=#d0b090:death_color=#203040",
        "-filter_complex",
        "[1]scale=" + std::to_string(nW) + ":" + std::to_string(nH) +
            ",format=yuv420p[l];[0][l]blend=all_mode=average,noise=alls=10:allf=t+u,split[m][s];"
            "[s]scale=640:360[sub]",
        "-map", "[m]"};
    for (const std::string& s : encode(rate(nW, nH)))
        args.push_back(s);
    args.push_back(strMainTmp);
    args.push_back("-map");
    args.push_back("[sub]");
    for (const std::string& s : encode(rate(640, 360)))
        args.push_back(s);
    args.push_back(strSubTmp);
    fprintf(stderr, "making the benchmark clips in %s (once)\n", dir.c_str());
    if (!RunTool(args)) {
        std::filesystem::remove(strMainTmp, ec);
        std::filesystem::remove(strSubTmp, ec);
        return false;
    }
    std::filesystem::rename(strMainTmp, out.strMain, ec);
    if (!ec)
        std::filesystem::rename(strSubTmp, out.strSub, ec);
    return !ec;
}

class CBenchCameras {
public:
    CBenchCameras() = default;
    CBenchCameras(const CBenchCameras&) = delete;
    CBenchCameras& operator=(const CBenchCameras&) = delete;
    ~CBenchCameras() { Stop(); }

    // nStreams cameras on one port, as /camK/main of Port(), serving the
    // clips of strSize.
    bool StartServer(int nStreams, const std::string& strSize, int nFps = 25, bool bAudio = false)
    {
        return Start("tools/devsim/rtsp/rtsp_server.py", {"--port", "0"}, nStreams, strSize, nFps, bAudio, 1);
    }

    // nCameras cameras, one port each, as /mpeg4 (main) and /mpeg4cif
    // (sub) of Ports()[i], serving the clips of strSize.
    bool StartIpCameras(int nCameras, const std::string& strSize, int nFps = 25, bool bAudio = false)
    {
        return Start("tests/video/ip_cameras.py", {}, nCameras, strSize, nFps, bAudio, nCameras);
    }

    int Port() const { return m_ports.empty() ? 0 : m_ports.front(); }
    const std::vector<int>& Ports() const { return m_ports; }

    void Stop()
    {
        if (m_fdIn >= 0) {
            close(m_fdIn);
            m_fdIn = -1;
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        m_ports.clear();
    }

private:
    bool Start(const char* pszScript, std::vector<std::string> args, int nCount, const std::string& strSize,
               int nFps, bool bAudio, int nPorts)
    {
        Stop();
        SBenchClips clips;
        if (!MakeBenchClips(strSize, nFps, clips)) {
            fprintf(stderr, "the benchmark clips could not be made with /usr/bin/ffmpeg\n");
            return false;
        }
        args.insert(args.end(), {"--clip", clips.strMain, "--sub-clip", clips.strSub});
#ifdef VQ_SOURCE_DIR
        const std::string strRoot = VQ_SOURCE_DIR;
#else
        const std::string strRoot = std::filesystem::path(__FILE__).parent_path().parent_path().string();
#endif
        args.insert(args.begin(), {"/usr/bin/python3", strRoot + "/" + pszScript});
        for (const std::string& s : {std::string("--cameras"), std::to_string(nCount), std::string("--main-size"),
                                     strSize, std::string("--fps"), std::to_string(nFps)})
            args.push_back(s);
        if (!bAudio)
            args.push_back("--no-audio");
        int fdOut = -1;
        m_pid = SpawnPiped(args, &m_fdIn, &fdOut);
        if (m_pid <= 0) {
            Stop();
            return false;
        }
        // The first line, within 30 s: "READY p1 [p2 ...]".
        std::string strLine;
        for (int i = 0; i < 300 && strLine.find('\n') == std::string::npos; ++i) {
            pollfd p{fdOut, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = read(fdOut, buf, sizeof(buf));
                if (n <= 0)
                    break;
                strLine.append(buf, static_cast<size_t>(n));
            }
        }
        close(fdOut);
        if (strLine.rfind("READY ", 0) != 0) {
            Stop();
            return false;
        }
        const char* p = strLine.c_str() + 6;
        while (*p && *p != '\n') {
            char* pEnd = nullptr;
            const long nPort = std::strtol(p, &pEnd, 10);
            if (pEnd == p)
                break;
            if (nPort > 0 && nPort < 65536)
                m_ports.push_back(static_cast<int>(nPort));
            p = pEnd;
        }
        if (static_cast<int>(m_ports.size()) != nPorts) {
            Stop();
            return false;
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_fdIn = -1;
    std::vector<int> m_ports;
};

} // namespace bench
