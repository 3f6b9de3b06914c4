// The alarm code tables, the sound timers, the alarm time and the report
// channel.
#include "alarms/AlarmTables.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include "AlarmTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each row takes one code through the whole chain: LookupAlarmCode gives a string id and a sound
// index, LoadResString turns the id into text and SoundTimerOf turns the index into a timer.
// Recorders have their own numbering: code 14 is "Motion Detect" for other devices but "Video
// block" for a recorder.
TEST(AlarmTables, CodesGiveTextAndSoundByDeviceKind)
{
    ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
    struct {
        bool bRecorder;
        int nType;
        // The value can change the text of the same code: 25 with value 1 reports an address
        // conflict, 25 with value 0 reports that it has gone.
        int nValue;
        const char* pszText; // nullptr: ignored
        // Not compared in rows without a text, because the loop leaves them before the timer
        // check.
        int nTimer;
    } cases[] = {
        {false, 1, 1, "Device Disconneted", 400},
        {false, 5, 1, "SD1 Ready", 400},
        {false, 6, 1, "SD1 not Ready", 300},
        {false, 10, 1, "SD1 Space Shortage", 200},
        {false, 14, 1, "Motion Detect", 100},
        {false, 15, 1, "Alarm input high to low", 200},
        {false, 18, 1, "Record Begin", 500},
        {false, 20, 1, "Record failed", 100},
        {false, 21, 1, "GPS", 100},
        {false, 23, 1, "Control of front capture alarm", 0},
        {false, 24, 1, "serial data alarms", 0},
        {false, 25, 1, "IP address conflict", 0},
        {false, 25, 0, "IP address conflict disappears", 0},
        {false, 0, 1, nullptr, 0},
        {false, 26, 1, nullptr, 0},
        {false, -3, 1, nullptr, 0},
        {true, 1, 1, "Disk Full", 400},
        {true, 3, 1, "Reticle Disconnect", 400},
        {true, 8, 1, "Encode Error", 300},
        {true, 9, 1, nullptr, 0},
        {true, 10, 1, "Alarm In", 300},
        {true, 11, 1, "Motion", 200},
        {true, 13, 1, "Exception Alarm", 100},
        {true, 14, 1, "Video block", 100},
        {true, 15, 1, nullptr, 0},
        {true, 25, 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bRecorder) + " code " + std::to_string(c.nType));
        SAlarmCodeText code;
        const bool bFound = LookupAlarmCode(c.bRecorder, c.nType, c.nValue, &code);
        // Fatal on purpose: the fields of code are read below only after a successful lookup.
        ASSERT_EQ(bFound, c.pszText != nullptr);
        if (!bFound)
            continue;
        EXPECT_EQ(LoadResString(code.nStringId), c.pszText);
        EXPECT_EQ(SoundTimerOf(code.nSoundIndex), c.nTimer);
    }
}

TEST(AlarmTables, ChineseTextsOfTheBuiltInTable)
{
    ASSERT_TRUE(LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE));
    SAlarmCodeText code;
    ASSERT_TRUE(LookupAlarmCode(false, 14, 1, &code));
    EXPECT_EQ(LoadResString(code.nStringId), "移动侦测");
    ASSERT_TRUE(LookupAlarmCode(true, 1, 1, &code));
    EXPECT_EQ(LoadResString(code.nStringId), "硬盘满");
    // The loaded string table is shared by the whole process, so English is put back for the tests
    // that run after this one.
    LoadStringTable(LANGUAGE_ENGLISH);
}

TEST(AlarmTables, SoundTimersAndFiles)
{
    // The pairs sit around the places where the timer changes: index 9 still gives 300 and 10
    // gives 200, while 23, 25 and -1 give 0.
    const std::pair<int, int> cases[] = {{0, 500},  {18, 500}, {19, 500}, {1, 400},  {5, 400},  {6, 300},
                                         {9, 300},  {10, 200}, {11, 200}, {15, 200}, {17, 200}, {12, 100},
                                         {14, 100}, {20, 100}, {22, 100}, {23, 0},   {25, 0},   {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SoundTimerOf(c.first), c.second) << "index " << c.first;
    EXPECT_EQ(SoundFileOf(100), "Alarm1.wav");
    EXPECT_EQ(SoundFileOf(500), "Alarm5.wav");
    // A timer without a sound file of its own gives an empty name, not a neighbouring file.
    EXPECT_EQ(SoundFileOf(600), "");
}

TEST(AlarmTables, AlarmTimeRejectsWhatIsNoCalendarTime)
{
    std::time_t t = 0;
    std::string s;
    ASSERT_TRUE(AlarmLocalTime(MakeAlarm(14, 2024, 2, 29, 23, 59, 58), &t, &s));
    EXPECT_EQ(s, "23:59:58");
    std::tm tmv{};
    // Breaking t down in local time again keeps the check independent of the time zone of the
    // machine.
    localtime_r(&t, &tmv);
    EXPECT_EQ(tmv.tm_mday, 29);
    EXPECT_EQ(tmv.tm_hour, 23);
    // Each entry spoils one field: month 0, day 0, 29 February outside a leap year, 31 April, hour
    // 24, minute 60, second 60 and month 13. mktime would silently roll such values over into
    // another valid time, so they have to be refused explicitly.
    const _ALARM_INFO bad[] = {MakeAlarm(14, 2024, 0, 1),          MakeAlarm(14, 2024, 1, 0),
                               MakeAlarm(14, 2023, 2, 29),         MakeAlarm(14, 2024, 4, 31),
                               MakeAlarm(14, 2024, 1, 1, 24),      MakeAlarm(14, 2024, 1, 1, 1, 60),
                               MakeAlarm(14, 2024, 1, 1, 1, 1, 60), MakeAlarm(14, 2024, 13, 1)};
    for (const _ALARM_INFO& a : bad)
        EXPECT_FALSE(AlarmLocalTime(a, &t, &s)) << a.month << "-" << a.day << " " << a.hour;
}

TEST(AlarmTables, ReportChannel)
{
    // A video server takes its channel from the number in a name like "DVS-12"; "Cam12" gives 0.
    // The camera row gives 0 although its name ends in "-2".
    struct {
        int nType;
        const char* pszName;
        int nCur;
        int nChannel;
    } cases[] = {
        {DEV_TYPE_VIDEO_SERVER, "DVS-2", 0, 2},
        {DEV_TYPE_VIDEO_SERVER, "DVS-12", 0, 12}, // two digits are not cut to the last one
        {DEV_TYPE_VIDEO_SERVER, "Cam12", 0, 0},
        {DEV_TYPE_NVR, "ID-3-Gate", 3, 3},
        {DEV_TYPE_NVR, "Recorder", 0, 0},
        {DEV_TYPE_CAMERA, "Lobby-2", 0, 0},
    };
    for (const auto& c : cases) {
        _DEV_INFO d;
        d.DevType = c.nType;
        d.DevName = c.pszName;
        d.CurNVRChannel = c.nCur;
        EXPECT_EQ(AlarmReportChannel(d), c.nChannel) << c.pszName;
    }
}

} // namespace
