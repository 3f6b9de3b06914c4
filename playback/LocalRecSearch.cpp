/*
 * Finds recordings on local disks by walking day folders built from storage path, device folder,
 * trigger and date, and reads the start time, sound and stream of a file from its name. A search
 * by file copies the matching devices out of the recording schemes under the lock, walks the
 * folders without it, filters the files and hands them out in time order. A search by day fills a
 * map of 1440 minutes and a sorted file list instead, opening each file for its length. Folders
 * reached by more than one scheme are read once per search.
 */
#include "playback/LocalRecSearch.h"

#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "media/CMP4Writer.h"
#include "media/ReadAviFile.h"
#include "recording/RecPaths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// The trigger folders of a record-type choice, in the walk's order.
std::vector<const char*> TriggerFolders(int nRecType)
{
    switch (nRecType) {
    case 1: return {"Schedule"};
    case 2: return {"IO"};
    case 3: return {"Motion"};
    // Any other choice means all triggers.
    default: return {"Schedule", "IO", "Motion"};
    }
}

// Case counts: a name ending in ".AVI" does not match ".avi".
bool EndsWith(const std::string& s, const char* pszTail)
{
    const size_t n = strlen(pszTail);
    return s.size() >= n && s.compare(s.size() - n, n, pszTail) == 0;
}

// The caller must make sure that nAt + 1 is inside the string. The casts matter because isdigit is
// undefined for negative char values. *pOut is written only on success.
bool TwoDigits(const std::string& s, size_t nAt, int* pOut)
{
    if (!isdigit(static_cast<unsigned char>(s[nAt])) || !isdigit(static_cast<unsigned char>(s[nAt + 1])))
        return false;
    *pOut = (s[nAt] - '0') * 10 + (s[nAt + 1] - '0');
    return true;
}

// Unset paths are left out, since a folder name built on an empty path would not lie under any
// storage.
std::vector<std::string> StoragePaths(const _REC_SCHEME_INFO& s)
{
    std::vector<std::string> v;
    for (const std::string* p : {&s.StoragePath1, &s.StoragePath2, &s.StoragePath3})
        if (!p->empty())
            v.push_back(*p);
    return v;
}

// The channel a device record stands for in a day record.
int DayChannelOf(const _DEV_INFO& dev)
{
    if (dev.DevType == DEV_TYPE_NVR)
        return dev.CurNVRChannel;
    if (dev.DevType == DEV_TYPE_VIDEO_SERVER)
        return ChannelFromName(dev.DevName);
    // Other devices have a single picture and stand as channel 0.
    return 0;
}

// What the walks need of one scheme, copied under the device-list lock:
// its storage paths and, in order, only the device records the walk looks
// for. A scheme holds thousands of devices; copying them all held the lock
// (and with it the UI thread's answers) while several walks started at once.
struct CSchemeCopy {
    std::vector<std::string> vecPaths;
    std::vector<_DEV_INFO> vecDevs;
};

// fnMatch runs with the device-list lock held, so it has to stay short. Each scheme that is not
// null gives an entry, even one with no matching device.
std::vector<CSchemeCopy> CopySchemes(const std::function<bool(const _DEV_INFO&)>& fnMatch)
{
    std::vector<CSchemeCopy> v;
    std::lock_guard lock(g_csDevInfo);
    for (const auto& p : g_lstRecSchemeInfo) {
        if (!p)
            continue;
        CSchemeCopy c;
        c.vecPaths = StoragePaths(*p);
        for (const _DEV_INFO& e : p->lstDevInfo)
            if (fnMatch(e))
                c.vecDevs.push_back(e);
        v.push_back(std::move(c));
    }
    return v;
}

// Makes spellings of one path equal, such as "/rec//a/./b" and "/rec/a/b". It works on the text
// alone, so two links to the same folder keep different keys.
std::string FolderKey(const std::string& strFolder)
{
    return fs::path(strFolder).lexically_normal().string();
}

} // namespace

// A number for comparing times, not a count of seconds. Each factor is larger than the highest
// value of its field (13 for months, 32 for days), so a later time has a larger key.
int64_t CRecTime::Key() const
{
    return ((((static_cast<int64_t>(nYear) * 13 + nMonth) * 32 + nDay) * 24 + nHour) * 60 + nMinute) * 60 + nSecond;
}

