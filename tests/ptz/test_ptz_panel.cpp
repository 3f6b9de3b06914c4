// The PTZ panel against devsim (auxiliary channel) and onvifsim (ONVIF) on
// loopback, with the live grid as the program has it: a press and its
// release reach the device in order, a stop follows every way a press can
// end, presets and advanced functions are sent or refused, preset answers
// fill the lists, and a slow or silent camera never holds the panel.
#include "video/LiveSupport.h"

#include "compat/Post.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/CDeviceModule.h"
#include "devices/CTravikCtrl.h"
#include "devices/CTravikEvents.h"
#include "devices/DevMessages.h"
#include "ptz/CPTZDlg.h"
#include "ptz/CPtzModule.h"
#include "sdk/onvif/Onvif.h"
#include "shell/MainWindowFace.h"
#include "tools/devsim/DevSim.h"
#include "tools/onvifsim/COnvifDeviceSim.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

namespace {

// The platform side as far as the live video's face reaches: the codes the
// panel hands to a pane that shows a platform channel.
class CPlatformCalls : public CPlatformPaneHostFace, public CPtzPlatformHostFace {
public:
    int PlatformPtzDirection(CVideoWnd&, int nCode, int n1, int n2) override
    {
        vecCalls.push_back("dir " + std::to_string(nCode) + " " + std::to_string(n1) + " " + std::to_string(n2));
        return 1;
    }
    int PlatformPtzAdvance(CVideoWnd& w, int nCode) override
    {
        if (w.m_bPltWatching)
            vecCalls.push_back("adv " + std::to_string(nCode));
        return 1;
    }
    int PlatformPtzPreset(CVideoWnd&, int nAction, const std::string& strText) override
    {
        vecCalls.push_back("preset " + std::to_string(nAction) + " " + strText);
        return 1;
    }
    std::vector<std::string> vecCalls;
};

// The pan-tilt velocity of an onvifsim move record; (9, 9) for another.
std::pair<float, float> Velocity(const std::string& strCall)
{
    float x = 9, y = 9;
    if (std::sscanf(strCall.c_str(), "ContinuousMove %f %f", &x, &y) != 2)
        return {9.0f, 9.0f};
    return {x == 0 ? 0.0f : x, y == 0 ? 0.0f : y};
}

// A custom protocol library's export: writes "LIB <word> <n1> <n2>".
int FakeProtocol(int, const char* pszWord, int n1, int n2, char* pszBuffer)
{
    std::snprintf(pszBuffer, 256, "LIB %s %d %d", pszWord, n1, n2);
    return 0;
}

class PtzPanelTest : public LiveGridTest {
protected:
    void SetUp() override
    {
        LoadStringTable(1);
        LiveGridTest::SetUp();
        CVideoManagerDlg::s_aScreens[0] = m_pMgr.get();
        RegisterModule(m_devices);
        g_pTravikCtrl = new CTravikCtrl();
        g_pTravikEvents = new CTravikEvents();
        g_pTravikCtrl->Advise(g_pTravikEvents);
        RegisterModule(m_ptz);
        SetPlatformPaneHost(&m_platform);
        SetPtzPlatformHost(&m_platform);
        m_pPanel.reset(static_cast<CPTZDlg*>(m_ptz.CreatePtzPanel(m_pMain.get())));
    }
    void TearDown() override
    {
        m_pPanel.reset();
        SetPlatformPaneHost(nullptr);
        SetPtzPlatformHost(nullptr);
        UnregisterModule(m_ptz);
        if (m_pMgr)
            m_pMgr->RemoveAllWatch();
        ReleaseMediaControls();
        PumpUntil([] { return false; }, 20);
        UnregisterModule(m_devices);
        CVideoManagerDlg::s_aScreens[0] = nullptr;
        LiveGridTest::TearDown();
    }
    static SDevSimOptions Options()
    {
        SDevSimOptions opt;
        opt.nCameras = 1;
        opt.nOnvifCameras = 1;
        opt.nSearchPort = -1;
        opt.bRtsp = true;
        return opt;
    }
    // devsim's camera in pane 0 (auxiliary channel) and its ONVIF camera in
    // pane 1; pane 2 plays a platform channel.
    bool StartScene(CDevSim& sim)
    {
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
            d.LoginName = d.LoginPsw = "admin";
            d.RtpOverRtsp = 1;
            d.Online = 1;
            g_lstDevInfo.push_back(d);
            m_lCam = RegisterDevice(g_lstDevInfo.back(), false);
            CreateStreamSlots(g_lstDevInfo.back());
        }
        _OVF_DEV_INFO info;
        if (OVF_GetDevInfo(sim.OnvifDeviceAddr(0).c_str(), "admin", "admin", &info) != OVF_OK)
            return false;
        {
            std::lock_guard lock(g_csDevInfo);
            _DEV_INFO d;
            d.DevId = "ONVIF0";
            d.DevName = "Yard";
            d.DevType = DEV_TYPE_CAMERA;
            d.OnvifDev = 1;
            d.OnvifSerAddr = sim.OnvifDeviceAddr(0);
            d.stOvfDevInfo = info;
            d.LoginName = d.LoginPsw = "admin";
            d.Online = 1;
            g_lstDevInfo.push_back(d);
            CreateStreamSlots(g_lstDevInfo.back());
        }
        if (m_lCam <= 0 || !PumpUntil([&] { return sim.LoggedInSessions(0) == 1; }, 20000))
            return false;
        m_pMgr->SetDisplayMode(4, 0, 0);
        if (m_pMgr->AddWatch(0, Find("Gate"), 0, 0, 0, 0, 0) != 0 || m_pMgr->AddWatch(1, Find("Yard"), 0, 0, 0, 0, 0) != 0)
            return false;
        m_pMgr->Wnd(2)->m_bPltWatching = 1;
        m_pMgr->SelectWnd(0);
        m_pPanel->show();
        return PumpUntil([&] { return m_pMgr->Wnd(0)->m_bWatching && m_pMgr->Wnd(1)->m_bWatching; }, 20000);
    }
    static _DEV_INFO* Find(const std::string& strName)
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return &d;
        return nullptr;
    }
    // The PTZ texts devsim's camera received, oldest first, without the
    // preset-list requests.
    static std::vector<std::string> Texts(CDevSim& sim)
    {
        std::vector<std::string> v;
        for (const travik::SMessage& m : sim.Received(0))
            if (m.strType == travik::MSG_PTZ && m.strBody.find("GetPresetList") == std::string::npos)
                v.push_back(m.strBody);
        return v;
    }
    QWidget* Ctl(int nId) const { return m_pPanel->findChild<QWidget*>(QString::number(nId)); }
    QComboBox* Combo(int nId) const { return m_pPanel->findChild<QComboBox*>(QString::number(nId)); }
    void Press(int nId) { QTest::mousePress(Ctl(nId), Qt::LeftButton); }
    void Release(int nId) { QTest::mouseRelease(Ctl(nId), Qt::LeftButton); }
    static QStringList Items(QComboBox* p)
    {
        QStringList l;
        for (int i = 0; i < p->count(); ++i)
            l << p->itemText(i);
        return l;
    }
    QString Message()
    {
        CResMsgDlg* p = m_pPanel->MsgBox();
        auto* pText = p->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
        return pText && p->isVisible() ? pText->text() : QString();
    }
    void CallPreset(const QString& strText)
    {
        m_pPanel->MsgBox()->hide();
        Combo(CPTZDlg::IDC_CALL_LIST)->setEditText(strText);
        static_cast<QAbstractButton*>(Ctl(CPTZDlg::IDC_CALL_BTN))->click();
    }
    // Waits until devsim has n texts.
    static bool WaitTexts(CDevSim& sim, size_t n)
    {
        return PumpUntil([&] { return Texts(sim).size() >= n; }, 10000);
    }

    CDeviceModule m_devices;
    CPtzModule m_ptz;
    CPlatformCalls m_platform;
    std::unique_ptr<CPTZDlg> m_pPanel;
    long m_lCam = 0;
};

} // namespace

