// The PTZ panel against devsim (auxiliary channel) and onvifsim (ONVIF) on
// loopback, with the live grid as the program has it: a press and its
// release reach the device in order, a stop follows every way a press can
// end, presets and advanced functions are sent or refused, preset answers
// fill the lists, and a slow or silent camera never holds the panel.
#include "PtzPanelFixture.h"

#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"

TEST_F(PtzPanelTest, HoldingUpMovesDevsimAndOnvifsimThenStops)
{
    CDevSim sim(Options());
    ASSERT_TRUE(sim.Start());
    if (!sim.HasStreams())
        GTEST_SKIP() << "the RTSP script cannot run here";
    ASSERT_TRUE(StartScene(sim));

    // The PTZ button's request fills the call list from devsim's answer.
    ASSERT_EQ(ShellVideo().RequestPtzPresets(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return Combo(CPTZDlg::IDC_CALL_LIST)->count() == 3; }, 20000));
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_CALL_LIST)), (QStringList{"1", "2", "12"}));
    EXPECT_EQ(Items(Combo(CPTZDlg::IDC_DELETE_LIST)), (QStringList{"1", "2", "12", "1#08:00-09:00"}));
    EXPECT_EQ(m_pPanel->PresetList(), (std::vector<std::string>{"1", "2", "12"}));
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
    ASSERT_TRUE(PumpUntil([&] { return pOnvif->Ptz(1).vecCalls.size() >= 2; }, 20000));
    const auto ptz = pOnvif->Ptz(1);
    ASSERT_EQ(ptz.vecCalls.size(), 2u);
    EXPECT_EQ(Velocity(ptz.vecCalls[0]), std::make_pair(0.0f, 0.5f)) << ptz.vecCalls[0];
    EXPECT_EQ(ptz.vecCalls[1].rfind("Stop 1", 0), 0u) << ptz.vecCalls[1];
    EXPECT_FALSE(ptz.bMoving);

    // Zoom in by ONVIF at the pan speed; iris stays a command text.
    Combo(CPTZDlg::IDC_PAN_SPEED)->setCurrentIndex(2);
    Press(CPTZDlg::IDC_ZOOM_IN);
    Release(CPTZDlg::IDC_ZOOM_IN);
    ASSERT_TRUE(PumpUntil([&] { return pOnvif->Ptz(1).vecCalls.size() >= 4; }, 20000));
    EXPECT_EQ(pOnvif->Ptz(1).vecCalls[2], "ContinuousMove 0 0 0.30");
    EXPECT_EQ(pOnvif->Ptz(1).vecCalls[3], "Stop 0 1");
    // Iris goes as a command text, which a camera reached only by ONVIF
    // cannot take: the operator is told, nothing is sent.
    m_pPanel->MsgBox()->hide();
    Press(CPTZDlg::IDC_IRIS_OPEN);
    Release(CPTZDlg::IDC_IRIS_OPEN);
    EXPECT_EQ(Message(), ResText(CPTZDlg::IDS_NO_COMMAND_PATH));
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
        ASSERT_TRUE(PumpUntil([&] { return !m_pPanel->IsMoving(); }, 20000)) << c.pszHow;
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
    // Preset 1 is listed once although its timed entry names it too.
    EXPECT_EQ(m_pPanel->PresetList(), (std::vector<std::string>{"1", "2"}));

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

// At start-up the panel is made before the device connections; a device's
// PTZ answer (the one a platform's preset request asked for among them) must
// still reach it, though the operator never opened it.
TEST_F(PtzPanelTest, ADeviceAnswerReachesThePanelMadeBeforeTheDeviceConnections)
{
    m_pPanel.reset();
    g_pTravikCtrl->Unadvise(g_pTravikEvents);
    delete g_pTravikEvents;
    g_pTravikEvents = nullptr;
    m_pPanel.reset(static_cast<CPTZDlg*>(m_ptz.CreatePtzPanel(m_pMain.get())));
    CDevTree::GetInstance()->Init();
    ASSERT_NE(g_pTravikEvents, nullptr);
    ASSERT_FALSE(m_pPanel->isVisible());
    g_pTravikEvents->PTZResponse(0, 0, "2^4^9^");
    EXPECT_TRUE(PumpUntil([&] { return m_pPanel->PresetList() == std::vector<std::string>{"4", "9"}; }));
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

// The panel's labels show their whole texts in both languages (the English
// ones get a smaller font where the Chinese rectangles are too narrow).
TEST(PtzPanelTexts, LabelsShowWholeInBothLanguages)
{
    for (int nLanguage : {LANGUAGE_SIMPLIFIED_CHINESE, LANGUAGE_ENGLISH}) {
        ASSERT_TRUE(LoadStringTable(nLanguage));
        CPTZDlg panel(nullptr);
        for (int nId : {CPTZDlg::IDC_ST_PAN, CPTZDlg::IDC_ST_TILT, CPTZDlg::IDC_ST_CALL, CPTZDlg::IDC_ST_ADVANCE}) {
            auto* p = panel.findChild<QLabel*>(QString::number(nId));
            ASSERT_NE(p, nullptr) << nId;
            // On one line, or wrapped on lines that the label's height holds.
            const QFontMetrics fm(p->font());
            if (p->wordWrap()) {
                EXPECT_LE(fm.boundingRect(QRect(0, 0, p->width(), 1000), Qt::TextWordWrap, p->text()).height(),
                          p->height()) << nLanguage << " " << p->text().toStdString();
                for (const QString& w : p->text().split(' '))
                    EXPECT_LE(fm.horizontalAdvance(w), p->width()) << w.toStdString();
            } else {
                EXPECT_LE(fm.horizontalAdvance(p->text()), TextRoom(p)) << nLanguage << " " << p->text().toStdString();
            }
        }
    }
    ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
}
