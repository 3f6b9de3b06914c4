// The map's video window talking to a devsim camera over loopback: talk
// starts on the device's answer and ends on its end answer, and closing the
// window ends a talk, also one the device has not answered yet, before the
// stream stops. The device panels follow a new map where the page is served.
#include "alarms/CAlarmModule.h"
#include "alarms/CMapDlg.h"
#include "alarms/CMapManagerDlg.h"
#include "compat/Post.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/CFennickCtrl.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/conn/CSelvaneCtrl.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "sdk/travik/TravikProtocol.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoModule.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include "AlarmTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace {

// Device messages posted to the main window reach the device module.
class CDevHub : public QObject {
public:
    explicit CDevHub(CShellModule& module) : m_module(module) { RegisterPostTarget(this); }
    ~CDevHub() override { UnregisterPostTarget(this); }
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == CPostedEvent::EventType()) {
            m_module.OnMessage(*static_cast<CPostedEvent*>(pEvent));
            return true;
        }
        return QObject::event(pEvent);
    }

private:
    CShellModule& m_module;
};

class MapTalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        RegisterModule(m_video);
        RegisterModule(m_devices);
        m_pAlarms = std::make_unique<CAlarmModule>(std::make_unique<CRecordingSoundSink>(), m_dir.Path());
        RegisterModule(*m_pAlarms);
        m_pHub = std::make_unique<CDevHub>(m_devices);
        SetMainWindowTarget(m_pHub.get());
        g_pSelvaneCtrl = new CSelvaneCtrl();
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        g_pTravikCtrl->Advise(g_pTravikEvents);
        m_pMain = std::make_unique<QWidget>();
        m_pMain->resize(1024, 768);
        m_pBar = std::make_unique<CVideoToolbarDlg>(m_pMain.get(), 0);
        m_pBar->OnInitDialog();
        m_pPage = m_pAlarms->CreateMapPage(m_pMain.get(), QRect(235, 91, 781, 667));
        m_pMain->show();
    }
    void TearDown() override
    {
        if (CMapDlg* p = m_pAlarms->MapCanvas())
            p->VideoDlg()->OnClose();
        delete m_pPage;
        m_pBar.reset();
        m_pMain.reset();
        ReleaseMediaControls();
        PumpUntil([] { return false; }, 20);
        {
            std::lock_guard lock(g_csDevInfo);
            for (_DEV_INFO& d : g_lstDevInfo)
                ReleaseStreamSlots(d);
            g_lstDevInfo.clear();
        }
        delete g_pSelvaneCtrl;
        g_pSelvaneCtrl = nullptr;
        SetMainWindowTarget(nullptr);
        m_pHub.reset();
        UnregisterModule(*m_pAlarms);
        m_pAlarms.reset();
        UnregisterModule(m_devices);
        UnregisterModule(m_video);
    }
    // devsim's camera "Gate" listed with its stream slots; registered with
    // the auxiliary control when bTalk (talk needs the device messages).
    static _DEV_INFO* AddGate(const CDevSim& sim, bool bTalk)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevId = "SIM0";
        d.DevName = "Gate";
        d.DevType = DEV_TYPE_CAMERA;
        d.VisitMod = VISIT_RTSP;
        d.IPAddr = sim.IpAddr(0);
        d.PtzPort = sim.XmlPort(0);
        d.VideoPort = sim.VideoPort(0);
        d.LoginName = "admin";
        d.LoginPsw = "admin";
        d.RtpOverRtsp = 1;
        d.Online = 1;
        g_lstDevInfo.push_back(d);
        _DEV_INFO* pRec = &g_lstDevInfo.back();
        if (bTalk && RegisterDevice(*pRec, false) <= 0)
            return nullptr;
        CreateStreamSlots(*pRec);
        return pRec;
    }
    // The talk switches devsim's camera received, in order (1 on, 0 off).
    static std::vector<int> TalkRequests(const CDevSim& sim)
    {
        std::vector<int> v;
        for (const travik::SMessage& m : sim.Received(0))
            if (m.strType == travik::MSG_TALK)
                v.push_back(m.nCode);
        return v;
    }

    CTestProgramDir m_dir;
    CVideoModule m_video;
    CDeviceModule m_devices;
    std::unique_ptr<CAlarmModule> m_pAlarms;
    std::unique_ptr<CDevHub> m_pHub;
    std::unique_ptr<QWidget> m_pMain;
    std::unique_ptr<CVideoToolbarDlg> m_pBar;
    QWidget* m_pPage = nullptr;
};