TEST_F(PtzPanelTest, HoldingUpMovesDevsimAndOnvifsimThenStops)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));

    // The PTZ button's request fills the call list from devsim's answer.
    ASSERT_EQ(ShellVideo().RequestPtzPresets(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return Combo(CPTZDlg::IDC_CALL_LIST)->count() == 3; }, 10000));
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), (QStringList{"1", "2", "12"}));
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_DELETE_LIST)), (QStringList{"1", "2", "12", "1#08:00-09:00"}));
    EXPECT_EQ(m_pPanel->PresetList(), (std::vector<std::string>{"1", "2", "12", "1"}));
    EXPECT_EQ(m_pPanel->HomingTasks().size(), 1u);

    // Auxiliary path: form 1 with the default speeds 5 and 5, then form 2.
    Press(CPTZDlg::IDC_UP);
    EXPECT_TRUE(m_pPanel->IsMoving());
    Release(CPTZDlg::IDC_UP);
    EXPECT_FALSE(m_pPanel->IsMoving());
    ASSERT_TRUE(WaitTexts(sim, 2));
    EXPECT_EQ(Texts(sim), (std::vector<std::string>{ptz::Form1("up", 5, 5), ptz::Form2()}));

    // ONVIF path: an upward continuous move at 0.5, then a stop.
    m_pMgr->SelectWnd(1);
    Press(CPTZDlg::IDC_UP);
    Release(CPTZDlg::IDC_UP);
    COnvifDeviceSim* pOnvif = sim.Onvif(0);
    ASSERT_TRUE(PumpUntil([&] { return pOnvif->Ptz(1).vecCalls.size() >= 2; }, 10000));
    const auto ptz = pOnvif->Ptz(1);
    ASSERT_EQ(ptz.vecCalls.size(), 2u);
    EXPECT_EQ(Velocity(ptz.vecCalls[0]), std::make_pair(0.0f, 0.5f)) << ptz.vecCalls[0];
    EXPECT_EQ(ptz.vecCalls[1].rfind("Stop 1", 0), 0u) << ptz.vecCalls[1];
    EXPECT_FALSE(ptz.bMoving);

    // Zoom in by ONVIF at the pan speed; iris stays a command text.
    Combo(CPTZDlg::IDC_PAN_SPEED)->setCurrentIndex(2);
    Press(CPTZDlg::IDC_ZOOM_IN);
    Release(CPTZDlg::IDC_ZOOM_IN);
    ASSERT_TRUE(PumpUntil([&] { return pOnvif->Ptz(1).vecCalls.size() >= 4; }, 10000));
    EXPECT_EQ(pOnvif->Ptz(1).vecCalls[2], "ContinuousMove 0 0 0.30");
    EXPECT_EQ(pOnvif->Ptz(1).vecCalls[3], "Stop 0 1");
    // The devsim camera got nothing of these.
    EXPECT_EQ(Texts(sim).size(), 2u);
}

