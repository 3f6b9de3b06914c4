// Pane tours at run time: the tick rules on a grid's tour slots (stepped by
// hand), the tour button's choice of tours and panes, what counts as
// online, the ticker thread on a hand-stepped clock, and many tours started
// and stopped while the ticker runs.
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/UserInfo.h"
#include "sdk/wz/WZ.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "video/CPatrolHost.h"
#include "video/CPatrolRunner.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoModule.h"
#include "video/PatrolInfo.h"
#include "video/VideoHost.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

class PatrolRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nDefDisplayMode = 4;
        m_pMain = std::make_unique<QWidget>();
        m_pMain->resize(820, 620);
        m_pMgr = std::make_unique<CVideoManagerDlg>(QRect(0, 0, 800, 600), m_pMain.get(), 0);
        m_pMgr->OnInitDialog();
        m_pRunner = new CPatrolRunner(m_pMgr.get(), nullptr, false);
        m_pRunner->SetOnlineCheck([this](const std::string& s) { return m_setOnline.count(s) > 0; });
        m_pRunner->SetShowSink([this](int nWnd, const std::string& s) {
            m_vecShown.push_back(std::to_string(nWnd) + ":" + s);
            return true;
        });
        PatrolList().clear();
        SetPatrolListLoaded(true);
    }
    void TearDown() override
    {
        m_pMgr.reset();
        m_pMain.reset();
        PatrolList().clear();
        SetPatrolListLoaded(false);
    }
    void Tour(int nWnd, std::vector<_WND_PATROL_POINT> v)
    {
        m_pRunner->AppendPoints(nWnd, v);
        ASSERT_EQ(m_pRunner->StartPatrol(nWnd), 0);
    }
    // Ticks n seconds and returns what was shown meanwhile.
    std::vector<std::string> Tick(int n)
    {
        m_vecShown.clear();
        for (int i = 0; i < n; ++i)
            m_pRunner->CB_Patrol();
        return m_vecShown;
    }
    void AddPaneTour(const std::string& strName, const std::vector<std::string>& vecEntries)
    {
        _PATROL_INFO info{strName, {}};
        for (const std::string& s : vecEntries) {
            _PATROL_POINT pt;
            pt.szStayTime = "10";
            pt.szDevName[0] = s;
            info.lstPoint.push_back(pt);
        }
        PatrolList().push_back(info);
    }

    CTestProgramDir m_dir;
    std::unique_ptr<QWidget> m_pMain;
    std::unique_ptr<CVideoManagerDlg> m_pMgr;
    CPatrolRunner* m_pRunner = nullptr; // child of the grid
    std::set<std::string> m_setOnline;
    std::vector<std::string> m_vecShown;
};

using V = std::vector<std::string>;

TEST_F(PatrolRunTest, TickRules)
{
    m_setOnline = {"a", "c"};
    Tour(0, {{"a", 3}, {"b", 2}, {"c", 2}});
    // The first online point at once, then each stay; b is offline and skipped.
    EXPECT_EQ(Tick(1), V{"0:a"});
    EXPECT_EQ(Tick(2), V{});
    EXPECT_EQ(Tick(1), V{"0:c"});
    EXPECT_EQ(Tick(1), V{});
    // After the last point comes the first.
    EXPECT_EQ(Tick(1), V{"0:a"});

    // All offline: nothing, and the tour stays on its point; the next try
    // comes a stay later.
    m_setOnline.clear();
    EXPECT_EQ(Tick(6), V{});
    EXPECT_EQ(m_pRunner->Slot(0).nCurPoint, 0);
    m_setOnline = {"b"};
    EXPECT_EQ(Tick(3), V{"0:b"});
}

TEST_F(PatrolRunTest, FirstPointWaitsForAnyOnlineAndOnePointReopens)
{
    Tour(1, {{"x", 2}});
    EXPECT_EQ(Tick(5), V{}); // tried every second, nothing online
    m_setOnline = {"x"};
    EXPECT_EQ(Tick(1), V{"1:x"});
    // A one-point tour opens its point again every stay.
    EXPECT_EQ(Tick(4), (V{"1:x", "1:x"}));
    // Stays of 0 and 1 both last one second; an empty entry counts but shows nothing.
    m_pRunner->StopPatrol(1);
    m_setOnline = {"x", ""};
    Tour(2, {{"x", 0}, {"", 1}});
    EXPECT_EQ(Tick(4), (V{"2:x", "2:x"}));
}

