// Cloud devices play through their P2P server: after a cloud login against
// cloudsim, the pull client asks cloudsim's P2P server where a device of
// the account is and plays the simulator's camera and recorder channel; a
// P2P server that answers nonsense, too much or nothing costs an offline
// status, never a hang.
#include "CloudTestSupport.h"

#include "devices/conn/DevConnections.h"
#include "platform/CloudClient.h"
#include "sdk/selvane/CSelvaneClient.h"
#include "sdk/selvane/P2pLocate.h"
#include "shell/CloudReply.h"
#include "support/PumpUntil.h"
#include "tools/devsim/DevSim.h"
#include "video/StreamAddress.h"

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;

namespace {

// Keeps every status it is told, under a mutex, so that a test can wait for one or count them. The
// media callbacks drop their data because the tests pull frames with ReadVideoFrame instead.
class CStatusSink final : public ISelvaneEvents {
public:
    long OnStatus(long lStreamId, long lCode, const char* pszText, const _ALARM_INFO*) override
    {
        std::lock_guard lock(m_mtx);
        // The text is copied while the callback runs, and a null text is kept as an empty one.
        m_vec.push_back({lStreamId, lCode, pszText ? pszText : ""});
        m_cv.notify_all();
        return 0;
    }
    long MediaRecv(long, long, const _MEDIA_INFO*) override { return 0; }
    long OnVideoFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }
    long OnAudioFrame(long, const unsigned char*, long, const unsigned char*, long) override { return 0; }

    // The text of the stream's first status with that code; nullopt when
    // none came in time.
    std::optional<std::string> Wait(long lId, long lCode, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mtx);
        std::optional<std::string> r;
        // The predicate searches the whole history before it sleeps, so a status that came before
        // the call is found too. Nothing is ever removed, so a second wait for the same code
        // returns the first text at once; to see a repeat, use Count.
        m_cv.wait_for(lock, timeout, [&] {
            for (const auto& [id, code, text] : m_vec)
                if (id == lId && code == lCode) {
                    r = text;
                    return true;
                }
            return false;
        });
        return r;
    }
    int Count(long lId)
    {
        std::lock_guard lock(m_mtx);
        int n = 0;
        // Counts statuses of any code, so an unexpected one shows up as a number that is too high.
        for (const auto& e : m_vec)
            n += std::get<0>(e) == lId;
        return n;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::tuple<long, long, std::string>> m_vec;
};

// Polls until nWanted frames were read or the time is up, and returns how many it got, so a short
// count means a timeout. It passes the stream id as the reader id too, which requires a
// RegisterReader(lId, lId) before it.
int ReadVideoFrames(CSelvaneClient& client, long lId, int nWanted, std::chrono::seconds timeout)
{
    std::vector<unsigned char> buf(0x200000);
    int n = 0;
    const auto tEnd = std::chrono::steady_clock::now() + timeout;
    while (n < nWanted && std::chrono::steady_clock::now() < tEnd) {
        unsigned char hdr[16];
        // Both lengths are passed by pointer and start each turn at the full buffer sizes, so a
        // previous read cannot shrink the room for the next one.
        long nLen = static_cast<long>(buf.size()), nHdr = sizeof hdr;
        if (client.ReadVideoFrame(lId, lId, buf.data(), &nLen, hdr, &nHdr) == 0)
            ++n;
        else
            std::this_thread::sleep_for(5ms);
    }
    return n;
}

// The result points into the list passed in and is valid only while that list lives. Null means no
// device has that name.
const _DEV_INFO* Find(const std::list<_DEV_INFO>& lst, const std::string& strName)
{
    for (const _DEV_INFO& d : lst)
        if (d.DevName == strName)
            return &d;
    return nullptr;
}

using CloudP2pTest = CloudSimTest;

