// Live video against simulated IP cameras on loopback: sixteen cameras in
// the 16-pane grid show sixteen pictures on their sub streams, the 4-pane
// layout moves the four shown panes to main streams, and a new grid reopens
// the saved layout; one device shown in a second pane moves its picture
// there and keeps one stream.
#include "LiveSupport.h"

#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/CVideoGridFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LiveTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        g_nDefDisplayMode = 9;
        g_nAutoSwitchStream = 1;
        LiveGridTest::SetUp();
    }
    _DEV_INFO& Dev(int i)
    {
        auto it = g_lstDevInfo.begin();
        std::advance(it, i);
        return *it;
    }
    // Pictures decoded in pane i from the slot that renders there.
    long PanePictures(int i)
    {
        CVideoWnd* p = m_pMgr->Wnd(i);
        if (!p->m_bWatching)
            return 0;
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevId == p->m_stDevInfo.DevId)
                return Pictures(SlotShownIn(d, p->Surface()));
        return 0;
    }
    bool AllShowPictures(int nPanes, long nMin)
    {
        for (int i = 0; i < nPanes; ++i)
            if (PanePictures(i) < nMin)
                return false;
        return true;
    }
    // The centre of a pane is not black: a picture is drawn there.
    bool PaneHasPicture(int i)
    {
        const QImage img = m_pMgr->Wnd(i)->grab().toImage();
        return QColor(img.pixel(img.width() / 2, img.height() / 3)) != QColor(Qt::black);
    }

};