TEST_F(PatrolRunTest, StartAndStopRules)
{
    EXPECT_EQ(m_pRunner->StartPatrol(3), -1); // no points
    EXPECT_EQ(m_pRunner->StartPatrol(100), -1);
    EXPECT_EQ(m_pRunner->StopPatrol(100), 0);
    Tour(3, {{"a", 10}});
    EXPECT_EQ(m_pRunner->StartPatrol(3), -1); // runs already
    EXPECT_TRUE(m_pRunner->IsPatrolOn());
    m_setOnline = {"a"};
    Tick(1);
    int nWnd = -1;
    EXPECT_TRUE(m_pRunner->FindPatrolWnd("a", &nWnd));
    EXPECT_EQ(nWnd, 3);
    EXPECT_FALSE(m_pRunner->FindPatrolWnd("b", &nWnd));
    // Giving the pane something else ends its tour.
    m_pMgr->SelectWnd(3);
    CPatrolHost host;
    SetPatrolHost(&host);
    m_pMgr->StopSelectedWatch();
    SetPatrolHost(nullptr);
    EXPECT_FALSE(m_pRunner->IsPatrolOn());
    const _WND_PATROL_INFO slot = m_pRunner->Slot(3);
    EXPECT_EQ(slot.nCurPoint, -1);
    EXPECT_TRUE(slot.lstPoint.empty());
}

TEST_F(PatrolRunTest, TourButtonPicksThePanesTours)
{
    // Nothing to tour: string 442.
    m_pRunner->TogglePatrol();
    EXPECT_EQ(m_pRunner->LastMessage(), CPatrolRunner::IDS_PATROL_EMPTY);

    AddPaneTour("Player-1", {"a", "b"});
    AddPaneTour("Player-3", {"c"});
    AddPaneTour("Player-2", {"d"});
    AddPaneTour("PlayerEx1-2", {"e"}); // another screen
    AddPaneTour("Player-5", {"f"}); // beyond the four panes shown
    AddPaneTour("Player-1", {"g"}); // a second tour of one pane adds its points
    m_pRunner->TogglePatrol();
    EXPECT_TRUE(m_pRunner->Slot(0).bRunning);
    ASSERT_EQ(m_pRunner->Slot(0).lstPoint.size(), 3u);
    EXPECT_EQ(m_pRunner->Slot(0).lstPoint[2].szName, "g");
    EXPECT_EQ(m_pRunner->Slot(0).lstPoint[0].nStayTime, 10);
    EXPECT_EQ(m_pRunner->Slot(1).lstPoint.size(), 1u);
    EXPECT_EQ(m_pRunner->Slot(1).lstPoint[0].szName, "d");
    EXPECT_TRUE(m_pRunner->Slot(2).bRunning);
    EXPECT_FALSE(m_pRunner->Slot(4).bRunning);

    // Panes 1 and 3 tour, pane 2 does not: one press stops 1 and 3 and starts 2.
    m_pRunner->StopPatrol(1);
    m_pRunner->TogglePatrol();
    EXPECT_FALSE(m_pRunner->Slot(0).bRunning);
    EXPECT_TRUE(m_pRunner->Slot(1).bRunning);
    EXPECT_FALSE(m_pRunner->Slot(2).bRunning);

    // An extension screen's grid takes its own prefix.
    CVideoManagerDlg ext(QRect(0, 0, 400, 300), nullptr, 1);
    ext.m_nScreenNo = 1;
    ext.OnInitDialog();
    auto* pExt = new CPatrolRunner(&ext, nullptr, false);
    pExt->TogglePatrol();
    EXPECT_FALSE(pExt->Slot(0).bRunning);
    EXPECT_TRUE(pExt->Slot(1).bRunning);
    EXPECT_EQ(pExt->Slot(1).lstPoint[0].szName, "e");
}

TEST_F(PatrolRunTest, PanesBeyondTheShownOnesAreIgnored)
{
    AddPaneTour("Player-2", {"a"});
    m_pMgr->SetDisplayMode(1, 0, 1);
    ASSERT_EQ(m_pMgr->ShownWnds(), 1);
    m_pRunner->TogglePatrol();
    EXPECT_FALSE(m_pRunner->IsPatrolOn());
    EXPECT_EQ(m_pRunner->LastMessage(), CPatrolRunner::IDS_PATROL_EMPTY);
}

// A platform account as the platform bridge would offer it.
class CPlatformAccounts : public CDevPlatformFace {
public:
    std::vector<CVssTreeAccount> VssAccounts() const override { return {{7, "vss", &m_items}}; }
    void InviteDeviceVideo(int nLoginId, const std::string& strKey, int nStream, int nChannel, bool) override
    {
        m_vecInvites.push_back(std::to_string(nLoginId) + "|" + strKey + "|" + std::to_string(nStream) + "|" +
                               std::to_string(nChannel));
    }
    std::vector<_WZ_DEVICE_ITEM> m_items;
    std::vector<std::string> m_vecInvites;
};

_WZ_DEVICE_ITEM Channel(int nType, const char* pszMac, const char* pszAddr, const char* pszName, int nState)
{
    _WZ_DEVICE_ITEM e{};
    e.nType = nType;
    std::strncpy(e.szMac, pszMac, sizeof e.szMac - 1);
    std::strncpy(e.szAddress, pszAddr, sizeof e.szAddress - 1);
    std::strncpy(e.szName, pszName, sizeof e.szName - 1);
    e.nState = nState;
    e.nMain = 1;
    return e;
}

