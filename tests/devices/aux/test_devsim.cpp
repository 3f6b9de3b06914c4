// The devsim program as tests and people start it, and its RTSP script.
#include "AuxTestSupport.h"

#include "devices/conn/CTravikCtrl.h"
#include "sdk/travik/TravikControl.h"
#include "sdk/onvif/Onvif.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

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
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

// Drives the device simulator in two ways: as a child process spoken to over pipes, and as a
// CDevSim object inside the test. The process tests read the announced ports line by line, connect
// a CTravikCtrl to one of them, then send commands and compare the replies. The object tests cover
// streams, raw frames, uploads, device numbering and ONVIF cameras, partly through the client
// libraries and partly over plain sockets. The raw reads carry a deadline, so a silent simulator
// fails a test instead of hanging it.
extern char** environ;

namespace {

// devsim with pipes on stdin and stdout.
class CDevSimProcess {
public:
    // Starts the program at once. When no child could be started m_pid stays -1, which a test sees
    // through Pid().
    explicit CDevSimProcess(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child must not keep the test's end of its own stdin: while it held in[1] open,
        // CloseInput could not bring it an end of input.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        args.insert(args.begin(), DEVSIM_PATH);
        // These pointers go into the strings of args, so the list is built after the insert above,
        // and args must stay unchanged until the spawn.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, DEVSIM_PATH, &fa, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The child has its own copies of these two ends. An open out[1] on this side would keep
        // read from ever reporting the end of the output.
        close(in[0]);
        close(out[1]);
        m_fdIn = in[1];
        m_fdOut = out[0];
    }
    // Kills without waiting for a clean end, so a test that wants the exit status calls WaitExit
    // first. After that m_pid is -1 and no signal goes to a process number that may have been
    // reused.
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
        // One deadline for the whole line, however many pieces it arrives in.
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        for (;;) {
            // The buffer is looked at before the pipe, since one read can bring several lines.
            // With "OK a\nOK b\n" the first call returns "OK a" and leaves "OK b\n" for the next.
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
            // The end of the output or a read error gives "" as well, without using up the time.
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
        // With -1 stored, a second call, such as the one from the destructor, closes nothing.
        m_fdIn = -1;
    }
    // The exit status, or -1 when it did not end in time.
    int WaitExit(int nTimeoutMs)
    {
        // Asks every 10 ms without blocking, because waitpid has no time limit of its own. When
        // the time is up the child is left running and the destructor ends it.
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (std::chrono::steady_clock::now() < tEnd) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The child is reaped here and its number is free again, so it must be forgotten.
                m_pid = -1;
                // A child ended by a signal has no exit status and is reported as 128.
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
    // Bytes already read from the pipe but not yet returned as a line.
    std::string m_strBuf;
};

} // namespace

TEST(DevSimProgram, PrintsItsPortsTakesCommandsAndEndsWithItsInput)
{
    CDevSimProcess p({"--cameras", "1", "--recorders", "1", "--channels", "2", "--no-rtsp", "--password", "pw-x"});
    ASSERT_GT(p.Pid(), 0);
    std::vector<int> ports;
    std::vector<std::string> addrs, models;
    int nSearch = 0;
    for (std::string s = p.ReadLine(); s != "READY"; s = p.ReadLine()) {
        // Without this stop a child that ended or hangs would keep the loop going, because
        // ReadLine would return "" again and again.
        ASSERT_FALSE(s.empty()) << "devsim did not get ready";
        int nIdx = 0, nPort = 0, nVideo = 0;
        char szKind[16], szAddr[16], szSerial[40], szMac[40], szModel[40];
        // The widths leave room for the terminating zero: %15s fits szAddr[16], and the longest
        // dotted address has 15 characters. Only a line that fills all eight values counts as a
        // device.
        if (sscanf(s.c_str(), "DEVICE %d %15s %15s XML %d VIDEO %d SERIAL %39s MAC %39s MODEL %39s", &nIdx, szKind,
                   szAddr, &nPort, &nVideo, szSerial, szMac, szModel) == 8) {
            ports.push_back(nPort);
            addrs.push_back(szAddr);
            models.push_back(szModel);
            EXPECT_EQ(nVideo + 1, nPort);
        }
        // Tried on every line; one that does not start with SEARCH leaves nSearch as it was.
        sscanf(s.c_str(), "SEARCH 127.255.255.255 %d", &nSearch);
    }
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(addrs, (std::vector<std::string>{"127.0.1.1", "127.0.1.2"}));
    EXPECT_EQ(models, (std::vector<std::string>{"SIM-IPC", "NVR"}));
    EXPECT_GT(nSearch, 0);

    CTravikCtrl ctrl;
    ctrl.Control().SetRetryInterval(100);
    CRecordingSink sink;
    ctrl.Advise(&sink);
    // Index 1 is the recorder, and the commands below that should reach this connection name
    // device 1.
    long lId = ctrl.AddDevice(addrs[1], ports[1], "admin", "pw-x");
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 4); }));
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 26); }));

    struct SCase {
        std::string strCmd;
        bool bOk;
    };
    // Each reply repeats its command after OK or ERROR, and reading it before the next write keeps
    // replies and commands in step. Device 7 is refused because only 0 and 1 exist. The accepted
    // login change goes to device 0, so the connected device 1 keeps its login.
    for (const SCase& c : {SCase{"alarm 1 10 1", true}, SCase{"channels 1 10", true}, SCase{"alarm 7 10 1", false},
                           SCase{"frobnicate 1", false}, SCase{"move 0 192.0.2.1", false}, SCase{"login 0 u p", true}}) {
        p.Write(c.strCmd + "\n");
        EXPECT_EQ(p.ReadLine(), (c.bOk ? "OK " : "ERROR ") + c.strCmd);
    }
    ASSERT_TRUE(PumpUntil([&] { return !sink.Of(ITravikEvents::DISPID_OnAlarm, lId).empty(); }));
    // The 10 is the second number of the command "alarm 1 10 1".
    EXPECT_EQ(sink.Of(ITravikEvents::DISPID_OnAlarm, lId).front().alarm.type, 10);
    // HasStatus would not do here, as it ignores the text. The newest status must be 27 and carry
    // "10", the value given in "channels 1 10".
    ASSERT_TRUE(PumpUntil([&] {
        auto v = sink.Of(ITravikEvents::DISPID_OnStatus, lId);
        return !v.empty() && v.back().lArg1 == 27 && v.back().strText == "10";
    }));

    // A device taken offline through the control channel is a device going away.
    p.Write("offline 1\n");
    EXPECT_EQ(p.ReadLine(), "OK offline 1");
    ASSERT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 3); }));

    // The end of its input is what tells the program to finish, and it must then leave with 0 by
    // itself.
    p.CloseInput();
    EXPECT_EQ(p.WaitExit(20000), 0);
    // The sink is declared after the control and so destroyed before it; it has to be taken off
    // while it still exists.
    ctrl.Unadvise(&sink);
}

