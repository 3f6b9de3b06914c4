// The program-wide timers: the start-up work in its order and with its
// delays (on the manual clock), the alarm flashing, the notice, the
// connection-status sweep and the saved platform devices.
#include "ShellTestSupport.h"

#include "compat/AtomicFile.h"
#include "foundation/DevInfo.h"
#include "shell/ConnectStatus.h"

#include <QPushButton>

#include <chrono>
#include <map>
#include <thread>

namespace {

// Advances the window's clock in 100 ms steps and notes, for every call the
// services saw, the time it first appeared.
std::map<std::string, int64_t> Timeline(CQuelvinDlg* pDlg, CTestServices& svc, int64_t nTotal)
{
    std::map<std::string, int64_t> map;
    // Calls made before the clock moves, during StartWindow(), count as time 0.
    for (const std::string& s : svc.Calls())
        map.emplace(s, 0);
    // A call is noted at the end of its step, so one made at 450 ms would read 500. The expected
    // times are multiples of 100 and come out exact.
    for (int64_t t = 100; t <= nTotal; t += 100) {
        pDlg->Timers().AdvanceBy(100);
        // The whole call list is read again after each step. emplace() leaves an existing key
        // alone, so a repeated call keeps its first time.
        for (const std::string& s : svc.Calls())
            map.emplace(s, t);
    }
    return map;
}

} // namespace

