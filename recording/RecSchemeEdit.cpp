/*
 * Adds, modifies and deletes recording schemes in g_lstRecSchemeInfo and builds the default
 * scheme. AddScheme and ModifyScheme take the same path: check the form, fill a separate scheme
 * with BuildSettings and then BuildDevices, and touch the shared list only when both succeed.
 * ModifyScheme and DeleteScheme also stop records on the scheme's devices before they change the
 * list. g_csDevInfo guards both the device list and the scheme list; it is taken in short blocks
 * and released before a save, so a pointer found in one block must not be used in the next.
 */
#include "recording/RecSchemeEdit.h"

#include "compat/ModuleDir.h"
#include "controls/StringTable.h"
#include "foundation/Log.h"
#include "recording/CRecContext.h"
#include "recording/CRecSchemeManager.h"
#include "recording/RecEnv.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace {

SRecEditResult Fail(unsigned nId)
{
    return {false, nId, LoadResString(nId)};
}

SRecEditResult FailText(const std::string& strText)
{
    return {false, 0, strText};
}

bool SameDay(int a, int b)
{
    // REC_EVERY_DAY on either side matches whatever the other side holds.
    return a == b || a == REC_EVERY_DAY || b == REC_EVERY_DAY;
}

bool AllPathsEmpty(const SRecSchemeForm& form)
{
    return form.aPaths[0].empty() && form.aPaths[1].empty() && form.aPaths[2].empty();
}

bool IsMotionOrInput(int nStartType)
{
    return nStartType == REC_START_MOTION || nStartType == REC_START_ALARM_INPUT;
}

// The detection time counts for motion and alarm-input schemes only; a
// schedule scheme keeps a sound value whatever the disabled field holds.
bool DetTimeValid(const SRecSchemeForm& form)
{
    if (!IsMotionOrInput(form.nStartType))
        return true;
    const int n = LeadingInt(form.strDetRecTime);
    return n >= REC_DET_MIN && n <= REC_DET_MAX;
}

// The pointer goes into the shared list, so callers hold g_csDevInfo for the look-up and for as
// long as they use the result. Null when no scheme has the name; empty list entries are passed
// over.
_REC_SCHEME_INFO* FindScheme(const std::string& strName)
{
    for (auto& p : g_lstRecSchemeInfo)
        if (p && p->SchemeName == strName)
            return p.get();
    return nullptr;
}

// Returns the live record, not the copy a scheme holds, and is used under g_csDevInfo as well.
// Name and id must both match, and a device that cannot be recorded is treated as not found.
_DEV_INFO* FindLive(const std::string& strName, const std::string& strId)
{
    for (_DEV_INFO& r : g_lstDevInfo)
        if (IsRecordableDevice(r) && r.DevName == strName && r.DevId == strId)
            return &r;
    return nullptr;
}

bool HoldsDevice(const _REC_SCHEME_INFO& s, const _DEV_INFO& dev)
{
    for (const _DEV_INFO& d : s.lstDevInfo)
        if (d.DevName == dev.DevName && d.DevId == dev.DevId)
            return true;
    return false;
}

