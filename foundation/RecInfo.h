// Record schemes: g_lstRecSchemeInfo and its file Config/RecInfo.xml.
//
// Ownership: the list holds each scheme through a std::unique_ptr, so the
// list owns its schemes; erasing an element or clearing the list frees the
// scheme with its device copies and time segments. FreeRecSchemeList()
// empties it under g_csDevInfo (exit, cloud login).
//
// Locking: g_csDevInfo guards g_lstRecSchemeInfo and every scheme in it, as
// it guards g_lstDevInfo. The recording engine's threads walk the schemes
// under it; LoadRecInfo and SaveRecInfo take it themselves.
//
// Devices of a scheme are copies of the matching records of g_lstDevInfo,
// made when the scheme is loaded or edited; the engine finds the live
// record by DevName and DevId. A DevName of the file that matches no device
// of this session (a device of the other login kind, or one that is gone)
// is kept aside in lstUnresolvedDev and written back by SaveRecInfo, so a
// cloud session never erases the local schemes' devices from the file.
#pragma once

#include "foundation/DevInfo.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace RecField {
constexpr size_t SchemeName = 260;
constexpr size_t StoragePath = 1024;
} // namespace RecField

// Triggers (StartType).
enum REC_START_TYPE : int {
    REC_START_SCHEDULE = 0,
    REC_START_MOTION = 1,
    REC_START_ALARM_INPUT = 2,
};

// Forms of the record files (ReccordType).
enum REC_FILE_TYPE : int {
    REC_FILE_AVI = 0,
    REC_FILE_MP4 = 1,
};

// DayOfWeek: 1 Sunday .. 7 Saturday, 8 every day.
constexpr int REC_EVERY_DAY = 8;

// One time segment of a scheme. Only the time of day of StartTime and
// EndTime is used (the day count is 0); nStatus 1 marks a time that could
// not be read.
struct _REC_TIME_INFO {
    int TimeDuration = 0; // number of the segment within its scheme
    int DayOfWeek = 0;
    _DATE_TIME StartTime;
    _DATE_TIME EndTime;

    bool operator==(const _REC_TIME_INFO&) const = default;
};

// A device entry of the file that matched no device when it was loaded.
struct _REC_DEV_KEY {
    std::string DevName;
    std::string DevId;
    bool bHasDevId = false; // the element carried the DevId attribute

    bool operator==(const _REC_DEV_KEY&) const = default;
};

struct _REC_SCHEME_INFO {
    std::string SchemeName;
    std::string StoragePath1;
    std::string StoragePath2;
    std::string StoragePath3;
    int SaveDate = 0; // days to keep records
    int StorageScheme = 0; // when full: 0 stop recording, 1 overwrite
    int OnOff = 0;
    int PreRecTime = 0; // seconds
    int RecFileTime = 0; // seconds per file
    int RecAudio = 0;
    int RecStreamType = 0; // STREAM_KIND
    int StartType = 0; // REC_START_TYPE
    int DetRecTime = 0; // seconds after the last alarm
    int ReccordType = 0; // REC_FILE_TYPE
    std::list<_DEV_INFO> lstDevInfo; // the scheme's devices (copies)
    std::list<_REC_TIME_INFO> lstRecTime; // the scheme's time segments
    std::list<_REC_DEV_KEY> lstUnresolvedDev; // kept for the file only
};

using CRecSchemeList = std::list<std::unique_ptr<_REC_SCHEME_INFO>>;
extern CRecSchemeList g_lstRecSchemeInfo;

// Appends the schemes of Config/RecInfo.xml to g_lstRecSchemeInfo (the list
// is not emptied first), resolving their devices against g_lstDevInfo.
// A missing file is replaced by the empty template. A broken file is kept
// as RecInfo.xml.bad (logged) before the template is written. Returns false
// when no schemes could be read.
bool LoadRecInfo();
// The schemes of the file read into lstOut, their devices resolved against
// lstDevices, writing nothing and touching no shared list (any thread).
// False when the file is missing, unreadable or broken: LoadRecInfo then
// deals with it.
bool ReadRecInfo(const std::list<_DEV_INFO>& lstDevices, CRecSchemeList& lstOut);
// Writes g_lstRecSchemeInfo to Config/RecInfo.xml atomically. A missing or
// broken file is replaced (a broken one is kept as .bad first). False, and
// a log line, when the file cannot be written. Saves asked for before with
// SaveRecInfoLater are written first.
bool SaveRecInfo();
// The same without waiting for the disk: the schemes are copied now (under
// g_csDevInfo, so the caller may hold it) and the file is written on a
// thread of its own, saves in the order asked. fnDone, if given, runs on
// that thread with the result; it must not save or load the file itself.
// Any thread.
void SaveRecInfoLater(std::function<void(bool bOk)> fnDone = {});
// Returns once every save asked for before has been written. SaveRecInfo
// and LoadRecInfo wait so themselves.
void WaitRecInfoSaved();
// Frees every scheme under g_csDevInfo.
void FreeRecSchemeList();

// The time of day of a segment time, in seconds from midnight (0..86399).
int TimeOfDaySeconds(const _DATE_TIME& t);
_DATE_TIME MakeTimeOfDay(int nHour, int nMinute, int nSecond);
// "HH:MM:SS" of a valid time, "" for an invalid one.
std::string FormatTimeOfDay(const _DATE_TIME& t);
// Parses "H:MM:SS" or "H:MM" (hours 0..23, minutes and seconds 0..59),
// independently of any locale. False for any other text.
bool ParseTimeOfDay(const std::string& strText, _DATE_TIME& t);
