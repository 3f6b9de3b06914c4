// The alarms inside the main window: the alarm list under the alarm button,
// the search page of the page bar, tree clicks routed to it, and the close
// that writes every alarm.
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "alarms/CSearchAlarmDlg.h"
#include "compat/Post.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"
#include "shell/CQuelvinDlg.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include "AlarmTestSupport.h"

#include <QDateTime>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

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
        m_pDlg->Timers().UseManualClock();
        m_pDlg->show();
    }
    void TearDown() override
    {
        delete m_pDlg;
        QCoreApplication::sendPostedEvents();
        UnregisterModule(*m_pModule);
        m_pModule.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    void PostAlarm(int nType, int nSecond)
    {
        CDeviceAlarmMsg msg;
        msg.stSource.kind = ALARM_SOURCE_TRAVIK;
        msg.stSource.TravikId = 7;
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
    ASSERT_TRUE(PumpUntil([&] { return pList->List()->GetItemCount() == 2; }));
    EXPECT_EQ(pList->List()->GetItemText(0, 1), QStringLiteral("Video lost"));

    // The alarm page takes the tree's clicks.
    m_pDlg->ShowPage(PAGE_ALARM);
    m_pDlg->OnTreeDeviceClick(&g_lstDevInfo.front());
    EXPECT_EQ(m_pDlg->PageWindow(PAGE_ALARM)->findChild<QLineEdit*>("1233")->text(), QStringLiteral("Gate"));

    // A normal close stops and joins the writer after its last pass.
    m_pDlg->OnBnClickedClose();
    m_pDlg->Timers().AdvanceBy(500);
    QCoreApplication::sendPostedEvents();
    PumpUntil([&] { return !m_pModule->Writer().IsRunning(); });
    EXPECT_FALSE(m_pModule->Writer().IsRunning());
    SAlarmLogQuery q;
    q.strDevice = "Gate";
    q.tStart = 0;
    q.tEnd = INT32_MAX;
    q.bAll = true;
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), q).size(), 2u);
}

} // namespace
