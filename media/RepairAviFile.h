// An AVI record file the program did not close (it was killed, or the
// machine went down while it recorded) has its placeholder header and no
// index: most players refuse it. The repair keeps every whole chunk the
// file holds, cuts what a half-written chunk left at its end, writes the
// index and fixes the header's sizes and frame counts, in place.
#pragma once

#include <string>

enum class EAviRepair {
    Whole,    // the file was closed properly; nothing done
    Repaired, // the index and the header were written
    NotAvi,   // not an AVI record file of ours; left as it is
    Failed,   // it could not be read or written; left as it was found
};

// True when the file's header says it was never finished (its sizes are
// the placeholder's or do not match the file).
bool AviNeedsRepair(const std::string& strPath);
EAviRepair RepairAviFile(const std::string& strPath);