// The settings and time spans of the form; false with the message when a
// span is wrong or none is set.
bool BuildSettings(const SRecSchemeForm& form, int nLoginType, _REC_SCHEME_INFO& s, SRecEditResult& err)
{
    s.SchemeName = form.strName;
    s.StoragePath1 = form.aPaths[0];
    s.StoragePath2 = form.aPaths[1];
    s.StoragePath3 = form.aPaths[2];
    s.SaveDate = 0;
    // A length in seconds wins over the minutes text. LeadingInt stops at 1000000, so the product
    // is at most 60000000 and fits an int.
    s.RecFileTime = form.nFileSeconds > 0 ? form.nFileSeconds : LeadingInt(form.strFileMinutes) * 60;
    const int nDet = LeadingInt(form.strDetRecTime);
    // Only a schedule scheme gets here with a value out of range, since DetTimeValid refused the
    // others; 60 then takes its place.
    s.DetRecTime = nDet >= REC_DET_MIN && nDet <= REC_DET_MAX ? nDet : 60;
    s.OnOff = form.nOnOff;
    s.StorageScheme = form.nStorageScheme;
    s.StartType = form.nStartType;
    s.RecAudio = form.nRecAudio;
    s.RecStreamType = nLoginType != 0 ? 0 : form.nRecStreamType;
    s.PreRecTime = LeadingInt(form.strPreRec);
    s.ReccordType = form.nReccordType;
    for (size_t i = 0; i < form.aSpans.size(); ++i) {
        const SRecSpanForm& span = form.aSpans[i];
        if (!span.bChecked)
            continue;
        // A span that does not start before it ends would never record.
        if (span.nStart >= span.nEnd) {
            err = FailText(LoadResString(IDS_REC_TIME_SPAN) + std::to_string(i + 1) + ":" +
                           LoadResString(IDS_REC_WRONG_TIME));
            return false;
        }
        _REC_TIME_INFO t;
        t.TimeDuration = static_cast<int>(i) + 1;
        t.DayOfWeek = span.nDayIndex + 1;
        // Seconds of the day are split into hour, minute and second: 30600 gives 30600 / 3600 = 8,
        // 510 % 60 = 30 and 0, so 08:30:00.
        t.StartTime = MakeTimeOfDay(span.nStart / 3600, span.nStart / 60 % 60, span.nStart % 60);
        t.EndTime = MakeTimeOfDay(span.nEnd / 3600, span.nEnd / 60 % 60, span.nEnd % 60);
        s.lstRecTime.push_back(t);
    }
    if (s.lstRecTime.empty()) {
        err = Fail(IDS_REC_NO_TIME);
        return false;
    }
    return true;
}

// The scheme's devices from the form (copies of the live records), with
// the conflict check against every scheme but strSkip ("" for none).
bool BuildDevices(const SRecSchemeForm& form, const std::string* pSkip, _REC_SCHEME_INFO& s, SRecEditResult& err)
{
    // Needs the time spans already in s, because IsTimeConflict compares them; hence BuildSettings
    // runs first. The function takes the lock itself, and both callers have released it by then.
    std::lock_guard lock(g_csDevInfo);
    for (const SRecDevKey& key : form.vecDevs) {
        const _DEV_INFO* pDev = FindLive(key.DevName, key.DevId);
        if (!pDev)
            continue; // gone since the tree was filled
        for (const auto& p : g_lstRecSchemeInfo) {
            // A scheme under modification would otherwise conflict with its own old time spans.
            if (!p || (pSkip && p->SchemeName == *pSkip) || !HoldsDevice(*p, *pDev))
                continue;
            if (IsTimeConflict(*p, s) != 0) {
                // The other scheme is named: the operator must know which
                // one to change.
                err = FailText(pDev->DevName + " " + LoadResString(IDS_REC_TIME_CONFLICT) + " (" + p->SchemeName + ")");
                return false;
            }
        }
        if (!HoldsDevice(s, *pDev))
            s.lstDevInfo.push_back(*pDev);
    }
    return true;
}

SRecEditResult Saved(unsigned nOkId, FnRecSaveFailed fnSaveFailed)
{
    // The edit already stands in memory, so the result is a success even when the save fails, and
    // only the message differs. With a callback the save is deferred: the OK text is returned
    // without waiting for the outcome, and the callback runs only on failure.
    if (fnSaveFailed) {
        SaveRecInfoLater([fn = std::move(fnSaveFailed)](bool bOk) {
            if (!bOk)
                fn();
        });
    } else if (!SaveRecInfo()) {
        return {true, IDS_REC_SAVE_FAILED, LoadResString(IDS_REC_SAVE_FAILED)};
    }
    return {true, nOkId, LoadResString(nOkId)};
}

