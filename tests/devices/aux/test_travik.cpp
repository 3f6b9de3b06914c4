// The auxiliary control wrapper against the device simulator on loopback.
#include "AuxTestSupport.h"

#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEventQueue.h"
#include "foundation/Base64.h"
#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"
#include "sdk/travik/UploadWait.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>

namespace {

constexpr long FLAG_SHIFT = 24;

int Code(long lMsg) { return static_cast<int>(lMsg & 0xFFFFFF); }
int Flag(long lMsg) { return static_cast<int>(lMsg) >> FLAG_SHIFT; }

class TravikFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nRecorders = 1;
        opt.nRecorderChannels = 4;
        opt.strUser = "admin";
        opt.strPassword = "pw-sim-1";
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        m_pCtrl = std::make_unique<CTravikCtrl>();
        m_pCtrl->Control().SetRetryInterval(100);
        m_pCtrl->Control().SetConnectTimeout(500);
        m_pCtrl->Advise(&m_sink);
    }
    void TearDown() override
    {
        if (m_pCtrl)
            m_pCtrl->Unadvise(&m_sink);
        m_pCtrl.reset();
        m_pSim.reset();
    }

    // Registers simulated device nDev and waits for its login event.
    long Login(int nDev, const std::string& strPassword = "pw-sim-1")
    {
        long lId = m_pCtrl->AddDevice(m_pSim->IpAddr(nDev), m_pSim->XmlPort(nDev), "admin", strPassword);
        EXPECT_GT(lId, 0);
        EXPECT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 4); })) << "no login event for device " << nDev;
        return lId;
    }

    std::unique_ptr<CDevSim> m_pSim;
    std::unique_ptr<CTravikCtrl> m_pCtrl;
    CRecordingSink m_sink;
};

} // namespace

TEST_F(TravikFixture, DeviceMessagesAreAnsweredOnTheUiThread)
{
    long lCam = Login(0);
    long lNvr = Login(2);
    struct SCase {
        long* plId;
        const char* pszType;
        int nCode;
        std::string strBody;
        int nWantFlag;
        const char* pszInAnswer; // "" when the answer body is empty
    };
    const SCase cases[] = {
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 1012, "", 0, "FileSystemVersion="},
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 1014, "", 0, "DevName=\"sd1\""},
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 1017, "<REQUEST_PARAM DevName = \"sd2\" />", 0, ""},
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 1018, "<REQUEST_PARAM DevName = \"hd9\" />", 1, ""},
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 1021,
         "<REQUEST_PARAM\t\t\t\t     \t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t EndTime=\"20261201 23:59:59\"\t\t\t"
         "\t\t MediaType=\"VIDEO\"\t\t\t\t\t \t\t\t\t\t MinSize=\"\"\t\t\t\t\t MaxSize=\"\"\t\t\t\t\t Page=\"1\"\t\t"
         "            />",
         0, "FileCount=\"25\""},
        {&lNvr, "NVR_REPLAY_MESSAGE", 3001,
         "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"3\"\t\t\t\t\t  Time=\"20261201\"\t\t\t\t\t  />", 0, "ChannelId=\"3\""},
        {&lCam, "SYSTEM_CONTROL_MESSAGE", 4242, "", 1, ""},
    };
    for (const auto& c : cases) {
        m_sink.events.clear();
        ASSERT_EQ(m_pCtrl->WriteAUXStringEx(*c.plId, c.pszType, c.nCode, 0, c.strBody), 0) << c.nCode;
        ASSERT_TRUE(PumpUntil([&] { return m_sink.FindAux(*c.plId, c.nCode) != nullptr; })) << c.nCode;
        const SAuxEvent* e = m_sink.FindAux(*c.plId, c.nCode);
        EXPECT_TRUE(e->bOnUiThread);
        EXPECT_EQ(Code(e->lArg1), c.nCode);
        EXPECT_EQ(Flag(e->lArg1), c.nWantFlag) << c.nCode;
        if (*c.pszInAnswer) {
            EXPECT_NE(e->strText.find(c.pszInAnswer), std::string::npos) << e->strText;
        }
    }
    // The device got the bodies exactly as sent; page 1 of the card holds
    // the last 5 of 25 files.
    auto rx = m_pSim->Received(0);
    ASSERT_FALSE(rx.empty());
    bool bSeen = false;
    for (const auto& m : rx)
        bSeen |= m.nCode == 1021 && m.strBody == cases[4].strBody;
    EXPECT_TRUE(bSeen);
}

