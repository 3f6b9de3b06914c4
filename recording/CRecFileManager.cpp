/*
 * Frees disk space for the schemes that rotate their records, by deleting old recordings on a
 * thread of its own. Each pass copies the scheme paths, device folders and the folders being
 * recorded into under g_csDevInfo, then works on the copies without the lock. For a scheme short
 * of space it deletes whole days, oldest first, across all rotated schemes on the same file
 * systems, and measures again after each day. Today's files are touched only when the space falls
 * under the low-space bar, and then one at a time. Volumes are told apart by the id from IRecEnv,
 * and paths below a storage path are checked for symbolic links before anything in them is
 * deleted.
 */
#include "recording/CRecFileManager.h"

#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "recording/CRecSchemeManager.h"
#include "recording/RecPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A folder name made only of digits, as a number; 0 for anything else.
int FolderNumber(const std::string& s)
{
    // Four digits are enough for a year, and the limit keeps the sum below from overflowing.
    // Leading zeros are accepted: "07" gives 7.
    if (s.empty() || s.size() > 4)
        return 0;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The numbered subfolders of a folder (links are not folders here).
std::map<int, std::string> NumberedFolders(const std::string& strDir, int nMax)
{
    // The map sorts by number, which lets FindOldestDay walk from the oldest folder on. If "7" and
    // "07" both exist, the one read first is kept. A folder that is missing or cannot be read
    // gives an empty map.
    std::map<int, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->symlink_status(ec2).type() != fs::file_type::directory)
            continue;
        const int n = FolderNumber(it->path().filename().string());
        if (n > 0 && n <= nMax)
            out.emplace(n, it->path().string());
    }
    return out;
}

// Relies on fs::remove failing for a directory that is not empty: a folder that holds files or
// unnumbered subfolders, or could not be read, stays where it is.
void RemoveEmptyFolder(const std::string& strDir)
{
    std::error_code ec;
    const bool bRemoved = fs::remove(strDir, ec);
    WriteLog(LOG_TRACE, "Remove empty directory: %s, ret=%d", strDir.c_str(), bRemoved ? 1 : 0);
}

std::string NoTrailingSlash(std::string s)
{
    // Stops at one character so that the root "/" is not turned into an empty string.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// True when strPath lies below strRoot and no component below strRoot is
// a symbolic link.
bool NoLinkBelow(const std::string& strRoot, const std::string& strPath)
{
    // The storage path itself is the operator's choice and may be a link.
    struct stat st {};
    const fs::path root = NoTrailingSlash(fs::path(strRoot).lexically_normal().string());
    // Done on the text of the paths alone. Below /mnt/rec, the path /mnt/rec/cam/2024 gives
    // cam/2024, while /mnt/other gives ../other and is refused.
    const fs::path rel = fs::path(strPath).lexically_normal().lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return false;
    fs::path cur = root;
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".")
            continue;
        // Tested one component at a time, because lstat leaves only the last component of a path
        // unfollowed; the earlier ones have been tested by the rounds before.
        cur /= part;
        if (lstat(cur.c_str(), &st) != 0)
            return true; // the rest does not exist: nothing to follow
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

bool IsRecordFileName(const std::string& strName)
{
    auto endsWith = [&](const char* psz) {
        const size_t n = strlen(psz);
        // The name must be longer than the ending, so a file called just ".avi" does not count;
        // the comparison is case-sensitive.
        return strName.size() > n && strName.compare(strName.size() - n, n, psz) == 0;
    };
    return endsWith(".avi") || endsWith(".mp4");
}

// The files this process holds open (a record being written, a file being
// played): never deleted.
std::set<std::string> OpenFilesOfProcess()
{
    // Each entry there is a link to what the descriptor refers to. Sockets and pipes give texts
    // that match no record path and do no harm in the set.
    std::set<std::string> set;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const fs::path target = fs::read_symlink(it->path(), ec2);
        if (!ec2)
            set.insert(target.lexically_normal().string());
    }
    return set;
}

} // namespace

