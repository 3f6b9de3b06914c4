// Helpers shared by the tests that record for real: a schedule that covers
// the whole day and the count of pictures an independent reader finds.
#pragma once

#include "foundation/RecInfo.h"

#include <QProcess>
#include <QString>

#include <string>

// Every day, all day.
inline _REC_TIME_INFO WholeDay()
{
    _REC_TIME_INFO t;
    t.TimeDuration = 1;
    t.DayOfWeek = REC_EVERY_DAY;
    t.StartTime = MakeTimeOfDay(0, 0, 0);
    t.EndTime = MakeTimeOfDay(23, 59, 59);
    return t;
}

// The pictures ffprobe reads in a file; -1 when it cannot read it.
inline long FfprobePackets(const std::string& strFile)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", QString::fromStdString(strFile)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLong();
}
