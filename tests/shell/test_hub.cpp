// The message hub: every message reaches its handler through the posting
// call, and every payload is freed, also when the window goes first.
#include "ShellTestSupport.h"

#include "compat/Post.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <thread>

TEST_F(MainDlgTest, EveryMessageReachesItsHandlerAndItsPayloadIsFreed)
{
    StartWindow();
    struct {
        unsigned nMsg;
        std::string strCall; // what the handler did
    } cases[] = {
        {WM_DEV_STATUS, "Message 5300 payload yes"},
        {WM_STREAM_STATUS, "Message 5302 payload yes"},
        {WM_DEV_CHANNEL_COUNT, "Message 5305 payload yes"},
        {WM_DEV_CHANNEL_STATE, "Message 5310 payload yes"},
        {WM_VQ2_LOGIN_OK, "Message 5910 payload yes"},
        {WM_VQ2_LOGIN_FAILED, "Message 5912 payload yes"},
        {WM_REPLAY_THREAD_END, "Message 6000 payload yes"},
        {WM_DOWNLOAD_THREAD_END, "Message 6001 payload yes"},
        {WM_REPLAY_BYDATE_THREAD_END, "Message 6002 payload yes"},
        {WM_UDP_LOGIN_STATUS, "Message 7000 payload yes"},
        {WM_UDP_ALARM_NOTIFY, "Message 7001 payload yes"},
        {WM_WZ_FIRST, "Message 8000 payload yes"},
        {WM_WZ_LAST, "Message 8064 payload yes"},
        {WM_CLOUD_DEV_STATUS, "RefreshDevTrees"},
        {WM_DEVLIST_REFRESH, "UpdateDevStatusAll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strCall);
        m_svc.Clear();
        ASSERT_TRUE(PostToWindow(m_pDlg, c.nMsg, CCounted{}));
        // The temporary passed in is gone by the end of the previous statement, so the one living
        // instance is the one in the queue.
        EXPECT_EQ(CCounted::s_nLive.load(), 1);
        Deliver();
        EXPECT_TRUE(m_svc.Called(c.strCall));
        // OnMessage() only asks whether a payload exists and does not take it, so the freeing is
        // left to the event.
        EXPECT_EQ(CCounted::s_nLive.load(), 0);
    }
    // A number the window does not know is dropped, its payload freed.
    ASSERT_TRUE(PostToWindow(m_pDlg, WM_USER + 4321, CCounted{}));
    // The post itself succeeds, so the drop happens here, at delivery.
    Deliver();
    EXPECT_EQ(CCounted::s_nLive.load(), 0);
}

TEST_F(MainDlgTest, PayloadsStillQueuedWhenTheWindowGoesAreFreed)
{
    StartWindow();
    // A worker keeps posting while the UI thread destroys the window.
    std::atomic<bool> bGo{true};
    std::atomic<int> nRefused{0};
    std::thread poster([&] {
        for (int i = 0; i < 2000 && bGo; ++i)
            if (!PostToWindow(m_pDlg, WM_STREAM_STATUS, CCounted{}))
                ++nRefused;
    });
    // Holds the deletion back until the poster has made a payload or met a refusal, so that
    // posting is under way when the window goes.
    while (CCounted::s_nLive.load() == 0 && nRefused == 0)
        std::this_thread::yield();
    delete m_pDlg;
    // Null, so TearDown() does not delete the window a second time.
    m_pDlg = nullptr;
    // Joined before the count is checked, because a poster still running could create another
    // payload.
    poster.join();
    Deliver();
    EXPECT_EQ(CCounted::s_nLive.load(), 0);
    EXPECT_EQ(m_svc.nRunningWorkers.load(), 0);
}

// Each source kind uses its own key: TRAVIK the number, STREAM the DevId, ONVIF the address. A hit
// is logged as the device name and the alarm type, so "Alarm cam 14" is ALARM_MOTION for cam.
TEST_F(MainDlgTest, DeviceAlarmFindsItsDeviceBySourceKind)
{
    _DEV_INFO& cam = AddDevice("cam", "ID-1");
    cam.lTravikId = 7;
    _DEV_INFO& onvif = AddDevice("onvif", "ID-2");
    onvif.OnvifDev = 1;
    onvif.IPAddr = "127.0.0.9";
    AddDevice("plain", "ID-3").IPAddr = "127.0.0.10"; // not ONVIF: never matched by address
    StartWindow();

    struct {
        int nKind;
        int nTravikId;
        const char* pszDevId;
        const char* pszAddress;
        const char* pszExpect; // "" for no match
    } cases[] = {
        {ALARM_SOURCE_TRAVIK, 7, "", "", "Alarm cam 14"},
        {ALARM_SOURCE_STREAM, 0, "ID-1", "", "Alarm cam 14"},
        {ALARM_SOURCE_ONVIF, 0, "", "127.0.0.9", "Alarm onvif 14"},
        {ALARM_SOURCE_ONVIF, 0, "", "127.0.0.10", ""},
        {ALARM_SOURCE_TRAVIK, 8, "", "", ""},
        {ALARM_SOURCE_STREAM, 0, "ID-9", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nKind) + c.pszDevId + c.pszAddress);
        m_svc.Clear();
        // Stopped for each case, so the period checked at the end was set by this case's alarm and
        // not by an earlier one.
        m_pDlg->Timers().KillTimer(CQuelvinDlg::TIMER_ALARM_BUTTON);
        CDeviceAlarmMsg msg;
        msg.stSource.kind = c.nKind;
        msg.stSource.TravikId = c.nTravikId;
        SetAlarmText(msg.stSource.DevId, c.pszDevId);
        SetAlarmText(msg.stSource.address, c.pszAddress);
        msg.stAlarm.type = ALARM_MOTION;
        ASSERT_TRUE(PostToWindow(m_pDlg, WM_DEVICE_ALARM, msg));
        Deliver();
        // Counts entries that begin with "Alarm ", whichever device they name, so an alarm given
        // to a wrong device fails the check as well.
        int nAlarms = 0;
        for (const std::string& s : m_svc.Calls())
            nAlarms += s.rfind("Alarm ", 0) == 0;
        EXPECT_EQ(nAlarms, *c.pszExpect ? 1 : 0);
        if (*c.pszExpect) {
            EXPECT_TRUE(m_svc.Called(c.pszExpect));
        }
        // Matched or not, the alarm button blinks from now on.
        EXPECT_EQ(m_pDlg->Timers().Period(CQuelvinDlg::TIMER_ALARM_BUTTON), 1000);
    }
}