TEST_F(PtzPanelTest, AStopFollowsEveryWayAPressEnds)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));

    struct SCase {
        const char* pszHow;
        std::function<void()> fnEnd;
        std::string strStop;
    } aCases[] = {
        {"release off the buttons",
         [&] { QTest::mouseRelease(Ctl(CPTZDlg::IDC_UP), Qt::LeftButton, {}, QPoint(-200, -200)); }, ptz::Form2()},
        {"release over another button", [&] { Release(CPTZDlg::IDC_DOWN); }, ptz::Form2()},
        {"focus loss",
         [&] { m_pMain->activateWindow(); },
         ptz::Form6()},
        {"hide", [&] { m_pPanel->hide(); }, ptz::Form6()},
        {"Esc", [&] { QTest::keyClick(Combo(CPTZDlg::IDC_PAN_SPEED), Qt::Key_Escape); }, ptz::Form6()},
        {"the toolbar's release", [&] { PtzPanelHost().StopMousePtz(); }, ptz::Form6()},
        {"pane change", [&] { m_pMgr->SelectWnd(3); }, ptz::Form6()},
    };
    for (const SCase& c : aCases) {
        m_pMgr->SelectWnd(0);
        m_pPanel->show();
        m_pPanel->activateWindow();
        PumpUntil([&] { return m_pPanel->isActiveWindow(); }, 2000);
        const size_t n = Texts(sim).size();
        Press(CPTZDlg::IDC_UP);
        c.fnEnd();
        ASSERT_TRUE(PumpUntil([&] { return !m_pPanel->IsMoving(); }, 5000)) << c.pszHow;
        ASSERT_TRUE(WaitTexts(sim, n + 2)) << c.pszHow;
        const auto v = Texts(sim);
        EXPECT_EQ(v[n], ptz::Form1("up", 5, 5)) << c.pszHow;
        EXPECT_EQ(v[n + 1], c.strStop) << c.pszHow;
        // Nothing more follows: the next release finds no move.
        Release(CPTZDlg::IDC_UP);
        PumpUntil([] { return false; }, 50);
        EXPECT_EQ(Texts(sim).size(), n + 2) << c.pszHow;
    }
    EXPECT_EQ(m_pPanel->isVisible(), true) << "Esc never closes the panel";

    // A platform pane: the press's code with both speeds, stop code 9 for
    // a release and for the toolbar's stop (no device record needed).
    m_pPanel->show();
    m_pMgr->SelectWnd(2);
    Press(CPTZDlg::IDC_LEFT);
    Release(CPTZDlg::IDC_LEFT);
    Press(CPTZDlg::IDC_ZOOM_OUT);
    PtzPanelHost().StopMousePtz();
    EXPECT_EQ(m_platform.vecCalls, (std::vector<std::string>{"dir 3 5 5", "dir 9 5 5", "dir 15 5 5", "dir 9 0 0"}));
    EXPECT_FALSE(m_pPanel->IsMoving());
}

