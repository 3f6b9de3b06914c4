// Whole-file reads and crash-safe whole-file writes.
//
// WriteFileAtomic writes a temporary file in the target's folder, flushes it
// to disk and renames it over the target, then flushes the folder: after a
// crash or a kill at any moment the target is either the old file or the new
// one, whole. A failure leaves the old file untouched and says why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool WriteFileAtomic(const std::string& strPath, std::string_view data, std::string* pError = nullptr,
                     unsigned nMode = 0644);
// The same for a file whose text is vecParts one after another (written
// in turn, never joined in memory first).
bool WriteFileAtomicParts(const std::string& strPath, const std::vector<std::string_view>& vecParts,
                          std::string* pError = nullptr, unsigned nMode = 0644);

// Removes the temporary files that WriteFileAtomic leaves behind when the
// program is killed in the middle of a save ("NAME.tmp-XXXXXX" with six
// letters or digits), in strDir only: no sub-folder, no symbolic link, no
// file of another naming. With vecNames, only those of these files (for a
// folder the program shares with others). Call it only while no save can
// be under way. Returns the names removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string& strDir, const std::vector<std::string>& vecNames = {});

// Reads a whole file. False when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& strPath, std::string& out, std::string* pError = nullptr);

bool FileExists(const std::string& strPath);

// True when the file holds exactly vecParts one after another; read in
// pieces, so that a large file needs no buffer of its size.
bool FileHoldsParts(const std::string& strPath, const std::vector<std::string_view>& vecParts);
