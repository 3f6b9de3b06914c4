// The RTSP pull client against the simulator's RTSP server on loopback.
#include "MediaTestSupport.h"

#include "foundation/Log.h"
#include "sdk/selvane/CSelvaneClient.h"
#include "tools/devsim/DevSim.h"
#include "support/HostileCamera.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

extern char** environ;

namespace {
constexpr long kBufferSize = 0x17D000;

struct CReadStats {
    int nVideo = 0;
    int nAudio = 0;
    bool bFirstVideoKey = false;
    bool bStartCode = true;
    bool bVideoTimeMonotonic = true;
};

// Reads through one reader until enough frames of both kinds came in.
CReadStats ReadFrames(CSelvaneClient& client, long lId, int nVideo, int nAudio, std::chrono::milliseconds timeout)
{
    CReadStats s;
    std::vector<unsigned char> buf(kBufferSize);
    double dLastVideo = -1;
    const auto tEnd = std::chrono::steady_clock::now() + timeout;
    while ((s.nVideo < nVideo || s.nAudio < nAudio) && std::chrono::steady_clock::now() < tEnd) {
        _FRAME_HEADER hdr{};
        long nLen = kBufferSize, nHdr = sizeof(hdr);
        bool bAny = false;
        if (client.ReadVideoFrame(lId, lId, buf.data(), &nLen, reinterpret_cast<unsigned char*>(&hdr), &nHdr) == 0) {
            bAny = true;
            if (s.nVideo++ == 0)
                s.bFirstVideoKey = hdr.nFlag & FRAME_FLAG_KEY;
            const bool bStart = nLen > 4 && buf[0] == 0 && buf[1] == 0 && (buf[2] == 1 || (buf[2] == 0 && buf[3] == 1));
            s.bStartCode = s.bStartCode && bStart;
            s.bVideoTimeMonotonic = s.bVideoTimeMonotonic && hdr.dTimeStamp >= dLastVideo;
            dLastVideo = hdr.dTimeStamp;
        }
        nLen = kBufferSize;
        nHdr = sizeof(hdr);
        if (client.ReadAudioFrame(lId, lId, buf.data(), &nLen, reinterpret_cast<unsigned char*>(&hdr), &nHdr) == 0) {
            bAny = true;
            ++s.nAudio;
        }
        if (!bAny)
            std::this_thread::sleep_for(5ms);
    }
    return s;
}

class PullClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pServer = new CRtspServer;
        ASSERT_TRUE(s_pServer->Start(0, 2));
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    static CRtspServer* s_pServer;
};
CRtspServer* PullClientTest::s_pServer = nullptr;

struct TransportCase {
    long lRtpOverRtsp;
    const char* pszStream;
    int nWidth;
    int nHeight;
};

void PrintTo(const TransportCase& c, std::ostream* pOut)
{
    *pOut << (c.lRtpOverRtsp ? "tcp " : "udp ") << c.pszStream;
}

class PullClientTransport : public PullClientTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(PullClientTransport, DescribesTheStreamAndDeliversItsFrames)
{
    const TransportCase& c = GetParam();
    CSelvaneClient client;
    CCollectSink sink;
    client.Advise(&sink);
    const long lId = client.AddStream(s_pServer->Url(2, c.pszStream), "", "", c.lRtpOverRtsp);
    ASSERT_GT(lId, 0);

    _MEDIA_INFO info{};
    long lType = 0;
    ASSERT_TRUE(sink.WaitMedia(lId, 20s, &info, &lType));
    EXPECT_EQ(lType, MEDIA_TYPE_AV);
    EXPECT_STREQ(info.szFormat, MEDIA_FORMAT_NAME);
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_STREQ(info.video.szCodec, "H264");
    EXPECT_EQ(info.video.nWidth, c.nWidth);
    EXPECT_EQ(info.video.nHeight, c.nHeight);
    EXPECT_EQ(info.video.nFrameRate, 25);
    EXPECT_GT(info.video.nConfigLen, 0);
    EXPECT_STREQ(info.audio.szCodec, "G711");
    EXPECT_EQ(info.audio.nSampleRate, 8000);
    EXPECT_EQ(info.audio.nChannels, 1);
    EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 1, 5s));

    ASSERT_EQ(client.RegisterReader(lId, lId), 0);
    CReadStats s = ReadFrames(client, lId, 30, 10, 20s);
    EXPECT_GE(s.nVideo, 30);
    EXPECT_GE(s.nAudio, 10);
    EXPECT_TRUE(s.bFirstVideoKey) << "a reader starts at a key frame";
    EXPECT_TRUE(s.bStartCode);
    EXPECT_TRUE(s.bVideoTimeMonotonic);

    // A buffer too small for the next frame: the frame is dropped and its
    // size reported, nothing is written past the buffer.
    unsigned char tiny[2] = {0xAA, 0xAA};
    _FRAME_HEADER hdr{};
    long nLen = 1, nHdr = sizeof(hdr), nRet = PULL_READ_EMPTY;
    ASSERT_TRUE(WaitUntil(
        [&] {
            nLen = 1;
            nRet = client.ReadVideoFrame(lId, lId, tiny, &nLen, reinterpret_cast<unsigned char*>(&hdr), &nHdr);
            return nRet != PULL_READ_EMPTY;
        },
        5s));
    EXPECT_EQ(nRet, PULL_READ_TOO_BIG);
    EXPECT_GT(nLen, 1);
    EXPECT_EQ(tiny[1], 0xAA);

    EXPECT_EQ(client.UnregisterReader(lId, lId), 0);
    EXPECT_EQ(client.DelStream(lId), 0);
    EXPECT_EQ(client.DelStream(lId), SELVANE_NO_STREAM);
    client.Unadvise(&sink);
}