TEST_F(PtzPanelTest, PresetCallsAndAdvancedFunctionsAreSentOrRefused)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    m_pMgr->SelectWnd(0);

    CallPreset("12");
    ASSERT_TRUE(WaitTexts(sim, 1));
    EXPECT_EQ(Texts(sim).back(), ptz::Form7("12"));

    struct SCase {
        const char* pszText;
        unsigned nMessage;
    } aCases[] = {{"0", 388}, {"256", 388}, {"abc", 384}, {"1#08:00-09:00", 384}, {"<preset>1", 384}};
    for (const SCase& c : aCases) {
        CallPreset(c.pszText);
        EXPECT_EQ(Message(), ResText(c.nMessage)) << c.pszText;
    }

    Combo(CPTZDlg::IDC_ADVANCE_LIST)->setCurrentIndex(37);
    static_cast<QAbstractButton*>(Ctl(CPTZDlg::IDC_ADVANCE_BTN))->click();
    ASSERT_TRUE(WaitTexts(sim, 2));
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Texts(sim), (std::vector<std::string>{ptz::Form7("12"), ptz::Form8("BLCAuto")}));
    EXPECT_TRUE(m_platform.vecCalls.empty()) << "a local pane passes no platform code on";

    // On a platform pane: advanced 37 is code 38; a preset call goes to the
    // platform, a text outside the grammar does not.
    m_pMgr->SelectWnd(2);
    static_cast<QAbstractButton*>(Ctl(CPTZDlg::IDC_ADVANCE_BTN))->click();
    CallPreset("5");
    CallPreset("5</preset>");
    EXPECT_EQ(m_platform.vecCalls, (std::vector<std::string>{"adv 38", "preset 3 5"}));
    EXPECT_EQ(Message(), ResText(384));

    // With a protocol library the device gets exactly the library's texts
    // (its zoom words are the reverse of the XML words).
    m_pMgr->SelectWnd(0);
    m_pPanel->SetProtocolLibrary(reinterpret_cast<void*>(1), &FakeProtocol);
    const size_t n = Texts(sim).size();
    Press(CPTZDlg::IDC_LEFT);
    Release(CPTZDlg::IDC_LEFT);
    Press(CPTZDlg::IDC_ZOOM_IN);
    Release(CPTZDlg::IDC_ZOOM_IN);
    CallPreset("12");
    CallPreset("s3@act");
    CallPreset("t3@act");
    EXPECT_EQ(Message(), ResText(384));
    Combo(CPTZDlg::IDC_ADVANCE_LIST)->setCurrentIndex(27);
    static_cast<QAbstractButton*>(Ctl(CPTZDlg::IDC_ADVANCE_BTN))->click();
    ASSERT_TRUE(WaitTexts(sim, n + 7));
    const auto v = Texts(sim);
    EXPECT_EQ(std::vector<std::string>(v.begin() + long(n), v.end()),
              (std::vector<std::string>{"LIB left 5 5", "LIB stop 5 5", "LIB Zoom- 5 5", "LIB stop 5 5",
                                        "LIB PreCall 0 12", "LIB ActScan 3 0", "LIB AutoScan 0 0"}));
    // Without the export nothing goes out.
    m_pPanel->SetProtocolLibrary(reinterpret_cast<void*>(1), nullptr);
    Press(CPTZDlg::IDC_UP);
    Release(CPTZDlg::IDC_UP);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Texts(sim).size(), n + 7);
}

