/*
 * Keeps local time as zone-free seconds: fields go through timegm and back through gmtime_r, and
 * the system's zone enters only in LocalNow.
 */
#include "recording/RecEnv.h"

#include <ctime>

SLocalTime LocalTimeFromWall(int64_t nWallSeconds)
{
    const time_t t = static_cast<time_t>(nWallSeconds);
    struct tm tmv {};
    // The seconds are already local; localtime_r would apply the zone offset twice.
    gmtime_r(&t, &tmv);
    SLocalTime out;
    out.nYear = tmv.tm_year + 1900;
    out.nMonth = tmv.tm_mon + 1;
    out.nDay = tmv.tm_mday;
    out.nHour = tmv.tm_hour;
    out.nMinute = tmv.tm_min;
    out.nSecond = tmv.tm_sec;
    // tm_wday starts at 0 for Sunday, so Saturday's 6 becomes 7.
    out.nWeekDay = tmv.tm_wday + 1;
    out.nWallSeconds = nWallSeconds;
    return out;
}

SLocalTime MakeLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
{
    struct tm tmv {};
    tmv.tm_year = nYear - 1900;
    tmv.tm_mon = nMonth - 1;
    tmv.tm_mday = nDay;
    tmv.tm_hour = nHour;
    tmv.tm_min = nMinute;
    tmv.tm_sec = nSecond;
    return LocalTimeFromWall(static_cast<int64_t>(timegm(&tmv)));
}

SLocalTime LocalNow()
{
    const time_t t = time(nullptr);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    // The zone offset is dropped here, so nWallSeconds jumps when daylight saving starts or ends.
    return MakeLocalTime(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
}
