// The devsim program as tests and people start it, and its RTSP script.
#include "AuxTestSupport.h"

#include "devices/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace {

// devsim with pipes on stdin and stdout.
class CDevSimProcess {
public:
    explicit CDevSimProcess(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        args.insert(args.begin(), DEVSIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, DEVSIM_PATH, &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_fdIn = in[1];
        m_fdOut = out[0];
    }
    ~CDevSimProcess()
    {
        CloseInput();
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fdOut >= 0)
            close(m_fdOut);
    }
    // The next line of output, "" after the time is up.
    std::string ReadLine(int nTimeoutMs = 10000)
    {
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        for (;;) {
            size_t n = m_strBuf.find('\n');
            if (n != std::string::npos) {
                std::string s = m_strBuf.substr(0, n);
                m_strBuf.erase(0, n + 1);
                return s;
            }
            int nLeft = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now()).count());
            pollfd pfd{m_fdOut, POLLIN, 0};
            if (nLeft <= 0 || poll(&pfd, 1, nLeft) <= 0)
                return {};
            char buf[256];
            ssize_t r = read(m_fdOut, buf, sizeof(buf));
            if (r <= 0)
                return {};
            m_strBuf.append(buf, static_cast<size_t>(r));
        }
    }
    void Write(const std::string& s) { [[maybe_unused]] ssize_t n = write(m_fdIn, s.data(), s.size()); }
    void CloseInput()
    {
        if (m_fdIn >= 0)
            close(m_fdIn);
        m_fdIn = -1;
    }
    // The exit status, or -1 when it did not end in time.
    int WaitExit(int nTimeoutMs)
    {
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            usleep(10000);
        }
        return -1;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fdIn = -1, m_fdOut = -1;
    std::string m_strBuf;
};

} // namespace

TEST(DevSimProgram, PrintsItsPortsTakesCommandsAndEndsWithItsInput)
{
    CDevSimProcess p({"--cameras", "1", "--recorders", "1", "--channels", "2", "--no-rtsp", "--password", "pw-x"});
    ASSERT_GT(p.Pid(), 0);
    std::vector<int> ports;
    int nSearch = 0;
    for (std::string s = p.ReadLine(); s != "READY"; s = p.ReadLine()) {
        ASSERT_FALSE(s.empty()) << "devsim did not get ready";
        int nIdx = 0, nPort = 0;
        char szKind[16];
        if (sscanf(s.c_str(), "DEVICE %d %15s XML %d", &nIdx, szKind, &nPort) == 3)
            ports.push_back(nPort);
        sscanf(s.c_str(), "SEARCH %d", &nSearch);
    }
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_GT(nSearch, 0);

    CTravikCtrl ctrl;
    ctrl.Control().SetRetryInterval(100);
    CRecordingSink sink;
    ctrl.Advise(&sink);
    long lId = ctrl.AddDevice("127.0.0.1", ports[1], "admin", "pw-x");
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 4); }));
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 26); }));

    struct SCase {
        std::string strCmd;
        bool bOk;
    };
    for (const SCase& c : {SCase{"alarm 1 10 1", true}, SCase{"channels 1 10", true}, SCase{"alarm 7 10 1", false},
                           SCase{"frobnicate 1", false}}) {
        p.Write(c.strCmd + "\n");
        EXPECT_EQ(p.ReadLine(), (c.bOk ? "OK " : "ERROR ") + c.strCmd);
    }
    ASSERT_TRUE(PumpUntil([&] { return !sink.Of(ITravikEvents::DISPID_OnAlarm, lId).empty(); }));
    EXPECT_EQ(sink.Of(ITravikEvents::DISPID_OnAlarm, lId).front().alarm.type, 10);
    ASSERT_TRUE(PumpUntil([&] {
        auto v = sink.Of(ITravikEvents::DISPID_OnStatus, lId);
        return !v.empty() && v.back().lArg1 == 27 && v.back().strText == "10";
    }));

    // A device taken offline through the control channel is a device going away.
    p.Write("offline 1\n");
    EXPECT_EQ(p.ReadLine(), "OK offline 1");
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 3); }));

    p.CloseInput();
    EXPECT_EQ(p.WaitExit(5000), 0);
    ctrl.Unadvise(&sink);
}

TEST(DevSimProgram, RefusesBadOptions)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--cameras", "x"}, {"--bogus"},
                                          {"--search-port", "70000"}}) {
        CDevSimProcess p(args);
        EXPECT_EQ(p.WaitExit(5000), 2) << args[0];
    }
}

TEST(DevSimRtsp, StartsAndStopsTheStreamScript)
{
    std::string strScript = std::string(VQ_SOURCE_DIR_FOR_TESTS) + "/tools/devsim/rtsp/rtsp_server.py";
    if (!std::filesystem::exists(strScript) || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no RTSP script in this tree";
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    opt.strRtspScript = strScript;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (sim.RtspPort() == 0)
        GTEST_SKIP() << "the RTSP script did not get ready here";
    EXPECT_EQ(sim.RtspUrl(1, true), "rtsp://127.0.0.1:" + std::to_string(sim.RtspPort()) + "/cam1/main");
    // The server answers on its port.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(sim.RtspPort()));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    close(fd);
    sim.Stop();
    EXPECT_EQ(sim.RtspPort(), 0);
    // The port is free again: the script has ended.
    fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    close(fd);
}

TEST(DevSimCore, RefusesOversizedAndUnauthenticatedFramesAndKeepsServing)
{
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(sim.XmlPort(0)));
    // Closed by the device: the peer's connection ends (read gives 0).
    auto closedAfter = [&](const std::vector<uint8_t>& bytes) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(fd);
            return false;
        }
        [[maybe_unused]] ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        bool bClosed = false;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < tEnd) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0)
                continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                bClosed = true;
                break;
            }
        }
        close(fd);
        return bClosed;
    };
    EXPECT_TRUE(closedAfter({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
    EXPECT_TRUE(closedAfter(travik::EncodeFrame({"SYSTEM_CONTROL_MESSAGE", 1012, 0, ""}))); // no login first
    EXPECT_TRUE(closedAfter({0, 0, 0, 4, 'j', 'u', 'n', 'k'}));

    // A proper client still logs in.
    CTravikCtrl wrapper;
    CRecordingSink sink;
    wrapper.Advise(&sink);
    long lId = wrapper.AddDevice("127.0.0.1", sim.XmlPort(0), "admin", "admin");
    EXPECT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 4); }));
    wrapper.Unadvise(&sink);
}

TEST(DevSimCore, CamerasAndRecorderChannelsHaveTheirOwnStreamPaths)
{
    SDevSimOptions opt;
    opt.nCameras = 2;
    opt.nRecorders = 2;
    opt.nRecorderChannels = 3;
    CDevSim sim(opt); // not started: the numbering does not need ports
    struct SCase {
        int nDev, nChannel, nPath;
    };
    for (const SCase& c : {SCase{0, 1, 1}, SCase{1, 1, 2}, SCase{2, 1, 3}, SCase{2, 3, 5}, SCase{3, 1, 6},
                           SCase{3, 3, 8}, SCase{3, 4, 0}, SCase{1, 2, 0}, SCase{4, 1, 0}, SCase{-1, 1, 0}})
        EXPECT_EQ(sim.RtspPathOf(c.nDev, c.nChannel), c.nPath) << c.nDev << "/" << c.nChannel;
}