TEST_F(LiveTest, SixteenCamerasLayoutPolicyAndRestart)
{
    constexpr int N = 16;
    CIpCameras cams;
    if (!cams.Start(N, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    for (int i = 0; i < N; ++i)
        AddCamera(i, cams.Port(i), "cif");

    m_pMgr->SetDisplayMode(16, 0, 0);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(m_pMgr->AddWatch(m_pMgr->SelectedWnd(), &Dev(i), 1, 1, 0, 0, 1), 0) << i;
    // The double-click path took the next free pane each time.
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(m_pMgr->Wnd(i)->m_stDevInfo.DevId, Dev(i).DevId);
        EXPECT_EQ(OpenStreams(Dev(i)), 1);
        EXPECT_EQ(Dev(i).pRtspEvent1->StreamType(), STREAM_SUB);
    }
    ASSERT_TRUE(PumpUntil([&] { return AllShowPictures(N, 3); }, 90000));
    for (int i = 0; i < N; ++i)
        EXPECT_TRUE(PaneHasPicture(i)) << "pane " << i;
    EXPECT_EQ(g_lstSurStatusInfo.size(), static_cast<size_t>(N));

    // Four panes: the shown panes go to their main streams; the sub
    // streams they leave are closed.
    m_pMgr->SetDisplayMode(4, 0, 0);
    m_pMgr->SaveWatchStatus();
    ASSERT_TRUE(SaveRecoverInfo());
    for (int i = 0; i < 4; ++i) {
        CRtspEvents* pSlot = SlotShownIn(Dev(i), m_pMgr->Wnd(i)->Surface());
        ASSERT_NE(pSlot, nullptr) << i;
        EXPECT_EQ(pSlot->StreamType(), STREAM_MAIN);
        EXPECT_EQ(OpenStreams(Dev(i)), 1);
        EXPECT_TRUE(m_pMgr->Wnd(i)->m_stDevInfo.Resolution.empty());
    }
    EXPECT_EQ(Dev(5).pRtspEvent1->StreamType(), STREAM_SUB); // not in the layout
    ASSERT_TRUE(PumpUntil([&] { return AllShowPictures(4, 3); }, 60000));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(PaneHasPicture(i)) << "pane " << i;

    // The next start: a new grid reopens the same layout from Recover.xml.
    m_pMgr->RemoveAllWatch();
    g_lstSurStatusInfo.clear();
    ASSERT_TRUE(LoadRecoverInfo());
    NewGrid();
    m_pMgr->RecoverWatchStatus();
    EXPECT_EQ(m_pMgr->DispMode(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_pMgr->Wnd(i)->m_stDevInfo.DevId, Dev(i).DevId);
        CRtspEvents* pSlot = SlotShownIn(Dev(i), m_pMgr->Wnd(i)->Surface());
        ASSERT_NE(pSlot, nullptr);
        EXPECT_EQ(pSlot->StreamType(), STREAM_MAIN);
    }
    for (int i = 4; i < N; ++i)
        EXPECT_EQ(OpenStreams(Dev(i)), 0) << i;
    ASSERT_TRUE(PumpUntil([&] { return AllShowPictures(4, 3); }, 60000));
}

TEST_F(LiveTest, PicturesMoveBetweenPanesAndStreamsAreShared)
{
    CIpCameras cams;
    if (!cams.Start(2, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    _DEV_INFO& a = AddCamera(0, cams.Port(0), "cif");
    _DEV_INFO& b = AddCamera(1, cams.Port(1), "cif");
    m_pMgr->SetDisplayMode(9, 0, 0);

    // The drop path into pane 2, then the same device into pane 6: the
    // picture moves, pane 2 is idle, one stream stays.
    ASSERT_EQ(m_pMgr->AddWatch(2, &a, 1, 0, 0, 0, 1), 0);
    ASSERT_EQ(m_pMgr->AddWatch(6, &a, 1, 0, 0, 0, 1), 0);
    EXPECT_FALSE(m_pMgr->Wnd(2)->m_bWatching);
    EXPECT_TRUE(m_pMgr->Wnd(2)->m_stDevInfo.DevId.empty());
    EXPECT_TRUE(m_pMgr->Wnd(6)->m_bWatching);
    EXPECT_EQ(OpenStreams(a), 1);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(6) > 3; }, 30000));

    // The main stream of the same device in another pane opens the second
    // slot; both panes play.
    _DEV_INFO mainReq = a;
    mainReq.Resolution.clear();
    ASSERT_EQ(m_pMgr->Wnd(7)->AddWatch(&mainReq, 0), 0);
    EXPECT_EQ(OpenStreams(a), 2);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(6) > 6 && PanePictures(7) > 3; }, 30000));

    // Swapping a busy pane with another busy pane swaps the pictures.
    ASSERT_EQ(m_pMgr->AddWatch(0, &b, 1, 0, 0, 0, 1), 0);
    m_pMgr->ChangeDispWnd(m_pMgr->Wnd(0), m_pMgr->Wnd(6)->Surface());
    EXPECT_EQ(m_pMgr->Wnd(6)->m_stDevInfo.DevId, b.DevId);
    EXPECT_EQ(m_pMgr->Wnd(0)->m_stDevInfo.DevId, a.DevId);
    EXPECT_NE(SlotShownIn(b, m_pMgr->Wnd(6)->Surface()), nullptr);
    EXPECT_NE(SlotShownIn(a, m_pMgr->Wnd(0)->Surface()), nullptr);
    EXPECT_EQ(OpenStreams(b), 1);

    // Stopping a pane deletes the stream nobody else uses and saves.
    ASSERT_EQ(m_pMgr->StopWatchWnd(6, 1), 0);
    EXPECT_EQ(OpenStreams(b), 0);
    EXPECT_EQ(b.bWatching, 0);
    EXPECT_EQ(m_pMgr->StopWatchWnd(6, 1), -1);
    for (const _SUR_STATUS_INFO& e : g_lstSurStatusInfo)
        EXPECT_NE(e.DevId, b.DevId);

    // A device that is no longer listed is refused and the pane stays idle.
    _DEV_INFO gone = b;
    gone.DevId = "gone";
    EXPECT_EQ(m_pMgr->Wnd(8)->AddWatch(&gone, 0), -1);
    EXPECT_FALSE(m_pMgr->Wnd(8)->m_bWatching);
}

// A pop-up pane (the map's video window) showing the other stream of a
// device the grid plays: its close leaves the device watched, and the grid's
// stop after it ends the watch.
TEST_F(LiveTest, APopUpsCloseLeavesTheGridsStreamWatched)
{
    CIpCameras cams;
    if (!cams.Start(1, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    _DEV_INFO& a = AddCamera(0, cams.Port(0), "cif");
    m_pMgr->SetDisplayMode(9, 0, 0);
    ASSERT_EQ(m_pMgr->AddWatch(0, &a, 1, 0, 0, 0, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(0) > 3; }, 30000));

    QWidget popup;
    popup.resize(352, 288);
    CVideoWnd mapPane(&popup, 0, 1);
    mapPane.setGeometry(popup.rect());
    popup.show();
    _DEV_INFO mainReq = a;
    mainReq.Resolution.clear();
    ASSERT_EQ(mapPane.AddWatch(&mainReq, 0), 0);
    EXPECT_EQ(OpenStreams(a), 2);
    EXPECT_NE(SlotShownIn(a, mapPane.Surface()), nullptr);

    EXPECT_EQ(mapPane.StopWatch(1), 0);
    EXPECT_EQ(a.bWatching, 1) << "the grid's pane still plays the device";
    EXPECT_EQ(OpenStreams(a), 1);
    const long nBefore = PanePictures(0);
    EXPECT_TRUE(PumpUntil([&] { return PanePictures(0) > nBefore + 3; }, 30000));

    // The other way round: the grid stops first, the pop-up still plays.
    ASSERT_EQ(mapPane.AddWatch(&mainReq, 0), 0);
    ASSERT_EQ(m_pMgr->StopWatchWnd(0, 1), 0);
    EXPECT_EQ(a.bWatching, 1) << "the pop-up still plays the device";
    EXPECT_EQ(mapPane.StopWatch(1), 0);
    EXPECT_EQ(a.bWatching, 0);
    EXPECT_EQ(OpenStreams(a), 0);
}

} // namespace