// Runs the start-up once per login type. The second case has a device in the list, which must keep
// the first-run search from opening, and it expects the UDP login in place of the platform login.
TEST_F(MainDlgTest, StartUpWorkRunsInOrderWithItsDelays)
{
    struct {
        int nLoginType;
        bool bDevices;
        std::map<std::string, int64_t> expect; // call -> time it first ran
        std::vector<std::string> absent;
    } cases[] = {
        {0,
         false,
         {{"Worker OnvifOnline", 0},
          {"Worker OnvifInfo", 0},
          {"LoadRecoverInfo", 0},
          {"Attach", 0},
          {"Worker RelayLoginRetry", 0},
          {"SingleInstance on", 0},
          {"InitDeviceTree", 500},
          {"FirstRunSearch first", 1500},
          {"RecoverWatchStatus 0", 2500},
          {"Worker RecScheme", 2500},
          {"Worker RecFile", 2500},
          {"Worker PlatformLogin", 3000},
          {"Worker WatchdogStart", 5000}},
         {"Worker UdpLogin"}},
        {1,
         true,
         {{"InitDeviceTree", 500}, {"RecoverWatchStatus 0", 2500}, {"Worker UdpLogin", 5000}, {"Worker WatchdogStart", 5000}},
         {"Worker PlatformLogin", "FirstRunSearch first"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.nLoginType);
        g_nLoginType = c.nLoginType;
        if (c.bDevices)
            AddDevice("cam", "ID-1");
        StartWindow();
        // 6000 ms reaches past the last expected start at 5000, so a call in the absent list has
        // had its chance to appear.
        auto timeline = Timeline(m_pDlg, m_svc, 6000);
        for (const auto& [strCall, nTime] : c.expect) {
            // Must come before the lookup below: operator[] would insert a missing call with time
            // 0, and a call expected at 0 would then pass without having run.
            ASSERT_TRUE(timeline.count(strCall)) << strCall;
            EXPECT_EQ(timeline[strCall], nTime) << strCall;
        }
        for (const std::string& strCall : c.absent)
            EXPECT_FALSE(timeline.count(strCall)) << strCall;
        // The once-only timers are gone; the periodic ones run on.
        for (unsigned nId : {200u, 900u, 1002u, 1003u, 1004u, 1005u, 1006u})
            EXPECT_FALSE(m_pDlg->Timers().IsActive(nId)) << nId;
        EXPECT_EQ(m_pDlg->Timers().Period(CQuelvinDlg::TIMER_ALARM_FLASH), 1000);
        EXPECT_EQ(m_pDlg->Timers().Period(CQuelvinDlg::TIMER_CONNECT_SWEEP), 1000);
        delete m_pDlg;
        m_pDlg = nullptr;
        // The window was deleted without being closed first, so its destruction alone has to end
        // the workers.
        EXPECT_EQ(m_svc.nRunningWorkers.load(), 0);
        m_svc.Clear();
        // Held to the end of this pass only. The list is emptied so that a device does not carry
        // over into the next start.
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
}

TEST_F(MainDlgTest, FirstRunSearchRepeatsOnceAfterAnAddressChange)
{
    struct {
        EFirstRunSearch eResult;
        std::vector<std::string> calls;
    } cases[] = {
        {EFirstRunSearch::Cancelled, {"FirstRunSearch first"}},
        {EFirstRunSearch::Added, {"FirstRunSearch first", "AutoPlayDefaultGroup"}},
        {EFirstRunSearch::ChangeAddresses, {"FirstRunSearch first", "FirstRunSearch second", "AutoPlayDefaultGroup"}},
    };
    for (auto& c : cases) {
        // The answer stays the same for the whole case, so ChangeAddresses is still set when the
        // second search runs. The expected calls show that no third search follows.
        m_svc.eSearch = c.eResult;
        m_svc.bGivesWorkers = false;
        StartWindow();
        m_svc.Clear();
        Advance(12000);
        std::vector<std::string> got;
        // rfind() with position 0 matches only at the start of the string, so both searches are
        // kept, in the order they were made.
        for (const std::string& s : m_svc.Calls())
            if (s.rfind("FirstRunSearch", 0) == 0 || s == "AutoPlayDefaultGroup")
                got.push_back(s);
        EXPECT_EQ(got, c.calls);
        delete m_pDlg;
        m_pDlg = nullptr;
    }
}

TEST_F(MainDlgTest, AlarmedDeviceFlashesTenTimesThenStops)
{
    StartWindow();
    Advance(2500); // timer 900 arms the flashing
    AddDevice("cam", "ID-1").bAlarmFlash = 1;
    m_svc.Clear();
    // Room for twelve ticks of 1000 ms, at 3500 to 14500 on the clock. Eleven of them set an icon;
    // the twelfth must add nothing.
    Advance(12000);
    std::vector<std::string> icons;
    for (const std::string& s : m_svc.Calls())
        if (s.rfind("Icon ", 0) == 0)
            icons.push_back(s);
    std::vector<std::string> expect;
    // Even ticks show icon 1 and odd ones icon 0. The tenth tick (i = 9) therefore ends on 0, and
    // the closing tick sets 0 once more.
    for (int i = 0; i < 10; ++i)
        expect.push_back(i % 2 ? "Icon cam 0" : "Icon cam 1");
    expect.push_back("Icon cam 0"); // the eleventh tick ends it
    EXPECT_EQ(icons, expect);
    // The window clears the flag itself, which keeps the flashing from starting over on the next
    // tick.
    EXPECT_EQ(g_lstDevInfo.front().bAlarmFlash, 0);
}

TEST_F(MainDlgTest, AlarmButtonBlinksEverySecondAfterAnAlarm)
{
    StartWindow();
    QPushButton* pBtn = m_pDlg->Button(CQuelvinDlg::IDC_BTN_ALARM);
    Advance(3000);
    // 1 is the resting phase, so the first tick after an alarm turns it to 0.
    EXPECT_EQ(m_pDlg->AlarmBlinkPhase(), 1); // no alarm yet
    m_pDlg->Timers().SetTimer(CQuelvinDlg::TIMER_ALARM_BUTTON, 1000); // as a device alarm does
    std::vector<int> phases;
    for (int i = 0; i < 4; ++i) {
        Advance(1000);
        phases.push_back(m_pDlg->AlarmBlinkPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_FALSE(pBtn->styleSheet().contains("rgb(255, 0, 0)"));
    // The fourth tick left phase 1 without red; the fifth starts the next half of the blink and
    // paints the button red.
    Advance(1000);
    EXPECT_TRUE(pBtn->styleSheet().contains("rgb(255, 0, 0)"));
}

TEST_F(MainDlgTest, NoticeScrollsAndRestartsAtTheRightEdge)
{
    // Set before the window starts, because the notice timer is expected to be running right after
    // StartWindow().
    g_strDispInfo = "Welcome";
    StartWindow();
    ASSERT_EQ(m_pDlg->Timers().Period(CQuelvinDlg::TIMER_NOTICE), 200);
    Advance(200 * 10);
    // Ten ticks moved the text by 50, which is 5 per tick.
    EXPECT_EQ(m_pDlg->NoticeOffset(), 50);
    // 1366 - 105 = 1261: the offset restarts once it passes that.
    Advance(200 * (1265 / 5 - 10 - 1));
    // The advance above is 253 - 10 - 1 = 242 ticks, 252 in all, and 252 * 5 = 1260, still within
    // 1261. One more tick would make 1265, so the offset goes back to 0.
    EXPECT_EQ(m_pDlg->NoticeOffset(), 1260);
    Advance(200);
    EXPECT_EQ(m_pDlg->NoticeOffset(), 0);
    m_pDlg->SetScrollNotice("");
    // An empty notice does not stop the timer.
    EXPECT_TRUE(m_pDlg->Timers().IsActive(CQuelvinDlg::TIMER_NOTICE));
}

TEST_F(MainDlgTest, ConnectionNotesAreReportedWhenOldOrFlushed)
{
    m_svc.bGivesWorkers = false;
    m_svc.vecStreams = {{"ID-1", 3}, {"ID-2", 5}};
    StartWindow();
    // This lies 4096 below the 32-bit wrap, so t0 + 8000 becomes 3904. Only an unsigned difference
    // still gives an age of 8000; comparing the two times directly would fail.
    const uint32_t t0 = 0xFFFFF000u; // ages wrap like the tick count
    g_lstRcvStatus = {{"ID-1", 1, 0, t0}, {"ID-2", 1, 0, t0 + 1}, {"GONE", 1, 0, t0}, {"ID-2", 2, 0, t0}};
    // The oldest notes are 7999 old here, one short of the limit, so all four stay.
    m_pDlg->SweepRcvStatus(t0 + 7999);
    EXPECT_EQ(g_lstRcvStatus.size(), 4u);
    // Three notes reach an age of 8000 and leave the list. The one dated t0 + 1 is 7999 old and
    // remains.
    m_pDlg->SweepRcvStatus(t0 + 8000);
    // The two old notes of vanished streams give no report; ID-2's younger note stays.
    ASSERT_EQ(g_lstRcvStatus.size(), 1u);
    EXPECT_EQ(g_lstRcvStatus.front().DevId, "ID-2");
    // A flush takes the device's note whatever its age, and 0 tells that it worked. A null id
    // gives -1.
    EXPECT_EQ(m_pDlg->FlushRcvStatus("ID-2"), 0);
    EXPECT_TRUE(g_lstRcvStatus.empty());
    EXPECT_EQ(m_pDlg->FlushRcvStatus(nullptr), -1);
    EXPECT_EQ(m_pDlg->AddConnectStatus(nullptr), -1);

    // The report worker sends each queued report once, on its own thread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The worker runs in real time, not on the window's clock, so the test polls, for 5 seconds at
    // most.
    while (m_svc.nReportsSent < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(m_svc.Called("Report ID-1 3"));
    EXPECT_TRUE(m_svc.Called("Report ID-2 5"));
    // One report from the sweep (ID-1) and one from the flush (ID-2).
    EXPECT_EQ(m_svc.nReportsSent.load(), 2);
}

TEST_F(MainDlgTest, SavedPlatformDevicesAreInvitedOrTheFileIsKept)
{
    const std::string strFile = m_dir.ConfigFile("RemoteDevInfo.xml");
    // Compared below as a whole text, so a change to the line breaks or the declaration of the
    // written template shows up here.
    const std::string strTemplate = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n</DevList>\n";
    struct {
        const char* pszName;
        const char* pszContent; // null: no file
        std::vector<std::string> invites;
        bool bTemplate; // the file holds the template afterwards
        bool bKeptBad; // the old file was kept as .bad
    } cases[] = {
        {"missing", nullptr, {}, true, false},
        {"broken", "<DevList><Dev ParentIp=", {}, true, true},
        {"valid",
         "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n"
         "<Dev ParentIp=\"127.0.0.1\" ParentPort=\"6000\" MyIp=\"127.0.0.2\" Mac=\"00-11\" DevName=\"Gate\"/>\n"
         "<Dev DevName=\"Bare\"/>\n</DevList>\n",
         {"Invite 127.0.0.1 6000 127.0.0.2 00-11 Gate", "Invite 0 0 0 0 Bare"},
         false,
         false},
    };
    m_svc.bGivesWorkers = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts without either file; otherwise the .bad copy of the broken case would
        // still be there for the valid one.
        std::remove(strFile.c_str());
        std::remove((strFile + ".bad").c_str());
        if (c.pszContent)
            WriteFileText(strFile, c.pszContent);
        // The saved file has to be in place before this, and the invitations are looked for in the
        // 5000 ms that follow.
        StartWindow();
        m_svc.Clear();
        Advance(5000);
        std::vector<std::string> invites;
        for (const std::string& s : m_svc.Calls())
            if (s.rfind("Invite", 0) == 0)
                invites.push_back(s);
        // An attribute that the file leaves out appears as 0: the entry with only a DevName gives
        // "Invite 0 0 0 0 Bare".
        EXPECT_EQ(invites, c.invites);
        // Checks both ways: a missing or broken file is replaced by the template, and a valid one
        // must not be.
        EXPECT_EQ(ReadFileText(strFile) == strTemplate, c.bTemplate);
        EXPECT_EQ(FileExists(strFile + ".bad"), c.bKeptBad);
        if (c.bKeptBad) {
            // The copy must hold the old content unchanged, so what the broken file held is not
            // lost to the template.
            EXPECT_EQ(ReadFileText(strFile + ".bad"), c.pszContent);
        }
        delete m_pDlg;
        m_pDlg = nullptr;
    }
}
