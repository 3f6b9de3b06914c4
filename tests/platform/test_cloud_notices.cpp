// The main window's handlers of the alarm server's messages: notices change
// the device list through the cloud reply's one conversion; a malformed
// address notice leaves the device; a refused login is not retried.
#include "CloudTestSupport.h"

#include "compat/Post.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/LoginSession.h"
#include "foundation/Log.h"
#include "platform/CCloudModule.h"
#include "platform/CloudClient.h"
#include "platform/UdpPacket.h"
#include "shell/CloudReply.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"

#include <cstring>

namespace {

// Lays out the notice by hand: the 64-bit device id at byte 16, the 32-bit type at 24, the text
// from 28 on. The text goes in without a terminator or a length check, so callers keep it short
// enough to end inside UDP_ALARM_NOTIFY_SIZE.
std::vector<unsigned char> Notice(uint64_t nId, int32_t nType, const std::string& strText)
{
    std::vector<unsigned char> v = MakeUdpPacket(CHSMSG_DEVALARM_NOTIFY, UDP_ALARM_NOTIFY_SIZE);
    PutU64(v, 16, nId);
    PutU32(v, 24, static_cast<uint32_t>(nType));
    memcpy(v.data() + 28, strText.data(), strText.size());
    return v;
}

// Stands in for the main window and records what the handlers ask of it. It ignores which worker
// is meant, so a test tells a retry (nRestarts) from giving up (nEnds) by the counts alone.
class CWindowSpy final : public CMainWindowFace {
public:
    void ShowNotice(unsigned n) override { vecNotices.push_back(n); }
    void RestartWorker(EShellWorker) override { ++nRestarts; }
    void EndWorker(EShellWorker) override { ++nEnds; }
    std::vector<unsigned> vecNotices;
    int nRestarts = 0, nEnds = 0;
};

class CloudNoticeTest : public CloudSimTest {
protected:
    void SetUp() override
    {
        CloudSimTest::SetUp();
        RegisterModule(m_module);
        SetCloudSettings(m_settings); // the module loaded the (empty) registry
        // The spy is a member of the fixture, so TearDown takes this pointer back before the spy
        // goes away.
        SetMainWindow(&m_spy);
        // The same server, user and password digest that
        // CameraAndRecorderChannelPlayAfterACloudLogin in test_cloud_p2p.cpp hands to CloudLogin.
        g_szCloudServer = "localhost";
        g_szCurUser = "op+1";
        g_szCurPassword = m_strDigest;
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        _DEV_INFO d;
        d.DevId = "1001";
        d.DevSN = "SN1";
        d.DevName = "cam";
        d.IPAddr = "10.0.0.5";
        d.PtzPort = 5000;
        d.nPltDev = 1;
        g_lstDevInfo.push_back(d);
    }
    void TearDown() override
    {
        SetMainWindow(nullptr);
        UnregisterModule(m_module);
        {
            // Each record gives up its stream slots before the list drops it. The inner scope
            // frees g_csDevInfo before the base class tears down.
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                ReleaseStreamSlots(d);
            g_lstDevInfo.clear();
        }
        CloudSimTest::TearDown();
    }
    const _DEV_INFO* Find(const std::string& strId)
    {
        // Channel records carry their recorder's DevId, so CurNVRChannel 0 picks the device's own
        // record. The result points into g_lstDevInfo, so the tests look the device up again after
        // every notice instead of keeping it.
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == strId && d.CurNVRChannel == 0)
                return &d;
        return nullptr;
    }
    CCloudModule m_module;
    CWindowSpy m_spy;
};

TEST_F(CloudNoticeTest, OnlineOfflineReaddressRemove)
{
    // The state is checked right after the call with no wait, so this kind of notice has to take
    // effect before the handler returns.
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_ONLINE, ""));
    EXPECT_EQ(Find("1001")->Online, 1);
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_OFFLINE, ""));
    EXPECT_EQ(Find("1001")->Online, 0);
    m_module.OnUdpAlarmNotify(2, Notice(999, UDP_ALARM_DEV_OFFLINE, "")); // nobody has it
    // Four lines: the device stays where it was.
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_READDRESS, "ip:10.0.0.9\r\nptz:6000\r\nx:1\r\nvideo:554\r\n"));
    ASSERT_NE(Find("1001"), nullptr);
    EXPECT_EQ(Find("1001")->IPAddr, "10.0.0.5");
    // Now there are five lines, as in the good notice below, and only the address is wrong.
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_READDRESS, "ip:not-an-ip\r\nptz:6000\r\nx:1\r\nvideo:554\r\ny:2"));
    EXPECT_EQ(Find("1001")->IPAddr, "10.0.0.5");
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_READDRESS, "ip:10.0.0.9\r\nptz:6000\r\nx:1\r\nvideo:554\r\ny:2"));
    ASSERT_NE(Find("1001"), nullptr);
    EXPECT_EQ(Find("1001")->IPAddr, "10.0.0.9");
    EXPECT_EQ(Find("1001")->PtzPort, 6000);
    EXPECT_EQ(Find("1001")->VideoPort, 554);
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
    m_module.OnUdpAlarmNotify(2, Notice(1001, UDP_ALARM_DEV_REMOVE, ""));
    EXPECT_EQ(Find("1001"), nullptr);
}

