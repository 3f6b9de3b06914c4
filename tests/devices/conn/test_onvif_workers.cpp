// The ONVIF workers against the ONVIF device simulator: the online thread
// reports reachability, the information thread fetches the profiles once
// and subscribes, the device's alarm reaches the main window, a wrong
// password is reported refused, and both threads stop when asked.
#include "ConnTestSupport.h"

#include "devices/conn/COnvifWorkers.h"
#include "foundation/OnvifReq.h"
#include "sdk/onvif/Onvif.h"
#include "foundation/Messages.h"
#include "tools/onvifsim/COnvifDeviceSim.h"

namespace {

// Keeps the ONVIF online messages that reach the main window.
class COnvifCatcher : public QObject {
public:
    std::vector<std::pair<COnvifOnlineMsg, intptr_t>> msgs;
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == CPostedEvent::EventType()) {
            auto* p = static_cast<CPostedEvent*>(pEvent);
            if (p->Message() == WM_ONVIF_ONLINE_CHANGED && p->Payload<COnvifOnlineMsg>())
                msgs.emplace_back(*p->Payload<COnvifOnlineMsg>(), p->LParam());
        }
        return false; // the window handles it too
    }
    bool Has(const std::string& strAddr, int nState, intptr_t lSource) const
    {
        for (const auto& m : msgs)
            if (m.first.strSerAddr == strAddr && m.first.nOnline == nState && m.second == lSource)
                return true;
        return false;
    }
};

TEST_F(ConnTest, OnvifInformationSubscriptionAlarmAndReachability)
{
    COnvifDeviceSim sim;
    COnvifDeviceSim::Options opt;
    opt.nCameras = 2;
    opt.strPassword = "secret";
    opt.bDiscovery = false;
    ASSERT_TRUE(sim.Start(opt));

    _DEV_INFO& good = AddRecord("ovf-1", "Onvif 1", DEV_TYPE_CAMERA);
    good.OnvifDev = 1;
    good.OnvifSerAddr = sim.DeviceAddr(1);
    good.LoginPsw = "secret";
    good.Online = -1;
    _DEV_INFO& bad = AddRecord("ovf-2", "Onvif 2", DEV_TYPE_CAMERA);
    bad.OnvifDev = 1;
    bad.OnvifSerAddr = sim.DeviceAddr(2);
    bad.LoginPsw = "wrong";
    _DEV_INFO gone; // a watched device that does not answer
    gone.OnvifDev = 1;
    gone.OnvifSerAddr = "http://127.0.0.1:1/onvif/device_service";
    ASSERT_EQ(AddOnvifReq(&good), 0);
    ASSERT_EQ(AddOnvifReq(&gone), 0);

    COnvifCatcher catcher;
    m_pDlg->installEventFilter(&catcher);
    COnvifDevInfoThread::s_nPassIntervalMs = 50;
    COnvifOnlineThread online(m_pDlg.get());
    COnvifDevInfoThread info(m_pDlg.get());
    ASSERT_TRUE(online.Start());
    ASSERT_TRUE(info.Start());

    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(g_csDevInfo);
        return Find("ovf-1")->lOvfAlarmHandle != 0 && Find("ovf-2")->nOvfInfoTries == COnvifDevInfoThread::MAX_INFO_TRIES;
    }, 15000));
    {
        std::lock_guard lock(g_csDevInfo);
        EXPECT_EQ(Find("ovf-1")->stOvfDevInfo.nProfileCount, 2);
        EXPECT_EQ(Find("ovf-1")->nOvfInfoTries, 1); // fetched once, never again
        EXPECT_EQ(Find("ovf-2")->stOvfDevInfo.nProfileCount, 0);
        EXPECT_EQ(Find("ovf-2")->lOvfAlarmHandle, 0);
    }
    ASSERT_TRUE(PumpUntil([&] {
        return catcher.Has(sim.DeviceAddr(1), 1, 0) && catcher.Has(gone.OnvifSerAddr, 0, 0) &&
               catcher.Has(sim.DeviceAddr(2), -1, 1) && catcher.Has(sim.DeviceAddr(1), 1, 1);
    }, 15000));
    EXPECT_EQ(Find("ovf-1")->Online, 1);

    // The device's motion alarm reaches the main window as an ONVIF alarm.
    sim.RaiseAlarm(1);
    ASSERT_TRUE(PumpUntil([&] { return !m_svc.alarms.empty(); }, 20000));
    EXPECT_EQ(m_svc.alarms[0].strDevId, "ovf-1");
    EXPECT_EQ(m_svc.alarms[0].alarm.reserved, 1);
    EXPECT_GT(m_svc.alarms[0].alarm.type, 0);

    // Removing the watch takes effect at the next pass.
    _OVF_WATCH_INFO* pGone = nullptr;
    {
        std::lock_guard lock(g_csOnvifReq);
        pGone = g_vecOnvifReq.back();
    }
    online.RemoveWatch(pGone);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(g_csOnvifReq);
        return g_vecOnvifReq.size() == 1;
    }));

    online.Stop();
    info.Stop();
    OVF_UnSetCallBackAlarmInfo(Find("ovf-1")->lOvfAlarmHandle);
    ClearOnvifReq();
    COnvifDevInfoThread::s_nPassIntervalMs = 2000;
}

TEST(OnvifAlarm, TypeZeroIsDropped)
{
    _OVF_ALARM_INFO a{};
    a.nType = 0;
    EXPECT_EQ(OnvifAlarmCallback(&a, nullptr), 0);
    EXPECT_EQ(OnvifAlarmCallback(nullptr, nullptr), 0);
}

} // namespace