TEST(DevSimProgram, RefusesBadOptions)
{
    // The type written out on the first element fixes the element type of the list, and the plain
    // braces after it convert to it. The port 70000 is a number but lies above 65535.
    for (std::vector<std::string> args : {std::vector<std::string>{"--cameras", "x"}, {"--bogus"},
                                          {"--search-port", "70000"}}) {
        CDevSimProcess p(args);
        // Exactly 2 is wanted: a crash would give 128 and a program that went on running would
        // give -1.
        EXPECT_EQ(p.WaitExit(20000), 2) << args[0];
    }
}

namespace {

// True when something listens at exactly this address and port. The connection is closed at once
// with nothing sent.
bool Connects(const std::string& strIp, int nPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, strIp.c_str(), &a.sin_addr);
    const bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return bOk;
}

} // namespace

// Every device with streams has its own RTSP server at its address and
// video port; a moved device serves them at its new address; Stop ends
// the script.
TEST(DevSimRtsp, ServesEachDeviceAtItsAddressAndFollowsAMove)
{
    std::string strScript = std::string(VQ_SOURCE_DIR_FOR_TESTS) + "/tools/devsim/rtsp/rtsp_server.py";
    if (!std::filesystem::exists(strScript) || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no RTSP script in this tree";
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nDecoders = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    opt.strBaseAddress = "127.0.51.1";
    opt.strRtspScript = strScript;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script did not get ready here";
    // Read once before the move and used after it, so the checks below also hold the device to
    // keeping its port.
    const int nVideo = sim.VideoPort(0);
    EXPECT_EQ(sim.RtspUrl(0, "/mpeg4"), "rtsp://127.0.51.1:" + std::to_string(nVideo) + "/mpeg4");
    EXPECT_TRUE(Connects("127.0.51.1", nVideo));
    // The decoder is the second device and takes the address after the base address.
    EXPECT_FALSE(Connects("127.0.51.2", sim.VideoPort(1))) << "a decoder has no streams";
    ASSERT_TRUE(sim.MoveTo(0, "127.0.52.1"));
    // The streams may come up at the new address a while after MoveTo returns, so this is tried
    // for up to 10 seconds. The old address is checked only after that, when the change is
    // complete.
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return Connects("127.0.52.1", nVideo); }, 10000));
    EXPECT_FALSE(Connects("127.0.51.1", nVideo));
    sim.Stop();
    EXPECT_FALSE(sim.HasStreams());
    EXPECT_FALSE(Connects("127.0.52.1", nVideo));
}

