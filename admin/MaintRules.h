// The small rules of the maintenance page that do not need a window: the
// bodies of its device messages, the time-zone value a device expects, the
// version rule that marks a V4 file system, the storage box texts and the
// file name a fetched configuration file gets.
#pragma once

#include <ctime>
#include <set>
#include <string>

namespace maint {

// TimeZone of the set-time body: 720 minus the workstation's standard bias
// in minutes (bias = minutes west of UTC), so UTC+8 gives 1200, UTC 720 and
// UTC-5 420. Daylight saving is not counted. Reads the process's time zone
// (TZ) at the call.
long TimeZoneValue();

// The 1005 body for a local time and a TimeZone value:
// <REQUEST_PARAM  Time="YYYYMMDD hh:mm:ss"  TimeZone="n" />
std::string SetTimeBody(const std::tm& tmLocal, long nTimeZone);

// The 1017/1018 body for "sd1", "sd2" or "usb".
std::string StorageCommandBody(const char* pszDevName);

// True when a file-system version marks a V4 device: first character V or
// v, second the digit 4.
bool IsFileSysV4(const std::string& strVersion);

// One storage device of the 1014 answer, each value at most 127 bytes.
struct SStorageBox {
    std::string strDevName, strMounted, strTotal, strUsed, strFree, strPercent;
    // Format and unmount buttons: not mounted -> format only when Total is
    // not 0, unmount off; mounted -> both on.
    bool FormatEnabled() const;
    bool UnmountEnabled() const;
    bool IsUnmounted() const; // Mounted reads as 0
};

// Integer value of an answer's text as the device meant it ("" and junk: 0).
long AnswerInt(const std::string& s);

// A storage value cut to the answer field's 127 bytes (at a UTF-8
// character boundary).
std::string BoundedValue(const std::string& s);

// A device name made into one file-name component: no separator, no drive
// colon, no control character, never "." or ".."; at most 200 bytes.
std::string SafeFileComponent(const std::string& strName);

// The file name (without folder) for a device's configuration file: the
// safe form of the name + ".xml", with " (2)", " (3)"... before ".xml" when
// an earlier device of the same batch took the name (taken is updated).
std::string ConfigFileName(const std::string& strDevName, std::set<std::string>& taken);

} // namespace maint
