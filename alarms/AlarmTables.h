// The alarm codes as the alarm list reads them: two tables, one for
// recorders (and their channel records) and one for every other device and
// every relay-platform device. A row gives the string id of the text and the
// sound index; the sound index picks one of five sound timers.
#pragma once

#include "foundation/AlarmInfo.h"

#include <ctime>
#include <string>

struct SAlarmCodeText {
    unsigned nStringId = 0;
    int nSoundIndex = 0;
};

// The text and sound index of a code; false for a code the table ignores.
// nValue matters only for the IP conflict code of the camera table.
bool LookupAlarmCode(bool bRecorder, int nType, int nValue, SAlarmCodeText* pOut);

// The sound timer (100, 200, ... 500) of a sound index, 0 for no sound.
int SoundTimerOf(int nSoundIndex);
// The file a sound timer plays ("Alarm1.wav" for 100 ... "Alarm5.wav").
std::string SoundFileOf(int nTimer);

// The alarm's local time: seconds since 1970 and "HH:MM:SS". False when the
// fields give no valid calendar time (month or day 0, day past the month's
// end, hour above 23, minute or second above 59). The year is not checked
// here.
bool AlarmLocalTime(const _ALARM_INFO& alarm, std::time_t* pTime, std::string* pText);

// The channel under which a device's alarm goes to the relay platform: the
// record's own channel for a recorder channel, the number after the last
// '-' of the name for a video-server stream, 0 otherwise.
struct _DEV_INFO;
int AlarmReportChannel(const _DEV_INFO& dev);