CRecFileManager::CRecFileManager(CRecContext& ctx) : m_ctx(ctx), m_env(ctx.env) {}

CRecFileManager::~CRecFileManager()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    Stop();
}

BOOL CRecFileManager::Start()
{
    const BOOL bOk = CThread::Start();
    if (bOk)
        WriteLog(LOG_TRACE, "CRecFileManager: Start record file manager thread.");
    return bOk;
}

DWORD CRecFileManager::Run()
{
    while (!IsStopRequested()) {
        RunPass();
        // Serves as the five-second pause between passes and ends early, with true, when a stop is
        // requested.
        if (WaitForStop(5000))
            break;
    }
    return 0;
}

void CRecFileManager::RunPass()
{
    std::vector<SScheme> vecSchemes;
    std::set<std::string> setOpen;
    {
        // Held only while copying: deleting can take long, and the device list must not stay
        // locked for that time.
        std::lock_guard lock(g_csDevInfo);
        for (const auto& p : g_lstRecSchemeInfo) {
            // Only schemes that record now and have a non-zero StorageScheme are rotated. Records
            // of the others are left alone, even on the same disk.
            if (!m_ctx.IsEnabled(*p) || p->StorageScheme == 0)
                continue;
            SScheme s;
            s.strName = p->SchemeName;
            s.astrPath[0] = p->StoragePath1;
            s.astrPath[1] = p->StoragePath2;
            s.astrPath[2] = p->StoragePath3;
            for (const _DEV_INFO& d : p->lstDevInfo)
                s.vecDevFolders.push_back(RecDeviceFolder(d));
            vecSchemes.push_back(std::move(s));
        }
        // Normalised in the same way as in DeleteTree, which compares these paths as plain text.
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.bSchemeRec && !d.szRecFolder.empty())
                setOpen.insert(NoTrailingSlash(fs::path(d.szRecFolder).lexically_normal().string()));
    }
    // Read once for the whole pass, so if midnight falls within it, the day just ended is still
    // treated as today and not deleted as an old one.
    const int nToday = m_env.Now().DayKey();
    for (const SScheme& s : vecSchemes) {
        if (IsStopRequested())
            return;
        RotateScheme(s, vecSchemes, setOpen, nToday);
    }
}