TEST_F(TravikFixture, RecorderReportsChannelsAndTheirChanges)
{
    long lNvr = Login(2);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lNvr, 27); }));
    bool bCount = false;
    for (const auto& e : m_sink.Of(ITravikEvents::DISPID_OnStatus, lNvr)) {
        if (e.lArg1 == 26)
            bCount = e.strText == "4";
        if (e.lArg1 == 27) {
            EXPECT_EQ(e.strText, "1111");
        }
    }
    EXPECT_TRUE(bCount);
    m_sink.events.clear();
    m_pSim->SetChannelState(2, "1011");
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lNvr, 27); }));
    EXPECT_EQ(m_sink.Of(ITravikEvents::DISPID_OnStatus, lNvr).back().strText, "1011");
}

TEST_F(TravikFixture, WrongPasswordIsRefusedAndNeverLogsIn)
{
    long lId = m_pCtrl->AddDevice(m_pSim->IpAddr(0), m_pSim->XmlPort(0), "admin", "wrong");
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 2); }));
    PumpUntil([] { return false; }, 300); // a few retries
    EXPECT_FALSE(m_sink.HasStatus(lId, 4));
    EXPECT_EQ(m_sink.Of(ITravikEvents::DISPID_OnStatus, lId).size(), 1u) << "a refused login is reported once";
    EXPECT_NE(m_pCtrl->WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);
    EXPECT_EQ(m_pSim->LoggedInSessions(0), 0);
}

TEST_F(TravikFixture, AlarmReachesTheSinkAsAnAlarmRecord)
{
    long lId = Login(1);
    ASSERT_TRUE(m_pSim->RaiseAlarm(1, 14, 1, "移动侦测 zone 2"));
    ASSERT_TRUE(PumpUntil([&] { return !m_sink.Of(ITravikEvents::DISPID_OnAlarm, lId).empty(); }));
    const auto e = m_sink.Of(ITravikEvents::DISPID_OnAlarm, lId).front();
    EXPECT_TRUE(e.bOnUiThread);
    EXPECT_EQ(e.alarm.type, 14);
    EXPECT_EQ(e.alarm.value, 1);
    EXPECT_STREQ(e.alarm.info, "移动侦测 zone 2"); // GB18030 on the wire, UTF-8 in memory
    EXPECT_GE(e.alarm.year, 2024);
    EXPECT_GE(e.alarm.month, 1);
    EXPECT_EQ(e.alarm.reserved, 0);
}

TEST_F(TravikFixture, DeviceGoingAwayAndComingBackIsReported)
{
    long lId = Login(0);
    ASSERT_EQ(m_pCtrl->SetTimeSync(lId, 1, 30, 3600), 0);
    auto timeSyncs = [&] {
        int n = 0;
        for (const auto& m : m_pSim->Received(0))
            n += m.strType == "TIME_SYNC_MESSAGE" && m.strBody.find("MaxDiff=\"30\"") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return timeSyncs() == 1; }));
    m_sink.events.clear();
    ASSERT_TRUE(m_pSim->SetOnline(0, false));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 3); }));
    // While it stays away the retries report it unreachable once.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 5); }));
    PumpUntil([] { return false; }, 300);
    int nFive = 0;
    for (const auto& e : m_sink.Of(ITravikEvents::DISPID_OnStatus, lId))
        nFive += e.lArg1 == 5;
    EXPECT_EQ(nFive, 1);
    EXPECT_NE(m_pCtrl->WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);

    ASSERT_TRUE(m_pSim->SetOnline(0, true));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 4); }));
    EXPECT_EQ(m_pCtrl->WriteAUXStringEx(lId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);
    // The device's time synchronisation is set again after the new login.
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return timeSyncs() == 2; }));
}

TEST_F(TravikFixture, TimeSyncRepeatsEveryIntervalWhileEnabled)
{
    long lId = Login(1);
    auto count = [&] {
        int n = 0;
        for (const auto& m : m_pSim->Received(1))
            n += m.strType == "TIME_SYNC_MESSAGE";
        return n;
    };
    ASSERT_EQ(m_pCtrl->SetTimeSync(lId, 1, 10, 1), 0);
    // The setting itself, then one a second.
    EXPECT_TRUE(CDevSim::WaitUntil([&] { return count() >= 3; }, 8000));
    ASSERT_EQ(m_pCtrl->SetTimeSync(lId, 0, 10, 1), 0);
    CDevSim::WaitUntil([&] { return false; }, 100);
    int nAfterOff = count();
    CDevSim::WaitUntil([&] { return false; }, 1500);
    EXPECT_EQ(count(), nAfterOff);
}