TEST_F(CloudP2pTest, CameraAndRecorderChannelPlayAfterACloudLogin)
{
    SDevSimOptions sim;
    sim.nCameras = 1;
    sim.nRecorders = 1;
    sim.nRecorderChannels = 4;
    sim.nSearchPort = -1;
    sim.bRtsp = true;
    sim.strPassword = "cam pw";
    CDevSim devsim(sim);
    std::string strError;
    ASSERT_TRUE(devsim.Start(&strError)) << strError;
    if (!devsim.HasStreams())
        GTEST_SKIP() << "the RTSP script did not get ready here";

    // The camera is reached at its own address; the recorder shares the
    // client's public address, so its LAN address and ports come from
    // devreginfo (its video port there is the message port, as the service
    // keeps them).
    SCloudSimOptions opt = DefaultOptions();
    // Index 0 of the device simulator is the camera and index 1 the recorder. The recorder's devip
    // equals strPublicIp, which is what makes the conversion turn to devreginfo; that value is XML
    // inside XML, so its brackets are escaped.
    opt.vecEntries = {
        "<DevID>CAM100</DevID><devsn>SNC</devsn><devname>door</devname><devtype>100</devtype><devip>" +
            devsim.IpAddr(0) + "</devip><devptzport>" + std::to_string(devsim.XmlPort(0)) +
            "</devptzport><devvideoport>" + std::to_string(devsim.VideoPort(0)) +
            "</devvideoport><devisonline>1</devisonline><devloginuser>admin</devloginuser>"
            "<devloginpass>cam pw</devloginpass>",
        "<DevID>NVR200</DevID><devsn>SNR</devsn><devname>yard</devname><devtype>200</devtype><devip>" +
            opt.strPublicIp + "</devip><devisonline>1</devisonline><devchannelcount>4</devchannelcount>"
            "<devchannelstate>1111</devchannelstate><devloginuser>admin</devloginuser>"
            "<devloginpass>cam pw</devloginpass><devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;" +
            devsim.IpAddr(1) + "&lt;/ip&gt;&lt;web&gt;80&lt;/web&gt;&lt;ptz&gt;" + std::to_string(devsim.XmlPort(1)) +
            "&lt;/ptz&gt;&lt;video&gt;" + std::to_string(devsim.XmlPort(1)) +
            "&lt;/video&gt;&lt;/network&gt;&lt;/r&gt;</devreginfo>"};
    StartSim(opt);

    std::unique_ptr<char[]> pBody(new char[CLOUD_RECV_AREA]);
    // Goes in as the size of the buffer and comes back as the length of the reply, which is then
    // used to build the string.
    unsigned nLen = CLOUD_RECV_AREA;
    ASSERT_EQ(CloudLogin("localhost", static_cast<unsigned short>(m_settings.nPort), "op+1", m_strDigest.c_str(),
                         pBody.get(), &nLen),
              0);
    CCloudLoginReply reply;
    ASSERT_TRUE(ParseCloudLoginReply(std::string(pBody.get(), nLen), "", "cloud.test", reply));
    const _DEV_INFO* pCam = Find(reply.lstDevices, "door");
    const _DEV_INFO* pRecorder = Find(reply.lstDevices, "yard");
    // Neither entry has this name. The conversion makes a record for each recorder channel, and
    // this is one of them.
    const _DEV_INFO* pChannel = Find(reply.lstDevices, "Channel-3");
    ASSERT_TRUE(pCam && pRecorder && pChannel);
    EXPECT_EQ(pCam->p2pSvr, "127.0.0.1:" + std::to_string(m_pSim->P2pPort()));

    CSelvaneClient client;
    CStatusSink sink;
    // The sink is attached before the first stream is added, so no early status is missed.
    client.Advise(&sink);
    std::vector<long> vecPlay;
    for (const _DEV_INFO* p : {pCam, pChannel}) {
        SStreamAddress addr;
        ASSERT_TRUE(BuildStreamAddress(VISIT_P2P, p->DevType, *p, addr));
        ASSERT_EQ(addr.strUrl.rfind("p2p://", 0), 0u) << addr.strUrl;
        const long lId = client.AddStream(addr.strUrl, p->LoginName, p->LoginPsw, p->RtpOverRtsp);
        ASSERT_EQ(client.RegisterReader(lId, lId), 0);
        vecPlay.push_back(lId);
    }
    // The recorder's own login stream is looked up, not played.
    const long lLogin = client.AddStream(MakeP2pLoginUrl(*pRecorder), pRecorder->LoginName, pRecorder->LoginPsw, 1);
    // The streams are waited for only after all three were added, so they connect side by side.
    for (long lId : vecPlay) {
        EXPECT_TRUE(sink.Wait(lId, SELVANE_STATUS_ONLINE, 30s)) << lId;
        EXPECT_GE(ReadVideoFrames(client, lId, 5, 30s), 5) << lId;
    }
    EXPECT_TRUE(sink.Wait(lLogin, SELVANE_STATUS_ONLINE, 30s));
    const std::vector<std::string> vecAsked = m_pSim->Locates();
    EXPECT_NE(std::find(vecAsked.begin(), vecAsked.end(), "CAM100"), vecAsked.end());
    // The channel stream and the login stream both ask under the recorder's id, hence at least
    // two. A repeated lookup may add more.
    EXPECT_GE(std::count(vecAsked.begin(), vecAsked.end(), "NVR200"), 2);
    // The streams end before the sink is detached, and the sink is still alive while they do.
    client.StopAll();
    client.Unadvise(&sink);
}