INSTANTIATE_TEST_SUITE_P(Transports, PullClientTransport,
                         ::testing::Values(TransportCase{1, "main", 640, 360}, TransportCase{0, "sub", 320, 180}),
                         [](const auto& info) { return info.param.lRtpOverRtsp ? "tcp_main" : "udp_sub"; });

// A reader with a signal sleeps until the stream queues a frame for it, and
// takes it by reference: two readers hold the one packet the stream read,
// its pts the header's milliseconds. The signal's stop ends a wait at once,
// however long its deadline.
TEST_F(PullClientTest, ReadersSleepUntilAFrameAndShareItsPacket)
{
    CSelvaneClient client;
    const long lId = client.AddStream(s_pServer->Url(1, "main"), "", "", 1);
    auto pSignalA = std::make_shared<CFrameSignal>();
    auto pSignalB = std::make_shared<CFrameSignal>();
    ASSERT_EQ(client.RegisterReader(lId, 1, pSignalA), 0);
    ASSERT_EQ(client.RegisterReader(lId, 2, pSignalB), 0);

    std::vector<PullFramePtr> framesA, framesB;
    int nWakes = 0;
    const auto tEnd = std::chrono::steady_clock::now() + 20s;
    while (framesA.size() < 50 && std::chrono::steady_clock::now() < tEnd) {
        ASSERT_TRUE(pSignalA->WaitUntil(std::chrono::steady_clock::now() + 5s));
        ++nWakes;
        for (PullFramePtr p; client.TakeVideoFrame(lId, 1, &p) == PULL_READ_OK;)
            framesA.push_back(std::move(p));
    }
    ASSERT_GE(framesA.size(), 50u);
    // Woken for frames, not on a timer (audio frames wake it too).
    EXPECT_LE(nWakes, 3 * int(framesA.size()));
    for (PullFramePtr p; client.TakeVideoFrame(lId, 2, &p) == PULL_READ_OK;)
        framesB.push_back(std::move(p));
    ASSERT_GE(framesB.size(), framesA.size());
    EXPECT_TRUE(framesA.front()->IsKey()) << "a reader starts at a key frame";
    for (size_t i = 0; i < framesA.size(); ++i) {
        EXPECT_EQ(framesA[i]->pPacket->data, framesB[i]->pPacket->data) << "one packet, no copy: " << i;
        EXPECT_EQ(framesA[i]->pPacket->pts, int64_t(framesA[i]->header.dTimeStamp)) << i;
    }
    PullFramePtr pNone;
    EXPECT_EQ(client.TakeVideoFrame(lId, 9, &pNone), PULL_READ_NO_READER);
    EXPECT_EQ(client.TakeVideoFrame(lId + 100, 1, &pNone), SELVANE_NO_STREAM);

    // The stream goes: no frame comes, and a stop still ends the wait.
    EXPECT_EQ(client.DelStream(lId), 0);
    auto waited = std::async(std::launch::async, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        while (pSignalA->WaitUntil(std::chrono::steady_clock::now() + 60s)) {
        }
        return std::chrono::steady_clock::now() - t0;
    });
    std::this_thread::sleep_for(100ms);
    pSignalA->Stop();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_LT(waited.get(), 5s);
    EXPECT_FALSE(pSignalA->WaitUntil(std::chrono::steady_clock::now() + 60s)) << "stopped for good";
}

