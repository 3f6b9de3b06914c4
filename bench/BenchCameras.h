// The RTSP cameras of the benchmarks: one of the two loopback camera scripts
// started as a child process, its ports read from the "READY ..." line it
// prints, and the process ended again.
//
// - StartServer: tools/devsim/rtsp/rtsp_server.py, one port serving
//   /camK/main and /camK/sub for K = 1..N (Port()).
// - StartIpCameras: tests/video/ip_cameras.py, one port a camera serving
//   /mpeg4 and /mpeg4cif (Ports()).
//
// Header-only: the benchmark programs are built one file each. The script
// keeps serving while the pipe to its standard input is open; Stop (and the
// destructor) closes it, sends SIGTERM and waits for the process, so a
// benchmark that measures its children's CPU time after Stop counts the
// script too, and one that measures before it does not.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

class CBenchCameras {
public:
    CBenchCameras() = default;
    CBenchCameras(const CBenchCameras&) = delete;
    CBenchCameras& operator=(const CBenchCameras&) = delete;
    ~CBenchCameras() { Stop(); }

    // nStreams cameras on one port, as /camK/main of Port().
    bool StartServer(int nStreams, const std::string& strSize, int nFps = 25, bool bAudio = false)
    {
        return Start("tools/devsim/rtsp/rtsp_server.py", {"--port", "0"}, nStreams, strSize, nFps, bAudio, 1);
    }

    // nCameras cameras, one port each, as /mpeg4 of Ports()[i].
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
        const std::string strRoot = std::filesystem::path(__FILE__).parent_path().parent_path().string();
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