TEST_F(PtzPanelTest, AnswersFillTheListsOnceAndBadAnswersChangeNothing)
{
    m_pPanel->show();
    auto post = [&](long lId, const std::string& strDevId, const std::string& strText) {
        PostToWindow(m_pPanel.get(), WM_PTZ_RESPONSE, CPtzResponseMsg{lId, strDevId, strText});
        PumpUntil([] { return false; }, 20);
    };
    post(0, "", "3^1^2^1#08:00-09:00^");
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), (QStringList{"1", "2"}));
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_DELETE_LIST)), (QStringList{"1", "2", "1#08:00-09:00"}));
    EXPECT_EQ(m_pPanel->PresetList(), (std::vector<std::string>{"1", "2", "1"}));

    // The count is honoured by the lists and the combos alike.
    post(0, "", "1^7^8^");
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), QStringList{"7"});
    EXPECT_EQ(m_pPanel->PresetList(), std::vector<std::string>{"7"});

    // Unusable answers leave everything as it was.
    for (const char* psz : {"abc", ""}) {
        post(0, "", psz);
        EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), QStringList{"7"}) << psz;
        EXPECT_EQ(m_pPanel->PresetList(), std::vector<std::string>{"7"}) << psz;
    }
    // Items off the grammar or too long are left out; an unknown identity
    // still refreshes the lists (it only reports nothing).
    post(4711, "", "3^" + std::string(80, '9') + "^<x>^4^");
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), QStringList{"4"});
    post(0, "no such device", "2^2#08:00-09:30^5^");
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), QStringList{"5"});
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_DELETE_LIST)), (QStringList{"2#08:00-09:30", "5"}));

    // The entry check runs against the delete list.
    EXPECT_EQ(m_pPanel->CheckPresetString("3#09:00-10:00"), -3);
    EXPECT_EQ(m_pPanel->CheckPresetString("3#09:30-10:00"), 1);
    PtzPanelHost().ClearPtzPresetList();
    EXPECT_EQ(Combo(CPTZDlg::IDC_CALL_LIST)->count(), 0);
    EXPECT_EQ(Combo(CPTZDlg::IDC_DELETE_LIST)->count(), 0);
    EXPECT_EQ(m_pPanel->PresetList(), (std::vector<std::string>{"2", "5"})) << "the lists stay until the next answer";
}

TEST_F(PtzPanelTest, ASlowOrSilentCameraNeverHoldsThePanelAndTheStopStillFollows)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));
    COnvifDeviceSim* pOnvif = sim.Onvif(0);
    m_pMgr->SelectWnd(1);

    // Each PTZ answer takes 1.5 s: press and release return at once (the
    // camera has seen nothing yet). Presses the camera could not take in
    // time are dropped, never their stops: the camera's last call is a stop.
    pOnvif->SetPtzDelay(1500);
    Press(CPTZDlg::IDC_RIGHT);
    Release(CPTZDlg::IDC_RIGHT);
    Press(CPTZDlg::IDC_DOWN);
    Release(CPTZDlg::IDC_DOWN);
    Press(CPTZDlg::IDC_ZOOM_IN);
    Release(CPTZDlg::IDC_ZOOM_IN);
    EXPECT_TRUE(pOnvif->Ptz(1).vecCalls.empty());
    m_pPanel->OnvifWorkers().WaitIdle("ONVIF0/Yard");
    const auto ptz = pOnvif->Ptz(1);
    ASSERT_GE(ptz.vecCalls.size(), 2u);
    EXPECT_EQ(Velocity(ptz.vecCalls[0]), std::make_pair(0.5f, 0.0f)) << ptz.vecCalls[0];
    EXPECT_EQ(ptz.vecCalls[1].rfind("Stop", 0), 0u) << ptz.vecCalls[1];
    EXPECT_EQ(ptz.vecCalls.back().rfind("Stop", 0), 0u) << ptz.vecCalls.back();
    EXPECT_LE(ptz.vecCalls.size(), 3u) << "late presses were still sent";
    EXPECT_FALSE(ptz.bMoving);
    EXPECT_EQ(m_pPanel->OnvifWorkers().WorkerCount(), 1u) << "one worker per device";

    // A camera that no longer answers: the panel goes on, and closing it
    // joins the worker.
    pOnvif->SetPtzDelay(0);
    pOnvif->Stop();
    Press(CPTZDlg::IDC_LEFT);
    Release(CPTZDlg::IDC_LEFT);
    EXPECT_FALSE(m_pPanel->IsMoving());
    m_pPanel.reset();
}

TEST(PtzModule, InstallsThePanelInPlaceOfTheEmptyPageAndRemovesItsFaces)
{
    QWidget main;
    {
        CPtzModule module;
        RegisterModule(module);
        std::unique_ptr<QWidget> pPanel(ShellPtz().CreatePtzPanel(&main));
        ASSERT_NE(pPanel, nullptr);
        EXPECT_EQ(pPanel->objectName(), "136");
        EXPECT_EQ(pPanel->windowTitle(), ResText(250));
        EXPECT_FALSE(PtzPanelHost().IsPtzPanelVisible());
        pPanel->show();
        EXPECT_TRUE(PtzPanelHost().IsPtzPanelVisible());
        // The tab's four pages exist, empty, the first one shown.
        auto* pTab = pPanel->findChild<QTabWidget*>("1366");
        ASSERT_NE(pTab, nullptr);
        EXPECT_EQ(pTab->count(), 4);
        EXPECT_EQ(pTab->currentWidget()->objectName(), "360");
        UnregisterModule(module);
    }
    EXPECT_EQ(ShellPtz().CreatePtzPanel(&main), nullptr);
    EXPECT_FALSE(PtzPanelHost().IsPtzPanelVisible());
}