TEST_F(CloudP2pTest, AnswersThatAreNoAddressEndOffline)
{
    struct Case {
        const char* pszAnswer;
        const char* pszUrl;
        const char* pszText;
    };
    // The ports 0 and 70000 lie outside 1 to 65535. Channel 9 is more than the 4 channels in the
    // answer. In relay-1.test the dash belongs to the name: read as channel 1 it would fit the 4
    // channels, so the expected refusal shows that no channel was taken from it.
    const Case cases[] = {
        {"OK bad_host!:554\n", "p2p://D1@SVR/mpeg4cif#r1", "not a host and port"},
        {"OK 127.0.0.1:0\n", "p2p://D1@SVR/mpeg4cif#r1", "not a host and port"},
        {"OK 127.0.0.1:70000\n", "p2p://D1@SVR/mpeg4cif#r1", "not a host and port"},
        {"OK 127.0.0.1\n", "p2p://D1@SVR/mpeg4cif#r1", "not a host and port"},
        {"OK 127.0.0.1:554 x\n", "p2p://D1@SVR/mpeg4cif#r1", "bad channel count"},
        {"HELLO\n", "p2p://D1@SVR/mpeg4cif#r1", "not understood"},
        {"ERR device offline\n", "p2p://D1@SVR/mpeg4cif#r1", "refused: device offline"},
        {"OK 127.0.0.1:554 4\n", "p2p://D1@SVR/mpeg4cif#r1-9", "no channel 9"},
        {"OK 127.0.0.1:554 4\n", "p2p://D1@SVR/mpeg4cif#relay-1.test", "no channel"},
        {"", "p2p://D1@SVR/mpeg4cif#r1", "too long"}, // 300 bytes without a line end
    };
    CSelvaneClient client;
    CStatusSink sink;
    client.Advise(&sink);
    const std::string strServer = "127.0.0.1:" + std::to_string(m_pSim->P2pPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAnswer);
        // An empty raw answer would put the simulator back to its normal answers, so the empty
        // table entry stands for the overlong line.
        m_pSim->SetP2pRawAnswer(*c.pszAnswer ? c.pszAnswer : std::string(300, 'A'));
        std::string strUrl = c.pszUrl;
        // The server's port is known only at run time, so the table holds SVR as a placeholder.
        strUrl.replace(strUrl.find("SVR"), 3, strServer);
        const long lId = client.AddStream(strUrl, "admin", "s3cret", 1);
        const auto text = sink.Wait(lId, SELVANE_STATUS_OFFLINE, 20s);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->rfind("P2P: ", 0), 0u) << *text;
        EXPECT_NE(text->find(c.pszText), std::string::npos) << *text;
        // The password given to AddStream must not turn up in a text meant for the user.
        EXPECT_EQ(text->find("s3cret"), std::string::npos);
        // The stream is deleted before its statuses are counted, so the count covers its whole
        // life, including the deletion itself.
        client.DelStream(lId);
        EXPECT_EQ(sink.Count(lId), 1) << "one offline status, nothing else";
    }
    client.Unadvise(&sink);
}