TEST_F(TravikFixture, ReplayAndRecorderTalkRequestsRaiseTheirEvents)
{
    long lCam = Login(0);
    long lNvr = Login(2);
    ASSERT_EQ(m_pCtrl->GetRemotePlayState(lCam), 1u);
    ASSERT_EQ(m_pCtrl->StartRemotePlay(lCam, "/mnt/sd1/record/20261201/000000.avi"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_sink.Of(ITravikEvents::DISPID_MediaParamRecv, lCam).empty(); }));
    EXPECT_EQ(m_sink.Of(ITravikEvents::DISPID_MediaParamRecv, lCam).front().lArg1, 1);
    EXPECT_EQ(m_pCtrl->GetRemotePlayParam(lCam), 1u);
    ASSERT_EQ(m_pCtrl->RemotePlayControl(lCam, 7, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_sink.Of(ITravikEvents::DISPID_OnReplayEvent, lCam).empty(); }));
    EXPECT_EQ(m_sink.Of(ITravikEvents::DISPID_OnReplayEvent, lCam).front().lArg1, 7);

    ASSERT_EQ(m_pCtrl->StartNvrReplay(lNvr, 2, "20261201 08:00:00"), 0);
    ASSERT_EQ(m_pCtrl->SetSpeak(lNvr, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.Of(ITravikEvents::DISPID_MediaParamRecv, lNvr).size() == 2; }));
    auto params = m_sink.Of(ITravikEvents::DISPID_MediaParamRecv, lNvr);
    EXPECT_EQ(params[0].lArg1, 4);
    EXPECT_EQ(params[1].lArg1, 3);
    EXPECT_NE(params[1].strText.find("RA_START_RESPONSE"), std::string::npos);
    EXPECT_EQ(m_pCtrl->MakeIFrame(lCam, 1), 0);
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return m_pSim->Received(0).back().strType == "STREAM_MESSAGE"; }));

    // Nothing can be asked of a device that is not logged in.
    m_pSim->SetOnline(0, false);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lCam, 3); }));
    EXPECT_EQ(m_pCtrl->GetRemotePlayState(lCam), 0u);
    EXPECT_NE(m_pCtrl->StartRemotePlay(lCam, "/x.avi"), 0);
    EXPECT_NE(m_pCtrl->UploadFile(lCam, 0, "/etc/hostname"), 0);
}

TEST_F(TravikFixture, MalformedAndOversizedFramesFromTheDeviceAreRefused)
{
    long lId = Login(0);
    // A frame whose text is not an envelope is dropped; the connection
    // stays and later messages still arrive.
    std::string strJunk = "\xFF\xFE<<not xml";
    std::vector<uint8_t> junk = {0, 0, 0, static_cast<uint8_t>(strJunk.size())};
    junk.insert(junk.end(), strJunk.begin(), strJunk.end());
    ASSERT_TRUE(m_pSim->SendRawBytes(0, junk));
    ASSERT_TRUE(m_pSim->SendStatus(0, 44, "after junk"));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 44); }));
    EXPECT_FALSE(m_sink.HasStatus(lId, 3));

    // A length over the limit closes the connection; the control logs in
    // again by itself.
    m_sink.events.clear();
    ASSERT_TRUE(m_pSim->SendRawBytes(0, {0x7F, 0xFF, 0xFF, 0xFF, 'x', 'y'}));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 3); }));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 4); }));
}

