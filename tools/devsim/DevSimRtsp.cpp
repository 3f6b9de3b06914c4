// The devices' streams: tools/devsim/rtsp/rtsp_server.py serves one RTSP
// server per device on the device's address and video port, and moves it
// when the device moves.
#include "tools/devsim/DevSimInternal.h"

#include "compat/Clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#ifndef VQ_SOURCE_DIR
// Without a build setting, the script is looked for relative to the working directory.
#define VQ_SOURCE_DIR "."
#endif

extern char** environ;

namespace {

// Null means that the kind serves no stream, and StartRtsp leaves the device out.
const char* ScriptKind(DevSimKind kind)
{
    switch (kind) {
    case DevSimKind::Camera:
    case DevSimKind::H265Camera:
        return "camera";
    case DevSimKind::VideoServer:
        return "dvs";
    case DevSimKind::Recorder:
    case DevSimKind::GxlRecorder:
        return "nvr";
    case DevSimKind::Decoder:
    case DevSimKind::MultiDecoder:
        break;
    }
    return nullptr;
}

} // namespace

// Starts the server as a child process with its standard input and output on pipes, then waits for
// its ready line. The input pipe stays open for TellRtsp. Call it after StartOnvif, whose
// addresses and ports go on the command line.
bool CDevSim::StartRtsp()
{
    std::string strScript = m_opt.strRtspScript.empty() ? std::string(VQ_SOURCE_DIR) + "/tools/devsim/rtsp/rtsp_server.py"
                                                        : m_opt.strRtspScript;
    if (!std::filesystem::exists(strScript))
        return false;
    std::vector<std::string> args = {"/usr/bin/python3", strScript};
    for (auto& d : m_vecDevices) {
        const char* pszKind = ScriptKind(d->kind);
        if (!pszKind)
            continue; // decoders have no streams
        std::string strSpec = std::to_string(d->nIndex) + "," + d->strIp + "," + std::to_string(d->nVideoPort) + "," +
                              pszKind;
        // A recorder's entry has a fifth field, its channel count: index, address, port, "nvr",
        // channels.
        if (IsRecorder(d->kind))
            strSpec += "," + std::to_string(d->nChannels);
        args.push_back("--device");
        args.push_back(strSpec);
    }
    for (size_t n = 0; n < m_vecOnvifIp.size(); ++n) {
        if (m_vecOnvifHold[n] < 0)
            continue; // on a device: its streams are the device's
        args.push_back("--device");
        // Numbers go on after the devices, so with 4 devices ONVIF camera 1 is served as 5.
        args.push_back(std::to_string(DeviceCount() + static_cast<int>(n)) + "," + m_vecOnvifIp[n] + "," +
                       std::to_string(m_vecOnvifVideoPort[n]) + ",camera");
    }
    if (args.size() == 2)
        return false; // nothing to serve
    int fdIn[2], fdOut[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The copies made by dup2 on 0
    // and 1 lose that flag and stay open there.
    if (pipe2(fdIn, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fdOut, O_CLOEXEC) != 0) {
        close(fdIn[0]);
        close(fdIn[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fdIn[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fdOut[1], 1);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change before the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/usr/bin/python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends; holding the output's write end would hide the end of file
    // when the child exits early.
    close(fdIn[0]);
    close(fdOut[1]);
    if (rc != 0) {
        close(fdIn[1]);
        close(fdOut[0]);
        return false;
    }
    // Stored before the wait, so StopRtsp can clean up if the ready line does not come.
    m_pidRtsp = pid;
    m_fdRtspIn = fdIn[1];
    // Wait for "READY DEVICES <n>".
    std::string strLine;
    bool bReady = false;
    int64_t tEnd = SteadyMs() + m_opt.nRtspReadyTimeoutMs;
    while (!bReady && SteadyMs() < tEnd) {
        // Waits in slices of 100 ms so that the deadline is checked even when the child stays
        // silent.
        pollfd pfd{fdOut[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c;
        ssize_t n = read(fdOut[0], &c, 1);
        if (n <= 0)
            break;
        if (c != '\n') {
            strLine += c;
            continue;
        }
        // Other lines are passed over, and the device count after "READY" is not compared.
        bReady = strLine.rfind("READY", 0) == 0;
        strLine.clear();
    }
    close(fdOut[0]);
    if (!bReady) {
        StopRtsp();
        return false;
    }
    return true;
}

// Sends one command line to the server's standard input; after StopRtsp it does nothing.
void CDevSim::TellRtsp(const std::string& strLine)
{
    if (m_fdRtspIn < 0)
        return;
    std::string s = strLine + "\n";
    [[maybe_unused]] ssize_t n = write(m_fdRtspIn, s.data(), s.size());
}

// Closes the input pipe, asks the child to end, and kills it if it still runs after about 5
// seconds. A second call returns at once, since the pid is reset.
void CDevSim::StopRtsp()
{
    if (m_pidRtsp <= 0)
        return;
    if (m_fdRtspIn >= 0)
        close(m_fdRtspIn);
    m_fdRtspIn = -1;
    kill(m_pidRtsp, SIGTERM);
    int64_t tEnd = SteadyMs() + 5000;
    int status = 0;
    // Zero means still running; the child's exit or an error ends the loop.
    while (waitpid(m_pidRtsp, &status, WNOHANG) == 0) {
        if (SteadyMs() > tEnd) {
            kill(m_pidRtsp, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait collects the child and leaves no
            // zombie.
            waitpid(m_pidRtsp, &status, 0);
            break;
        }
        usleep(20000);
    }
    m_pidRtsp = -1;
}