TEST_F(CloudNoticeTest, AddNoticeRunsTheDeviceLoginAndTheOneConversion)
{
    SCloudSimOptions opt = DefaultOptions();
    opt.vecEntries = {"<DevID>2002</DevID><devsn>SN2</devsn><devname>\xe5\xa4\xa7\xe9\x97\xa8</devname>"
                      "<devtype>200</devtype><devip>203.0.113.7</devip><devisonline>1</devisonline>"
                      "<devchannelcount>4</devchannelcount><devchannelstate>10</devchannelstate>"
                      "<devreginfo>&lt;r&gt;&lt;network&gt;&lt;ip&gt;192.168.1.20&lt;/ip&gt;&lt;web&gt;80&lt;/web&gt;"
                      "&lt;ptz&gt;8000&lt;/ptz&gt;&lt;video&gt;8554&lt;/video&gt;&lt;/network&gt;&lt;/r&gt;</devreginfo>",
                      "<DevID>3003</DevID><devsn>SN1</devsn><devip>1.2.3.4</devip>"};
    // The simulator starts again with these entries after SetUp has already handed over the
    // settings, so they are handed over once more.
    StartSim(opt);
    SetCloudSettings(m_settings);
    m_module.OnUdpAlarmNotify(2, Notice(2002, UDP_ALARM_DEV_ADD, ""));
    // An add notice needs a cloud login, which runs as a job of its own. Without this wait the
    // lookup could come before the device is in the list.
    m_module.WaitNoticeJobs();
    const _DEV_INFO* p = Find("2002");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->DevName, "\xe5\xa4\xa7\xe9\x97\xa8"); // UTF-8 as in every other road
    EXPECT_EQ(p->IPAddr, "192.168.1.20"); // devip is the client's public address
    // The ports shift on conversion: ptz 8000 becomes CfgPort, video 8554 becomes PtzPort, and
    // VideoPort is one below that, 8553.
    EXPECT_EQ(p->CfgPort, 8000);
    EXPECT_EQ(p->PtzPort, 8554);
    EXPECT_EQ(p->VideoPort, 8553);
    EXPECT_EQ(p->VisitMod, VISIT_P2P);
    std::string strStates;
    // Four channels came with the state string 10, so channel 1 is online, channel 2 offline, and
    // channels 3 and 4, which have no digit, count as offline: 1000.
    for (const _DEV_INFO& d : g_lstDevInfo)
        if (d.DevId == "2002" && d.CurNVRChannel > 0)
            strStates += std::to_string(d.Online);
    EXPECT_EQ(strStates, "1000");
    const auto login = RequestsTo("/client/login.php");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].mapForm.at("devid"), "2002");
    // A device whose serial number is known adds nothing.
    const size_t nBefore = g_lstDevInfo.size();
    // Entry 3003 has the serial SN1, which SetUp gave to device 1001. Only the id is new, and that
    // is not enough to add it.
    m_module.OnUdpAlarmNotify(2, Notice(3003, UDP_ALARM_DEV_ADD2, ""));
    m_module.WaitNoticeJobs();
    EXPECT_EQ(g_lstDevInfo.size(), nBefore);
    EXPECT_EQ(Find("3003"), nullptr);
}

TEST_F(CloudNoticeTest, LoginStatesRetryWithGrowingPauseRefusalOnce)
{
    CCloudSettings s = m_settings;
    s.nRetryBaseMs = 100;
    s.nRetryMaxMs = 350;
    SetCloudSettings(s);
    std::vector<int> vecDelays;
    // The pause doubles from the base and stops at the maximum: 100, 200, then 400 cut to 350,
    // then 350 again. Status 6 restarts a worker each time.
    for (int i = 0; i < 4; ++i) {
        m_module.OnUdpLoginStatus(6);
        vecDelays.push_back(m_module.NextRetryDelayMs());
    }
    EXPECT_EQ(vecDelays, (std::vector<int>{100, 200, 350, 350}));
    EXPECT_EQ(m_spy.nRestarts, 4);
    // Status 7 is the refusal: one worker is ended, notice 1433 is shown, and the restart count
    // stays at 4.
    m_module.OnUdpLoginStatus(7);
    EXPECT_EQ(m_spy.nEnds, 1);
    EXPECT_EQ(m_spy.vecNotices, std::vector<unsigned>{1433});
    EXPECT_EQ(m_spy.nRestarts, 4);
}

TEST(CloudConversion, Cases)
{
    CloudDeviceReply reply;
    ASSERT_TRUE(ReadCloudDeviceReply(
        "<xml><ip>5.5.5.5</ip><ls><DevID>R</DevID><devtype>400</devtype><devip>5.5.5.5</devip>"
        "<devisonline>1</devisonline><devchannelcount>4</devchannelcount><devchannelstate>10</devchannelstate>"
        "</ls><err>3</err><ls><DevID>after</DevID><devip>1.1.1.1</devip></ls></xml>",
        "", reply));
    EXPECT_EQ(reply.nErr, 3);
    // The err element stands between two entries, so the count says that only the first one came
    // before it.
    EXPECT_EQ(reply.nEntriesBeforeErr, 1u);
    std::vector<_DEV_INFO> vec;
    CloudEntryToRecords(reply, reply.vecEntries[0], vec);
    // One record for the recorder itself and one for each of its four channels.
    ASSERT_EQ(vec.size(), 5u);
    EXPECT_EQ(vec[0].IPAddr, ""); // devip is the public address, and no devreginfo came
    EXPECT_EQ(vec[0].PtzPort, 0);
    std::string s;
    for (size_t i = 1; i < vec.size(); ++i)
        s += std::to_string(vec[i].Online);
    EXPECT_EQ(s, "1000");
    CCloudLoginReply login;
    ASSERT_TRUE(ParseCloudLoginReply("<xml><ls><DevID>A</DevID><devsn>S</devsn><devip>1.1.1.1</devip></ls>"
                                     "<ls><DevID>B</DevID><devsn>S</devsn><devip>1.1.1.2</devip></ls></xml>",
                                     "", "d", login));
    ASSERT_EQ(login.lstDevices.size(), 1u); // the second serial is a known one
    EXPECT_FALSE(ReadCloudDeviceReply("", "", reply));
}

} // namespace