// A reader that takes its frames in bunches (a lazy signal) is not woken
// for each frame but when one of its queues is half full, with every frame
// still there (nothing dropped). A queue that fills while the reader takes
// the other may cut one bunch short, so the bunches are counted on average.
TEST_F(PullClientTest, ALazyReaderIsWokenByAHalfFullQueueAndLosesNothing)
{
    CSelvaneClient client;
    const long lId = client.AddStream(s_pServer->Url(1, "sub"), "", "", 1);
    auto pSignal = std::make_shared<CFrameSignal>();
    pSignal->SetLazy(true);
    ASSERT_EQ(client.RegisterReader(lId, 1, pSignal), 0);

    constexpr int WAKES = 4;
    size_t nFrames = 0, nFullWakes = 0;
    for (int i = 0; i < WAKES; ++i) {
        ASSERT_TRUE(pSignal->WaitUntil(std::chrono::steady_clock::now() + 60s)) << i;
        size_t nVideo = 0, nAudio = 0;
        for (PullFramePtr p; client.TakeVideoFrame(lId, 1, &p) == PULL_READ_OK;)
            ++nVideo;
        for (PullFramePtr p; client.TakeAudioFrame(lId, 1, &p) == PULL_READ_OK;)
            ++nAudio;
        nFrames += nVideo + nAudio;
        if (nVideo >= CPullStream::MAX_VIDEO_QUEUE / 2 || nAudio >= CPullStream::MAX_AUDIO_QUEUE / 2)
            ++nFullWakes;
    }
    EXPECT_GE(nFullWakes, 2u);
    EXPECT_GE(nFrames, WAKES * CPullStream::MAX_VIDEO_QUEUE / 4) << "frames taken in " << WAKES << " wakes";
    uint64_t nDropped = 99;
    ASSERT_EQ(client.ReaderDropped(lId, 1, &nDropped), PULL_READ_OK);
    EXPECT_EQ(nDropped, 0u);
}

// A reader that stops taking frames loses them by the queue's rule, and the
// client counts every video frame it lost: the whole queue at the overflow
// and the frames up to the next key frame, which it resumes from. A reader
// that keeps up loses nothing. The count is checked against a reader that
// got every frame: the slow one's first frame after the loss is preceded
// there by exactly the frames counted.
TEST_F(PullClientTest, AReaderThatFallsBehindHasItsLostFramesCounted)
{
    CSelvaneClient client;
    const long lId = client.AddStream(s_pServer->Url(2, "sub"), "", "", 1);
    ASSERT_EQ(client.RegisterReader(lId, 1), 0); // falls behind
    ASSERT_EQ(client.RegisterReader(lId, 2), 0); // keeps up
    std::vector<PullFramePtr> all, slow;
    uint64_t nLost = 0;
    auto drainAll = [&] {
        for (PullFramePtr p; client.TakeVideoFrame(lId, 2, &p) == PULL_READ_OK;)
            all.push_back(std::move(p));
    };
    const auto tEnd = std::chrono::steady_clock::now() + 60s;
    while (slow.empty() && std::chrono::steady_clock::now() < tEnd) {
        drainAll();
        uint64_t nNow = 0;
        ASSERT_EQ(client.ReaderDropped(lId, 1, &nNow), PULL_READ_OK);
        if (nNow > 0) {
            // Lost frames: from now on it keeps up, and the next key frame
            // is the first it gets again. Taking empties its queue, so no
            // frame is lost between that and the count read after it.
            for (PullFramePtr p; client.TakeVideoFrame(lId, 1, &p) == PULL_READ_OK;)
                slow.push_back(std::move(p));
            ASSERT_EQ(client.ReaderDropped(lId, 1, &nLost), PULL_READ_OK);
        }
        std::this_thread::sleep_for(50ms);
    }
    drainAll();
    ASSERT_FALSE(slow.empty()) << "the slow reader never lost frames and got one again";
    EXPECT_GE(nLost, uint64_t(CPullStream::MAX_VIDEO_QUEUE));
    EXPECT_TRUE(slow.front()->IsKey());
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const PullFramePtr& p) { return p->pPacket->data == slow.front()->pPacket->data; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(uint64_t(it - all.begin()), nLost);
    uint64_t nKeptUp = 99;
    ASSERT_EQ(client.ReaderDropped(lId, 2, &nKeptUp), PULL_READ_OK);
    EXPECT_EQ(nKeptUp, 0u);
    EXPECT_EQ(client.ReaderDropped(lId, 9, &nKeptUp), PULL_READ_NO_READER);
    EXPECT_EQ(client.ReaderDropped(lId + 100, 1, &nKeptUp), SELVANE_NO_STREAM);
}

