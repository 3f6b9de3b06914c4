// The record folder tree: <storage path>/Record/<device>/Local/<trigger>/<Y>/<M>/<D>/
// with year, month and day without leading zeros. The recording engine
// writes it; the file manager and the record search read and delete it.
//
// A device name comes from the operator, a search answer, the cloud or a
// recorder: it becomes one path component (no separator, no "..", no
// control character) before it joins a path, so a folder of the tree never
// lies outside its storage path's "Record" folder.
#pragma once

#include <string>

struct _DEV_INFO;

constexpr const char* REC_TRIGGER_FOLDERS[3] = {"Schedule", "Motion", "IO"};

// The device's folder name: DevName, or DevId "-" DevName for a recorder
// channel, as one safe path component of at most 200 bytes.
std::string RecDeviceFolder(const _DEV_INFO& dev);
// "Schedule", "Motion" or "IO" for StartType 0, 1, 2; null for another.
const char* RecTriggerFolder(int nStartType);
// <path>/Record/<device folder>/Local/<trigger>
std::string RecTriggerRoot(const std::string& strStoragePath, const std::string& strDevFolder,
                           const char* pszTrigger);
// The day folder, ending with '/'.
std::string RecDayFolder(const std::string& strStoragePath, const std::string& strDevFolder, const char* pszTrigger,
                         int nYear, int nMonth, int nDay);

// Creates a folder with its missing parents; true when it is a folder
// afterwards. False for an empty path.
bool CreateDirectoryTree(const std::string& strPath);
// The path exists and is a folder (a link to a folder counts).
bool IsDirectory(const std::string& strPath);
// A URL without its user and password, for the log.
std::string UrlForLog(const std::string& strUrl);