// A peer on a device's message port that answers with absurdly nested XML
// (before any login, and later in a frame and in a message body).
TEST_F(TravikFixture, DeeplyNestedXmlFromThePeerIsRefusedBeforeParsing)
{
    std::string strDeep = "<XML_PIRNEX>";
    for (int i = 0; i < 300000; ++i)
        strDeep += "<a>";
    auto frame = [](const std::string& s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        std::vector<uint8_t> v = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        v.insert(v.end(), s.begin(), s.end());
        return v;
    };

    // A fake device whose challenge is the deep text.
    int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fdListen, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(fdListen, 8), 0);
    socklen_t nLen = sizeof(a);
    getsockname(fdListen, reinterpret_cast<sockaddr*>(&a), &nLen);
    std::atomic<int> nServed{0};
    std::thread peer([&, bytes = frame(strDeep)] {
        for (;;) {
            int fd = accept(fdListen, nullptr, nullptr);
            if (fd < 0)
                return;
            size_t nDone = 0;
            while (nDone < bytes.size()) {
                ssize_t n = send(fd, bytes.data() + nDone, bytes.size() - nDone, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                nDone += static_cast<size_t>(n);
            }
            ++nServed;
            close(fd);
        }
    });
    long lFake = m_pCtrl->AddDevice("127.0.0.1", ntohs(a.sin_port), "admin", "x");
    ASSERT_GT(lFake, 0);
    EXPECT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lFake, 5) && nServed >= 2; }));
    EXPECT_FALSE(m_sink.HasStatus(lFake, 4));
    EXPECT_EQ(m_pCtrl->DelDevice(lFake), 0);
    shutdown(fdListen, SHUT_RDWR);
    close(fdListen);
    peer.join();

    // A logged-in device: a deep frame is dropped, a deep body reaches the
    // sink as no text, and the connection goes on.
    long lId = Login(0);
    ASSERT_TRUE(m_pSim->SendRawBytes(0, frame(strDeep)));
    std::string strDeepBody = "<STATUS>";
    for (int i = 0; i < 100000; ++i)
        strDeepBody += "<a>";
    ASSERT_TRUE(m_pSim->SendRawBytes(0, travik::EncodeFrame({travik::MSG_STATUS, 45, 0, strDeepBody})));
    ASSERT_TRUE(m_pSim->SendStatus(0, 46, "after deep"));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 46); }));
    EXPECT_TRUE(m_sink.HasStatus(lId, 45));
    EXPECT_FALSE(m_sink.HasStatus(lId, 3));
    for (const auto& e : m_sink.Of(ITravikEvents::DISPID_OnStatus, lId)) {
        if (e.lArg1 == 45) {
            EXPECT_EQ(e.strText.find("<a>"), std::string::npos);
        }
    }
}

TEST_F(TravikFixture, PtzTalkAndBroadcast)
{
    long lCam = Login(0);
    long lCam2 = Login(1);
    const std::string strPresets = "<channelid>0</channelid>\n<xml>\n<cmd>GetPresetList</cmd>\n</xml>";
    ASSERT_EQ(m_pCtrl->WriteAUXString(lCam, strPresets), 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_sink.Of(ITravikEvents::DISPID_PTZResponse, lCam).empty(); }));
    EXPECT_EQ(m_sink.Of(ITravikEvents::DISPID_PTZResponse, lCam).front().strText, "4^1^2^12^1#08:00-09:00^");
    EXPECT_EQ(m_pSim->Received(0).back().strBody, strPresets);

    struct SCase {
        bool bRefused;
        long lOn;
        long lWant;
    };
    for (const SCase& c : {SCase{false, 1, 6}, SCase{false, 0, 8}, SCase{true, 1, 7}}) {
        m_sink.events.clear();
        m_pSim->SetTalkRefused(0, c.bRefused);
        ASSERT_EQ(m_pCtrl->SetSpeak(lCam, c.lOn), 0);
        ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lCam, c.lWant); })) << c.lWant;
    }
    m_pSim->SetTalkRefused(0, false);

    // A device can join only a started broadcast; each joined device
    // answers with its start-audio status and is told to leave at the stop.
    EXPECT_NE(m_pCtrl->AddBroadcastDevice(lCam), 0);
    ASSERT_EQ(m_pCtrl->StartBroadcast(0, 8000, 16, 1), 0);
    m_sink.events.clear();
    ASSERT_EQ(m_pCtrl->AddBroadcastDevice(lCam), 0);
    ASSERT_EQ(m_pCtrl->AddBroadcastDevice(lCam2), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lCam, 6) && m_sink.HasStatus(lCam2, 6); }));
    auto rx = m_pSim->Received(1);
    ASSERT_FALSE(rx.empty());
    EXPECT_NE(rx.back().strBody.find("SampleRate=\"8000\""), std::string::npos);
    ASSERT_EQ(m_pCtrl->StopBroadcast(), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lCam, 8) && m_sink.HasStatus(lCam2, 8); }));
}