// Stops what records on a device: its record files close and the streams
// only recording used go (a pane's or the relay's stay). Runs on the UI
// thread under g_csDevInfo: a record's file is finished off it (the
// engine starts no record on the slot before), and its stream goes after.
bool StopDevice(IRecEnv& env, _DEV_INFO& dev, const char* pszWho)
{
    // Becomes true only when a slot was recording; a stream that is released without a record does
    // not count.
    bool bStopped = false;
    for (int n = 1; n <= 2; ++n) {
        const SSlotState st = env.Slot(dev, n);
        if (!st.bExists || st.lStreamId == 0)
            continue;
        if (st.bRecording) {
            WriteLog(LOG_TRACE, "CSettingRecordDlg::%s(): RtspEvent%d Stop Record, DevName=%s", pszWho, n,
                     dev.DevName.c_str());
            if (!st.bRender)
                WriteLog(LOG_TRACE, "CSettingRecordDlg::%s(): Stop decoder delete stream id=%ld, DevName=%s", pszWho,
                         st.lStreamId, dev.DevName.c_str());
            env.StopRecordAndRelease(dev, n, !st.bRender);
            bStopped = true;
            continue;
        }
        if (!st.bRender) {
            WriteLog(LOG_TRACE, "CSettingRecordDlg::%s(): Stop decoder delete stream id=%ld, DevName=%s", pszWho,
                     st.lStreamId, dev.DevName.c_str());
            env.ReleaseStream(dev, n);
        }
    }
    dev.bSchemeRec = 0;
    dev.nAlarmRecState = 0;
    dev.szAlarmRecScheme.clear();
    env.ReportDeviceState(dev, CRecSchemeManager::RelayChannel(dev), 3);
    return bStopped;
}

} // namespace

bool IsRecordableDevice(const _DEV_INFO& dev)
{
    if (dev.DevType == DEV_TYPE_DECODER || dev.DevType == DEV_TYPE_DECODER2)
        return false;
    // A recorder counts only through its channels: the record with CurNVRChannel 0 is refused, one
    // with channel 1 passes.
    return !(dev.DevType == DEV_TYPE_NVR && dev.CurNVRChannel == 0);
}

// Skips leading blanks, then reads digits up to the first other character: " 15 min" gives 15,
// while "", "abc" and "-5" give 0. The cap at 1000000 is tested after each digit, so n never grows
// past 10000009 and cannot overflow.
int LeadingInt(const std::string& strText)
{
    long n = 0;
    size_t i = 0;
    while (i < strText.size() && strText[i] == ' ')
        ++i;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        n = n * 10 + (strText[i] - '0');
        if (n > 1000000)
            return 1000000;
    }
    return static_cast<int>(n);
}

int IsTimeConflict(const _REC_SCHEME_INFO& existing, const _REC_SCHEME_INFO& added)
{
    for (const _REC_TIME_INFO& a : existing.lstRecTime) {
        const int aS = TimeOfDaySeconds(a.StartTime);
        const int aE = TimeOfDaySeconds(a.EndTime);
        for (const _REC_TIME_INFO& b : added.lstRecTime) {
            if (!SameDay(a.DayOfWeek, b.DayOfWeek))
                continue;
            const int bS = TimeOfDaySeconds(b.StartTime);
            const int bE = TimeOfDaySeconds(b.EndTime);
            // Ends are inclusive, so spans that only touch conflict: 08:00 to 12:00 (28800 to
            // 43200) and 12:00 to 18:00 share 43200. The first two tests find a start or an end of
            // b inside a; the third finds b covering a completely, as 08:00 to 18:00 does 10:00 to
            // 11:00.
            if ((aS <= bS && bS <= aE) || (aS <= bE && bE <= aE) || (bS <= aS && bE >= aE))
                return -1;
        }
    }
    return 0;
}

SRecEditResult AddScheme(const SRecSchemeForm& form, int nLoginType, FnRecSaveFailed fnSaveFailed)
{
    if (form.strName.empty())
        return Fail(IDS_REC_NAME_TO_ADD);
    {
        std::lock_guard lock(g_csDevInfo);
        if (FindScheme(form.strName))
            return Fail(IDS_REC_NAME_EXISTS_ADD);
    }
    if (AllPathsEmpty(form))
        return Fail(IDS_REC_NO_PATH_ADD);
    if (!DetTimeValid(form))
        return Fail(IDS_REC_DET_RANGE_ADD);
    auto pNew = std::make_unique<_REC_SCHEME_INFO>();
    SRecEditResult err;
    if (!BuildSettings(form, nLoginType, *pNew, err) || !BuildDevices(form, nullptr, *pNew, err))
        return err;
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.push_back(std::move(pNew));
    }
    WriteLog(LOG_TRACE, "CSettingRecordDlg::OnBnClickedBtnAddScheme(): scheme %s added.", form.strName.c_str());
    return Saved(IDS_REC_ADD_OK, std::move(fnSaveFailed));
}

