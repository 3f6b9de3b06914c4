/*
 * Turns a raw alarm code into a text id and a sound, and the date fields of an alarm into a
 * checked local time. LookupAlarmCode picks the recorder or the camera table and fills an
 * SAlarmCodeText; its sound index goes through SoundTimerOf to a timer number, which SoundFileOf
 * turns into a file name. The functions share only constant tables.
 */
#include "alarms/AlarmTables.h"

#include "foundation/DevInfo.h"

#include <array>
#include <cstdio>

namespace {

struct SRow {
    int nType;
    unsigned nStringId;
    int nSoundIndex;
};

// Camera table: codes 1 to 24; code 25 is looked at with its value.
constexpr std::array<SRow, 24> CAMERA_ROWS{{
    {1, 403, 1},   {2, 404, 2},   {3, 405, 3},   {4, 406, 4},   {5, 407, 5},    {6, 408, 6},
    {7, 409, 7},   {8, 410, 8},   {9, 411, 9},   {10, 412, 10}, {11, 413, 11},  {12, 414, 12},
    {13, 415, 13}, {14, 416, 14}, {15, 417, 15}, {16, 418, 16}, {17, 419, 17},  {18, 420, 18},
    {19, 421, 19}, {20, 422, 20}, {21, 426, 21}, {22, 427, 22}, {23, 1419, 23}, {24, 1420, 24},
}};

// Recorder table: code 9 has no row and the sound indexes close up over it.
constexpr std::array<SRow, 13> RECORDER_ROWS{{
    {1, 428, 1},
    {2, 429, 2},
    {3, 430, 3},
    {4, 431, 4},
    {5, 432, 5},
    {6, 433, 6},
    {7, 434, 7},
    {8, 435, 8},
    {10, 436, 9},
    {11, 437, 10},
    {12, 438, 11},
    {13, 439, 12},
    {14, 444, 13},
}};

// Takes the first row with the code; without a match pOut stays untouched.
template <size_t N>
bool Find(const std::array<SRow, N>& rows, int nType, SAlarmCodeText* pOut)
{
    for (const SRow& r : rows) {
        if (r.nType == nType) {
            pOut->nStringId = r.nStringId;
            pOut->nSoundIndex = r.nSoundIndex;
            return true;
        }
    }
    return false;
}

} // namespace

// The two tables sound the same code differently: code 10 gives index 9 (timer 300) for a
// recorder, but index 10 (timer 200) for a camera. A null pOut just asks whether the code is
// known.
bool LookupAlarmCode(bool bRecorder, int nType, int nValue, SAlarmCodeText* pOut)
{
    SAlarmCodeText tmp;
    if (!pOut)
        pOut = &tmp;
    if (bRecorder)
        return Find(RECORDER_ROWS, nType, pOut);
    // The value chooses the text only. Index 25 has no timer in SoundTimerOf, so this code stays
    // silent.
    if (nType == ALARM_IP_CONFLICT) {
        pOut->nStringId = nValue != 0 ? 1086 : 1087;
        pOut->nSoundIndex = 25;
        return true;
    }
    return Find(CAMERA_ROWS, nType, pOut);
}

int SoundTimerOf(int nSoundIndex)
{
    if (nSoundIndex == 0 || nSoundIndex == 18 || nSoundIndex == 19)
        return 500;
    if (nSoundIndex >= 1 && nSoundIndex <= 5)
        return 400;
    if (nSoundIndex >= 6 && nSoundIndex <= 9)
        return 300;
    if (nSoundIndex == 10 || nSoundIndex == 11 || (nSoundIndex >= 15 && nSoundIndex <= 17))
        return 200;
    if ((nSoundIndex >= 12 && nSoundIndex <= 14) || (nSoundIndex >= 20 && nSoundIndex <= 22))
        return 100;
    return 0;
}

std::string SoundFileOf(int nTimer)
{
    if (nTimer < 100 || nTimer > 500 || nTimer % 100 != 0)
        return {};
    // Timer 300 gives 300 / 100 = 3, hence "Alarm3.wav".
    return "Alarm" + std::to_string(nTimer / 100) + ".wav";
}

bool AlarmLocalTime(const _ALARM_INFO& a, std::time_t* pTime, std::string* pText)
{
    if (a.month < 1 || a.month > 12 || a.day < 1 || a.day > 31 || a.hour < 0 || a.hour > 23 || a.minute < 0 ||
        a.minute > 59 || a.second < 0 || a.second > 59 || a.year < 1900 || a.year > 9999)
        return false;
    std::tm t{};
    t.tm_year = a.year - 1900;
    t.tm_mon = a.month - 1;
    t.tm_mday = a.day;
    t.tm_hour = a.hour;
    t.tm_min = a.minute;
    t.tm_sec = a.second;
    t.tm_isdst = -1; // the daylight-saving rule is the system's
    // mktime rewrites t in place, so the wanted date is kept for the comparison: 29 February 2023
    // comes back as 1 March and is refused.
    const std::tm want = t;
    const std::time_t tt = std::mktime(&t);
    if (tt == static_cast<std::time_t>(-1))
        return false;
    // mktime moves 31 April on to 1 May: such a day is no calendar day.
    if (t.tm_mday != want.tm_mday || t.tm_mon != want.tm_mon || t.tm_year != want.tm_year)
        return false;
    if (pTime)
        *pTime = tt;
    if (pText) {
        char sz[16];
        // The text shows the alarm's own fields, not an hour that mktime may have shifted.
        std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", a.hour, a.minute, a.second);
        *pText = sz;
    }
    return true;
}

int AlarmReportChannel(const _DEV_INFO& dev)
{
    // A record's own channel number wins before the device type is looked at.
    if (dev.CurNVRChannel > 0)
        return dev.CurNVRChannel;
    if (dev.DevType == DEV_TYPE_VIDEO_SERVER)
        return ChannelFromName(dev.DevName);
    return 0;
}