// A P2P server that takes the request and never answers, and one that is
// not there: StopAll ends the waits long before their (hour-long) bounds.
TEST_F(CloudP2pTest, SilentOrAbsentServerLetsStopAllEnd)
{
    m_pSim->SetP2pSilent(true);
    CSelvaneClient client;
    CPullTimeouts t;
    // One hour in milliseconds. With this bound no wait runs out during the test, so only
    // DelStream or StopAll can end one.
    t.nOpenMs = 3600 * 1000;
    client.SetTimeouts(t);
    CStatusSink sink;
    client.Advise(&sink);
    const std::string strUrl = "p2p://D1@127.0.0.1:" + std::to_string(m_pSim->P2pPort()) + "/mpeg4cif#r1";
    const long lSilent = client.AddStream(strUrl, "", "", 1);
    const long lDeleted = client.AddStream(strUrl, "", "", 1);
    // Makes sure that at least one request has reached the silent server before a stream is
    // deleted. Otherwise the deletion could come before any wait had begun.
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->Locates().size() >= 1; }, 20000));
    EXPECT_EQ(client.DelStream(lDeleted), SELVANE_OK);
    // A port nothing listens on: refused at once.
    const long lAbsent = client.AddStream("p2p://D1@127.0.0.1:1/mpeg4cif#r1", "", "", 1);
    const auto text = sink.Wait(lAbsent, SELVANE_STATUS_OFFLINE, 20s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("cannot be reached"), std::string::npos) << *text;
    client.StopAll();
    // Ending a stream on request is not a failure, so neither of the two waiting streams reports a
    // status.
    EXPECT_EQ(sink.Count(lSilent), 0);
    EXPECT_EQ(sink.Count(lDeleted), 0);
    client.Unadvise(&sink);
    m_pSim->SetP2pSilent(false);
}

// A login stream follows what the P2P server says of the device: online,
// offline once when the server stops knowing it, online again.
TEST_F(CloudP2pTest, LoginStreamFollowsTheServer)
{
    SCloudSimOptions opt = DefaultOptions();
    // The test starts nothing at this address. The stream goes online on the P2P server's answer
    // alone, because onlylogin=true asks for no media.
    opt.mapP2pTargets["CAM7"] = "127.0.0.1:554";
    StartSim(opt);
    CSelvaneClient client;
    CPullTimeouts t;
    // Short checks let the stream notice a changed answer quickly. The first and the longest retry
    // pause are equal, so the retries come at an even pace.
    t.nLoginCheckMs = 100;
    t.nFirstRetryMs = 100;
    t.nMaxRetryMs = 100;
    client.SetTimeouts(t);
    CStatusSink sink;
    client.Advise(&sink);
    const long lId = client.AddStream(
        "p2p://CAM7@127.0.0.1:" + std::to_string(m_pSim->P2pPort()) + "/mpeg4cif#r1\r\nonlylogin=true", "admin",
        "pw", 1);
    ASSERT_TRUE(sink.Wait(lId, SELVANE_STATUS_ONLINE, 20s));
    // What follows ERR is passed on as the reason at the end of the status text.
    m_pSim->SetP2pRawAnswer("ERR offline\n");
    const auto text = sink.Wait(lId, SELVANE_STATUS_OFFLINE, 20s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "P2P: the P2P server refused: offline");
    const size_t nAsked = m_pSim->Locates().size();
    // Three more lookups after the offline status prove that the stream is still retrying. Only
    // then does the count of 2, one online and one offline, show that repeated failures are not
    // reported again.
    ASSERT_TRUE(PumpUntil([&] { return m_pSim->Locates().size() >= nAsked + 3; }, 20000));
    EXPECT_EQ(sink.Count(lId), 2) << "the retries stay silent";
    // An empty raw answer brings back the normal one, and with it the target set for CAM7.
    m_pSim->SetP2pRawAnswer("");
    // Wait would find the first online status in the history and return at once, so the return to
    // online is seen as a third status.
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(lId) == 3; }, 20000));
    client.StopAll();
    client.Unadvise(&sink);
}

