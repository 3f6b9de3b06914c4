// An ONVIF camera opened in a pane before its stream addresses are known:
// the pane asks the device on a worker thread (a device may take seconds per
// SOAP call, or never answer), keeps itself for the device meanwhile, and
// opens the stream when the answer comes; a device that gives no answer
// leaves the pane idle again.
#include "LiveSupport.h"

#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"
#include "tools/onvifsim/COnvifDeviceSim.h"
#include "compat/Post.h"
#include "video/COnvifProfileQuery.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An ONVIF service address on a port that takes connections and never
// answers.
class CSilentService : public CSilentListener {
public:
    std::string Addr() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/onvif/device_service"; }
};

class OnvifPaneTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        g_nAutoSwitchStream = 0;
        LiveGridTest::SetUp();
        m_pMgr->SetDisplayMode(4, 0, 0);
    }
    // An ONVIF camera record whose profiles were never fetched.
    _DEV_INFO& AddOnvifCamera(const std::string& strService, const std::string& strPassword)
    {
        _DEV_INFO& d = AddCamera(0, 0, "cif");
        std::lock_guard lock(g_csDevInfo);
        d.OnvifDev = 1;
        d.OnvifSerAddr = strService;
        d.LoginName = "admin";
        d.LoginPsw = strPassword;
        return d;
    }

};

TEST_F(OnvifPaneTest, StreamAddressesComeFromTheDeviceOffTheUiThread)
{
    CCameraScript rtsp;
    if (!rtsp.Start("tools/devsim/rtsp/rtsp_server.py", {"--cameras", "1", "--no-audio"}, 1))
        GTEST_SKIP() << "the RTSP server cannot run here";
    COnvifDeviceSim sim;
    COnvifDeviceSim::Options opt;
    opt.strPassword = "onvif-pw";
    opt.strRtspBase = "rtsp://127.0.0.1:" + std::to_string(rtsp.Port(0));
    opt.bDiscovery = false;
    ASSERT_TRUE(sim.Start(opt));
    _DEV_INFO& d = AddOnvifCamera(sim.DeviceAddr(1), opt.strPassword);

    // AddWatch returns before the device was asked anything: the answer can
    // only arrive through the event loop, which has not turned yet.
    ASSERT_EQ(m_pMgr->AddWatch(1, &d, 1, 0, 0, 0, 0), 0);
    CVideoWnd* pPane = m_pMgr->Wnd(1);
    EXPECT_TRUE(pPane->IsWaitingForOnvif());
    EXPECT_TRUE(pPane->m_bWatching) << "the pane is the device's while it waits";
    EXPECT_EQ(OpenStreams(d), 0);

    // The answer opens the sub profile's stream, and the record keeps the
    // profiles for the next time.
    ASSERT_TRUE(PumpUntil([&] { return Pictures(SlotShownIn(d, pPane->Surface())) > 3; }, 30000));
    EXPECT_FALSE(pPane->IsWaitingForOnvif());
    EXPECT_EQ(OpenStreams(d), 1);
    EXPECT_EQ(d.stOvfDevInfo.nProfileCount, 2);

    // Known profiles: the next pane opens at once, without a question.
    _DEV_INFO mainReq = d;
    mainReq.Resolution.clear();
    ASSERT_EQ(m_pMgr->Wnd(2)->AddWatch(&mainReq, 0), 0);
    EXPECT_FALSE(m_pMgr->Wnd(2)->IsWaitingForOnvif());
    EXPECT_EQ(OpenStreams(d), 2);
}

TEST_F(OnvifPaneTest, SilentDeviceHoldsNothingAndItsPaneGoesIdle)
{
    CSilentService service;
    _DEV_INFO& d = AddOnvifCamera(service.Addr(), "pw");

    ASSERT_EQ(m_pMgr->AddWatch(0, &d, 1, 0, 0, 0, 0), 0);
    CVideoWnd* pPane = m_pMgr->Wnd(0);
    ASSERT_TRUE(pPane->IsWaitingForOnvif());
    // The UI thread turns while the device keeps silent.
    int nTurns = 0;
    PumpUntil([&] { return ++nTurns >= 20; }, 5000);
    EXPECT_TRUE(pPane->IsWaitingForOnvif());

    // A pane stopped while it waits drops the answer; asked again, a device
    // that fails to answer leaves the pane idle with no stream.
    ASSERT_EQ(m_pMgr->StopWatchWnd(0, 1), 0);
    EXPECT_FALSE(pPane->IsWaitingForOnvif());
    ASSERT_EQ(m_pMgr->AddWatch(0, &d, 1, 0, 0, 0, 0), 0);
    ASSERT_TRUE(pPane->IsWaitingForOnvif());
    service.Close();
    ASSERT_TRUE(PumpUntil([&] { return !pPane->IsWaitingForOnvif(); }, 15000));
    EXPECT_FALSE(pPane->m_bWatching);
    EXPECT_EQ(OpenStreams(d), 0);
    EXPECT_EQ(d.stOvfDevInfo.nProfileCount, 0);
}

} // namespace

namespace {

// A window closed while its device stays silent does not wait for the
// device's time-out: the query is cut short and its thread ends.
TEST(OnvifProfileQueryTest, ClosingCutsASilentQueryShort)
{
    CSilentService service;
    QObject target;
    RegisterPostTarget(&target);
    auto pQuery = std::make_unique<COnvifProfileQuery>();
    pQuery->Ask(&target, WM_USER + 7, service.Addr(), "admin", "pw");
    ASSERT_EQ(pQuery->Running(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the request is out, waiting
    const auto tStart = std::chrono::steady_clock::now();
    pQuery.reset();
    const auto elapsed = std::chrono::steady_clock::now() - tStart;
    // The library waits 5 s for an answer; cut short, the wait ends at its
    // next look at the stop flag.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    UnregisterPostTarget(&target);
}

} // namespace
