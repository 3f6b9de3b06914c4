// What the recording engine's two threads and the module share: the world
// (IRecEnv), the record-all override and the schemes that ran out of disk.
#pragma once

#include "recording/RecEnv.h"

#include <atomic>
#include <set>
#include <string>

struct _REC_SCHEME_INFO;

struct CRecContext {
    explicit CRecContext(IRecEnv& e) : env(e) {}
    IRecEnv& env;
    // While on, every scheme records; the schemes' own OnOff stays.
    std::atomic<bool> bRecordAll{false};
    // Schemes the engine stopped for want of disk space (under g_csDevInfo):
    // the record-all override does not bring them back.
    std::set<std::string> setStoppedFull;

    // Whether a scheme records now (under g_csDevInfo).
    bool IsEnabled(const _REC_SCHEME_INFO& scheme) const;
};