TEST_F(MapTalk, DeviceEndsTheTalkAndClosingEndsItBeforeTheStream)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = false; // talk needs only the device-message port
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    _DEV_INFO* pRec = AddGate(sim, true);
    ASSERT_NE(pRec, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000));

    CMapVideodlg* pVideo = m_pAlarms->MapCanvas()->VideoDlg();
    pVideo->PlayDevice(pRec);
    pVideo->show();
    CVideoWnd* pPane = pVideo->VideoWnd();
    ASSERT_EQ(pPane->m_bWatching, 1);

    // Talk from the pane's menu: on once the device answers.
    pPane->OnMenuCommand(CVideoWnd::ID_MENU_MAP_SPEAK);
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakOn == 1; }));
    EXPECT_EQ(CVideoManagerDlg::IsTalkBusy(), -1);
    // Off again: the device's end answer ends it in the map's pane, and no
    // talk is left running anywhere.
    pPane->OnMenuCommand(CVideoWnd::ID_MENU_MAP_SPEAK);
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakOn == 0; }));
    EXPECT_EQ(CVideoManagerDlg::IsTalkBusy(), 0);
    EXPECT_EQ(TalkRequests(sim), (std::vector<int>{1, 0}));

    // Talking when the window closes: one stop goes out, the toolbar's talk
    // button shows idle, the pane stops.
    pPane->OnMenuCommand(CVideoWnd::ID_MENU_MAP_SPEAK);
    ASSERT_TRUE(PumpUntil([&] { return pPane->m_bSpeakOn == 1; }));
    m_pBar->SetTalkImage(true);
    pVideo->OnClose();
    EXPECT_FALSE(pVideo->isVisible());
    EXPECT_EQ(pPane->m_bWatching, 0);
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    EXPECT_EQ(m_pBar->ImageOf(CVideoToolbarDlg::IDC_BTN_SPEAK), 177u);
    ASSERT_TRUE(PumpUntil([&] { return TalkRequests(sim).size() == 4; }));
    EXPECT_EQ(TalkRequests(sim), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(CVideoManagerDlg::IsTalkBusy(), 0);

    // Asked but not answered yet when the window closes: the device is told
    // to stop, and its late answer starts nothing.
    pVideo->PlayDevice(pRec);
    ASSERT_EQ(pPane->m_bWatching, 1);
    pPane->OnMenuCommand(CVideoWnd::ID_MENU_MAP_SPEAK);
    EXPECT_EQ(pPane->m_bSpeakRequested, 1);
    pVideo->OnClose();
    EXPECT_EQ(pPane->m_bSpeakRequested, 0);
    ASSERT_TRUE(PumpUntil([&] { return TalkRequests(sim).size() == 6; }));
    EXPECT_EQ(TalkRequests(sim).back(), 0);
    EXPECT_EQ(pPane->m_bSpeakOn, 0);
    EXPECT_EQ(CVideoManagerDlg::IsTalkBusy(), 0);
}

// Pictures the pane decoded from the slot that renders into it.
long PanePictures(const _DEV_INFO& d, CVideoWnd* pPane)
{
    for (CRtspEvents* p : {d.pRtspEvent1, d.pRtspEvent2})
        if (p && p->IsRendering() && p->RenderWnd() == pPane->Surface() && p->Player() && p->Player()->Player())
            return static_cast<long>(p->Player()->Player()->DecodedPictures(p->RenderId()));
    return 0;
}