TEST_F(PatrolRunTest, WhatCountsAsOnline)
{
    m_pRunner->SetOnlineCheck({});
    CPlatformAccounts platform;
    platform.m_items = {Channel(4, "00:11", "10.1.1.1", "NVR-3", 1), Channel(1, "00:22", "", "cam", 0),
                        Channel(0, "00:33", "10.1.1.2", "A-Stream2", 1)};
    SetDevPlatform(&platform);
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevName = "Hall:East"; // a colon in a local device's name
        d.DevType = DEV_TYPE_CAMERA;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        d.DevName = "CH02";
        d.IPAddr = "10.0.0.5";
        d.DevType = DEV_TYPE_NVR;
        d.CurNVRChannel = 2;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        d.DevName = "Gate";
        d.DevType = DEV_TYPE_CAMERA;
        d.Online = 0;
        g_lstDevInfo.push_back(d);
        d.DevName = "Yard"; // unreachable since devsim took it down
        d.Online = -1;
        g_lstDevInfo.push_back(d);
    }
    m_pRunner->RefreshPlatformSnapshot();
    struct Case {
        const char* psz;
        bool bOnline;
    } const cases[] = {
        {"Hall:East", true}, {"10.0.0.5:CH02", true}, {"CH02", false},     {"Gate", false}, {"Yard", false},
        {"00:11:10.1.1.1:NVR-3", true}, {"00:22:cam", false}, {"nothing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_pRunner->IsPointOnline(c.psz), c.bOnline) << c.psz;

    // A platform point asks the relay library for the channel's video.
    m_pRunner->SetShowSink({});
    Tour(0, {{"00:11:10.1.1.1:NVR-3", 10}});
    m_pRunner->CB_Patrol();
    ASSERT_TRUE(PumpUntil([&] { return !platform.m_vecInvites.empty(); }));
    EXPECT_EQ(platform.m_vecInvites.front(), "7|00:11:10.1.1.1|1|3");
    // A video server's stream: its channel is the number after the last '-'.
    m_pRunner->StopPatrol(0);
    platform.m_vecInvites.clear();
    Tour(1, {{"00:33:A-Stream2", 10}});
    m_pRunner->CB_Patrol();
    ASSERT_TRUE(PumpUntil([&] { return !platform.m_vecInvites.empty(); }));
    EXPECT_EQ(platform.m_vecInvites.front(), "7|00:33:10.1.1.2|1|2");
    SetDevPlatform(nullptr);
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.clear();
}

TEST_F(PatrolRunTest, TickerCountsOnTheInjectedClock)
{
    auto pClock = std::make_shared<CManualPatrolClock>();
    auto* pRunner = new CPatrolRunner(m_pMgr.get(), pClock, false);
    std::mutex mtx;
    std::vector<std::string> vecShown;
    pRunner->SetOnlineCheck([](const std::string&) { return true; });
    pRunner->SetShowSink([&](int, const std::string& s) {
        std::lock_guard lock(mtx);
        vecShown.push_back(s);
        return true;
    });
    pRunner->AppendPoints(0, {{"a", 2}, {"b", 2}});
    pRunner->StartPatrol(0);
    pRunner->StartTicker();
    for (uint64_t n = 1; n <= 5; ++n) {
        pClock->Advance(CPatrolRunner::TICK_MS);
        ASSERT_TRUE(PumpUntil([&] { return pRunner->Ticks() >= n; }));
    }
    EXPECT_EQ(pRunner->Ticks(), 5u);
    std::lock_guard lock(mtx);
    EXPECT_EQ(vecShown, (V{"a", "b", "a"}));
}

TEST_F(PatrolRunTest, HundredToursStartAndStopWhileTheTickerRuns)
{
    auto pClock = std::make_shared<CManualPatrolClock>();
    auto* pRunner = new CPatrolRunner(m_pMgr.get(), pClock, false);
    pRunner->SetOnlineCheck([](const std::string&) { return true; });
    std::atomic<int> nShown{0};
    pRunner->SetShowSink([&](int, const std::string&) {
        ++nShown;
        return true;
    });
    pRunner->StartTicker();
    std::atomic<bool> bStop{false};
    std::thread stepper([&] {
        while (!bStop) {
            pClock->Advance(CPatrolRunner::TICK_MS);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < CPatrolRunner::SLOT_COUNT; ++i) {
            pRunner->AppendPoints(i, {{"a", 1}, {"b", 1}});
            pRunner->StartPatrol(i);
        }
        ASSERT_TRUE(PumpUntil([&] { return nShown.load() > 100; }));
        for (int i = 0; i < CPatrolRunner::SLOT_COUNT; ++i)
            pRunner->StopPatrol(i);
        EXPECT_FALSE(pRunner->IsPatrolOn());
        nShown = 0;
    }
    bStop = true;
    stepper.join();
    delete pRunner; // joins the ticker while the clock stands still
}

} // namespace