TEST_F(TravikFixture, UploadAndDownloadFiles)
{
    CTempDir dir;
    long lId = Login(0);
    std::string strFile = dir.File("fw.bin");
    std::string strData(150000, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 13);
    WriteFileText(strFile, strData);

    EXPECT_NE(m_pCtrl->UploadFile(lId, 1, dir.File("missing.bin")), 0);
    ASSERT_EQ(m_pCtrl->UploadFile(lId, 1, strFile), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->GetUploadPos(lId) == 100; }));
    std::vector<uint8_t> got = m_pSim->LastUpload(0);
    EXPECT_EQ(std::string(got.begin(), got.end()), strData);
    // The upgrade's result comes as the device's 1009 answer.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.FindAux(lId, 1009) != nullptr; }));
    EXPECT_EQ(Flag(m_sink.FindAux(lId, 1009)->lArg1), 0);

    struct SCase {
        const char* pszRemote;
        long lStatus;
        const char* pszContains; // null: no file may be left
        size_t nSize; // 0: any
    };
    for (const SCase& c : {SCase{"/mnt/nand/config.xml", 16, "SIMIPC00000001", 0},
                           SCase{"/mnt/sd1/record/20261201/000000.avi", 16, "", 200000},
                           SCase{"/etc/shadow", 17, nullptr, 0}}) {
        m_sink.events.clear();
        std::string strLocal = dir.File("got.dat");
        std::filesystem::remove(strLocal);
        ASSERT_EQ(m_pCtrl->DownloadFile(lId, 0, c.pszRemote, strLocal), 0);
        ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, c.lStatus); })) << c.pszRemote;
        EXPECT_EQ(std::filesystem::exists(strLocal), c.pszContains != nullptr) << c.pszRemote;
        EXPECT_FALSE(std::filesystem::exists(strLocal + ".part")) << "no partial file is left";
        EXPECT_EQ(m_pCtrl->GetDownloadPos(lId), c.pszContains ? 100 : -1);
        if (c.pszContains) {
            std::string strGot = ReadFileText(strLocal);
            EXPECT_NE(strGot.find(c.pszContains), std::string::npos);
            if (c.nSize) {
                EXPECT_EQ(strGot.size(), c.nSize);
            }
        }
    }
}

// After its last chunk an upload waits for the device's answer as long as
// the device keeps taking bytes, however long that is; a device that stops
// taking them (and does not answer) fails the upload once the time-out
// passes without progress. The time-out is shortened to 3 s here: the slow
// device still reads for longer than that after the last chunk went out,
// in steps of well under a tenth of a second.
TEST_F(TravikFixture, UploadWaitsWhileTheDeviceReadsAndFailsWhenItStalls)
{
    struct CTimeoutGuard {
        CTimeoutGuard() { travik::SetUploadAnswerTimeoutMs(3000); }
        ~CTimeoutGuard() { travik::SetUploadAnswerTimeoutMs(0); }
    } guard;
    CTempDir dir;
    long lId = Login(0);
    const std::string strFile = dir.File("config.bin");
    std::string strData(96 * 1024, '\0');
    for (size_t i = 0; i < strData.size(); ++i)
        strData[i] = static_cast<char>(i * 7 + 1);
    WriteFileText(strFile, strData);

    struct SCase {
        const char* pszName;
        int64_t nRate; // bytes a second the device reads, 0 unpaced
        int nStallAt; // -1: no stall
        bool bOk;
    };
    // The stalled device goes last: it takes nothing more on that
    // connection.
    for (const SCase& c : {SCase{"slow device, about 8 s for 128 KiB of frames", 16 * 1024, -1, true},
                           SCase{"device stalls at half the file", 0, 50, false}}) {
        SCOPED_TRACE(c.pszName);
        m_sink.events.clear();
        ASSERT_TRUE(m_pSim->SetUploadRate(0, c.nRate));
        ASSERT_TRUE(m_pSim->StallUploadAt(0, c.nStallAt));
        ASSERT_EQ(m_pCtrl->UploadFile(lId, 0, strFile), 0);
        ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->GetUploadPos(lId) == 100 || m_pCtrl->GetUploadPos(lId) == -1; },
                              45000));
        if (c.bOk) {
            EXPECT_EQ(m_pCtrl->GetUploadPos(lId), 100);
            EXPECT_FALSE(m_sink.HasStatus(lId, 15));
            std::vector<uint8_t> got = m_pSim->LastUpload(0);
            EXPECT_EQ(std::string(got.begin(), got.end()), strData);
        } else {
            EXPECT_EQ(m_pCtrl->GetUploadPos(lId), -1);
            ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 15); }));
        }
    }
}

