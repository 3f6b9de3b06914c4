// The alarm list: intake of device and platform alarms, the 16 rows, the
// log queue, the sound timers and linkage.
#include "alarms/AlarmSound.h"
#include "alarms/CAlarmListDlg.h"
#include "alarms/CAlarmModule.h"
#include "alarms/CAlmActDlg.h"
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/face/DevFaces.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "media/sound/SoundOutput.h"
#include "sdk/wz/WZ.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "support/ToneMeasure.h"

#include "AlarmTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Runs a real alarm module against a temporary folder, a recording sound sink and a fixed clock,
// and checks what each alarm leaves behind. Alarms enter through DisplayAlarm or
// DisplayPlatformAlarm, and their effects are read from the list rows, the writer's pending count,
// the sound timers and the sink's recorded calls. The device list, the filter and the sound
// setting are globals, so SetUp puts them in a known state before it installs the module. Fixture
// tests tick the sound timers by hand instead of waiting for them. The last test stands outside
// the fixture and plays through the Qt sink into a sound file.
class AlarmList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        // TearDown leaves these two settings as the test set them, so each test depends on this
        // reset.
        g_nFilterAlarm = 0;
        g_nAlarmAudioInfo = 0;
        {
            // The inner block gives the lock back before AddDevice takes the same one.
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.clear();
        }
        AddDevice("Gate", "ID-1", DEV_TYPE_CAMERA);
        AddDevice("NVR", "ID-2", DEV_TYPE_NVR);
        auto pSink = std::make_unique<CRecordingSoundSink>();
        // Taken before the move empties pSink. It is a non-owning view for reading the calls and
        // must not be used after the module is gone.
        m_pSink = pSink.get();
        // A fixed clock: the cleaner keeps the test days, and the writer's
        // passes are the tests' own.
        m_pModule = std::make_unique<CAlarmModule>(std::move(pSink), m_dir.Path(), [] { return FixedNow(); });
        m_pModule->Install();
        m_pModule->CreateAlarmList(nullptr);
    }
    void TearDown() override
    {
        // The module is uninstalled and destroyed first, so it is no longer there when the device
        // entries it was given are cleared.
        m_pModule->Uninstall();
        m_pModule.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }
    // The returned reference points into the global list. The linkage test keeps one across a
    // second call, so the container must not move its elements when one is added.
    _DEV_INFO& AddDevice(const std::string& strName, const std::string& strId, int nType)
    {
        std::lock_guard lock(g_csDevInfo);
        _DEV_INFO d;
        d.DevName = strName;
        d.DevId = strId;
        d.DevType = nType;
        d.IPAddr = "127.0.1.9";
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    }
    // The first entry with the name wins, and an unknown name gives nullptr. Where two devices
    // share a name, use the reference from AddDevice instead.
    _DEV_INFO* Dev(const std::string& strName)
    {
        for (_DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == strName)
                return &d;
        return nullptr;
    }
    CAlarmListDlg& List() { return *m_pModule->AlarmList(); }
    CReportCtrl& Rows() { return *List().List(); }
    void Alarm(const std::string& strDev, const _ALARM_INFO& a) { m_pModule->DisplayAlarm(Dev(strDev), &a); }
    // Runs a sound timer's ticks as the window timer would.
    void Ticks(int nTimer, int n)
    {
        for (int i = 0; i < n; ++i)
            List().OnTimer(nTimer);
    }

    // Declared ahead of the module, so the folder is destroyed after it if both are still there
    // when the fixture ends.
    CTestProgramDir m_dir;
    CRecordingSoundSink* m_pSink = nullptr;
    std::unique_ptr<CAlarmModule> m_pModule;
};

TEST_F(AlarmList, WrongDatesAreDroppedAndLogged)
{
    CloseLogFile();
    const std::string strLog = m_dir.Path() + "alarm-test.log";
    ASSERT_EQ(OpenLogFile(strLog), 0);
    // Three ways to be wrong: a year before 1990, a day that February lacks, and an hour of 25.
    // None may reach the rows or the log queue.
    Alarm("Gate", MakeAlarm(14, 1989));
    Alarm("Gate", MakeAlarm(14, 2024, 2, 30));
    Alarm("Gate", MakeAlarm(14, 2024, 1, 1, 25));
    CloseLogFile();
    EXPECT_EQ(Rows().GetItemCount(), 0);
    EXPECT_EQ(m_pModule->Writer().Pending(), 0u);
    const std::string strText = ReadFileText(strLog);
    size_t nLines = 0;
    // The search assigns p inside the condition and then steps one character past each hit, so
    // each dropped alarm is counted once.
    for (size_t p = 0; (p = strText.find("OnDisplayAlarmInfo: recv error time alarm", p)) != std::string::npos; ++p)
        ++nLines;
    EXPECT_EQ(nLines, 3u);
    // 1990 is the first year accepted, which pins the lower limit from both sides.
    Alarm("Gate", MakeAlarm(14, 1990));
    EXPECT_EQ(Rows().GetItemCount(), 1);
}