SRecEditResult ModifyScheme(CRecContext& ctx, const std::string& strCurrent, const SRecSchemeForm& form,
                            int nLoginType, FnRecSaveFailed fnSaveFailed)
{
    if (strCurrent.empty())
        return Fail(IDS_REC_NO_SCHEME_TO_MODIFY);
    if (form.strName.empty())
        return Fail(IDS_REC_NAME_TO_MODIFY);
    // The default scheme is recognised by its name from the string table alone, here and in the
    // delete and create functions, so after a rename they would no longer find it.
    const std::string strDefault = LoadResString(IDS_REC_DEFAULT_STRATEGY);
    if (strCurrent == strDefault && form.strName != strDefault)
        return Fail(IDS_REC_RENAME_DEFAULT);
    if (AllPathsEmpty(form))
        return Fail(IDS_REC_NO_PATH_MODIFY);
    if (!DetTimeValid(form))
        return Fail(IDS_REC_DET_RANGE_MODIFY);
    {
        std::lock_guard lock(g_csDevInfo);
        for (const auto& p : g_lstRecSchemeInfo)
            if (p && p->SchemeName == form.strName && p->SchemeName != strCurrent)
                return Fail(IDS_REC_NAME_EXISTS_MODIFY);
    }
    _REC_SCHEME_INFO s;
    SRecEditResult err;
    if (!BuildSettings(form, nLoginType, s, err) || !BuildDevices(form, &strCurrent, s, err))
        return err;
    {
        std::lock_guard lock(g_csDevInfo);
        // Looked up anew because the lock was free while the settings were built, and the scheme
        // may have gone since.
        _REC_SCHEME_INFO* pFound = FindScheme(strCurrent);
        if (!pFound)
            return Fail(IDS_REC_MODIFY_MISSING);
        // Whatever records on the scheme's devices stops; the engine starts
        // what the new settings ask for on its next pass.
        for (const _DEV_INFO& d : pFound->lstDevInfo) {
            // This walks the old device list, so it has to come before lstDevInfo is overwritten
            // below: a device dropped by the edit must stop too. The scheme holds copies, hence
            // the look-up of the live record.
            if (_DEV_INFO* pLive = FindLive(d.DevName, d.DevId)) {
                StopDevice(ctx.env, *pLive, "OnBnClickedBtnModify");
                pLive->nMotionAlarm = 0;
                pLive->nInputAlarm = 0;
            }
        }
        // Entries are kept by scheme name, so after a possible rename both the old and the new
        // name are cleared.
        ctx.setStoppedFull.erase(strCurrent);
        ctx.setStoppedFull.erase(s.SchemeName);
        // The fields are copied into the existing entry, which keeps its place in the list. A
        // setting added to BuildSettings must be added here as well, or a modify would drop it
        // without a message.
        pFound->SchemeName = s.SchemeName;
        pFound->StoragePath1 = s.StoragePath1;
        pFound->StoragePath2 = s.StoragePath2;
        pFound->StoragePath3 = s.StoragePath3;
        pFound->SaveDate = s.SaveDate;
        pFound->StorageScheme = s.StorageScheme;
        pFound->OnOff = s.OnOff;
        pFound->PreRecTime = s.PreRecTime;
        pFound->RecFileTime = s.RecFileTime;
        pFound->RecAudio = s.RecAudio;
        pFound->RecStreamType = s.RecStreamType;
        pFound->StartType = s.StartType;
        pFound->DetRecTime = s.DetRecTime;
        pFound->ReccordType = s.ReccordType;
        pFound->lstDevInfo = s.lstDevInfo;
        pFound->lstRecTime = s.lstRecTime;
    }
    ctx.env.PostDevListRefresh();
    return Saved(IDS_REC_MODIFY_OK, std::move(fnSaveFailed));
}