TEST_F(TravikFixture, CallsOnUnknownOrAbsentDevicesFailAndNothingArrivesAfterDelete)
{
    EXPECT_LT(m_pCtrl->WriteAUXStringEx(9999, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);
    EXPECT_LT(m_pCtrl->DelDevice(9999), 0);
    EXPECT_EQ(m_pCtrl->AddDevice("", 5000, "admin", "x"), 0);
    EXPECT_EQ(m_pCtrl->AddDevice("127.0.0.1", 0, "admin", "x"), 0);
    // The control's own message types cannot be sent by callers.
    long lId = Login(0);
    EXPECT_NE(m_pCtrl->WriteAUXStringEx(lId, "SESSION_MESSAGE", 2, 0, ""), 0);

    // Once the device is deleted nothing more of it arrives.
    ASSERT_TRUE(m_pSim->RaiseAlarm(0, 14, 1));
    ASSERT_TRUE(PumpUntil([&] { return !m_sink.Of(ITravikEvents::DISPID_OnAlarm, lId).empty(); }));
    EXPECT_EQ(m_pCtrl->DelDevice(lId), 0);
    size_t nBefore = m_sink.events.size();
    m_pSim->RaiseAlarm(0, 14, 1);
    PumpUntil([] { return false; }, 200);
    for (size_t i = nBefore; i < m_sink.events.size(); ++i)
        EXPECT_NE(m_sink.events[i].nDispId, ITravikEvents::DISPID_OnAlarm);
}

TEST_F(TravikFixture, UnreachableAddressIsReported)
{
    // A port nobody listens on: take a free one and close it again.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    long lId = m_pCtrl->AddDevice("127.0.0.1", ntohs(a.sin_port), "admin", "x");
    ASSERT_GT(lId, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 5); }));
}

TEST_F(TravikFixture, DeletingTheControlWithEventsInFlightIsClean)
{
    long lId = Login(0);
    for (int i = 0; i < 50; ++i)
        m_pSim->RaiseAlarm(0, 14, i);
    ASSERT_TRUE(CDevSim::WaitUntil([&] { return m_pCtrl->Control().IsLoggedIn(lId); }));
    // No pumping: the posted events are still queued when the control goes.
    m_pCtrl->Unadvise(&m_sink);
    m_pCtrl.reset();
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(m_sink.Of(ITravikEvents::DISPID_OnAlarm, lId).empty());
}

// A device that floods its message port with status texts and alarms while
// the user-interface thread is busy: what waits for that thread stays
// bounded (one status of each type, the newest; excess alarms dropped and
// counted), and another device's answer is not held behind the flood.
TEST_F(TravikFixture, AFloodingDeviceIsBoundedOnItsWayToTheUiThread)
{
    const long lFlood = Login(0);
    const long lQuiet = Login(1);
    m_sink.events.clear();
    constexpr int ROUNDS = 20, PER_ROUND = 1000;
    std::vector<uint8_t> batch;
    for (int r = 0; r < ROUNDS; ++r) {
        batch.clear();
        for (int i = 0; i < PER_ROUND; ++i) {
            const int n = r * PER_ROUND + i;
            auto frame = travik::EncodeFrame({travik::MSG_STATUS, 27, 0, "<TEXT>state " + std::to_string(n) + "</TEXT>"});
            batch.insert(batch.end(), frame.begin(), frame.end());
            frame = travik::EncodeFrame(
                {travik::MSG_ALARM, 1, 0, "<ALARM_INFO Time=\"20261201 10:00:00\" Weekday=\"2\" Value=\"" +
                                              std::to_string(n) + "\" Info=\"flood\"/>"});
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        ASSERT_TRUE(m_pSim->SendRawBytes(0, batch));
    }
    // The event loop does not turn meanwhile: everything the device sent is
    // read, and all but what the queue holds is dropped.
    constexpr uint64_t DROPPED = ROUNDS * PER_ROUND - (CTravikEventQueue::MAX_EVENTS - 1);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_pCtrl->DroppedEvents() < DROPPED && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(m_pCtrl->DroppedEvents(), DROPPED);
    EXPECT_EQ(m_pCtrl->PendingEvents(), CTravikEventQueue::MAX_EVENTS);
    EXPECT_LE(m_pCtrl->PendingEventBytes(), CTravikEventQueue::MAX_BYTES);

    // The quiet device's answer comes among the first events handled.
    ASSERT_EQ(m_pCtrl->WriteAUXStringEx(lQuiet, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);
    while (m_pCtrl->PendingEvents() == CTravikEventQueue::MAX_EVENTS && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(PumpUntil([&] { return m_sink.FindAux(lQuiet, 1012) != nullptr; }));
    size_t nBefore = 0;
    while (nBefore < m_sink.events.size() && m_sink.events[nBefore].lId != lQuiet)
        ++nBefore;
    EXPECT_LE(nBefore, 2u);

    ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->PendingEvents() == 0; }));
    const auto statuses = m_sink.Of(ITravikEvents::DISPID_OnStatus, lFlood);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].strText, "state " + std::to_string(ROUNDS * PER_ROUND - 1));
    const auto alarms = m_sink.Of(ITravikEvents::DISPID_OnAlarm, lFlood);
    ASSERT_EQ(alarms.size(), CTravikEventQueue::MAX_EVENTS - 1);
    for (size_t i = 0; i < alarms.size(); ++i)
        EXPECT_EQ(alarms[i].alarm.value, int(i)) << "the first alarms are kept, in order";
    // The device is still served: a request after the flood is answered.
    m_sink.events.clear();
    ASSERT_EQ(m_pCtrl->WriteAUXStringEx(lFlood, "SYSTEM_CONTROL_MESSAGE", 1012, 0, ""), 0);
    EXPECT_TRUE(PumpUntil([&] { return m_sink.FindAux(lFlood, 1012) != nullptr; }));
}