TEST_F(AlarmList, FilterAndTablesDecideWhatIsShown)
{
    // With the filter at 1, codes 1 and 2 are dropped and code 3 passes. With it at 0 the device
    // type chooses the text: code 1 is a disconnect for the camera but a full disk for the NVR.
    // For code 25 the value decides, 1 for the conflict and 0 for its end. Texts are compared
    // letter for letter.
    struct {
        const char* pszDev;
        int nType;
        int nValue;
        int nFilter;
        const char* pszShown; // nullptr: dropped
    } cases[] = {
        {"Gate", 1, 1, 1, nullptr},
        {"NVR", 1, 1, 1, nullptr}, // "Disk Full" too: the filter looks at the code
        {"NVR", 2, 1, 1, nullptr},
        {"NVR", 3, 1, 1, "Reticle Disconnect"},
        {"Gate", 1, 1, 0, "Device Disconneted"},
        {"NVR", 1, 1, 0, "Disk Full"},
        {"NVR", 9, 1, 0, nullptr},
        {"NVR", 15, 1, 0, nullptr},
        {"Gate", 25, 1, 0, "IP address conflict"},
        {"Gate", 25, 0, 0, "IP address conflict disappears"},
        {"Gate", 26, 1, 0, nullptr},
    };
    g_nAlarmAudioInfo = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszDev) + " " + std::to_string(c.nType));
        g_nFilterAlarm = c.nFilter;
        // Rows add up across the cases, so each count is measured against the one before. Five
        // cases add a row, which stays below the limit of 16 where the count would stop growing.
        const int nBefore = Rows().GetItemCount();
        Alarm(c.pszDev, MakeAlarm(c.nType, 2024, 3, 14, 10, 20, 30, c.nValue));
        if (!c.pszShown) {
            EXPECT_EQ(Rows().GetItemCount(), nBefore);
            continue;
        }
        ASSERT_EQ(Rows().GetItemCount(), nBefore + 1);
        // The newest alarm is row 0; its columns are device, text and time.
        EXPECT_EQ(Rows().GetItemText(0, 0).toStdString(), c.pszDev);
        EXPECT_EQ(Rows().GetItemText(0, 1).toStdString(), c.pszShown);
        EXPECT_EQ(Rows().GetItemText(0, 2), QStringLiteral("10:20:30"));
    }
}

TEST_F(AlarmList, IpConflictPlaysNothing)
{
    // With this setting a motion alarm starts its timer, so the silence checked below comes from
    // the alarm type and not from sound being off.
    g_nAlarmAudioInfo = 1;
    Alarm("Gate", MakeAlarm(25, 2024, 3, 14, 10, 20, 30, 1));
    Alarm("Gate", MakeAlarm(25, 2024, 3, 14, 10, 20, 31, 0));
    EXPECT_EQ(Rows().GetItemCount(), 2);
    for (int t = 100; t <= 500; t += 100)
        EXPECT_FALSE(List().IsSoundTimerRunning(t)) << t;
}

TEST_F(AlarmList, SixteenNewestRowsAndEveryAlarmQueued)
{
    // Seconds 0 to 16 make 17 alarms. The newest goes on top, so row 0 shows second 16, row 15
    // shows second 1, and second 0 has dropped off. The log queue has no such limit and keeps all
    // 17.
    for (int i = 0; i < 17; ++i)
        Alarm("Gate", MakeAlarm(14, 2024, 3, 14, 10, 0, i));
    ASSERT_EQ(Rows().GetItemCount(), 16);
    EXPECT_EQ(Rows().GetItemText(0, 2), QStringLiteral("10:00:16"));
    EXPECT_EQ(Rows().GetItemText(15, 2), QStringLiteral("10:00:01"));
    EXPECT_EQ(m_pModule->Writer().Pending(), 17u);
    EXPECT_EQ(m_pModule->Writer().SaveAlmInfo(), 17);
}