TEST_F(MainDlgTest, AlarmsOfARecorderMarkItsChannelsOnlyWhileRecording)
{
    // The recorder and its channel share the DevId NVR-1, while the third device has another, so
    // an alarm from NVR-1 must mark the first two only.
    AddDevice("nvr", "NVR-1").DevType = DEV_TYPE_NVR;
    AddDevice("nvr-1", "NVR-1");
    AddDevice("other", "CAM-2");
    StartWindow();
    auto post = [&](int nType) {
        CDeviceAlarmMsg msg;
        msg.stSource.kind = ALARM_SOURCE_STREAM;
        SetAlarmText(msg.stSource.DevId, "NVR-1");
        msg.stAlarm.type = nType;
        PostToWindow(m_pDlg, WM_DEVICE_ALARM, msg);
        Deliver();
    };
    auto marks = [] {
        std::vector<std::pair<int, int>> v;
        for (const _DEV_INFO& d : g_lstDevInfo)
            v.emplace_back(d.nMotionAlarm, d.nInputAlarm);
        return v;
    };
    post(ALARM_MOTION); // the recording engine does not run yet
    EXPECT_EQ(marks(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 0}}));

    Advance(2500); // timer 900 starts the recording threads
    ASSERT_NE(m_pDlg->Worker(EShellWorker::RecScheme), nullptr);
    post(ALARM_MOTION);
    post(ALARM_INPUT_LOW_TO_HIGH);
    post(ALARM_VIDEO_LOST);
    // Motion leaves 14 in the first field and the input alarm 16 in the second. Video loss comes
    // last and must change neither.
    EXPECT_EQ(marks(), (std::vector<std::pair<int, int>>{{14, 16}, {14, 16}, {0, 0}}));
}

