// Shared pieces of the alarm tests: a sound sink that records what it was
// told, and a small builder of alarm records.
#pragma once

#include "alarms/AlarmSound.h"
#include "foundation/AlarmInfo.h"

#include <ctime>
#include <string>
#include <vector>

class CRecordingSoundSink : public IAlarmSoundSink {
public:
    void Play(const std::string& strPath) override
    {
        vecCalls.push_back("play " + strPath.substr(strPath.find_last_of('/') + 1));
        strPlaying = strPath;
    }
    void Stop() override
    {
        vecCalls.push_back("stop");
        strPlaying.clear();
    }
    std::vector<std::string> vecCalls;
    std::string strPlaying;
};

// Noon of 14 March 2024, local time.
inline std::time_t FixedNow()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

inline _ALARM_INFO MakeAlarm(int nType, int y = 2024, int mo = 3, int d = 14, int h = 10, int mi = 20, int s = 30,
                             int nValue = 1)
{
    _ALARM_INFO a;
    a.year = y;
    a.month = mo;
    a.day = d;
    a.hour = h;
    a.minute = mi;
    a.second = s;
    a.type = nType;
    a.value = nValue;
    return a;
}