namespace {

// A camera that goes away and comes back on its port: the pane's stream
// picks up again by itself, without anybody reopening it.
TEST_F(LiveTest, CameraThatReturnsPlaysAgain)
{
    auto cams = std::make_unique<CIpCameras>();
    if (!cams->Start(1, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    const int nPort = cams->Port(0);
    _DEV_INFO& a = AddCamera(0, nPort, "cif");
    ASSERT_EQ(m_pMgr->AddWatch(0, &a, 1, 0, 0, 0, 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(0) > 3; }, 30000));

    a.Online = 1; // the main window's status handlers keep this state
    m_pMgr->UpdateOfflineNotes();
    EXPECT_FALSE(m_pMgr->Wnd(0)->IsOfflineShown());
    cams.reset(); // the camera goes away
    a.Online = 0;
    m_pMgr->UpdateOfflineNotes();
    EXPECT_TRUE(m_pMgr->Wnd(0)->IsOfflineShown());
    long nBefore = PanePictures(0);
    PumpUntil([&] {
        const long n = PanePictures(0);
        const bool bStill = n == nBefore;
        nBefore = n;
        return bStill;
    }, 3000);
    cams = std::make_unique<CIpCameras>();
    ASSERT_TRUE(cams->Start(1, {"--no-audio", "--ports", QString::number(nPort)}));
    const long nAtReturn = PanePictures(0);
    EXPECT_TRUE(PumpUntil([&] { return PanePictures(0) > nAtReturn + 10; }, 60000));
    EXPECT_TRUE(m_pMgr->Wnd(0)->m_bWatching);
    a.Online = 1;
    m_pMgr->UpdateOfflineNotes();
    EXPECT_FALSE(m_pMgr->Wnd(0)->IsOfflineShown());
}

} // namespace

namespace {

int KindShown(const _DEV_INFO& d, CVideoWnd* p)
{
    CRtspEvents* pSlot = SlotShownIn(d, p->Surface());
    return pSlot ? pSlot->StreamType() : -1;
}

// Maximizing a pane of a 9-pane grid raises it to the main stream and the
// restore lowers it again; a pane switched by hand keeps its choice through
// layout changes until it stops.
TEST_F(LiveTest, MaximizeRestoreAndManualChoice)
{
    CIpCameras cams;
    if (!cams.Start(2, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    _DEV_INFO& a = AddCamera(0, cams.Port(0), "cif");
    _DEV_INFO& b = AddCamera(1, cams.Port(1), "cif");
    m_pMgr->SetDisplayMode(9, 0, 0);
    ASSERT_EQ(m_pMgr->AddWatch(4, &a, 1, 0, 0, 0, 1), 0);
    ASSERT_EQ(m_pMgr->AddWatch(5, &b, 1, 0, 0, 0, 1), 0);
    CVideoWnd* pA = m_pMgr->Wnd(4);
    CVideoWnd* pB = m_pMgr->Wnd(5);
    EXPECT_EQ(KindShown(a, pA), STREAM_SUB);
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(4) > 3 && PaneHasPicture(4); }, 30000));