TEST(DevSimCore, RefusesOversizedAndUnauthenticatedFramesAndKeepsServing)
{
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, sim.IpAddr(0).c_str(), &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(sim.XmlPort(0)));
    // Closed by the device: the peer's connection ends (read gives 0).
    auto closedAfter = [&](const std::vector<uint8_t>& bytes) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(fd);
            return false;
        }
        // With MSG_NOSIGNAL a connection the device has already closed gives an error instead of
        // SIGPIPE. The result does not matter, as the loop below decides.
        [[maybe_unused]] ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        bool bClosed = false;
        auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // What the device sends before it closes is read and thrown away. Only a read of 0 or an
        // error, such as a reset, counts as closed; five seconds without either returns false.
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
    // A frame starts with its length in four bytes, here 4294967295, and the device must hang up
    // instead of waiting for that much.
    EXPECT_TRUE(closedAfter({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
    EXPECT_TRUE(closedAfter(travik::EncodeFrame({"SYSTEM_CONTROL_MESSAGE", 1012, 0, ""}))); // no login first
    // The length 4 fits the four letters exactly, so this frame is complete and is refused for its
    // content.
    EXPECT_TRUE(closedAfter({0, 0, 0, 4, 'j', 'u', 'n', 'k'}));

    // A proper client still logs in.
    CTravikCtrl wrapper;
    CRecordingSink sink;
    wrapper.Advise(&sink);
    long lId = wrapper.AddDevice(sim.IpAddr(0), sim.XmlPort(0), "admin", "admin");
    EXPECT_TRUE(PumpUntil([&] { return sink.HasStatus(lId, 4); }));
    wrapper.Unadvise(&sink);
}

// The device keeps an upload only when every chunk decodes and the bytes
// are exactly the announced size; a broken chunk or one too many refuses it
// at the end and keeps the file it had.
TEST(DevSimCore, UploadChunksAreCheckedAndABrokenUploadKeepsTheOldFile)
{
    SDevSimOptions opt;
    opt.nSearchPort = -1;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, sim.IpAddr(0).c_str(), &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(sim.XmlPort(0)));

    // A client of its own on the device's port: log in, send the frames,
    // give back the flag of the upload's end answer (-1: none came).
    auto upload = [&](uint64_t nSize, const std::vector<std::string>& chunks) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Keeps bytes of a half-received frame from one call of next to the following one, so it
        // lives as long as the connection.
        travik::CFrameReader reader;
        auto next = [&](travik::SMessage& msg) {
            auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            std::string_view payload;
            while (reader.Next(payload) != travik::CFrameReader::Result::Frame) {
                pollfd pfd{fd, POLLIN, 0};
                // Polls in slices of 100 ms so that the 15 second limit is noticed even when
                // nothing arrives.
                if (std::chrono::steady_clock::now() > tEnd || poll(&pfd, 1, 100) < 0)
                    return false;
                if (!(pfd.revents & POLLIN))
                    continue;
                ssize_t n = recv(fd, reader.Reserve(4096), 4096, 0);
                if (n <= 0)
                    return false;
                reader.Commit(static_cast<size_t>(n));
            }
            // The payload is only a view, so it is decoded here, before the reader takes in more
            // bytes.
            return travik::DecodePayload(payload, msg);
        };
        auto sendMsg = [&](const travik::SMessage& msg) {
            auto frame = travik::EncodeFrame(msg);
            // A frame sent only in part counts as a failure.
            return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
        };
        int nFlag = -1;
        travik::SMessage msg;
        // The device speaks first: the Nonce in its first message goes into the login digest, so
        // that message must be read before anything is sent.
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && next(msg)) {
            auto attr = travik::ParseParamElement(msg.strBody);
            const std::string strNonce = attr ? (*attr)["Nonce"] : "";
            bool bOk = sendMsg({travik::MSG_SESSION, travik::SESSION_LOGIN, 0,
                                travik::BuildParamElement("REQUEST_PARAM",
                                                          {{"User", opt.strUser},
                                                           {"Digest", travik::LoginDigest(strNonce, opt.strUser,
                                                                                          opt.strPassword)}})});
            // Each step depends on bOk, so after one failed send nothing more goes out and the
            // result stays -1.
            bOk = bOk && sendMsg({travik::MSG_FILE, travik::FILE_UPLOAD_BEGIN, 0,
                                  travik::BuildParamElement("REQUEST_PARAM", {{"Kind", "0"},
                                                                              {"Name", "c.xml"},
                                                                              {"Size", std::to_string(nSize)}})});
            // Every chunk says Offset 0, yet two of them are expected to give "foobarbaz", so the
            // order of arrival places the bytes.
            for (const std::string& strChunk : chunks)
                bOk = bOk && sendMsg({travik::MSG_FILE, travik::FILE_UPLOAD_DATA, 0,
                                      "<FILE_DATA Offset=\"0\">" + strChunk + "</FILE_DATA>"});
            bOk = bOk && sendMsg({travik::MSG_FILE, travik::FILE_UPLOAD_END, 0, ""});
            // Answers to the login and the earlier upload steps can come first and are passed
            // over.
            while (bOk && nFlag < 0 && next(msg))
                if (msg.strType == travik::MSG_FILE && msg.nCode == travik::FILE_UPLOAD_END)
                    nFlag = msg.nFlag;
        }
        close(fd);
        return nFlag;
    };

    // The rows run in order on one device, so strKept carries over from row to row. "Zm9vYmFy"
    // decodes to the 6 bytes "foobar" and "YmF6" to "baz", together 9. In the row with a bad chunk
    // first, the good ones alone would make the announced 6 bytes, so its refusal shows that the
    // bad one is remembered.
    const struct {
        const char* pszWhat;
        uint64_t nSize;
        std::vector<std::string> chunks;
        int nFlag;
        std::string strKept; // the device's file afterwards
    } cases[] = {
        {"whole", 8, {"Zm9vYmFy", "", "YmF6"}, 1, ""}, // 9 bytes where 8 were announced
        {"exact", 9, {"Zm9vYmFy", "YmF6"}, 0, "foobarbaz"},
        {"bad base64", 6, {"Zm9v", "Y*Fy"}, 1, "foobarbaz"},
        {"one too many", 3, {"Zm9v", "YmFy"}, 1, "foobarbaz"},
        {"short", 7, {"Zm9vYmFy"}, 1, "foobarbaz"},
        {"a bad chunk, then good ones", 6, {"Zm9v*", "Zm9v", "YmFy"}, 1, "foobarbaz"},
        {"again exact", 6, {"Zm9v", "YmFy"}, 0, "foobar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload(c.nSize, c.chunks), c.nFlag) << c.pszWhat;
        // Checked after refused uploads too, since those must leave the earlier file in place.
        const std::vector<uint8_t> kept = sim.LastUpload(0);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.strKept) << c.pszWhat;
    }
}