// Empty text and "-1" both mean no limit and give -1. " 500 " gives 500, while "12k", "+5", "-3"
// and numbers too large for int64_t are refused with *pValue unchanged.
bool ParseSizeLimit(const std::string& strText, int64_t* pValue)
{
    std::string s = strText;
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t nLead = 0;
    while (nLead < s.size() && isspace(static_cast<unsigned char>(s[nLead])))
        ++nLead;
    s.erase(0, nLead);
    if (s.empty() || s == "-1") {
        *pValue = -1;
        return true;
    }
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end pointer must reach the end of the text, otherwise "12k" would pass as 12.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0)
        return false;
    *pValue = v;
    return true;
}

// Reads a name that starts with HHMMSS. For "093015-av1_2.mp4" the time is 09:30:15, "-av" sets
// the sound flag, the counter "_2" is cut off and the 1 left at the end is the stream digit. *pOut
// is written only when the name is accepted.
bool ParseRecFileName(const std::string& strName, CRecFileName* pOut)
{
    CRecFileName f;
    if (EndsWith(strName, ".avi"))
        f.bMp4 = false;
    else if (EndsWith(strName, ".mp4"))
        f.bMp4 = true;
    else
        return false;
    // Six time digits and the four characters of the extension; this also keeps the TwoDigits
    // calls inside the string.
    if (strName.size() < 6 + 4)
        return false;
    if (!TwoDigits(strName, 0, &f.nHour) || !TwoDigits(strName, 2, &f.nMinute) || !TwoDigits(strName, 4, &f.nSecond))
        return false;
    if (f.nHour > 23 || f.nMinute > 59 || f.nSecond > 59)
        return false;
    std::string strStem = strName.substr(0, strName.size() - 4);
    f.bAudio = strStem.find("-av") != std::string::npos;
    f.bVideoOnly = strStem.find("-vv") != std::string::npos;
    // The stream slots add "_N" when two files start in the same second;
    // the stream digit stands before that counter.
    const size_t nUnder = strStem.rfind('_');
    // Only an underscore after the time and followed by nothing but digits is a counter. If it
    // stayed, "_2" on a main stream file would be read as stream 2.
    if (nUnder != std::string::npos && nUnder > 6 && nUnder + 1 < strStem.size() &&
        std::all_of(strStem.begin() + static_cast<long>(nUnder) + 1, strStem.end(),
                    [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }))
        strStem.erase(nUnder);
    if (!strStem.empty() && isdigit(static_cast<unsigned char>(strStem.back())))
        f.nStreamDigit = strStem.back() - '0';
    *pOut = f;
    return true;
}

bool IsMainStreamName(const CRecFileName& f) { return f.nStreamDigit == 1; }
// An mp4 with stream digit 0 counts as the sub stream; an avi with 0 is neither main nor sub.
bool IsSubStreamName(const CRecFileName& f) { return f.nStreamDigit == 2 || (f.bMp4 && f.nStreamDigit == 0); }

std::string LocalDeviceFolder(const _DEV_INFO& dev) { return RecDeviceFolder(dev); }

int RecPageCount(int nResults)
{
    if (nResults <= 0)
        return 0;
    // Rounds up, so a last page that is only partly filled still counts.
    return nResults / REC_PAGE_ROWS + (nResults % REC_PAGE_ROWS ? 1 : 0);
}