SRecEditResult DeleteScheme(CRecContext& ctx, const std::string& strCurrent, FnRecSaveFailed fnSaveFailed)
{
    if (strCurrent.empty())
        return Fail(IDS_REC_NO_SCHEME_TO_DEL);
    if (strCurrent == LoadResString(IDS_REC_DEFAULT_STRATEGY))
        return Fail(IDS_REC_DEL_DEFAULT);
    {
        std::lock_guard lock(g_csDevInfo);
        auto it = g_lstRecSchemeInfo.begin();
        while (it != g_lstRecSchemeInfo.end() && !(*it && (*it)->SchemeName == strCurrent))
            ++it;
        if (it == g_lstRecSchemeInfo.end())
            return Fail(IDS_REC_DEL_MISSING);
        bool bAny = false;
        for (const _DEV_INFO& d : (*it)->lstDevInfo) {
            _DEV_INFO* pLive = FindLive(d.DevName, d.DevId);
            if (!pLive || (pLive->nAlarmRecState == 0 && pLive->bSchemeRec == 0))
                continue;
            // Only records of this scheme stop; another scheme's go on.
            if (!pLive->szAlarmRecScheme.empty() && pLive->szAlarmRecScheme != strCurrent)
                continue;
            // StopDevice stands left of the || so that it runs for each device that gets here; the
            // other way round, the first true would skip the rest.
            bAny = StopDevice(ctx.env, *pLive, "OnBnClickedBtnDelScheme") || bAny;
        }
        if (!bAny)
            WriteLog(LOG_TRACE, "CSettingRecordDlg::OnBnClickedBtnDelScheme(): Stop record failed. all RtspEvent "
                                "not be record.");
        ctx.setStoppedFull.erase(strCurrent);
        g_lstRecSchemeInfo.erase(it);
    }
    ctx.env.PostDevListRefresh();
    return Saved(IDS_REC_DEL_OK, std::move(fnSaveFailed));
}

