// CRecFileManager: the recording engine's disk rotation. Every 5 seconds it
// looks at each enabled scheme that overwrites when full; when the file
// systems of its storage paths have less than 20 GiB free together, it
// deletes whole days of recordings, oldest first, over every such scheme
// recording on the same file systems (one pool), until the space is back.
//
// What it never deletes: later days, the folder a device records into now
// (as a whole), a file the program has open, anything reached through a
// symbolic link or on another file system, anything outside a storage
// path's Record folder. On a file system too small for 20 GiB it aims at a
// fifth of the pool's size instead (and says so once), so it does not wipe
// every day on every pass. When the days before today are gone and the
// recording itself runs out of room (below the engine's LowSpaceBar: a disk
// that holds less than a day), today's oldest closed record files go, one
// by one, until twice that bar is free (at most the target).
//
// The schemes are read under g_csDevInfo; the scans and deletions run
// without it. The thread stops between passes and between days.
#pragma once

#include "foundation/Thread.h"
#include "recording/CRecContext.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

constexpr uint64_t REC_ROTATE_FREE_BYTES = 20ULL * 1024 * 1024 * 1024;

class CRecFileManager : public CThread {
public:
    explicit CRecFileManager(CRecContext& ctx);
    ~CRecFileManager() override;

    BOOL Start() override;
    DWORD Run() override;

    // One pass (public for tests).
    void RunPass();

    // A scheme as the pass sees it.
    struct SScheme {
        std::string strName;
        std::string astrPath[3];
        std::vector<std::string> vecDevFolders;
    };
    // A storage path of a scheme in a pool.
    struct SPoolPath {
        const SScheme* pScheme = nullptr;
        std::string strPath;
    };

    // The oldest day (yyyymmdd) after nAfter recorded under the pool; 0 when
    // none. Empty year and month folders met on the way are removed.
    static int FindOldestDay(const std::vector<SPoolPath>& pool, int nAfter);
    // Deletes one day of every device and trigger of the pool.
    void DeleteDay(const std::vector<SPoolPath>& pool, int nDay, const std::set<std::string>& setOpen);

private:
    void RotateScheme(const SScheme& scheme, const std::vector<SScheme>& vecAll, const std::set<std::string>& setOpen,
                      int nToday);
    void DeleteTree(const std::string& strPath, unsigned long long nDev, const std::set<std::string>& setOpen);
    void DeleteOldestOfToday(const std::vector<SPoolPath>& pool, int nToday, uint64_t nTarget,
                             const std::function<bool(uint64_t&, uint64_t&)>& fnReadFree);

    CRecContext& m_ctx;
    IRecEnv& m_env;
    std::set<std::string> m_setSmallWarned; // schemes told that their storage is short (rotation thread)
};