TEST_F(MainDlgTest, OnvifStateLeavesUnknownOnlyThroughTheInformationThread)
{
    _DEV_INFO& d = AddDevice("onvif", "ID-5");
    d.OnvifDev = 1;
    d.OnvifSerAddr = "http://127.0.0.1:8080/onvif/device_service";
    d.Online = -1;
    StartWindow();
    // The steps build on each other: Online goes from -1 to -1, 1, 1 and 0. A refresh is expected
    // just when the value changes.
    struct {
        int nSource;
        int nState;
        int nExpect;
        bool bRefresh;
    } steps[] = {
        {0, 1, -1, false}, // the online thread may not end the unknown state
        {1, 1, 1, true},
        {0, 1, 1, false}, // unchanged
        {0, 0, 0, true},
    };
    for (const auto& s : steps) {
        m_svc.Clear();
        // The device is found by its OnvifSerAddr, and the last argument tells which thread
        // reports: 0 the online thread, 1 the information thread.
        PostToWindow(m_pDlg, WM_ONVIF_ONLINE_CHANGED, COnvifOnlineMsg{d.OnvifSerAddr, s.nState}, 0, s.nSource);
        Deliver();
        EXPECT_EQ(d.Online, s.nExpect);
        EXPECT_EQ(m_svc.Called("UpdateDevStatusAll"), s.bRefresh);
    }
    EXPECT_EQ(m_pDlg->OnOnvifCapabilities(nullptr, 1), -1);
}

TEST_F(MainDlgTest, TalkStopsWhenItsStreamChangesItsAudio)
{
    AddDevice("talker", "ID-6").lStreamId2 = 42;
    StartWindow();
    // 42 is the talker's lStreamId2, by which the handler finds the device.
    PostToWindow(m_pDlg, WM_AUDIO_PARAM_CHANGED, 42);
    Deliver();
    EXPECT_FALSE(m_svc.Called("StopSpeak talker")); // no talk runs

    m_svc.bTalking = true;
    PostToWindow(m_pDlg, WM_AUDIO_PARAM_CHANGED, 42);
    Deliver();
    EXPECT_TRUE(m_svc.Called("StopSpeak talker"));
    EXPECT_EQ(NoticeText(), "The audio parameter of voice talking device has changed, please restart it.");
}

TEST_F(MainDlgTest, KeysNeverCloseTheWindow)
{
    StartWindow();
    QWidget* pTab = m_pDlg->findChild<QWidget*>("1013");
    ASSERT_NE(pTab, nullptr);
    // Both targets get the same keys, since a focused tab could treat Enter or Space as a click.
    for (QWidget* pTarget : {static_cast<QWidget*>(m_pDlg), pTab}) {
        QTest::keyClick(pTarget, Qt::Key_Return);
        QTest::keyClick(pTarget, Qt::Key_Enter);
        QTest::keyClick(pTarget, Qt::Key_Space);
        QTest::keyClick(pTarget, Qt::Key_Escape);
        QTest::keyClick(pTarget, Qt::Key_F4, Qt::AltModifier);
    }
    // A text field of a page still takes blanks and Enter.
    auto* pEdit = new QLineEdit(m_pDlg->PageWindow(PAGE_CONFIG));
    pEdit->show();
    QTest::keyClicks(pEdit, "a b");
    QTest::keyClick(pEdit, Qt::Key_Return);
    // The blank reaches the field and Enter adds no text.
    EXPECT_EQ(pEdit->text(), "a b");
    m_pDlg->close(); // a close that does not come from the exit step
    Deliver();
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_FALSE(m_pDlg->IsClosing());
    EXPECT_EQ(g_nMainPage, PAGE_LIVE); // Space on the record tab did not click it
    int nEscapes = 0;
    for (const std::string& s : m_svc.Calls())
        nEscapes += s == "Escape";
    // One Escape for each of the two targets; the other keys must not arrive as Escape.
    EXPECT_EQ(nEscapes, 2);
}
