// What a killed program left in a record tree: an MP4 record is written as
// "....mp4.tmp" and loses ".tmp" when it is closed; an AVI record gets its
// index and its header's sizes when it is closed. At the next start the
// ".tmp" files that play (every whole fragment of a fragmented file) are
// renamed and the unfinished AVI files repaired; the ones that cannot be
// stay as they are and are logged.
#pragma once

#include <set>
#include <string>

// True when libavformat opens the file and reads at least one video packet.
bool IsPlayableMp4(const std::string& strPath);
// Walks <storage path>/Record (no link is followed), leaving the folders in
// setSkip (folders records are open in, without a trailing '/') alone.
// Returns how many files were renamed or repaired.
int RecoverRecordFiles(const std::string& strStoragePath, const std::set<std::string>& setSkip = {});