void CRecFileManager::RotateScheme(const SScheme& scheme, const std::vector<SScheme>& vecAll,
                                   const std::set<std::string>& setOpen, int nToday)
{
    // The file systems of the scheme's paths, each counted once.
    std::map<uint64_t, std::string> mapVolumes;
    for (const std::string& strPath : scheme.astrPath) {
        if (strPath.empty())
            continue;
        uint64_t nId = 0;
        // One unreadable path stops the whole scheme: its space would be missing from the sum, and
        // the shortage this feigns would cost old records.
        if (!m_env.VolumeOf(strPath, nId)) {
            WriteLog(LOG_ERROR, "CRecFileManager: the file system of %s cannot be read; %s is not rotated now.",
                     strPath.c_str(), scheme.strName.c_str());
            return;
        }
        // A second path on the same volume has the same id and is ignored here; adding it would
        // count the same free bytes twice.
        mapVolumes.emplace(nId, strPath);
    }
    if (mapVolumes.empty())
        return;
    auto readFree = [&](uint64_t& nFree, uint64_t& nCapacity) {
        nFree = nCapacity = 0;
        for (const auto& [nId, strPath] : mapVolumes) {
            SDiskSpace space;
            if (!m_env.QuerySpace(strPath, space)) {
                WriteLog(LOG_ERROR, "CRecFileManager: the free space of %s cannot be read; %s is not rotated now.",
                         strPath.c_str(), scheme.strName.c_str());
                return false;
            }
            nFree += space.nAvailable;
            nCapacity += space.nCapacity;
        }
        return true;
    };
    uint64_t nFree = 0;
    uint64_t nCapacity = 0;
    if (!readFree(nFree, nCapacity))
        return;
    uint64_t nTarget = REC_ROTATE_FREE_BYTES;
    // A storage too small for the usual target aims at a fifth of its capacity: 50 GB in all gives
    // a target of 10 GB. Otherwise the target could not be met and every old day would be deleted
    // in vain.
    if (nCapacity / 5 < nTarget) {
        nTarget = nCapacity / 5;
        // Said once while the storage stays short, not on every pass.
        if (nFree < nTarget && m_setSmallWarned.insert(scheme.strName).second)
            WriteLog(LOG_WARNING,
                     "CRecFileManager: the storage of %s holds %llu bytes in all, less than 20G can ever be free; "
                     "old records are deleted down to %llu bytes free.",
                     scheme.strName.c_str(), static_cast<unsigned long long>(nCapacity),
                     static_cast<unsigned long long>(nTarget));
    }
    // Enough is free, so the warning is armed again for the next shortage.
    if (nFree >= nTarget) {
        m_setSmallWarned.erase(scheme.strName);
        return;
    }

    // The pool: every rotated scheme's paths on these file systems.
    std::vector<SPoolPath> pool;
    // Other schemes' records count as well, since they fill the same disks; otherwise one scheme
    // would lose its recent days while another kept much older ones. Entries point into vecAll,
    // which outlives the pool.
    for (const SScheme& t : vecAll) {
        for (const std::string& strPath : t.astrPath) {
            uint64_t nId = 0;
            if (!strPath.empty() && m_env.VolumeOf(strPath, nId) && mapVolumes.count(nId))
                pool.push_back({&t, strPath});
        }
    }
    // Carried from round to round as a lower limit: the search returns only later days, so a day
    // that could not be deleted completely is not picked again and the loop comes to an end.
    int nDay = 0;
    while (nFree < nTarget && !IsStopRequested()) {
        nDay = FindOldestDay(pool, nDay);
        if (nDay == 0 || nDay >= nToday)
            break;
        WriteLog(LOG_TRACE,
                 "CRecFileManager:the storage space less than 20G,delete the old record file...diskFreeBytes=%llu",
                 static_cast<unsigned long long>(nFree));
        DeleteDay(pool, nDay, setOpen);
        // Measured after each day, so no more days go than the target needs.
        if (!readFree(nFree, nCapacity))
            return;
    }
    // Today's records go only when the recording itself runs out of room.
    const uint64_t nBar = LowSpaceBar(SDiskSpace{nFree, nCapacity});
    // Aims at twice the bar, but not above the normal target: with a bar of 1 GB and a target of
    // 20 GB, deleting stops at 2 GB free. The margin keeps the next pass from starting again at
    // once.
    if (nFree < nBar && !IsStopRequested())
        DeleteOldestOfToday(pool, nToday, std::min(nTarget, 2 * nBar), readFree);
}