TEST_F(PullClientTest, ReaderCallsRefuseWhatIsNotTheirs)
{
    CSelvaneClient client;
    unsigned char buf[64];
    unsigned char hdr[16];
    long nLen = sizeof(buf), nHdr = sizeof(hdr);
    EXPECT_EQ(client.ReadVideoFrame(99, 99, buf, &nLen, hdr, &nHdr), SELVANE_NO_STREAM);
    EXPECT_EQ(client.RegisterReader(99, 99), SELVANE_NO_STREAM);
    const long lId = client.AddStream(s_pServer->Url(1, "sub"), "", "", 1);
    EXPECT_EQ(client.ReadVideoFrame(lId, 7, buf, &nLen, hdr, &nHdr), PULL_READ_NO_READER);
    ASSERT_EQ(client.RegisterReader(lId, 7), 0);
    nHdr = 8;
    EXPECT_EQ(client.ReadVideoFrame(lId, 7, buf, &nLen, hdr, &nHdr), PULL_READ_BAD_ARG) << "header buffer below 16";
    EXPECT_EQ(client.SendStreamCommand(lId, "<x/>"), SELVANE_NOT_SUPPORTED);
    EXPECT_EQ(client.SendStreamCommand(lId + 100, "<x/>"), SELVANE_NO_STREAM);
}

TEST(PullClient, ReportsLossAndReconnectsWhenTheServerReturns)
{
    CRtspServer server;
    ASSERT_TRUE(server.Start());
    const int nPort = server.Port();
    CSelvaneClient client;
    client.SetTimeouts({5000, 3000, 300, 1000});
    CCollectSink sink;
    client.Advise(&sink);
    const long lId = client.AddStream(server.Url(1, "sub"), "", "", 1);
    ASSERT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 1, 20s));

    server.Stop();
    ASSERT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_OFFLINE, 1, 10s));
    ASSERT_TRUE(server.Start(nPort));
    EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 2, 20s));

    // One offline per loss, however many retries failed in between.
    int nOffline = 0;
    for (const auto& e : sink.Statuses())
        nOffline += e.lCode == SELVANE_STATUS_OFFLINE;
    EXPECT_EQ(nOffline, 1);

    ASSERT_EQ(client.RegisterReader(lId, lId), 0);
    EXPECT_GE(ReadFrames(client, lId, 5, 0, 10s).nVideo, 5);
    client.Unadvise(&sink);
}