TEST(DevSimCore, EveryKindHasItsModelAddressAndStreamPaths)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nH265Cameras = 1;
    opt.nVideoServers = 1;
    opt.nDecoders = 1;
    opt.nMultiDecoders = 1;
    opt.nRecorders = 1;
    opt.nGxlRecorders = 1;
    opt.nRecorderChannels = 2;
    // These are the last two of the seven devices, the rows with "operator" below.
    opt.nOtherLogins = 2;
    // Devices 0 and 1 take 253 and 254, and device 2 goes on at 127.0.2.1.
    opt.strBaseAddress = "127.0.1.253"; // host numbers 255 and 0 are skipped
    CDevSim sim(opt); // not started: the numbering does not need ports
    struct SCase {
        DevSimKind kind;
        const char* pszModel;
        const char* pszIp;
        std::vector<std::string> paths;
        const char* pszUser;
    };
    // The row number is the device index, so the rows follow the order in which the simulator
    // numbers its kinds.
    const SCase cases[] = {
        {DevSimKind::Camera, "SIM-IPC", "127.0.1.253", {"/mpeg4", "/mpeg4cif"}, "admin"},
        {DevSimKind::H265Camera, "SIM-IPC-H265", "127.0.1.254", {"/mpeg4", "/mpeg4cif"}, "admin"},
        {DevSimKind::VideoServer, "DVS", "127.0.2.1", {"/h264-10", "/h264-20", "/h264-30", "/h264-40", "/h264cif"},
         "admin"},
        {DevSimKind::Decoder, "DECODER", "127.0.2.2", {}, "admin"},
        {DevSimKind::MultiDecoder, "MDECODER", "127.0.2.3", {}, "admin"},
        {DevSimKind::Recorder, "NVR", "127.0.2.4", {"/mpeg4-1", "/mpeg4cif-1", "/mpeg4-2", "/mpeg4cif-2"}, "operator"},
        {DevSimKind::GxlRecorder, "NVR-2", "127.0.2.5", {"/mpeg4-1", "/mpeg4cif-1", "/mpeg4-2", "/mpeg4cif-2"},
         "operator"},
    };
    // Has to stop the test on a mismatch, because the loop uses the device index on the table and
    // an eighth device would read past its end.
    ASSERT_EQ(sim.DeviceCount(), 7);
    for (int i = 0; i < sim.DeviceCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sim.Kind(i), cases[i].kind);
        EXPECT_EQ(sim.Model(i), cases[i].pszModel);
        EXPECT_EQ(sim.IpAddr(i), cases[i].pszIp);
        EXPECT_EQ(sim.StreamPaths(i), cases[i].paths);
        EXPECT_EQ(sim.Login(i).first, cases[i].pszUser);
    }
    // Index 7 is one past the last device and gives an empty list.
    EXPECT_TRUE(sim.StreamPaths(7).empty());
}