TEST(P2pAddress, ReadsTheCloudsAddressForms)
{
    // The defaults let a refused address be written with two values; the other fields are not
    // compared for it.
    struct Case {
        const char* pszUrl;
        bool bOk;
        const char* pszDevId = "";
        const char* pszServer = "";
        int nPort = 0;
        const char* pszPath = "";
        int nChannel = -1;
        bool bLoginOnly = false;
    };
    // A number after the last dash of the fragment is the channel: b.example-3 gives 3 and r1-0
    // gives 0, while -1 means that none was named. A missing port becomes P2P_DEFAULT_PORT. Among
    // the refused are a device id with a space or none at all, an empty server, the ports 0 and
    // 65536, a path that climbs with .. and a second option line.
    const Case cases[] = {
        {"p2p://CAM1@p2p.example/mpeg4cif#r1.example", true, "CAM1", "p2p.example", P2P_DEFAULT_PORT, "/mpeg4cif", -1,
         false},
        {"p2p://NVR1@10.0.0.1:8000/mpeg4#a.example,b.example-3", true, "NVR1", "10.0.0.1", 8000, "/mpeg4", 3, false},
        {"p2p://NVR1@p2p.example/mpeg4cif#r1-0\r\nonlylogin=true", true, "NVR1", "p2p.example", P2P_DEFAULT_PORT,
         "/mpeg4cif", 0, true},
        {"p2p://CAM1@p2p.example/mpeg4cif#r1\r\nonlylogin=maybe", false},
        {"p2p://CAM1@p2p.example/mpeg4cif#r1\r\nonlylogin=true\r\nx=1", false},
        {"p2p://CAM 1@p2p.example/mpeg4cif#r1", false},
        {"p2p://CAM1@p2p.example:0/mpeg4cif", false},
        {"p2p://CAM1@p2p.example:65536/mpeg4cif", false},
        {"p2p://CAM1@/mpeg4cif", false},
        {"p2p://CAM1@bad_host/mpeg4cif", false},
        {"p2p://p2p.example/mpeg4cif", false},
        {"p2p://CAM1@p2p.example/mpeg4/../../x", false},
        {"p2p://a:b@c@p2p.example/mpeg4cif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszUrl);
        CP2pAddress a;
        std::string strWhy;
        ASSERT_EQ(ParseP2pUrl(c.pszUrl, a, &strWhy), c.bOk) << strWhy;
        // A refusal must come with a reason. The parsed fields are not looked at then, so nothing
        // is promised about them.
        if (!c.bOk) {
            EXPECT_FALSE(strWhy.empty());
            continue;
        }
        EXPECT_EQ(a.strDevId, c.pszDevId);
        EXPECT_EQ(a.strServer, c.pszServer);
        EXPECT_EQ(a.nServerPort, c.nPort);
        EXPECT_EQ(a.strPath, c.pszPath);
        EXPECT_EQ(a.nChannel, c.nChannel);
        EXPECT_EQ(a.bLoginOnly, c.bLoginOnly);
    }
}

} // namespace
