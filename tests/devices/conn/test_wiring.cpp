// Start-up wiring against the device simulator on loopback: a camera and a
// 4-channel recorder in DevInfo.xml are registered, log in, report online,
// the recorder's channels appear; the camera goes offline and comes back
// with the simulator; its alarm reaches the main window.
#include "ConnTestSupport.h"

#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "foundation/DevInfoFile.h"
#include "sdk/travik/TravikControl.h"
#include "tools/devsim/DevSim.h"

namespace {

class WiringTest : public ConnTest {
protected:
    void SetUp() override
    {
        ConnTest::SetUp();
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nRecorders = 1;
        opt.nRecorderChannels = 4;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        m_pSim->SetChannelState(1, "1101");
        // The saved device list, as the program reads it at start.
        {
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO& cam = AddRecord("cam-1", "Camera", DEV_TYPE_CAMERA);
            cam.IPAddr = m_pSim->IpAddr(0);
            cam.PtzPort = m_pSim->XmlPort(0);
            _DEV_INFO& nvr = AddRecord("nvr-1", "Recorder", DEV_TYPE_NVR);
            nvr.IPAddr = m_pSim->IpAddr(1);
            nvr.PtzPort = m_pSim->XmlPort(1);
            ASSERT_TRUE(SaveDevInfo());
            g_lstDevInfo.clear();
        }
        ASSERT_EQ(LoadDevInfo(), 0);
        ASSERT_NE(Find("nvr-1"), nullptr);
        // A short retry so that a returning device is seen at once.
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikCtrl->Control().SetRetryInterval(200);
    }
    void TearDown() override
    {
        ConnTest::TearDown();
        m_pSim.reset();
    }
    int Online(const std::string& strDevId, int nChannel = 0)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO* p = Find(strDevId, nChannel);
        return p ? p->Online : -99;
    }
    std::unique_ptr<CDevSim> m_pSim;
};

TEST_F(WiringTest, DevicesGoOnlineOfflineAndRaiseAlarms)
{
    ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            EXPECT_GT(d.lTravikId, 0) << d.DevName;
            EXPECT_NE(d.pRtspEvent1, nullptr);
            EXPECT_NE(d.pRtspEvent2, nullptr);
            EXPECT_EQ(d.pTravikCtrl, g_pTravikCtrl);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return Online("cam-1") == 1 && Online("nvr-1") == 1; }, 20000));
    // The recorder reported 4 channels and their states.
    ASSERT_TRUE(PumpUntil([&] { return Online("nvr-1", 4) == 1; }, 20000));
    EXPECT_EQ(Online("nvr-1", 1), 1);
    EXPECT_EQ(Online("nvr-1", 3), 0);
    EXPECT_EQ(Find("nvr-1", 5), nullptr);
    EXPECT_GE(m_svc.nTreeRefresh, 1);
    // Each login asked the device for its version.
    EXPECT_TRUE(CDevSim::WaitUntil([&] {
        for (const auto& m : m_pSim->Received(0))
            if (m.nCode == 1012)
                return true;
        return false;
    }));

    // An alarm raised in the device reaches the main window's alarm handling
    // with its source and type.
    m_svc.alarms.clear();
    ASSERT_TRUE(m_pSim->RaiseAlarm(0, 14, 1, "motion zone 2"));
    ASSERT_TRUE(PumpUntil([&] { return !m_svc.alarms.empty(); }));
    EXPECT_EQ(m_svc.alarms[0].strDevId, "cam-1");
    EXPECT_EQ(m_svc.alarms[0].alarm.type, 14);
    EXPECT_STREQ(m_svc.alarms[0].alarm.info, "motion zone 2");

    // The camera goes away and comes back.
    m_svc.alarms.clear();
    m_pSim->SetOnline(0, false);
    ASSERT_TRUE(PumpUntil([&] { return Online("cam-1") != 1; }, 20000));
    EXPECT_EQ(Online("nvr-1"), 1);
    ASSERT_FALSE(m_svc.alarms.empty());
    EXPECT_EQ(m_svc.alarms[0].alarm.type, ALARM_DEV_DISCONNECTED);
    m_pSim->SetOnline(0, true);
    ASSERT_TRUE(PumpUntil([&] { return Online("cam-1") == 1; }, 20000));

    // The recorder going away takes its channels with it.
    m_pSim->SetOnline(1, false);
    ASSERT_TRUE(PumpUntil([&] { return Online("nvr-1") == 0 && Online("nvr-1", 4) == 0; }, 20000));
    m_pSim->SetOnline(1, true);
    ASSERT_TRUE(PumpUntil([&] { return Online("nvr-1", 4) == 1; }, 20000));
}

TEST_F(WiringTest, CloudLoginRegistersNothing)
{
    g_nLoginType = 1;
    {
        std::lock_guard lock(g_csDevInfo);
        Find("cam-1")->UseP2P = 1;
        Find("cam-1")->p2pSvr = "p2p.example";
        Find("cam-1")->p2pSvrList = "a;b";
    }
    ASSERT_EQ(CDevTree::GetInstance()->Init(), 0);
    g_nLoginType = 0;
    std::lock_guard lock(g_csDevInfo);
    EXPECT_EQ(Find("cam-1")->lTravikId, 0);
    EXPECT_EQ(Find("nvr-1")->lTravikId, 0);
    EXPECT_GT(Find("cam-1")->lLoginStreamId, 0); // only the login stream was opened
    EXPECT_EQ(Find("nvr-1")->lLoginStreamId, 0);
}

} // namespace
