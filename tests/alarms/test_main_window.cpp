// The alarms inside the main window: the alarm list under the alarm button,
// the search page of the page bar, tree clicks routed to it, and the close
// that writes every alarm.
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "alarms/CMapDlg.h"
#include "alarms/CMapManagerDlg.h"
#include "alarms/CSearchAlarmDlg.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/CXImageButton.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "devices/CDeviceModule.h"
#include "devices/face/DevFaces.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"
#include "shell/CPageDlg.h"
#include "shell/CQuelvinDlg.h"
#include "shell/Faces.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include "AlarmTestSupport.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets a real main window over one camera record, "Gate" with id 7, and an alarm module
// that writes under a temporary folder. SetUp fills the globals and registers the module before it
// builds the window. The tests expect the alarm list and pages to be there as soon as SetUp ends.
class AlarmsInMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nScreenWidth = 1366;
        g_nScreenHeight = 768;
        g_nLayoutHeight = 768;
        g_nLoginType = 0;
        g_nExitConfirm = 0;
        g_nAutoLogin = 0;
        g_nMainPage = PAGE_LIVE;
        g_nCfgSubPage = -1;
        g_stUserRights = {1, 1, 1, 1, 1, 1, 1};
        {
            // The inner block releases the lock before the module and the window are built, so
            // neither is constructed while this thread holds it.
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
            _DEV_INFO& d = g_lstDevInfo.emplace_back();
            d.DevName = "Gate";
            d.DevId = "ID-1";
            d.DevType = DEV_TYPE_CAMERA;
            d.lTravikId = 7;
        }
        m_pModule = std::make_unique<CAlarmModule>(std::make_unique<CRecordingSoundSink>(), m_dir.Path());
        RegisterModule(*m_pModule);
        m_pDlg = new CQuelvinDlg;
        // From here the window's timers move only through AdvanceBy, so a test decides exactly how
        // many ticks pass.
        m_pDlg->Timers().UseManualClock();
        m_pDlg->show();
    }
    void TearDown() override
    {
        // The window goes first, while the module is still registered. Events left in the queue
        // are then delivered before the module is unregistered and destroyed.
        delete m_pDlg;
        QCoreApplication::sendPostedEvents();
        UnregisterModule(*m_pModule);
        m_pModule.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    // Posts an alarm for the camera by its id 7, stamped today at 1, 2 and nSecond. It is only
    // queued, so a caller must pump events before looking for its effect.
    void PostAlarm(int nType, int nSecond)
    {
        CDeviceAlarmMsg msg;
        msg.stSource.kind = ALARM_SOURCE_TRAVIK;
        msg.stSource.TravikId = 7;
        // The clock is read once, so year, month and day belong to the same date even when
        // midnight passes between the calls.
        const QDateTime now = QDateTime::currentDateTime();
        msg.stAlarm = MakeAlarm(nType, now.date().year(), now.date().month(), now.date().day(), 1, 2, nSecond);
        PostToWindow(m_pDlg, WM_DEVICE_ALARM, std::move(msg));
    }

    CTestProgramDir m_dir;
    std::unique_ptr<CAlarmModule> m_pModule;
    CQuelvinDlg* m_pDlg = nullptr;
};

TEST_F(AlarmsInMainWindow, AlarmReachesTheListAndTheCloseWritesIt)
{
    auto* pList = dynamic_cast<CAlarmListDlg*>(m_pDlg->AlarmList());
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->parentWidget(), m_pDlg);
    EXPECT_NE(dynamic_cast<CSearchAlarmDlg*>(m_pDlg->PageWindow(PAGE_ALARM)), nullptr);
    EXPECT_TRUE(m_pModule->Writer().IsRunning());

    PostAlarm(14, 1);
    PostAlarm(12, 2);
    // Both alarms are still in the queue at this point. Reading row 0 before two rows exist would
    // depend on timing.
    ASSERT_TRUE(PumpUntil([&] { return pList->List()->GetItemCount() == 2; }));
    EXPECT_EQ(pList->List()->GetItemText(0, 1), QStringLiteral("Video lost"));

    // The alarm page takes the tree's clicks.
    m_pDlg->ShowPage(PAGE_ALARM);
    m_pDlg->OnTreeDeviceClick(&g_lstDevInfo.front());
    EXPECT_EQ(m_pDlg->PageWindow(PAGE_ALARM)->findChild<QLineEdit*>("1233")->text(), QStringLiteral("Gate"));

    // A normal close stops and joins the writer after its last pass.
    m_pDlg->OnBnClickedClose();
    // The manual clock stands still by itself, so a step of the close that waits on a window timer
    // needs this push.
    m_pDlg->Timers().AdvanceBy(500);
    QCoreApplication::sendPostedEvents();
    // The result is not used here. If the wait times out, the check on the next line fails.
    PumpUntil([&] { return !m_pModule->Writer().IsRunning(); });
    EXPECT_FALSE(m_pModule->Writer().IsRunning());
    // The time range runs from 0 to INT32_MAX, so today's alarms fall inside it. The messages
    // carried only the id 7, so finding both under "Gate" also shows that the id was turned into
    // the device's name.
    SAlarmLogQuery q;
    q.strDevice = "Gate";
    q.tStart = 0;
    q.tEnd = INT32_MAX;
    q.bAll = true;
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), q).size(), 2u);
}