namespace {

std::vector<uint8_t> Frames(const std::vector<travik::SMessage>& msgs)
{
    std::vector<uint8_t> out;
    for (const auto& m : msgs) {
        auto f = travik::EncodeFrame(m);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::string Chunk(uint64_t nOffset, uint64_t nTotal, const std::string& strBase64)
{
    return "<FILE_DATA Offset=\"" + std::to_string(nOffset) + "\" Total=\"" + std::to_string(nTotal) + "\">" +
           strBase64 + "</FILE_DATA>";
}

} // namespace

// Downloads from a device that sends garbage, more than it announced, or
// chunks without end: each fails clearly (status 17, position -1), leaves
// nothing under the name and no partial file, and the file never grows
// past what the device announced.
TEST_F(TravikFixture, DownloadsFromAHostileDeviceFailClearlyAndLeaveNoFile)
{
    CTempDir dir;
    const long lId = Login(0);
    ASSERT_TRUE(m_pSim->SetSilent(0, true)); // the answers below are the test's own
    const std::string strHundred = Base64EncodeText(std::string(100, 'x'));
    std::string strDeep;
    for (int i = 0; i < 5000; ++i)
        strDeep += "<a>";
    std::vector<travik::SMessage> endless;
    for (int i = 0; i < 50; ++i) // 5,000 bytes against the 1,000 announced, and no end
        endless.push_back({travik::MSG_FILE, 12, 0, Chunk(uint64_t(i) * 100, 1000, strHundred)});
    struct SCase {
        const char* pszName;
        std::vector<travik::SMessage> msgs;
    } cases[] = {
        {"not base64", {{travik::MSG_FILE, 12, 0, Chunk(0, 100, "!!!!not base64!!!!")}}},
        {"more than announced", {{travik::MSG_FILE, 12, 0, Chunk(0, 50, strHundred)}}},
        {"offsets out of order", {{travik::MSG_FILE, 12, 0, Chunk(100, 1000, strHundred)}}},
        {"another total midway",
         {{travik::MSG_FILE, 12, 0, Chunk(0, 1000, strHundred)}, {travik::MSG_FILE, 12, 0, Chunk(100, 9000, strHundred)}}},
        {"nested without end", {{travik::MSG_FILE, 12, 0, strDeep}}},
        {"chunks without end", endless},
        {"more than any disk holds", {{travik::MSG_FILE, 12, 0, Chunk(0, uint64_t(1) << 62, strHundred)}}},
        {"end before every byte", {{travik::MSG_FILE, 12, 0, Chunk(0, 1000, strHundred)}, {travik::MSG_FILE, 13, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_sink.events.clear();
        const std::string strLocal = dir.File("got.dat");
        ASSERT_EQ(m_pCtrl->DownloadFile(lId, 0, "/mnt/sd1/x.avi", strLocal), 0);
        ASSERT_TRUE(m_pSim->SendRawBytes(0, Frames(c.msgs)));
        ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 17); }));
        EXPECT_EQ(m_pCtrl->GetDownloadPos(lId), -1);
        EXPECT_FALSE(std::filesystem::exists(strLocal));
        EXPECT_FALSE(std::filesystem::exists(strLocal + ".part"));
        EXPECT_FALSE(m_sink.HasStatus(lId, 16));
    }
    // The device is still served afterwards.
    ASSERT_TRUE(m_pSim->SetSilent(0, false));
    m_sink.events.clear();
    ASSERT_EQ(m_pCtrl->DownloadFile(lId, 0, "/mnt/nand/config.xml", dir.File("config.xml")), 0);
    EXPECT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 16); }));
}