// A worker that did not get to run for longer than its read deadline (here
// the whole process is stopped for 1.5 s, as a machine busy with other work
// can hold a thread back) keeps its stream: the camera kept sending, and
// the time the worker did not run is not the camera's silence.
TEST_F(PullClientTest, AStreamOutlivesAPauseOfTheProcessLongerThanItsReadDeadline)
{
    CSelvaneClient client;
    client.SetTimeouts({5000, 500, 300, 1000});
    CCollectSink sink;
    client.Advise(&sink);
    const long lId = client.AddStream(s_pServer->Url(1, "sub"), "", "", 1);
    ASSERT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 1, 20s));
    ASSERT_EQ(client.RegisterReader(lId, lId), 0);
    ASSERT_GE(ReadFrames(client, lId, 3, 0, 10s).nVideo, 3);

    // A helper wakes the process again; until then nothing of it runs.
    const std::string strWake = "sleep 1.5; kill -CONT " + std::to_string(getpid());
    const char* argv[] = {"/bin/sh", "-c", strWake.c_str(), nullptr};
    pid_t pidHelper = 0;
    ASSERT_EQ(posix_spawn(&pidHelper, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    raise(SIGSTOP);
    waitpid(pidHelper, nullptr, 0);

    EXPECT_GE(ReadFrames(client, lId, 25, 0, 10s).nVideo, 25);
    for (const auto& e : sink.Statuses())
        EXPECT_NE(e.lCode, SELVANE_STATUS_OFFLINE) << e.strText;
    client.Unadvise(&sink);
}

// The read deadline does not count the time the worker waited for a free
// core (a busy machine: the camera's frames sit in the socket until the
// worker runs), nor a gap between two questions of the library (a stopped
// process). The thread's run-queue time comes from a stand-in here, so the
// cases are exact; the hostile cameras above show that time the worker
// spends running on bytes that make no packet still counts.
namespace {
int64_t g_nFakeQueuedNs = 0;
int64_t FakeQueuedNs()
{
    return g_nFakeQueuedNs;
}
} // namespace

TEST(PullDeadline, DoesNotCountTheTimeTheWorkerWaitedForACore)
{
    constexpr int64_t MS = 1000000;
    struct SStep {
        int64_t nAtMs;   // asked at
        int64_t nQueuedMs; // the thread's run-queue time by then
        bool bPassed;
        bool bGap = false; // no question since the step before (a stopped process)
    };
    struct SCase {
        const char* pszName;
        std::vector<SStep> steps;
    };
    const SCase cases[] = {
        {"a silent camera: passes at the limit", {{500, 0, false}, {1500, 0, false}, {2900, 0, false}, {3100, 0, true}}},
        {"2 s of the wait in the run queue: passes 2 s later",
         {{1000, 0, false}, {2000, 1000, false}, {3100, 2000, false}, {4900, 2000, false}, {5100, 2000, true}}},
        {"in the run queue all along, as a starved worker of a camera that sends",
         {{1000, 0, false}, {3100, 2100, false}, {6000, 5000, false}, {9000, 8000, false}}},
        {"a stopped process: the gap is not counted",
         {{900, 0, false}, {2900, 0, false, true}, {4950, 0, false}, {5050, 0, true}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_nFakeQueuedNs = 0;
        CPullDeadline deadline(&FakeQueuedNs);
        deadline.Arm(0, 3000);
        // Between the listed steps the library asks every 100 ms, the
        // run-queue time growing evenly from one step's to the next.
        int64_t nAt = 0, nQueued = 0;
        for (const SStep& step : c.steps) {
            for (int64_t t = nAt + 100; !step.bGap && t < step.nAtMs; t += 100) {
                g_nFakeQueuedNs = (nQueued + (step.nQueuedMs - nQueued) * (t - nAt) / (step.nAtMs - nAt)) * MS;
                EXPECT_FALSE(deadline.Passed(t * MS)) << t;
            }
            nAt = step.nAtMs;
            nQueued = step.nQueuedMs;
            g_nFakeQueuedNs = nQueued * MS;
            EXPECT_EQ(deadline.Passed(nAt * MS), step.bPassed) << nAt;
        }
    }
}

// A camera address on a port that accepts the connection and never says a
// word.
class CSilentPeer : public CSilentListener {
public:
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(Port()) + "/cam1/main"; }
};

TEST(PullClient, SilentPeerNeitherHangsStopNorStaysOnline)
{
    CSilentPeer peer;
    {
        CSelvaneClient client; // default timeouts: a connect may block for 10 s
        const long lId = client.AddStream(peer.Url(), "admin", "secret", 1);
        std::this_thread::sleep_for(300ms);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(client.DelStream(lId), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    }
    CSelvaneClient client;
    client.SetTimeouts({400, 400, 200, 400});
    CCollectSink sink;
    client.Advise(&sink);
    const long lId = client.AddStream(peer.Url(), "", "", 0);
    EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_OFFLINE, 1, 5s));
    const auto t0 = std::chrono::steady_clock::now();
    client.StopAll();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    client.Unadvise(&sink);
}

// The maker's scheme of recorders and H.265 cameras is RTSP over TCP at the
// same host, port and path: it plays from the simulator's devices even
// when the caller asks for UDP, and an address the device does not serve
// stays offline.
TEST(PullClient, GxlAddressesPlayAsRtspOverTcp)
{
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nH265Cameras = 1;
    opt.nGxlRecorders = 1;
    opt.nRecorderChannels = 2;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script did not get ready here";
    CSelvaneClient client;
    CCollectSink sink;
    client.Advise(&sink);
    const std::string strRecorder = sim.RtspUrl(1, "/mpeg4cif-2", "gxl");
    ASSERT_EQ(strRecorder.rfind("gxl://" + sim.IpAddr(1) + ":" + std::to_string(sim.VideoPort(1)) + "/", 0), 0u);
    const long lRecorder = client.AddStream(strRecorder, "admin", "admin", 0);
    const long lCamera = client.AddStream(sim.RtspUrl(0, "/mpeg4", "gxl"), "admin", "admin", 2);
    const long lNoPath = client.AddStream(sim.RtspUrl(1, "/mpeg4cif-3", "gxl"), "", "", 2);
    for (long lId : {lRecorder, lCamera}) {
        EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 1, 20s)) << lId;
        ASSERT_EQ(client.RegisterReader(lId, lId), 0);
        EXPECT_GE(ReadFrames(client, lId, 5, 0, 20s).nVideo, 5) << lId;
    }
    EXPECT_TRUE(sink.WaitStatus(lNoPath, SELVANE_STATUS_OFFLINE, 1, 20s));
    client.StopAll();
    client.Unadvise(&sink);
}

