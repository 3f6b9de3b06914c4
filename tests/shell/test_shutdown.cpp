// The close sequence: confirmation, the recording threads first, the final
// exit step, then every worker joined before the children and the shared
// lists go.
#include "ShellTestSupport.h"

#include "controls/CResMsgDlg.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Clicks the main window shut in different ways and reads back, from the calls recorded in m_svc,
// what stopped and in which order. The window runs on the fixture's clock, so a test can step
// right up to the delayed exit step and then past it. Two states are kept apart: the exit is in
// progress from the accepted click, while the window counts as closing only from the exit step,
// and it hides once the queued close request is delivered. Exiting with the record-all override on
// must leave the schemes as they were.
TEST_F(MainDlgTest, CancelledConfirmationKeepsTheProgramRunning)
{
    g_nExitConfirm = 1;
    m_svc.bConfirmExit = false;
    StartWindow();
    Advance(3000); // the recording threads run
    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_CLOSE), Qt::LeftButton);
    EXPECT_TRUE(m_svc.Called("ConfirmExit"));
    EXPECT_FALSE(m_pDlg->IsExitInProgress());
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CQuelvinDlg::TIMER_EXIT));
    EXPECT_NE(m_pDlg->Worker(EShellWorker::RecScheme), nullptr);
    EXPECT_FALSE(m_svc.Called("EndWatchdog")); // the watchdog stays for the session

    g_nExitConfirm = 0; // no confirmation asked at all
    m_svc.Clear();
    // This second click goes to the same window, so it also shows that a refused exit leaves the
    // close button usable.
    QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_CLOSE), Qt::LeftButton);
    EXPECT_FALSE(m_svc.Called("ConfirmExit"));
    EXPECT_TRUE(m_pDlg->IsExitInProgress());
}

