// The local record search: the client's own recordings in the dated folder
// tree that the recording engine writes under the record schemes' storage
// paths (recording/RecPaths.h).
//
// By file: every file of the chosen device in a time range, filtered by
// trigger, media, stream and size. By day: a 1440-minute map of one device
// and date with that day's files, for the time line and for the relay
// platform's day requests.
//
// Nothing here touches a widget; the day search also runs on the relay
// by-date worker. The schemes are copied under g_csDevInfo and the folders
// are read without the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

struct _DEV_INFO;
struct _REC_SCHEME_INFO;

// One by-file result.
struct _REC_FILE_INFO {
    std::string FilePath; // full path of a local file, or a device-card path ('/...')
    std::string FileLength; // size in bytes as decimal text
};

// One file of a day.
struct _REC_DAY_FILE {
    std::string strPath;
    int nSeconds = 0; // length, 0 when it could not be read
    int nStartSec = 0; // HH*3600 + MM*60 + SS of its name
};

// One device and day of records.
struct _REC_DAY_INFO {
    _REC_DAY_INFO() : szMap(1440, 'C') {}
    int id = -1;
    std::string IPAddr;
    uint16_t year = 0;
    uint16_t month = 0;
    uint8_t day = 0;
    // One character per minute: 'A' schedule, 'B' alarm (IO or motion),
    // anything else no record. Always 1440 characters.
    std::string szMap;
    std::list<_REC_DAY_FILE> lstFile; // ascending by file name
    int nCurFile = -1; // 1-based position of the open file, -1 none, 0 after the last
    int nChannel = 0;
    std::string DevSN;
};

// A point in time of the search form, to the second.
struct CRecTime {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    int64_t Key() const;
};

// The by-file form as the search reads it.
struct CLocalRecQuery {
    CRecTime tStart;
    CRecTime tEnd;
    int nRecType = 0; // 0 all, 1 schedule, 2 IO, 3 motion
    int nMedia = 0; // 0 video (names without "-av"), 1 audio and video (without "-vv"), 2 any
    int nStream = 0; // 0 all, 1 main, 2 sub
    int64_t nMinSize = -1; // bytes, -1 no limit
    int64_t nMaxSize = -1;
};

enum class ELocalSearch {
    Ok, // results (possibly none)
    WrongRange, // start later than end (message 491)
    NoScheme, // no scheme holds the device (message 492)
    Cancelled, // the caller ended the walk
};

// Parses a size edit: "-1" or blank is no limit (-1), else a whole number
// of bytes. False for anything else (letters, a negative number other than
// -1, an overflow).
bool ParseSizeLimit(const std::string& strText, int64_t* pValue);

// What a record file's name says. False for a name the search does not
// list: not ".avi"/".mp4" (a ".tmp" still being written), shorter than its
// six time digits, or without a valid time.
struct CRecFileName {
    int nHour = 0, nMinute = 0, nSecond = 0;
    bool bMp4 = false;
    bool bAudio = false; // "-av"
    bool bVideoOnly = false; // "-vv"
    int nStreamDigit = -1; // the digit just before the extension (a "_N" counter set aside)
};
bool ParseRecFileName(const std::string& strName, CRecFileName* pOut);
// Main stream: 1 in both kinds. Sub stream: 2 (AVI, and MP4 files of the
// stream slots) or 0 (MP4).
bool IsMainStreamName(const CRecFileName& f);
bool IsSubStreamName(const CRecFileName& f);

// The device's folder in the tree (RecDeviceFolder).
std::string LocalDeviceFolder(const _DEV_INFO& dev);

// By file. Walks every scheme that holds the device (a camera by DevName,
// a recorder channel by IPAddr and CurNVRChannel), each of its storage
// paths and the chosen triggers, day by day over the range; a file found
// through two schemes is listed once. Appends to *pOut. fnCancel, when
// given, is asked before every day folder; once it says true the walk ends
// with Cancelled and what was found so far.
ELocalSearch SearchLocalRecFile(const _DEV_INFO& dev, const CLocalRecQuery& q, std::vector<_REC_FILE_INFO>* pOut,
                                const std::function<bool()>& fnCancel = {});
// By device address, for the relay platform: every scheme's device records
// whose IPAddr is strAddress (all channels of a video server; the first
// camera or recorder channel of a scheme), AVI files only, with the same
// filters (nMedia 2: any media) and the same once-only rule.
ELocalSearch SearchLocalRecFileByAddress(const std::string& strAddress, const CLocalRecQuery& q,
                                         std::vector<_REC_FILE_INFO>* pOut);
// One day folder (with or without a trailing '/'): the files that pass the
// filters. bBoundary: the day is the start or end date, so the times count.
void FindRecFile(const std::string& strFolder, const CLocalRecQuery& q, bool bBoundaryStart, bool bBoundaryEnd,
                 std::vector<_REC_FILE_INFO>* pOut);

// By day: fills the day record's map and file list from every scheme that
// holds the device (matched by DevSN or IPAddr, and channel). 1, or 0 when
// fnCancel (asked before every day folder) said true: the record then holds
// what was found so far.
int SearchLocalRecByDate(_REC_DAY_INFO* pDay, const std::function<bool()>& fnCancel = {});
// One day folder: marks and lists its files with cMark. 0 for no folder
// name or no record, else the number of files added.
int FillDayMapFromFolder(const std::string& strFolder, _REC_DAY_INFO* pDay, char cMark);

// Length in whole seconds of an AVI / MP4 record file; 0 when it cannot be
// opened.
int GetAviFileSeconds(const std::string& strPath);
int GetMp4FileSeconds(const std::string& strPath);

// Page arithmetic of the result list: 20 rows a page.
constexpr int REC_PAGE_ROWS = 20;
int RecPageCount(int nResults);