TEST_F(AlarmsInMainWindow, MapPageShowsTheBlinkWithoutLosingTheView)
{
    auto* pPage = dynamic_cast<CMapManagerDlg*>(m_pDlg->PageWindow(PAGE_MAP));
    ASSERT_NE(pPage, nullptr);
    m_pDlg->ShowPage(PAGE_MAP);
    CMapDlg* pCanvas = pPage->Canvas();
    ASSERT_TRUE(pCanvas->isVisible());
    // Twice the canvas's width leaves room to zoom in. A picture of the canvas's own size would
    // not zoom at all.
    QImage img(pCanvas->width() * 2, pCanvas->height(), QImage::Format_RGB32);
    img.fill(Qt::gray);
    const std::string strPic = m_dir.Path() + "plan.jpg";
    ASSERT_TRUE(img.save(QString::fromStdString(strPic), "JPG"));
    ASSERT_EQ(pCanvas->AddMap("Plan", strPic), CMapDlg::EAddMap::Added);
    DevMap().MapPlaceDevice(pCanvas->mapToGlobal(QPoint(40, 50)), &g_lstDevInfo.front());
    ASSERT_EQ(DevMap().MapDevices().size(), 1u);
    pCanvas->SetMouseMode(CMapDlg::MODE_ZOOM_IN);
    pCanvas->OnLButtonDown({pCanvas->width() - 20, pCanvas->height() - 20});
    const QRect rcZoomed = pCanvas->ViewRect();
    // Without a real zoom here, the comparisons in the loop below would pass without proving
    // anything.
    ASSERT_NE(rcZoomed, pCanvas->rect());

    {
        // The flag is set under the lock, and the block ends before the timers run, so no tick
        // runs while this thread holds it.
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.front().bAlarmFlash = 1;
    }
    int nAlarmTicks = 0;
    // One sample is taken after each simulated second, and nAlarm is 1 only while the icon is red.
    // The sum 5 over 30 samples means five red seconds and a blink that then stops by itself.
    for (int i = 0; i < 30; ++i) {
        m_pDlg->Timers().AdvanceBy(1000);
        QCoreApplication::sendPostedEvents();
        nAlarmTicks += pCanvas->Store().m_lstDev[0].nAlarm;
        EXPECT_EQ(pCanvas->ViewRect(), rcZoomed);
    }
    EXPECT_EQ(nAlarmTicks, 5) << "ten phases, every second one red";
    EXPECT_EQ(pCanvas->Store().m_lstDev[0].nAlarm, 0);
    EXPECT_EQ(g_lstDevInfo.front().bAlarmFlash, 0);
}

// The search page moved to an extension monitor shows its own device tree
// at its left with its controls beside it; a device clicked there is the
// device searched, as with the main window's tree; back in the main window
// the tree goes.
class AlarmSearchOnExtensionScreen : public AlarmsInMainWindow {
protected:
    class CTwoMonitors : public CShellSessionFace {
    public:
        // Reports one extra monitor directly right of the 1366 pixel wide main screen. Its second
        // rectangle is 24 pixels lower in height than the first.
        std::vector<CMonitorRect> GetExtensionMonitors() const override
        {
            return {{QRect(1366, 0, 1280, 1024), QRect(1366, 0, 1280, 1000)}};
        }
    };
    void SetUp() override
    {
        g_nMonitorMode = 1;
        SetShellSession(&m_session);
        RegisterModule(m_devices);
        g_lstDevGroupInfo.clear();
        g_lstDevGroupInfo.push_back({"Default", 0});
        // The base builds the window, so the monitor mode, the session, the device module and the
        // group are in place before this call.
        AlarmsInMainWindow::SetUp();
        // This must follow the base SetUp, which clears the device list and adds the camera anew.
        g_lstDevInfo.front().GroupName = "Default";
    }
    void TearDown() override
    {
        // The base deletes the window first, while the session and the device module are still
        // registered. The session pointer is then reset because m_session dies with the fixture.
        AlarmsInMainWindow::TearDown();
        UnregisterModule(m_devices);
        SetShellSession(nullptr);
        g_lstDevGroupInfo.clear();
        g_nMonitorMode = 0;
    }
    CTwoMonitors m_session;
    CDeviceModule m_devices;
};