// The hosted ONVIF cameras: each on its own address, each answering a probe
// sent to the search address from that address, and each recording the
// network block of a change made with its login (a wrong login changes
// nothing).
TEST(DevSimOnvif, HostedCamerasAnswerFromTheirAddressAndRecordANetworkChange)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nOnvifCameras = 2;
    opt.strPassword = "onvif-pw";
    opt.strBaseAddress = "127.0.61.1";
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    ASSERT_EQ(sim.OnvifCount(), 2);
    EXPECT_EQ(sim.OnvifIpAddr(0), "127.0.61.2");
    // rfind with position 0 tests for a prefix; the port after the colon is not fixed.
    EXPECT_EQ(sim.OnvifDeviceAddr(1).rfind("http://127.0.61.3:", 0), 0u);

    // The search functions take no handle, so the target holds for the whole process and is put
    // back below.
    OVF_SetSearchTarget(sim.SearchAddress().c_str(), sim.OnvifSearchPort());
    ASSERT_EQ(OVF_StartSearch(), OVF_OK);
    EXPECT_TRUE(CDevSim::WaitUntil([] { return OVF_GetSearchCount() == 2; }, 10000));
    // Answers can come in either order, so sets are compared. One camera listed twice would leave
    // a single entry and fail.
    std::set<std::string> found;
    for (int i = 0; i < OVF_GetSearchCount(); ++i) {
        char sz[256] = {};
        OVF_GetSearchInfo(sz, i);
        found.insert(sz);
    }
    OVF_StopSearch();
    OVF_SetSearchTarget(nullptr, 0);
    EXPECT_EQ(found, (std::set<std::string>{sim.OnvifDeviceAddr(0), sim.OnvifDeviceAddr(1)}));

    // Three texts at offsets 0, 256 and 512 of a zeroed 1024-byte block. The zeros matter, because
    // the comparison below covers the whole block.
    char block[1024] = {};
    strcpy(block, "127.0.62.5");
    strcpy(block + 256, "255.255.255.0");
    strcpy(block + 512, "127.0.62.1");
    char szError[512] = {};
    // The wrong password is tried first and must leave this state untouched, before the right one
    // changes it.
    const std::string strBefore = sim.Onvif(0)->NetworkBlock(1);
    EXPECT_NE(OVF_SetNetworkInterface(sim.OnvifDeviceAddr(0).c_str(), "admin", "wrong", block, szError, 512), OVF_OK);
    EXPECT_EQ(sim.Onvif(0)->NetworkBlock(1), strBefore);
    EXPECT_EQ(OVF_SetNetworkInterface(sim.OnvifDeviceAddr(0).c_str(), "admin", "onvif-pw", block, szError, 512), OVF_OK)
        << szError;
    // The length is given so that all 1024 bytes are compared and not just the text up to the
    // first zero.
    EXPECT_EQ(sim.Onvif(0)->NetworkBlock(1), std::string(block, sizeof(block)));
    // The second camera's block is still all zeros, so the change reached only the camera it was
    // sent to.
    EXPECT_EQ(sim.Onvif(1)->NetworkBlock(1), std::string(1024, '\0'));
}
