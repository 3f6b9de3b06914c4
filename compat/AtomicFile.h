// Whole-file reads and crash-safe whole-file writes.
//
// WriteFileAtomic writes a temporary file in the target's folder, flushes it
// to disk and renames it over the target, then flushes the folder: after a
// crash or a kill at any moment the target is either the old file or the new
// one, whole. A failure leaves the old file untouched and says why.
#pragma once

#include <string>
#include <string_view>

bool WriteFileAtomic(const std::string& strPath, std::string_view data, std::string* pError = nullptr,
                     unsigned nMode = 0644);

// Reads a whole file. False when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& strPath, std::string& out, std::string* pError = nullptr);

bool FileExists(const std::string& strPath);