// A download by time from a recorder that sends garbage: a clear failure
// (-1), nothing under the name, no partial file.
TEST_F(TravikFixture, DownloadByTimeFromAHostileRecorderFailsClearly)
{
    CTempDir dir;
    const long lNvr = Login(2);
    ASSERT_TRUE(m_pSim->SetSilent(2, true));
    const std::string strAccepted = "<RESPONSE_PARAM Channel=\"1\" VideoParam=\"" +
                                    Base64EncodeText(std::string(536, '\0')) + "\" Start=\"36000000\" End=\"36060000\"/>";
    struct SCase {
        const char* pszName;
        std::vector<travik::SMessage> msgs;
    } cases[] = {
        {"frame before the period was accepted", {{travik::MSG_REPLAY, 23, 0, "<TIME_DATA Time=\"36000000\" Key=\"1\" Kind=\"0\">AAAA</TIME_DATA>"}}},
        {"answer without parameters", {{travik::MSG_REPLAY, 21, 0, "<RESPONSE_PARAM/>"}}},
        {"frame not base64",
         {{travik::MSG_REPLAY, 21, 0, strAccepted},
          {travik::MSG_REPLAY, 23, 0, "<TIME_DATA Time=\"36000000\" Key=\"1\" Kind=\"0\">#### garbage ####</TIME_DATA>"}}},
        {"end with a count that differs",
         {{travik::MSG_REPLAY, 21, 0, strAccepted}, {travik::MSG_REPLAY, 24, 0, "<RESPONSE_PARAM Frames=\"25\"/>"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_sink.events.clear();
        const std::string strTarget = dir.File("period" + std::to_string(n++) + ".mp4");
        ASSERT_EQ(m_pCtrl->DownloadByTime(lNvr, 1, "20261201100000", "20261201100100", strTarget), 0);
        ASSERT_TRUE(m_pSim->SendRawBytes(2, Frames(c.msgs)));
        ASSERT_TRUE(PumpUntil([&] {
            for (const auto& e : m_sink.Of(ITravikEvents::DISPID_OnDownloadPos, lNvr))
                if (e.lArg1 == -1)
                    return true;
            return false;
        }));
        EXPECT_FALSE(std::filesystem::exists(strTarget));
        EXPECT_FALSE(std::filesystem::exists(strTarget + ".part"));
    }
}

// A firmware upload that the device breaks off (its connection goes in the
// middle of the file) fails at once, not after the answer's wait.
TEST_F(TravikFixture, AnUploadTheDeviceBreaksOffFails)
{
    CTempDir dir;
    const long lId = Login(0);
    const std::string strFile = dir.File("fw.bin");
    WriteFileText(strFile, std::string(512 * 1024, 'f'));
    ASSERT_TRUE(m_pSim->SetUploadRate(0, 64 * 1024)); // about 8 s for the whole file
    ASSERT_EQ(m_pCtrl->UploadFile(lId, 1, strFile), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // some of the file has gone
    ASSERT_TRUE(m_pSim->SetOnline(0, false));
    // Well within the 30 s the control waits for an answer.
    ASSERT_TRUE(PumpUntil([&] { return m_sink.HasStatus(lId, 15); }, 20000));
    EXPECT_EQ(m_pCtrl->GetUploadPos(lId), -1);
    EXPECT_TRUE(m_sink.HasStatus(lId, 3)); // and the connection's loss is told
    ASSERT_TRUE(m_pSim->SetUploadRate(0, 0));
    ASSERT_TRUE(m_pSim->SetOnline(0, true));
}