TEST_F(AlarmList, MotionPlaysAlarm1ForTenTicksThenStops)
{
    g_nAlarmAudioInfo = 1;
    Alarm("Gate", MakeAlarm(14));
    ASSERT_TRUE(List().IsSoundTimerRunning(100));
    Ticks(100, 5);
    // A second motion alarm sets the timer again; the count goes on.
    Alarm("Gate", MakeAlarm(14));
    Ticks(100, 5);
    // Five ticks before the second alarm and five after make ten plays. Had that alarm restarted
    // the count, the eleventh tick below would play again instead of stopping.
    EXPECT_EQ(m_pSink->vecCalls, std::vector<std::string>(10, "play Alarm1.wav"));
    // The tenth tick still plays and leaves the timer on; the stop and the end of the timer both
    // belong to the eleventh.
    EXPECT_TRUE(List().IsSoundTimerRunning(100));
    Ticks(100, 1);
    EXPECT_EQ(m_pSink->vecCalls.back(), "stop");
    EXPECT_FALSE(List().IsSoundTimerRunning(100));
    // The tones of our own sit beside the program.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(ReadFileText(m_dir.Path() + "Alarm" + std::to_string(i) + ".wav").substr(0, 4), "RIFF");
}

TEST_F(AlarmList, SoundOnlyWithLinkageWhenSetSo)
{
    // At 0 an alarm sounds only while linkage is on, so the same setting gives silence first and a
    // running timer after the toggle.
    g_nAlarmAudioInfo = 0;
    Alarm("Gate", MakeAlarm(14));
    EXPECT_FALSE(List().IsSoundTimerRunning(100));
    // The toggle returns the new state, 1 for on and 0 for off.
    ASSERT_EQ(m_pModule->ToggleAlarmLinkage(), 1);
    Alarm("Gate", MakeAlarm(20)); // "Record failed": timer 100 as well
    EXPECT_TRUE(List().IsSoundTimerRunning(100));
    EXPECT_EQ(m_pModule->ToggleAlarmLinkage(), 0);
}

TEST_F(AlarmList, LinkageFlashesTheRecordThatCameAndFillsThePopup)
{
    // Two recorders' channels share a name: the alarmed one flashes.
    _DEV_INFO& first = AddDevice("ch-1", "NVR-A", DEV_TYPE_NVR);
    _DEV_INFO& second = AddDevice("ch-1", "NVR-B", DEV_TYPE_NVR);
    ASSERT_EQ(m_pModule->ToggleAlarmLinkage(), 1);
    // The record is passed directly because a lookup by name would return the first "ch-1". The
    // cast gives the temporary alarm an address; it lives until the end of this statement, so the
    // pointer is good for the call alone.
    m_pModule->DisplayAlarm(&second, &static_cast<const _ALARM_INFO&>(MakeAlarm(11)));
    EXPECT_EQ(second.bAlarmFlash, 1);
    EXPECT_EQ(first.bAlarmFlash, 0);
    CAlmActDlg* pPopup = m_pModule->Popup();
    ASSERT_EQ(pPopup->List()->GetItemCount(), 1);
    EXPECT_EQ(pPopup->List()->GetItemText(0, 1), QStringLiteral("Motion"));
    EXPECT_EQ(pPopup->LastDevice().DevId, "NVR-B");
    // The popup becomes visible through the event loop, so the test has to pump events before it
    // looks.
    ASSERT_TRUE(PumpUntil([&] { return pPopup->isVisible(); }));
    EXPECT_TRUE(pPopup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(List().IsSoundTimerRunning(200));
    // Two ticks are far from the ten-play limit, so the stop seen after the close can only be the
    // work of the close.
    Ticks(200, 2);
    // The close stops the sound at the next tick and ends the flashing.
    pPopup->close();
    EXPECT_FALSE(pPopup->isVisible());
    EXPECT_EQ(second.nAlarmFlashCount, 1000);
    Ticks(200, 1);
    EXPECT_EQ(m_pSink->vecCalls.back(), "stop");
    EXPECT_FALSE(List().IsSoundTimerRunning(200));
}

TEST_F(AlarmList, PlatformAlarmsNeedAKnownEntry)
{
    std::vector<_WZ_DEVICE_ITEM> items(1);
    // Zeroing the item leaves the text fields that are not filled below as empty strings.
    std::memset(items.data(), 0, sizeof(_WZ_DEVICE_ITEM));
    std::strcpy(items[0].szMac, "00-11-22-33-44-55");
    std::strcpy(items[0].szAddress, "10.0.0.7");
    struct CPlatform : CDevPlatformFace {
        const std::vector<_WZ_DEVICE_ITEM>* p = nullptr;
        std::vector<CVssTreeAccount> VssAccounts() const override { return {{1, "acc", p}}; }
    } platform;
    platform.p = &items;
    SetDevPlatform(&platform);
    g_nAlarmAudioInfo = 1;
    // Neither the MAC alone nor the right MAC with another address is accepted. The identifier
    // must be MAC, colon and address of one listed item.
    m_pModule->DisplayPlatformAlarm("00-11-22-33-44-55", &static_cast<const _ALARM_INFO&>(MakeAlarm(14)));
    m_pModule->DisplayPlatformAlarm("00-11-22-33-44-55:10.0.0.8", &static_cast<const _ALARM_INFO&>(MakeAlarm(14)));
    EXPECT_EQ(Rows().GetItemCount(), 0);
    m_pModule->DisplayPlatformAlarm("00-11-22-33-44-55:10.0.0.7", &static_cast<const _ALARM_INFO&>(MakeAlarm(18)));
    // The platform is a local object, so the global pointer is cleared before the next ASSERT,
    // which could leave the test early.
    SetDevPlatform(nullptr);
    ASSERT_EQ(Rows().GetItemCount(), 1);
    EXPECT_EQ(Rows().GetItemText(0, 0), QStringLiteral("00-11-22-33-44-55:10.0.0.7"));
    EXPECT_EQ(Rows().GetItemText(0, 1), QStringLiteral("Record Begin"));
    EXPECT_TRUE(List().IsSoundTimerRunning(500));
    Ticks(500, 1);
    EXPECT_EQ(m_pSink->vecCalls.back(), "play Alarm5.wav");
    m_pModule->Writer().SaveAlmInfo();
    SAlarmLogQuery q;
    // The row shows a colon between MAC and address, but the log entry is searched under an
    // underscore.
    q.strDevice = "00-11-22-33-44-55_10.0.0.7";
    q.tStart = 0;
    q.tEnd = INT32_MAX;
    // Type 18 lies outside the kinds that a search for all kinds returns, so it has to be named.
    q.vecTypes = {18};
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), q).size(), 1u);
}

} // namespace

