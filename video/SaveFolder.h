// Where snapshots and manual records of the panes go: the storage-path
// setting (g_strSavePath) or, while it is empty, the program folder's
// Picture and Video folders. Names that come from devices, the cloud or the
// operator join these folders only as one cleaned path component.
#pragma once

#include <string>

// The snapshot folder and the manual-record folder, each ending with '/'.
std::string SnapshotFolder();
std::string RecordFolder();

// A device or channel name as one path component: no separator, no "." or
// "..", no control character, at most MAX_NAME_BYTES bytes (cut at a
// character boundary).
constexpr size_t MAX_NAME_BYTES = 120;
std::string NameComponent(const std::string& strName);

// True when strPath, with "." and ".." resolved, lies inside strRoot.
bool IsInsideFolder(const std::string& strPath, const std::string& strRoot);