TEST(PullClient, AddressesItCannotServeReportOffline)
{
    // None of these is ever connected to.
    const char* kUrls[] = {"gxl://", "rtsp://",
                           "rtsp://127.0.0.1/ca\nm1", "gxl://127.0.0.1/ca\rm1", ""};
    CSelvaneClient client;
    CCollectSink sink;
    client.Advise(&sink);
    for (const char* pszUrl : kUrls) {
        SCOPED_TRACE(pszUrl);
        const long lId = client.AddStream(pszUrl, "admin", "pw", 1);
        ASSERT_GT(lId, 0);
        EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_OFFLINE, 1, 2s));
    }
    const long lNat = client.AddNatStream("SN123", 554, "main", "admin", "pw", 1);
    EXPECT_TRUE(sink.WaitStatus(lNat, SELVANE_STATUS_OFFLINE, 1, 2s));
    for (const auto& e : sink.Statuses())
        EXPECT_NE(e.strText.find("not supported"), std::string::npos) << e.strText;
    client.Unadvise(&sink);
}

// A camera that asks for a login: the right one opens the stream even
// with characters that need escaping; a wrong one is reported offline and
// neither the status text nor the retries give the password away.
TEST(PullClient, LogsInToCamerasThatAskForIt)
{
    CRtspServer server;
    ASSERT_TRUE(server.Start(0, 1, {"--user", "ad min", "--password", "p@ss:w/rd"}));
    CSelvaneClient client;
    CCollectSink sink;
    client.Advise(&sink);
    const long lGood = client.AddStream(server.Url(1, "sub"), "ad min", "p@ss:w/rd", 1);
    const long lBad = client.AddStream(server.Url(1, "sub"), "ad min", "wrong", 1);
    EXPECT_TRUE(sink.WaitStatus(lGood, SELVANE_STATUS_ONLINE, 1, 20s));
    EXPECT_TRUE(sink.WaitStatus(lBad, SELVANE_STATUS_OFFLINE, 1, 20s));
    for (const auto& e : sink.Statuses()) {
        EXPECT_EQ(e.strText.find("p@ss"), std::string::npos) << e.strText;
        EXPECT_EQ(e.strText.find("wrong"), std::string::npos) << e.strText;
        if (e.lStreamId == lGood) {
            EXPECT_EQ(e.lCode, SELVANE_STATUS_ONLINE) << e.strText;
        }
        if (e.lStreamId == lBad) {
            EXPECT_EQ(e.lCode, SELVANE_STATUS_OFFLINE) << e.strText;
        }
    }
    client.Unadvise(&sink);
}

TEST(PullClient, CredentialsGoIntoTheAddressEscaped)
{
    struct Case {
        const char* pszUrl;
        const char* pszUser;
        const char* pszPassword;
        const char* pszExpected;
    } kCases[] = {
        {"rtsp://127.0.0.1:554/cam1/main", "admin", "pw", "rtsp://admin:pw@127.0.0.1:554/cam1/main"},
        {"rtsp://127.0.0.1/x", "a d@m", "p:w/@#?", "rtsp://a%20d%40m:p%3Aw%2F%40%23%3F@127.0.0.1/x"},
        {"rtsp://127.0.0.1:554", "u", "", "rtsp://u:@127.0.0.1:554"},
        {"rtsp://own:pw@127.0.0.1/x", "admin", "pw", "rtsp://own:pw@127.0.0.1/x"},
        {"rtsp://127.0.0.1/x?a=b@c", "u", "pq", "rtsp://u:pq@127.0.0.1/x?a=b@c"},
        {"rtsp://127.0.0.1/x", "", "pw", "rtsp://127.0.0.1/x"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CSelvaneClient::InsertCredentials(c.pszUrl, c.pszUser, c.pszPassword), c.pszExpected) << c.pszUrl;
        // What the log shows of the result carries neither user nor password.
        const std::string strLogged = UrlWithoutCredentials(c.pszExpected);
        EXPECT_EQ(strLogged.find("@127"), std::string::npos) << strLogged;
        if (*c.pszPassword) {
            EXPECT_EQ(strLogged.find(c.pszPassword), std::string::npos) << strLogged;
        }
    }
    EXPECT_EQ(UrlWithoutCredentials("rtsp://u:p@127.0.0.1/a@b"), "rtsp://127.0.0.1/a@b");
    EXPECT_EQ(UrlWithoutCredentials("p2p://SN@relay/x"), "p2p://relay/x");
    EXPECT_EQ(UrlWithoutCredentials("no address"), "no address");
}
} // namespace