// With the sound setting naming the file output, the program's alarm sink
// plays the tone file there: the written sound is the tone, looping, and a
// stop ends it; a missing file plays nothing.
TEST(AlarmSoundOutput, ToneLandsInTheFileOutputAndStops)
{
    CTempDir dir;
    WriteAlarmTones(dir.Path());
    const std::string strOut = dir.File("out");
    // The variable must be set while the sink is created, and is removed right after so that later
    // tests do not inherit it.
    setenv("VQ_AUDIO_SINK", ("file:" + strOut).c_str(), 1);
    auto pSink = CreateQtAlarmSoundSink();
    unsetenv("VQ_AUDIO_SINK");

    pSink->Play(dir.File("Missing.wav"));
    pSink->Play(dir.File("Alarm1.wav"));
    pSink->Play(dir.File("Alarm1.wav")); // the timer's next tick: it goes on, in the same file
    // A second and a half of sound: three turns of the half-second tone.
    auto written = [&] {
        std::vector<std::string> files;
        // With an error code, a folder that does not exist yet gives an empty list instead of an
        // exception, so the wait can go on polling.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(strOut, ec))
            files.push_back(e.path().string());
        return files;
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto files = written();
            std::error_code ec;
            // 16000 samples a second at 2 bytes for 1.5 seconds is 48000 bytes. Exactly one file
            // also shows that neither the missing tone nor the repeated play opened another.
            return files.size() == 1 && std::filesystem::file_size(files[0], ec) > 16000 * 2 * 3 / 2;
        },
        30000));
    pSink->Stop();
    const auto files = written();
    ASSERT_EQ(files.size(), 1u);
    const auto nSizeAtStop = std::filesystem::file_size(files[0]);
    std::vector<int16_t> pcm;
    int nRate = 0, nChannels = 0;
    ASSERT_TRUE(ReadWavFile(files[0], &pcm, &nRate, &nChannels));
    EXPECT_EQ(nRate, 16000);
    EXPECT_EQ(nChannels, 1);
    // The tolerance is one percent of 1320 Hz.
    EXPECT_NEAR(ToneFrequency(pcm, nRate), 1320.0, 13.2);
    // The condition is never true, so this is a plain wait of 300 ms with events running. A tone
    // still looping would add about 9600 bytes in that time.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(std::filesystem::file_size(files[0]), nSizeAtStop);
}