void CRecFileManager::DeleteOldestOfToday(const std::vector<SPoolPath>& pool, int nToday, uint64_t nTarget,
                                          const std::function<bool(uint64_t&, uint64_t&)>& fnReadFree)
{
    // Only today is left (a disk that holds less than a day): today's oldest
    // record files go, one by one, but never one this program has open.
    const std::set<std::string> setBusy = OpenFilesOfProcess();
    std::vector<std::pair<std::string, std::string>> vecFiles; // name (its time of day), path
    std::set<std::string> setFolders;
    for (const SPoolPath& pp : pool) {
        for (const std::string& strDev : pp.pScheme->vecDevFolders) {
            for (const char* pszTrigger : REC_TRIGGER_FOLDERS) {
                const std::string strFolder = NoTrailingSlash(
                    RecDayFolder(pp.strPath, strDev, pszTrigger, nToday / 10000, nToday / 100 % 100, nToday % 100));
                struct stat st {};
                // Schemes may share a storage path and a device; the set takes each folder once,
                // so its files are not listed twice.
                if (lstat(strFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !NoLinkBelow(pp.strPath, strFolder) ||
                    !setFolders.insert(strFolder).second)
                    continue;
                std::error_code ec;
                for (fs::directory_iterator it(strFolder, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code ec2;
                    const std::string strName = it->path().filename().string();
                    // Only regular files with a record ending qualify. The path is normalised to
                    // match the form in which the open files were collected.
                    if (it->symlink_status(ec2).type() != fs::file_type::regular || !IsRecordFileName(strName) ||
                        setBusy.count(it->path().lexically_normal().string()))
                        continue;
                    vecFiles.emplace_back(strName, it->path().string());
                }
            }
        }
    }
    // Sorts by file name first, so files of all devices and folders are mixed by time of day and
    // no single camera loses all its records first.
    std::sort(vecFiles.begin(), vecFiles.end());
    uint64_t nFree = 0;
    uint64_t nCapacity = 0;
    for (const auto& [strName, strPath] : vecFiles) {
        if (IsStopRequested())
            return;
        if (unlink(strPath.c_str()) == 0)
            WriteLog(LOG_TRACE, "CRecFileManager: delete file = %s", strPath.c_str());
        else
            WriteLog(LOG_TRACE, "CRecFileManager: delete file failed = %s . error code %d ", strPath.c_str(), errno);
        // Checked after each file, also after one that could not be deleted, and the work ends as
        // soon as the target is met or the space cannot be read.
        if (!fnReadFree(nFree, nCapacity) || nFree >= nTarget)
            return;
    }
}

// Returns the oldest day after nAfter as year, month and day in one number, or 0 if there is none.
// With 20240310 in one folder and 20240302 in another it gives 20240302; called again with that as
// nAfter, it gives 20240310. Empty year and month folders met on the way are removed.
int CRecFileManager::FindOldestDay(const std::vector<SPoolPath>& pool, int nAfter)
{
    int nBest = 0;
    for (const SPoolPath& pp : pool) {
        for (const std::string& strDev : pp.pScheme->vecDevFolders) {
            for (const char* pszTrigger : REC_TRIGGER_FOLDERS) {
                const std::string strRoot = RecTriggerRoot(pp.strPath, strDev, pszTrigger);
                if (!NoLinkBelow(pp.strPath, strRoot))
                    continue;
                for (const auto& [nYear, strYear] : NumberedFolders(strRoot, 2099)) {
                    const auto months = NumberedFolders(strYear, 12);
                    // Also true when only unnumbered entries are left or reading failed; the
                    // removal then fails and the folder stays. A year whose last month folder is
                    // removed below goes in a later search, as its months were listed before.
                    if (months.empty()) {
                        RemoveEmptyFolder(strYear);
                        continue;
                    }
                    bool bFound = false;
                    for (const auto& [nMonth, strMonth] : months) {
                        const auto days = NumberedFolders(strMonth, 31);
                        if (days.empty()) {
                            RemoveEmptyFolder(strMonth);
                            continue;
                        }
                        for (const auto& [nDayOfMonth, strDay] : days) {
                            // For 5 March 2024 this is 2024 * 10000 + 3 * 100 + 5 = 20240305, so
                            // comparing two keys as numbers compares their dates.
                            const int nKey = nYear * 10000 + nMonth * 100 + nDayOfMonth;
                            if (nKey <= nAfter)
                                continue;
                            if (nBest == 0 || nKey < nBest)
                                nBest = nKey;
                            // Folders are walked in rising order, so the first day that passes is
                            // the oldest under this trigger folder and the rest need not be read.
                            // Only the comparison with nBest spans the folders.
                            bFound = true;
                            break;
                        }
                        if (bFound)
                            break;
                    }
                    if (bFound)
                        break;
                }
            }
        }
    }
    return nBest;
}

void CRecFileManager::DeleteDay(const std::vector<SPoolPath>& pool, int nDay, const std::set<std::string>& setOpen)
{
    // Takes the key apart again: 20240305 gives 2024, then 202403 % 100 = 3, then 5.
    const int nYear = nDay / 10000;
    const int nMonth = nDay / 100 % 100;
    const int nDayOfMonth = nDay % 100;
    for (const SPoolPath& pp : pool) {
        for (const std::string& strDev : pp.pScheme->vecDevFolders) {
            for (const char* pszTrigger : REC_TRIGGER_FOLDERS) {
                if (IsStopRequested())
                    return;
                const std::string strFolder =
                    NoTrailingSlash(RecDayFolder(pp.strPath, strDev, pszTrigger, nYear, nMonth, nDayOfMonth));
                struct stat st {};
                if (lstat(strFolder.c_str(), &st) != 0)
                    continue;
                // A link anywhere between the storage path and the day folder could lead the
                // deletion into files that are no records, so such a folder is skipped.
                if (!S_ISDIR(st.st_mode) || !NoLinkBelow(pp.strPath, strFolder)) {
                    WriteLog(LOG_WARNING, "CRecFileManager: %s is reached through a link; not deleted.",
                             strFolder.c_str());
                    continue;
                }
                WriteLog(LOG_TRACE, "delete %s", strFolder.c_str());
                // The day folder's own device number goes along, so the deletion can stop at
                // anything mounted further down.
                DeleteTree(strFolder, static_cast<unsigned long long>(st.st_dev), setOpen);
            }
        }
    }
}

// Deletes the contents depth first and then the folder itself. A subfolder that is kept makes
// rmdir fail for each folder above it, so the path to a record in progress remains.
void CRecFileManager::DeleteTree(const std::string& strPath, unsigned long long nDev,
                                 const std::set<std::string>& setOpen)
{
    const std::string strNorm = NoTrailingSlash(fs::path(strPath).lexically_normal().string());
    if (setOpen.count(strNorm)) {
        WriteLog(LOG_TRACE, "CRecFileManager: %s is being recorded into; kept.", strPath.c_str());
        return;
    }
    struct stat st {};
    if (lstat(strPath.c_str(), &st) != 0)
        return;
    if (static_cast<unsigned long long>(st.st_dev) != nDev) {
        WriteLog(LOG_WARNING, "CRecFileManager: %s lies on another file system; kept.", strPath.c_str());
        return;
    }
    std::error_code ec;
    // The names are gathered before anything is deleted, because changing a directory while an
    // iterator reads it may skip entries or show them twice.
    std::vector<fs::path> vecChildren;
    for (fs::directory_iterator it(strPath, ec), end; !ec && it != end; it.increment(ec))
        vecChildren.push_back(it->path());
    for (const fs::path& child : vecChildren) {
        struct stat cst {};
        if (lstat(child.c_str(), &cst) != 0)
            continue;
        // lstat describes a link itself, so a link to a directory does not count as one here and
        // falls through to unlink.
        if (S_ISDIR(cst.st_mode)) {
            DeleteTree(child.string(), nDev, setOpen);
            continue;
        }
        // Files and links alike: a link is removed itself, never followed.
        if (unlink(child.c_str()) == 0)
            WriteLog(LOG_TRACE, "CRecFileManager: delete file = %s", child.c_str());
        else
            WriteLog(LOG_TRACE, "CRecFileManager: delete file failed = %s . error code %d ", child.c_str(), errno);
    }
    // Succeeds only on an empty directory; if a child was kept or could not be deleted, the folder
    // stays and the failure is just logged.
    if (rmdir(strPath.c_str()) == 0)
        WriteLog(LOG_TRACE, "CRecFileManager: remove directory = %s", strPath.c_str());
    else
        WriteLog(LOG_TRACE, "CRecFileManager: remove directory failed = %s . error code %d", strPath.c_str(), errno);
}