// A stream deleted at once, before its worker may even have started: the
// worker still runs and ends by itself, but nothing of it reaches a sink
// after DelStream returned, and StopAll waits for it.
TEST(PullClient, StreamDeletedAtOnceRaisesNothingAfterwards)
{
    CSelvaneClient client;
    CCollectSink sink;
    client.Advise(&sink);
    std::vector<long> vecIds;
    for (int i = 0; i < 20; ++i) {
        // Unserved schemes report offline the moment their worker runs.
        const long lId = client.AddStream(i % 2 ? "ftp://relay/cam" : "rtsp://127.0.0.1:1/cam", "", "", 1);
        ASSERT_GT(lId, 0);
        EXPECT_EQ(client.DelStream(lId), 0);
        vecIds.push_back(lId);
    }
    // A stream kept alive shows that the events do flow.
    const long lLive = client.AddStream("ftp://relay/live", "", "", 1);
    ASSERT_TRUE(sink.WaitStatus(lLive, SELVANE_STATUS_OFFLINE, 1, 5s));
    client.StopAll();
    for (const auto& e : sink.Statuses())
        EXPECT_EQ(std::count(vecIds.begin(), vecIds.end(), e.lStreamId), 0) << "event of deleted stream " << e.lStreamId;
    client.Unadvise(&sink);
}

namespace {

// A camera in front of the simulator's RTSP server that answers 461 to a
// SETUP asking for RTP over UDP (and, when told, over TCP too), as some
// camera servers do; everything else passes through unchanged.
class CUdpRefusingCamera {
public:
    CUdpRefusingCamera(int nServerPort, bool bRefuseTcp) : m_nServerPort(nServerPort), m_bRefuseTcp(bRefuseTcp)
    {
        m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fdListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fdListen, 8);
        socklen_t n = sizeof a;
        getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&a), &n);
        m_nPort = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CUdpRefusingCamera()
    {
        m_bStop = true;
        shutdown(m_fdListen, SHUT_RDWR);
        m_thread.join();
        close(m_fdListen);
    }
    std::string Url(const char* pszPath) const { return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + pszPath; }
    int Refused() const { return m_nRefused; }

private:
    void Run()
    {
        while (!m_bStop) {
            pollfd pfd{m_fdListen, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            int fdClient = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fdClient < 0)
                continue;
            int fdServer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_nServerPort));
            if (connect(fdServer, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                Relay(fdClient, fdServer);
            close(fdServer);
            close(fdClient);
        }
    }
    static bool SendText(int fd, const std::string& s) { return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // One connection; requests are looked at whole, interleaved data passes.
    void Relay(int fdClient, int fdServer)
    {
        std::string strIn;
        char buf[65536];
        while (!m_bStop) {
            pollfd pfd[2] = {{fdClient, POLLIN, 0}, {fdServer, POLLIN, 0}};
            if (poll(pfd, 2, 100) <= 0)
                continue;
            if (pfd[1].revents) {
                ssize_t n = recv(fdServer, buf, sizeof buf, 0);
                if (n <= 0 || !SendText(fdClient, std::string(buf, size_t(n))))
                    return;
            }
            if (!pfd[0].revents)
                continue;
            ssize_t n = recv(fdClient, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            strIn.append(buf, size_t(n));
            for (;;) {
                if (!strIn.empty() && strIn[0] == '$') {
                    if (strIn.size() < 4)
                        break;
                    size_t nLen = 4 + ((uint8_t(strIn[2]) << 8) | uint8_t(strIn[3]));
                    if (strIn.size() < nLen)
                        break;
                    if (!SendText(fdServer, strIn.substr(0, nLen)))
                        return;
                    strIn.erase(0, nLen);
                    continue;
                }
                size_t nEnd = strIn.find("\r\n\r\n");
                if (nEnd == std::string::npos)
                    break;
                std::string strHead = strIn.substr(0, nEnd + 4);
                strIn.erase(0, nEnd + 4);
                const bool bTcp = strHead.find("RTP/AVP/TCP") != std::string::npos;
                size_t nSeq = strHead.find("CSeq:");
                const std::string strSeq =
                    nSeq == std::string::npos ? "CSeq: 0" : strHead.substr(nSeq, strHead.find("\r\n", nSeq) - nSeq);
                if (strHead.rfind("SETUP ", 0) == 0 && (!bTcp || m_bRefuseTcp)) {
                    ++m_nRefused;
                    if (!SendText(fdClient, "RTSP/1.0 461 Unsupported transport\r\n" + strSeq + "\r\n\r\n"))
                        return;
                } else if (m_bRefuseTcp) {
                    // Refusing every transport, the camera describes its
                    // stream itself.
                    const std::string strSdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
                                               "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                               "a=control:track0\r\n";
                    std::string strAnswer = "RTSP/1.0 200 OK\r\n" + strSeq + "\r\n";
                    if (strHead.rfind("DESCRIBE ", 0) == 0)
                        strAnswer += "Content-Type: application/sdp\r\nContent-Length: " +
                                     std::to_string(strSdp.size()) + "\r\n\r\n" + strSdp;
                    else
                        strAnswer += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
                    if (!SendText(fdClient, strAnswer))
                        return;
                } else if (!SendText(fdServer, strHead)) {
                    return;
                }
            }
        }
    }

    int m_nServerPort;
    bool m_bRefuseTcp;
    int m_fdListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRefused{0};
    std::thread m_thread;
};

} // namespace