TEST_F(MapTalk, ClickedCameraOpensInFrontWithItsNameAndPicture)
{
    SDevSimOptions opt;
    opt.nCameras = 1;
    opt.nSearchPort = -1;
    opt.bRtsp = true;
    CDevSim sim(opt);
    std::string strError;
    ASSERT_TRUE(sim.Start(&strError)) << strError;
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    _DEV_INFO* pRec = AddGate(sim, false);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const std::string strPic = m_dir.Path() + "plan.jpg";
    ASSERT_TRUE(img.save(QString::fromStdString(strPic), "JPG"));
    CMapDlg* pCanvas = m_pAlarms->MapCanvas();
    ASSERT_EQ(pCanvas->AddMap("Site", strPic), CMapDlg::EAddMap::Added);
    const QPoint ptIcon(300, 250);
    pCanvas->PlaceDevice(pCanvas->mapToGlobal(ptIcon), pRec);

    // A click on the camera: the window opens as a dialog of the main
    // window (kept in front of it), 352 x 288 with its bottom-right corner
    // at the canvas's middle, named after the camera, and plays it.
    CMapVideodlg* pVideo = pCanvas->VideoDlg();
    pCanvas->OnLButtonDown(ptIcon);
    ASSERT_TRUE(pVideo->isVisible());
    CVideoWnd* pPane = pVideo->VideoWnd();
    // The second click of a double click on the camera lands in the window
    // that just opened under it: no full screen.
    QTest::mouseDClick(pPane, Qt::LeftButton, {}, pPane->rect().center());
    EXPECT_FALSE(pVideo->IsFullScreen());
    EXPECT_EQ(pVideo->windowType(), Qt::Dialog);
    ASSERT_NE(pVideo->windowHandle(), nullptr);
    EXPECT_EQ(pVideo->windowHandle()->transientParent(), m_pMain->windowHandle());
    const QPoint ptMiddle = pCanvas->mapToGlobal(QPoint(pCanvas->width() / 2, pCanvas->height() / 2));
    EXPECT_EQ(pVideo->geometry(), QRect(ptMiddle - QPoint(352, 288), QSize(352, 288)));
    EXPECT_EQ(pVideo->windowTitle(), QStringLiteral("Gate"));
    EXPECT_EQ(pPane->m_stDevInfo.DevName, "Gate");
    EXPECT_EQ(pPane->geometry(), pVideo->rect());
    ASSERT_TRUE(PumpUntil([&] { return PanePictures(*pRec, pPane) > 3; }, 30000));
    const long lStream = pRec->pRtspEvent1->StreamId() ? pRec->pRtspEvent1->StreamId() : pRec->pRtspEvent2->StreamId();
    ASSERT_NE(lStream, 0);

    // The camera clicked again while it plays: the stream and its picture go
    // on, nothing restarts.
    pCanvas->OnLButtonDown(ptIcon);
    EXPECT_EQ(pPane->m_bWatching, 1);
    EXPECT_TRUE(pRec->pRtspEvent1->StreamId() == lStream || pRec->pRtspEvent2->StreamId() == lStream);
    const long nBefore = PanePictures(*pRec, pPane);
    EXPECT_GT(nBefore, 3) << "the picture goes on";
    // A double click of the operator's own toggles full screen.
    PumpUntil([] { return false; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    QTest::mouseDClick(pPane, Qt::LeftButton, {}, pPane->rect().center());
    EXPECT_TRUE(pVideo->IsFullScreen());
    pVideo->ToggleFullScreen();
    pVideo->OnClose();
    EXPECT_EQ(pRec->bWatching, 0);
}

// The item of a map in a panel's tree and the text of its parent item.
QString ParentOf(CDeviceListDlg* pPanel, const QString& strMap)
{
    const auto items = pPanel->Tree()->findItems(strMap, Qt::MatchExactly | Qt::MatchRecursive);
    if (items.size() != 1)
        return QStringLiteral("<%1 items>").arg(items.size());
    return items.front()->parent() ? items.front()->parent()->text(0) : QStringLiteral("<top>");
}

TEST_F(MapTalk, NewMapsJoinTheMapListOfThePanelThatServesThePage)
{
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::gray);
    const std::string strPic = m_dir.Path() + "plan.jpg";
    ASSERT_TRUE(img.save(QString::fromStdString(strPic), "JPG"));
    auto* pMainPanel = static_cast<CDeviceListDlg*>(m_devices.CreateDeviceListPanel(m_pMain.get()));
    ASSERT_EQ(CDeviceListDlg::MainPanel(), pMainPanel);
    pMainPanel->OnBnClickedBtnMapList();
    const QString strRoot = ResText(329); // the map list's root
    CMapDlg* pCanvas = m_pAlarms->MapCanvas();
    auto* pPage = m_pAlarms->MapPage();

    // In the main window: the main panel's tree.
    ASSERT_EQ(pCanvas->AddMap("Site", strPic), CMapDlg::EAddMap::Added);
    EXPECT_EQ(ParentOf(pMainPanel, "Site"), strRoot);
    EXPECT_EQ(pMainPanel->Tree()->currentItem()->text(0), QStringLiteral("Site"));
    pCanvas->OnRButtonDown({40, 40}, pCanvas->mapToGlobal(QPoint(40, 40)));
    pCanvas->ContextMenu()->hide();
    pCanvas->OnMenuCommand(CMapDlg::ID_ADD_SUBMAP);
    pCanvas->AddMapDlg()->hide();
    ASSERT_EQ(pCanvas->AddMap("Hall", strPic), CMapDlg::EAddMap::Added);
    EXPECT_EQ(ParentOf(pMainPanel, "Hall"), QStringLiteral("Site"));
    EXPECT_FALSE(pPage->Panel()->isVisibleTo(pPage));

    // On an extension screen the page's own panel shows the maps and takes
    // the new one; the main panel, still on its map list, follows.
    m_pAlarms->SetMapPageScreen(1);
    ASSERT_TRUE(pPage->Panel()->isVisibleTo(pPage));
    EXPECT_EQ(pPage->Panel()->TreeMode(), CDeviceListDlg::MODE_MAPLIST);
    EXPECT_EQ(ParentOf(pPage->Panel(), "Hall"), QStringLiteral("Site"));
    pCanvas->OnRButtonDown({60, 60}, pCanvas->mapToGlobal(QPoint(60, 60)));
    pCanvas->ContextMenu()->hide();
    pCanvas->OnMenuCommand(CMapDlg::ID_ADD_SUBMAP);
    pCanvas->AddMapDlg()->hide();
    ASSERT_EQ(pCanvas->AddMap("Desk", strPic), CMapDlg::EAddMap::Added);
    EXPECT_EQ(ParentOf(pPage->Panel(), "Desk"), QStringLiteral("Hall"));
    EXPECT_EQ(pPage->Panel()->Tree()->currentItem()->text(0), QStringLiteral("Desk"));
    EXPECT_EQ(ParentOf(pMainPanel, "Desk"), QStringLiteral("Hall"));
    // A panel on another view learns of maps when it shows the list.
    pMainPanel->OnBnClickedBtnOriginal();
    pCanvas->OnMenuCommand(CMapDlg::ID_ADD_MAP);
    pCanvas->AddMapDlg()->hide();
    ASSERT_EQ(pCanvas->AddMap("Yard", strPic), CMapDlg::EAddMap::Added);
    EXPECT_EQ(ParentOf(pPage->Panel(), "Yard"), strRoot);
    EXPECT_EQ(ParentOf(pMainPanel, "Yard"), QStringLiteral("<0 items>"));
    pMainPanel->OnBnClickedBtnMapList();
    EXPECT_EQ(ParentOf(pMainPanel, "Yard"), strRoot);
    m_pAlarms->SetMapPageScreen(0);
    delete pMainPanel;
}

} // namespace