namespace {

// A mount point as /proc/self/mounts writes it: blanks and the like as
// three-digit octal escapes ("\040").
std::string UnescapeMountField(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte (3 * 64 + 7 * 8 + 7 = 255).
        // "\040" gives 0 + 32 + 0 = 32, a blank; a backslash without three such digits is copied
        // as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsDiskFileSystem(const std::string& strType)
{
    // An allow list: what is not named here, such as tmpfs, proc or nfs, is refused, so a further
    // disk type has to be added by hand.
    static const char* const s_szTypes[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs",
                                            "nilfs2", "bcachefs", "zfs", "vfat", "exfat", "ntfs", "ntfs3",
                                            "fuseblk", "hfsplus"};
    for (const char* p : s_szTypes)
        if (strType == p)
            return true;
    return false;
}

// Folders of the system itself are no place for recordings.
bool IsSystemMount(const std::string& strDir)
{
    if (strDir == "/")
        return true;
    static const char* const s_szSystem[] = {"/boot", "/usr", "/var", "/opt", "/etc", "/snap", "/sys", "/proc",
                                             "/dev", "/run", "/efi"};
    for (const char* p : s_szSystem) {
        const size_t n = strlen(p);
        // The character after the prefix must end the name or be '/': "/usr" and "/usr/local"
        // match, "/usrdata" does not.
        if (strDir.compare(0, n, p) == 0 && (strDir.size() == n || strDir[n] == '/'))
            return true;
    }
    return false;
}

std::string ReadSystemMounts()
{
    std::string s;
    if (FILE* f = std::fopen("/proc/self/mounts", "r")) {
        char buf[4096];
        size_t n;
        // Read until nothing more comes, as files under /proc report no useful size. When the open
        // fails the text stays empty, and DefaultStorageRoots then yields the data folder alone.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

} // namespace

std::vector<std::string> DefaultStorageRoots(const std::string& strMounts)
{
    std::vector<std::string> vec;
    std::string strData = GetDataRoot();
    while (strData.size() > 1 && strData.back() == '/')
        strData.pop_back();
    vec.push_back(strData);
    size_t nStart = 0;
    while (nStart < strMounts.size()) {
        size_t nEnd = strMounts.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strMounts.size();
        const std::string strLine = strMounts.substr(nStart, nEnd - nStart);
        // Advanced before the checks below, whose continue would otherwise read the same line for
        // ever.
        nStart = nEnd + 1;
        // device, folder, type, options, ...
        char szDev[1024], szDir[1024], szType[64], szOpts[1024];
        // Each width is one less than its buffer, for the closing zero. Splitting at blanks works
        // because the mount table escapes blanks inside a field.
        if (std::sscanf(strLine.c_str(), "%1023s %1023s %63s %1023s", szDev, szDir, szType, szOpts) != 4)
            continue;
        const std::string strDir = UnescapeMountField(szDir);
        // With commas at both ends, ",ro," finds only the whole option: "ro,noatime" matches,
        // "rw,errors=remount-ro" does not.
        const std::string strOpts = std::string(",") + szOpts + ",";
        if (!IsDiskFileSystem(szType) || strOpts.find(",ro,") != std::string::npos || IsSystemMount(strDir))
            continue;
        if (std::find(vec.begin(), vec.end(), strDir) == vec.end())
            vec.push_back(strDir);
    }
    return vec;
}

bool HasEnoughSpace(IRecEnv& env, const std::string& strRoot)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(strRoot, ec))
        return false;
    SDiskSpace space;
    return env.QuerySpace(strRoot, space) && space.nAvailable >= REC_PATH_MIN_FREE;
}

EDefaultScheme CreateDefaultScheme(IRecEnv& env, bool bMadeBefore, int nLoginType, const std::string* pMounts)
{
    const std::string strName = LoadResString(IDS_REC_DEFAULT_STRATEGY);
    {
        std::lock_guard lock(g_csDevInfo);
        // The order decides the answer: an existing default scheme gives Exists even when
        // bMadeBefore is set; when it is set and the scheme is missing, the scheme is not made
        // again.
        if (g_lstDevInfo.empty())
            return EDefaultScheme::NoDevices;
        if (FindScheme(strName))
            return EDefaultScheme::Exists;
    }
    if (bMadeBefore)
        return EDefaultScheme::AlreadyMade;
    auto p = std::make_unique<_REC_SCHEME_INFO>();
    p->SchemeName = strName;
    // The data folder first, then the other local disks' folders this user
    // may write to; each file system once, at most three.
    CreateDirectoryRecursive(GetDataRoot());
    std::vector<std::string> vecPaths;
    std::set<uint64_t> setVolumes;
    for (const std::string& strRoot : DefaultStorageRoots(pMounts ? *pMounts : ReadSystemMounts())) {
        uint64_t nVolume = 0;
        // The insert comes last in the chain: a volume is marked as used only by a folder that
        // passed the other tests. Marked earlier, an unwritable folder would block a good one on
        // the same volume.
        if (vecPaths.size() >= 3 || !HasEnoughSpace(env, strRoot) || access(strRoot.c_str(), W_OK | X_OK) != 0 ||
            !env.VolumeOf(strRoot, nVolume) || !setVolumes.insert(nVolume).second)
            continue;
        vecPaths.push_back(strRoot);
    }
    // Pads with empty strings, so the three reads below are valid even when no folder qualified.
    vecPaths.resize(3);
    p->StoragePath1 = vecPaths[0];
    p->StoragePath2 = vecPaths[1];
    p->StoragePath3 = vecPaths[2];
    p->SaveDate = 0;
    p->StorageScheme = 1;
    p->OnOff = 0;
    p->PreRecTime = 5;
    // RecFileTime is in seconds, so this is 30 minutes.
    p->RecFileTime = 1800;
    p->RecAudio = 0;
    p->RecStreamType = nLoginType != 0 ? 0 : 1;
    p->StartType = REC_START_SCHEDULE;
    p->DetRecTime = 60;
    p->ReccordType = REC_FILE_AVI;
    _REC_TIME_INFO t;
    t.TimeDuration = 1;
    t.DayOfWeek = REC_EVERY_DAY;
    t.StartTime = MakeTimeOfDay(0, 0, 0);
    t.EndTime = MakeTimeOfDay(23, 59, 59);
    p->lstRecTime.push_back(t);
    {
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& r : g_lstDevInfo)
            if (IsRecordableDevice(r))
                p->lstDevInfo.push_back(r);
        g_lstRecSchemeInfo.push_back(std::move(p));
    }
    WriteLog(LOG_TRACE, "CSettingRecordDlg::CreateDefaultScheme(): default scheme created.");
    SaveRecInfo();
    return EDefaultScheme::Created;
}

// True only when the device was added; a device that cannot be recorded, a missing default scheme,
// or a device name the scheme already holds gives false without a save.
bool AddDevToDefaultScheme(const _DEV_INFO& dev)
{
    if (!IsRecordableDevice(dev))
        return false;
    const std::string strName = LoadResString(IDS_REC_DEFAULT_STRATEGY);
    {
        std::lock_guard lock(g_csDevInfo);
        _REC_SCHEME_INFO* p = FindScheme(strName);
        if (!p)
            return false;
        for (const _DEV_INFO& d : p->lstDevInfo)
            if (d.DevName == dev.DevName)
                return false;
        p->lstDevInfo.push_back(dev);
    }
    // Saved at once: a device that joined must not be lost by a crash.
    SaveRecInfo();
    return true;
}