TEST_F(PullClientTest, CameraRefusingUdpIsPlayedOverTcpAndItsAnswerIsShown)
{
    CTempDir logDir;
    ASSERT_EQ(OpenLogFile(logDir.File("clientlog.txt")), 0);
    CSelvaneClient client;
    client.SetTimeouts({3000, 3000, 200, 400});
    CCollectSink sink;
    client.Advise(&sink);
    {
        // UDP asked for, UDP refused: the stream plays over TCP.
        CUdpRefusingCamera camera(s_pServer->Port(), false);
        const long lId = client.AddStream(camera.Url("/cam1/sub"), "", "", 0);
        ASSERT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_ONLINE, 1, 20s)) << [&] {
            std::string s;
            for (const auto& e : sink.Statuses())
                s += e.strText + "\n";
            return s + ReadFileText(logDir.File("clientlog.txt"));
        }();
        ASSERT_EQ(client.RegisterReader(lId, lId), 0);
        EXPECT_GE(ReadFrames(client, lId, 5, 0, 20s).nVideo, 5);
        EXPECT_GE(camera.Refused(), 1);
        EXPECT_EQ(client.DelStream(lId), 0);
    }
    {
        // Both refused: the pane's text is the camera's own answer.
        CUdpRefusingCamera camera(s_pServer->Port(), true);
        const long lId = client.AddStream(camera.Url("/cam2/sub"), "", "", 0);
        ASSERT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_OFFLINE, 1, 20s));
        std::string strShown;
        for (const auto& e : sink.Statuses())
            if (e.lStreamId == lId && e.lCode == SELVANE_STATUS_OFFLINE)
                strShown += e.strText + "\n";
        EXPECT_NE(strShown.find("open failed: method SETUP failed: 461 Unsupported transport"), std::string::npos)
            << strShown;
        EXPECT_EQ(client.DelStream(lId), 0);
    }
    client.Unadvise(&sink);
    CloseLogFile();
    const std::string strLog = ReadFileText(logDir.File("clientlog.txt"));
    EXPECT_NE(strLog.find("refused RTP over UDP (method SETUP failed: 461 Unsupported transport); playing over TCP"),
              std::string::npos)
        << strLog;
}

namespace {

// The peak resident size of this process, in KiB.
long PeakRssKiB()
{
    const std::string strStatus = ReadFileText("/proc/self/status");
    size_t n = strStatus.find("VmHWM:");
    return n == std::string::npos ? 0 : std::atol(strStatus.c_str() + n + 6);
}

} // namespace

// Hostile cameras: one announces its description as 2,000,000,000 bytes
// and sends data without end, one sends header lines without end, one
// answers garbage, one a byte at a time. Each open fails with a clear
// offline status, and the process never holds what the camera announced.
TEST(PullClient, HostileCamerasFailTheOpenWithoutHoldingWhatTheyAnnounce)
{
    using EKind = CHostileCamera::EKind;
    for (EKind eKind : {EKind::HugeLength, EKind::EndlessHeader, EKind::Garbage, EKind::ByteAtATime}) {
        SCOPED_TRACE(static_cast<int>(eKind));
        CHostileCamera camera(eKind);
        const long nPeakBefore = PeakRssKiB();
        {
            CSelvaneClient client;
            client.SetTimeouts({4000, 4000, 60000, 60000});
            CCollectSink sink;
            client.Advise(&sink);
            const long lId = client.AddStream(camera.Url(), "", "", 1);
            EXPECT_TRUE(sink.WaitStatus(lId, SELVANE_STATUS_OFFLINE, 1, 30s));
            for (const auto& e : sink.Statuses()) {
                if (e.lStreamId == lId) {
                    EXPECT_NE(e.strText.find("open failed"), std::string::npos) << e.strText;
                }
            }
            client.StopAll();
            client.Unadvise(&sink);
        }
        // Far below the announced 2 GB and what the cameras sent.
        EXPECT_LT(PeakRssKiB() - nPeakBefore, 128 * 1024);
    }
}
