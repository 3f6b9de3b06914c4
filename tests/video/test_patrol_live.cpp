// A pane tour over three loopback cameras: the tour button starts it, the
// pane opens each camera in turn (on a hand-stepped clock), skips one that
// went offline, and a show posted just before the operator stopped the
// tour does not reach the pane.
#include "LiveSupport.h"

#include "foundation/UserInfo.h"
#include "video/CPatrolRunner.h"
#include "video/CVideoWnd.h"
#include "video/PatrolInfo.h"
#include "video/VideoHost.h"

namespace {

class PatrolLiveTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        g_nDefDisplayMode = 4;
        LiveGridTest::SetUp();
    }
    _DEV_INFO& Dev(int i)
    {
        auto it = g_lstDevInfo.begin();
        std::advance(it, i);
        return *it;
    }
};

TEST_F(PatrolLiveTest, PaneOneToursThreeCamerasAndSkipsAnOfflineOne)
{
    CIpCameras cams;
    if (!cams.Start(3, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    for (int i = 0; i < 3; ++i)
        AddCamera(i, cams.Port(i), "cif").Online = 1;
    _PATROL_POINT pt;
    pt.szStayTime = "10";
    std::vector<_PATROL_POINT> vecPoints;
    for (int i = 0; i < 3; ++i) {
        pt.szDevName[0] = "Camera " + std::to_string(i);
        vecPoints.push_back(pt);
    }
    SetPatrolListLoaded(true);
    PatrolList().clear();
    ASSERT_EQ(SavePatrolTour(PatrolList(), "Player-1", vecPoints), 0);
    // Read back from the file, as at the next start.
    SetPatrolListLoaded(false);

    auto pClock = std::make_shared<CManualPatrolClock>();
    auto* pRunner = new CPatrolRunner(m_pMgr.get(), pClock, true);
    PatrolHost().TogglePatrol(*m_pMgr);
    ASSERT_TRUE(PatrolHost().IsPatrolOn(*m_pMgr));
    CVideoWnd* pPane = m_pMgr->Wnd(0);
    uint64_t nTicks = 0;
    auto step = [&](int nSeconds) {
        for (int i = 0; i < nSeconds; ++i) {
            pClock->Advance(CPatrolRunner::TICK_MS);
            ++nTicks;
            ASSERT_TRUE(PumpUntil([&] { return pRunner->Ticks() >= nTicks; }));
        }
        QCoreApplication::processEvents();
    };
    auto shows = [&](int nCam) {
        return PumpUntil([&] {
            return pPane->m_bWatching && pPane->m_stDevInfo.DevName == "Camera " + std::to_string(nCam);
        });
    };
    step(1);
    ASSERT_TRUE(shows(0));
    ASSERT_TRUE(PumpUntil([&] { return Pictures(SlotShownIn(Dev(0), pPane->Surface())) > 0; }, 30000));
    step(10);
    ASSERT_TRUE(shows(1));
    {
        std::lock_guard lock(g_csDevInfo);
        Dev(0).Online = 0; // taken down
    }
    step(10);
    ASSERT_TRUE(shows(2));
    step(10); // camera 0 is skipped
    ASSERT_TRUE(shows(1));
    {
        std::lock_guard lock(g_csDevInfo);
        Dev(0).Online = 1;
    }
    // The next show is posted; the operator stops the tour before it lands.
    for (int i = 0; i < 10; ++i) {
        pClock->Advance(CPatrolRunner::TICK_MS);
        ++nTicks;
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pRunner->Ticks() < nTicks && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(pRunner->Ticks(), nTicks);
    }
    PatrolHost().TogglePatrol(*m_pMgr);
    EXPECT_FALSE(PatrolHost().IsPatrolOn(*m_pMgr));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(pPane->m_stDevInfo.DevName, "Camera 1");
    PatrolList().clear();
}

} // namespace