TEST_F(MainDlgTest, CloseStopsEveryWorkerInOrderBeforeTheChildrenGo)
{
    for (int nLoginType : {0, 1}) {
        SCOPED_TRACE(nLoginType);
        g_nLoginType = nLoginType;
        {
            // The device of the first pass is still listed here. The inner block gives the lock
            // back before the window starts.
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        // This reference is read again after the close, so the entry has to stay in the list until
        // then.
        _DEV_INFO& onvif = AddDevice("onvif", "ID-1");
        onvif.OnvifDev = 1;
        onvif.lOvfAlarmHandle = 5;
        StartWindow();
        Advance(6000); // every start-up worker runs
        // Seven in both passes: OnvifOnline, OnvifInfo, RelayLoginRetry, RecScheme, RecFile and
        // WatchdogStart, plus PlatformLogin for type 0 or UdpLogin for type 1.
        ASSERT_TRUE(WaitForWorkers(7));
        QSignalSpy spyClosed(m_pDlg, &CQuelvinDlg::closed);
        // Drops the start-up calls, so the positions compared below belong to the close alone.
        m_svc.Clear();

        QTest::mouseClick(m_pDlg->Button(CQuelvinDlg::IDC_BTN_CLOSE), Qt::LeftButton);
        // The recording threads are joined at once, before the exit step.
        EXPECT_TRUE(m_svc.Called("Stopped RecScheme"));
        EXPECT_TRUE(m_svc.Called("Stopped RecFile"));
        EXPECT_FALSE(m_pDlg->IsClosing());
        // The exit step is due exactly 500 ms after the click: nothing at 499, closing at 500.
        Advance(499);
        EXPECT_FALSE(m_pDlg->IsClosing());
        Advance(1);
        EXPECT_TRUE(m_pDlg->IsClosing());
        EXPECT_TRUE(m_pDlg->isVisible()); // the close request is still queued
        Deliver();
        EXPECT_FALSE(m_pDlg->isVisible());
        EXPECT_EQ(spyClosed.count(), 1);
        EXPECT_EQ(m_pDlg->result(), QDialog::Rejected);
        EXPECT_EQ(m_svc.nRunningWorkers.load(), 0);
        EXPECT_EQ(onvif.lOvfAlarmHandle, 0);

        std::vector<std::string> order = {"Stopped RecScheme", "StopSchemeRecords", "RecordAll off", "EndWatchdog",
                                          "SingleInstance off", "Stopped OnvifOnline", "Stopped OnvifInfo",
                                          "Stopped RelayLoginRetry", "Stopped WatchdogStart", "Unsubscribe 5",
                                          "CloseStep 0", "CloseStep 5", "CloseStep 7", "Detach"};
        // Index 8 is "Stopped WatchdogStart", so PlatformLogin lands between RelayLoginRetry and
        // it.
        if (nLoginType == 0)
            order.insert(order.begin() + 8, "Stopped PlatformLogin");
        else
            order.insert(order.end() - 1, "CloseStep 9"); // the UDP alarm logout of a cloud session
        size_t nLast = 0;
        for (const std::string& s : order) {
            const size_t n = m_svc.IndexOf(s);
            // npos is the largest size_t, so a missing call would pass the comparison below and
            // spoil the ones after it. The assertion ends the test first.
            ASSERT_NE(n, std::string::npos) << s;
            EXPECT_GE(n, nLast) << s;
            nLast = n;
        }
        if (nLoginType == 0) {
            EXPECT_FALSE(m_svc.Called("CloseStep 9"));
        }
        // Every worker was stopped (joined) before the children went.
        for (const std::string& s : m_svc.Calls()) {
            // This also covers stops that the list above leaves out, such as "Stopped RecFile".
            if (s.rfind("Stopped ", 0) == 0) {
                EXPECT_LT(m_svc.IndexOf(s), m_svc.IndexOf("Detach")) << s;
            }
        }
        EXPECT_EQ(m_pDlg->PageBar(), nullptr);
        delete m_pDlg;
        m_pDlg = nullptr;
        m_svc.Clear();
    }
}

TEST_F(MainDlgTest, RecordAllIsAnOverrideThatNeverRewritesTheSchemes)
{
    StartWindow();
    m_pDlg->OnDefaultRec(); // no scheme: nothing to switch
    EXPECT_FALSE(m_svc.Called("RecordAll on"));
    EXPECT_FALSE(m_pDlg->IsRecordAll());
    {
        std::lock_guard lock(g_csDevInfo);
        // Mixed values make a rewrite visible: switching all on would give 1, 1, 1 and all off 0,
        // 0, 0.
        for (int nOnOff : {0, 1, 0}) {
            auto p = std::make_unique<_REC_SCHEME_INFO>();
            p->OnOff = nOnOff;
            g_lstRecSchemeInfo.push_back(std::move(p));
        }
    }
    auto onOff = [] {
        std::vector<int> v;
        for (const auto& p : g_lstRecSchemeInfo)
            v.push_back(p->OnOff);
        return v;
    };
    m_pDlg->OnDefaultRec();
    EXPECT_TRUE(m_pDlg->IsRecordAll());
    EXPECT_TRUE(m_svc.Called("RecordAll on"));
    EXPECT_EQ(onOff(), (std::vector<int>{0, 1, 0}));
    // The same call switches the override off again, so it works as a toggle.
    m_pDlg->OnDefaultRec();
    EXPECT_FALSE(m_pDlg->IsRecordAll());
    EXPECT_TRUE(m_svc.Called("RecordAll off"));
    EXPECT_EQ(onOff(), (std::vector<int>{0, 1, 0}));

    m_pDlg->OnDefaultRec(); // on again, then the program exits
    CloseWindow();
    EXPECT_FALSE(m_pDlg->IsRecordAll());
    EXPECT_EQ(onOff(), (std::vector<int>{0, 1, 0}));
}

TEST_F(MainDlgTest, ExitConfirmedInTheMessageBoxClosesInOrder)
{
    StartWindow();
    Advance(3000);
    m_pDlg->MessageBox()->ShowMessage("Exit?", CResMsgDlg::MSG_EXIT_PROGRAM);
    QTest::mouseClick(m_pDlg->MessageBox()->findChild<QPushButton*>("1000"), Qt::LeftButton);
    // Already closing with no Advance() after the click: this way out skips the 500 ms that the
    // close button waits.
    EXPECT_TRUE(m_pDlg->IsClosing());
    EXPECT_LT(m_svc.IndexOf("Stopped RecScheme"), m_svc.IndexOf("StopSchemeRecords"));
    Deliver();
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_svc.nRunningWorkers.load(), 0);
}