    // Maximized: the sub stream's last picture stays, scaled to the pane,
    // until the main stream draws its first.
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 4);
    EXPECT_EQ(KindShown(a, pA), STREAM_MAIN);
    EXPECT_TRUE(pA->m_bRememberSub);
    EXPECT_EQ(OpenStreams(a), 1);
    ASSERT_NE(pA->HeldPicture(), nullptr);
    EXPECT_EQ(pA->HeldPicture()->size(), pA->Surface()->size());
    EXPECT_TRUE(PaneHasPicture(4)) << "no black pane while the main stream starts";
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(4) > 3; }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return pA->HeldPicture() == nullptr; }, 5000)) << "the held picture goes";
    m_pMgr->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, 4);
    EXPECT_EQ(KindShown(a, pA), STREAM_SUB);
    EXPECT_FALSE(pA->m_bRememberSub);

    // Pane 5 is switched to the main stream by hand; coming back to nine
    // panes from four lowers the automatic panes but leaves pane 5 alone.
    m_pMgr->SelectWnd(5);
    ASSERT_EQ(pB->SwitchStream(), 0);
    EXPECT_EQ(KindShown(b, pB), STREAM_MAIN);
    m_pMgr->SetDisplayMode(4, 0, 0);
    m_pMgr->SetDisplayMode(9, 0, 0);
    EXPECT_EQ(KindShown(b, pB), STREAM_MAIN);
    EXPECT_EQ(KindShown(a, pA), STREAM_SUB);

    // Once stopped, the pane follows the policy again.
    ASSERT_EQ(m_pMgr->StopWatchWnd(5, 1), 0);
    EXPECT_TRUE(pB->m_bAllowAutoSwitch);
    EXPECT_EQ(OpenStreams(b), 0);
}

} // namespace

// The device list panel's double click, drop and removal reach the grid.
TEST_F(LiveTest, DevicePanelOpensDropsAndStopsPanes)
{
    CIpCameras cams;
    if (!cams.Start(2, {"--no-audio"}))
        GTEST_SKIP() << "the RTSP cameras cannot run here";
    AddCamera(0, cams.Port(0), "cif");
    AddCamera(1, cams.Port(1), "cif");
    m_pMgr->SetDisplayMode(4, 0, 0);
    CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
    CVideoGridFace host;

    host.PlayInSelectedWnd(&Dev(0));
    EXPECT_TRUE(m_pMgr->Wnd(0)->m_bWatching);
    host.PlayInDroppedWnd(m_pMgr->Wnd(3), &Dev(1));
    EXPECT_TRUE(m_pMgr->Wnd(3)->m_bWatching);
    EXPECT_EQ(m_pMgr->Wnd(3)->m_stDevInfo.DevId, Dev(1).DevId);
    EXPECT_EQ(host.GridPaneCount(0), 4);
    EXPECT_EQ(host.AddWatch(0, 4, &Dev(1)), -100) << "beyond the layout";

    host.StopWatchEverywhere(&Dev(1));
    EXPECT_FALSE(m_pMgr->Wnd(3)->m_bWatching);
    EXPECT_TRUE(m_pMgr->Wnd(0)->m_bWatching);
    host.ClearAllPanes();
    EXPECT_FALSE(m_pMgr->Wnd(0)->m_bWatching);
    CVideoManagerDlg::s_aScreens[0] = nullptr;
}

// A video server's stream records name their stream in Resolution ("10" ..
// "40", "cif"): a double-click into a 4-pane layout (which puts cameras on
// their main stream) must leave that name alone, so the first stream opens
// its own path and shows pictures, and the list record keeps "10" for the
// recording engine.
TEST_F(LiveTest, VideoServerStreamKeepsItsStreamNameInAutoStreamLayouts)
{
    SDevSimOptions opt;
    opt.nCameras = 0;
    opt.nVideoServers = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "devsim has no RTSP streams here";
    _DEV_INFO* pStream1 = nullptr;
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = sim.IpAddr(0);
        d.DevName = d.DevId + "-Stream1";
        d.DevType = DEV_TYPE_VIDEO_SERVER;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(0);
        d.PtzPort = sim.XmlPort(0);
        d.VideoPort = sim.VideoPort(0);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        d.Resolution = "10";
        g_lstDevInfo.push_back(d);
        CreateStreamSlots(g_lstDevInfo.back());
        pStream1 = &g_lstDevInfo.back();
    }
    m_pMgr->SetDisplayMode(4, 0, 0);
    ASSERT_EQ(m_pMgr->AddWatch(m_pMgr->SelectedWnd(), pStream1, 1, 1, 0, 0, 1), 0);
    EXPECT_EQ(pStream1->Resolution, "10");
    EXPECT_EQ(m_pMgr->Wnd(0)->m_stDevInfo.Resolution, "10");
    EXPECT_TRUE(PumpUntil([&] { return PanePictures(0) >= 3; }, 60000)) << "the first stream shows no picture";
}