// Appends the files of one day folder that pass the query, in whatever order the directory gives
// them. The boundary flags say whether the start or end time applies to this day. A file is judged
// by its start time alone: one that began before the start time is left out even if it runs past
// it.
void FindRecFile(const std::string& strFolder, const CLocalRecQuery& q, bool bBoundaryStart, bool bBoundaryEnd,
                 std::vector<_REC_FILE_INFO>* pOut)
{
    // Each file is looked at relative to its open folder: a year's search
    // stats thousands of files, and a full path walk for each would cost
    // more than reading the folders.
    std::unique_ptr<DIR, int (*)(DIR*)> pDir(opendir(strFolder.c_str()), closedir);
    if (!pDir)
        return;
    // This descriptor belongs to pDir and is valid only while pDir is open, so it is not closed
    // separately.
    const int fdDir = dirfd(pDir.get());
    const fs::path folder(strFolder);
    const int nStartSec = q.tStart.nHour * 3600 + q.tStart.nMinute * 60 + q.tStart.nSecond;
    const int nEndSec = q.tEnd.nHour * 3600 + q.tEnd.nMinute * 60 + q.tEnd.nSecond;
    while (const dirent* pEntry = readdir(pDir.get())) {
        const std::string strName = pEntry->d_name;
        CRecFileName f;
        if (!ParseRecFileName(strName, &f))
            continue;
        const int nSec = f.nHour * 3600 + f.nMinute * 60 + f.nSecond;
        if (bBoundaryStart && nSec < nStartSec)
            continue;
        if (bBoundaryEnd && nSec > nEndSec)
            continue;
        // A link counts as what it points to, as a regular file or not.
        struct stat st;
        // Flag 0 follows links; a link that points nowhere fails here and is skipped.
        if (fstatat(fdDir, pEntry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        const uint64_t nSize = static_cast<uint64_t>(st.st_size);
        // -1 means no limit and must be tested before the cast, which would turn it into a huge
        // number.
        if (q.nMinSize != -1 && static_cast<uint64_t>(q.nMinSize) > nSize)
            continue;
        if (q.nMaxSize != -1 && static_cast<uint64_t>(q.nMaxSize) < nSize)
            continue;
        // Names with neither "-av" nor "-vv" pass both media choices.
        if (q.nMedia == 0 && f.bAudio)
            continue;
        if (q.nMedia == 1 && f.bVideoOnly)
            continue;
        // Stream choices other than 1 and 2 take every file.
        if (q.nStream == 1 && !IsMainStreamName(f))
            continue;
        if (q.nStream == 2 && !IsSubStreamName(f))
            continue;
        pOut->push_back({(folder / strName).string(), std::to_string(nSize)});
    }
}

namespace {

// The by-file walk over every scheme: the device records that fnMatch
// takes, each day folder once, each file once.
ELocalSearch WalkSchemes(const std::function<bool(const _DEV_INFO&)>& fnMatch, const CLocalRecQuery& q,
                         bool bAviOnly, std::vector<_REC_FILE_INFO>* pOut, const std::function<bool()>& fnCancel)
{
    if (q.tStart.Key() > q.tEnd.Key())
        return ELocalSearch::WrongRange;
    const std::vector<const char*> vecTriggers = TriggerFolders(q.nRecType);
    const std::vector<CSchemeCopy> vecSchemes = CopySchemes(fnMatch);
    // Tells a device that no scheme holds (NoScheme) from one that is held but has no files in the
    // range (Ok with nothing added).
    bool bHeld = false;
    std::set<std::string> setFolders; // each day folder once, whichever scheme leads to it
    std::set<std::string> setFiles;
    // The results go out in time order, as an operator reads them, whatever
    // scheme, storage path or trigger folder they were found under: by day,
    // then by the time in the file's name, then by the name.
    struct SFound {
        int64_t nKey;
        std::string strName;
        _REC_FILE_INFO r;
    };
    std::vector<SFound> vecFound;
    // Returns after this point go through here, so a cancelled search still hands over, sorted,
    // what it had found.
    auto deliver = [&](ELocalSearch e) {
        // Files with equal time and name, from different storage paths for instance, stay in the
        // order of the walk.
        std::stable_sort(vecFound.begin(), vecFound.end(), [](const SFound& a, const SFound& b) {
            return a.nKey != b.nKey ? a.nKey < b.nKey : a.strName < b.strName;
        });
        for (SFound& f : vecFound)
            pOut->push_back(std::move(f.r));
        return e;
    };
    for (const CSchemeCopy& s : vecSchemes) {
        for (const _DEV_INFO& e : s.vecDevs) {
            bHeld = true;
            const std::string strDevFolder = RecDeviceFolder(e);
            for (int y = q.tStart.nYear; y <= q.tEnd.nYear; ++y) {
                const int m0 = y == q.tStart.nYear ? q.tStart.nMonth : 1;
                const int m1 = y == q.tEnd.nYear ? q.tEnd.nMonth : 12;
                for (int m = m0; m <= m1; ++m) {
                    const int d0 = (y == q.tStart.nYear && m == q.tStart.nMonth) ? q.tStart.nDay : 1;
                    // Months are walked to day 31 without a calendar; a date that does not exist
                    // should have no folder and drops out at the directory test.
                    const int d1 = (y == q.tEnd.nYear && m == q.tEnd.nMonth) ? q.tEnd.nDay : 31;
                    for (int d = d0; d <= d1; ++d) {
                        // From the 5th at 10:00 to the 7th at 09:00, the start time limits only
                        // the 5th, the end time only the 7th, and the 6th is taken whole. In a
                        // search within one day both limits apply.
                        const bool bFirst = y == q.tStart.nYear && m == q.tStart.nMonth && d == q.tStart.nDay;
                        const bool bLast = y == q.tEnd.nYear && m == q.tEnd.nMonth && d == q.tEnd.nDay;
                        for (const std::string& strPath : s.vecPaths) {
                            for (const char* pszTrigger : vecTriggers) {
                                // Asked before each folder, so a cancel waits for one folder at
                                // most.
                                if (fnCancel && fnCancel())
                                    return deliver(ELocalSearch::Cancelled);
                                const std::string strFolder = RecDayFolder(strPath, strDevFolder, pszTrigger, y, m, d);
                                std::error_code ec;
                                // The error_code form does not throw: a folder that cannot be
                                // examined counts as absent.
                                if (!fs::is_directory(strFolder, ec))
                                    continue;
                                if (!setFolders.insert(FolderKey(strFolder)).second)
                                    continue;
                                std::vector<_REC_FILE_INFO> vecDay;
                                FindRecFile(strFolder, q, bFirst, bLast, &vecDay);
                                for (_REC_FILE_INFO& r : vecDay) {
                                    if (bAviOnly && !EndsWith(r.FilePath, ".avi"))
                                        continue;
                                    if (!setFiles.insert(r.FilePath).second)
                                        continue;
                                    WriteLog(LOG_TRACE, "FindRecFile: %s, nDay=%d", r.FilePath.c_str(), d);
                                    std::string strName = fs::path(r.FilePath).filename().string();
                                    CRecFileName f;
                                    ParseRecFileName(strName, &f);
                                    // The date as YYYYMMDD, then five digits for the second of the
                                    // day: 2024-03-05 09:30:15 gives 2024030534215. Seconds stay
                                    // below 86400, so they cannot spill into the date.
                                    const int64_t nKey = (int64_t(y) * 10000 + m * 100 + d) * 100000 +
                                                         f.nHour * 3600 + f.nMinute * 60 + f.nSecond;
                                    vecFound.push_back({nKey, std::move(strName), std::move(r)});
                                }
                            }
                        }
                    }
                }
            }
            // A camera or recorder channel stands once in a scheme; a video
            // server's further channels follow.
            if (e.DevType != DEV_TYPE_VIDEO_SERVER)
                break;
        }
    }
    return deliver(bHeld ? ELocalSearch::Ok : ELocalSearch::NoScheme);
}

} // namespace

// A recorder channel is matched by address and channel, any other device by its name; the two
// groups are not mixed.
ELocalSearch SearchLocalRecFile(const _DEV_INFO& dev, const CLocalRecQuery& q, std::vector<_REC_FILE_INFO>* pOut,
                                const std::function<bool()>& fnCancel)
{
    const bool bNvr = dev.DevType == DEV_TYPE_NVR;
    return WalkSchemes(
        [&](const _DEV_INFO& e) {
            return e.DevType == DEV_TYPE_NVR ? (bNvr && e.IPAddr == dev.IPAddr && e.CurNVRChannel == dev.CurNVRChannel)
                                             : (!bNvr && e.DevName == dev.DevName);
        },
        q, false, pOut, fnCancel);
}

// Takes every device record with this address, of any type, but only its .avi files. It cannot be
// cancelled.
ELocalSearch SearchLocalRecFileByAddress(const std::string& strAddress, const CLocalRecQuery& q,
                                         std::vector<_REC_FILE_INFO>* pOut)
{
    // An empty address would match the records that have none.
    if (strAddress.empty())
        return ELocalSearch::NoScheme;
    return WalkSchemes([&](const _DEV_INFO& e) { return e.IPAddr == strAddress; }, q, true, pOut, {});
}

// Length in whole seconds. A length of more than 366 days from the file's own header is not
// believed and becomes 0.
int GetAviFileSeconds(const std::string& strPath)
{
    CReadAviFile reader;
    // A file of another program (FFmpeg's AVI muxer, say) has a header our
    // reader does not take: its length comes from what it holds.
    if (reader.Open(strPath.c_str()) != 1)
        return ContainerFileSeconds(strPath.c_str(), "avi");
    const uint32_t n = reader.GetTotalSeconds();
    reader.Close();
    return n > 86400u * 366 ? 0 : static_cast<int>(n);
}

int GetMp4FileSeconds(const std::string& strPath)
{
    CMP4Writer mp4;
    _VIDEO_PARAM v{};
    _AUDIO_PARAM a{};
    // 0 means opened here, whereas the AVI reader's Open reports success with 1. A file that does
    // not open has length 0.
    if (mp4.OpenRead(strPath.c_str(), &v, &a) != 0)
        return 0;
    const int n = mp4.GetAllTime();
    mp4.CloseFile();
    return n;
}

// Marks the minutes covered by each recording and adds the file to the day's list. Returns the
// number of files added. A file of length 0 marks no minute but is still listed and counted.
int FillDayMapFromFolder(const std::string& strFolder, _REC_DAY_INFO* pDay, char cMark)
{
    if (strFolder.empty() || !pDay)
        return 0;
    // One character per minute of the day, with 'C' where nothing is marked. The resize keeps
    // marks already there, so several folders can be laid over each other.
    if (pDay->szMap.size() != 1440)
        pDay->szMap.resize(1440, 'C');
    std::error_code ec;
    fs::directory_iterator it(strFolder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    int nAdded = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string strName = it->path().filename().string();
        CRecFileName f;
        if (!ParseRecFileName(strName, &f) || !it->is_regular_file(ec))
            continue;
        const int nStartMin = f.nHour * 60 + f.nMinute;
        const std::string strPath = it->path().string();
        const int nSeconds = f.bMp4 ? GetMp4FileSeconds(strPath) : GetAviFileSeconds(strPath);
        // A started minute counts as a whole one: 61 seconds mark 2 minutes.
        int nMinutes = nSeconds / 60 + (nSeconds % 60 ? 1 : 0);
        // Cuts a recording at midnight to stay inside the map. A start at 23:58 (minute 1438) with
        // 300 seconds asks for 5 minutes and gets 1440 - 1438 = 2.
        if (nStartMin + nMinutes > 1439)
            nMinutes = 1440 - nStartMin;
        for (int i = 0; i < nMinutes; ++i)
            pDay->szMap[static_cast<size_t>(nStartMin + i)] = cMark;
        _REC_DAY_FILE file{strPath, nSeconds, f.nHour * 3600 + f.nMinute * 60 + f.nSecond};
        // Inserts before the first larger name. Names begin with HHMMSS, so the list stays in time
        // order across folders.
        auto pos = std::find_if(pDay->lstFile.begin(), pDay->lstFile.end(), [&](const _REC_DAY_FILE& e) {
            return fs::path(e.strPath).filename().string() > strName;
        });
        pDay->lstFile.insert(pos, std::move(file));
        ++nAdded;
    }
    return nAdded;
}

// Returns 0 only when cancelled, and marks and files added up to then stay in *pDay. A null pDay
// returns 1 with nothing done.
int SearchLocalRecByDate(_REC_DAY_INFO* pDay, const std::function<bool()>& fnCancel)
{
    if (!pDay)
        return 1;
    if (pDay->szMap.size() != 1440)
        pDay->szMap.resize(1440, 'C');
    struct CFill {
        std::string strPath;
        std::string strDevFolder;
    };
    std::vector<CFill> vecFill;
    const auto fnMatch = [pDay](const _DEV_INFO& e) {
        // Serial number or address is enough, but an empty one does not count, or devices lacking
        // both would match each other.
        const bool bMatch =
            (!e.DevSN.empty() && e.DevSN == pDay->DevSN) || (!e.IPAddr.empty() && e.IPAddr == pDay->IPAddr);
        // A camera is taken whatever channel the day record names; other types must match its
        // channel.
        return bMatch && (e.DevType == DEV_TYPE_CAMERA || DayChannelOf(e) == pDay->nChannel);
    };
    for (const CSchemeCopy& s : CopySchemes(fnMatch)) {
        for (const _DEV_INFO& e : s.vecDevs) {
            for (const std::string& p : s.vecPaths)
                vecFill.push_back({p, RecDeviceFolder(e)});
            // The first matching record of a scheme is enough here, as the channel is already part
            // of the match.
            break;
        }
    }
    std::set<std::string> setFolders;
    // Within one storage path Schedule is laid down first, so minutes that IO or Motion also cover
    // end up as 'B'.
    const struct {
        const char* pszTrigger;
        char cMark;
    } aTriggers[] = {{"Schedule", 'A'}, {"IO", 'B'}, {"Motion", 'B'}};
    for (const CFill& f : vecFill) {
        for (const auto& t : aTriggers) {
            if (fnCancel && fnCancel())
                return 0;
            const std::string strFolder =
                RecDayFolder(f.strPath, f.strDevFolder, t.pszTrigger, pDay->year, pDay->month, pDay->day);
            std::error_code ec;
            // A folder shared by several schemes must be read once, or its files would be listed
            // twice.
            if (!fs::is_directory(strFolder, ec) || !setFolders.insert(FolderKey(strFolder)).second)
                continue;
            const int n = FillDayMapFromFolder(strFolder, pDay, t.cMark);
            WriteLog(LOG_TRACE, "SearchLocalRecByDate: %s: %d files", strFolder.c_str(), n);
        }
    }
    WriteLog(LOG_TRACE, "SearchLocalRecByDate: %s %d-%02d-%02d channel %d: %d folders, %d files",
             pDay->IPAddr.c_str(), pDay->year, pDay->month, pDay->day, pDay->nChannel,
             static_cast<int>(setFolders.size()), static_cast<int>(pDay->lstFile.size()));
    return 1;
}