TEST_F(AlarmSearchOnExtensionScreen, OwnTreeChoosesTheDevice)
{
    auto* pPage = dynamic_cast<CSearchAlarmDlg*>(m_pDlg->PageWindow(PAGE_ALARM));
    ASSERT_NE(pPage, nullptr);
    CDeviceListDlg* pTree = pPage->DevicePanel();
    ASSERT_NE(pTree, nullptr);
    // isVisibleTo asks whether the tree would show if the page did, so the answer holds even while
    // the page itself is hidden.
    EXPECT_FALSE(pTree->isVisibleTo(pPage));
    auto* pField = pPage->findChild<QLineEdit*>("1233");
    ASSERT_NE(pField, nullptr);
    EXPECT_EQ(pField->x(), 134);

    QMenu* pMenu = m_pDlg->PageBar()->OnTabRightPress(CPageDlg::IDC_TAB_ALARM, false);
    ASSERT_NE(pMenu, nullptr);
    // The menu is returned, not run, so the test triggers its first entry itself and then deletes
    // the menu.
    pMenu->actions()[0]->trigger();
    delete pMenu;
    ASSERT_EQ(pPage->parentWidget(), nullptr) << "a window of its own on the monitor";
    EXPECT_EQ(pPage->OnExtraScreen(), 1);
    EXPECT_TRUE(pTree->isVisible());
    EXPECT_EQ(pTree->geometry(), QRect(5, 5, 220, pPage->height() - 5));
    // The tree starts at 5 and is 220 wide, so it ends at 225. The controls move right by that
    // much, and the field goes from 134 to 359.
    EXPECT_EQ(pField->x(), 225 + 134);

    // The recursive flag is needed to look below the top-level items of the tree.
    const auto items = pTree->Tree()->findItems("Gate", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    pTree->OnClickDevTree(items.front());
    EXPECT_EQ(pField->text(), QStringLiteral("Gate"));

    // Back to the main window: no own tree, the controls at their place.
    pMenu = m_pDlg->PageBar()->OnTabRightPress(CPageDlg::IDC_TAB_ALARM, false);
    ASSERT_NE(pMenu, nullptr);
    // The same first entry now works the other way and brings the page home.
    pMenu->actions()[0]->trigger();
    delete pMenu;
    EXPECT_EQ(pPage->parentWidget(), m_pDlg);
    EXPECT_EQ(pPage->OnExtraScreen(), 0);
    EXPECT_FALSE(pTree->isVisibleTo(pPage));
    EXPECT_EQ(pField->x(), 134);
}

// The main window's panel offers its map list only while the e-map page is
// the page in use.
TEST_F(AlarmSearchOnExtensionScreen, MapListButtonFollowsTheMapPage)
{
    CDeviceListDlg* pPanel = CDeviceListDlg::MainPanel();
    ASSERT_NE(pPanel, nullptr);
    // The map page comes up twice, so the list has to come back after it was switched off, and it
    // is left for two different pages.
    const struct {
        int nPage;
        bool bMapList;
    } steps[] = {{PAGE_MAP, true}, {PAGE_LIVE, false}, {PAGE_MAP, true}, {PAGE_ALARM, false}};
    for (const auto& step : steps) {
        // A real click on the tab is used, so the update of g_nMainPage is tested along with the
        // panel.
        QTest::mouseClick(m_pDlg->PageBar()->Tab(step.nPage), Qt::LeftButton);
        EXPECT_EQ(g_nMainPage, step.nPage);
        EXPECT_EQ(pPanel->IsMapListButtonEnabled(), step.bMapList) << step.nPage;
        EXPECT_EQ(pPanel->TreeMode() == CDeviceListDlg::MODE_MAPLIST, step.bMapList) << step.nPage;
    }
}

} // namespace
