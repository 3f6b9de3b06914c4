/*
 * Decides about five times a second which devices record for which scheme and into which folder,
 * and starts, moves and stops those records through the environment object. After one recovery run
 * over the storage paths, each pass reads the free space without the lock, then works under
 * g_csDevInfo: pending alarms first, then schemes whose disks have room again, then schemes by
 * segment and device, and last the records nothing covers any more. The link between the steps is
 * kept on the device entry: bSchemeRec marks a running record, szAlarmRecScheme names its scheme
 * and nAlarmRecState holds the TimeDuration of its segment.
 */
#include "recording/CRecSchemeManager.h"

#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "recording/RecPaths.h"
#include "recording/RecRecovery.h"

#include <filesystem>

#include <cstdlib>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// Lets SchemeStoragePath return a reference even for a path number outside 1 to 3.
const std::string s_strEmpty;

// Name and id must both agree. DeviceKey is built from the same two fields; a change to one needs
// the same change in the other, or the index and the direct comparisons would pick different
// devices.
bool SameDevice(const _DEV_INFO& a, const _DEV_INFO& b)
{
    return a.DevName == b.DevName && a.DevId == b.DevId;
}

// The zero byte between the parts keeps pairs apart that would otherwise join to the same text:
// name "ab" with id "c" and name "a" with id "bc" give different keys.
std::string DeviceKey(const _DEV_INFO& d)
{
    std::string s;
    s.reserve(d.DevName.size() + d.DevId.size() + 1);
    s.append(d.DevName).push_back('\0');
    s.append(d.DevId);
    return s;
}

// The list's entries by DevName and DevId, in the list's order, so that a
// scheme's devices are found without a walk of the whole list for each
// (a scheme of thousands of devices over a list of thousands held the
// device list lock for seconds). Built with g_csDevInfo held, used under it.
class CDeviceIndex {
public:
    // The map is filled on the first call, so a pass with no active segment doesn't pay for it.
    // Entries that share name and id are all kept, in list order. The pointers go straight into
    // g_lstDevInfo, which is why an index must not outlive the lock under which it was filled.
    const std::vector<_DEV_INFO*>& Find(const _DEV_INFO& entry)
    {
        if (!m_bBuilt) {
            m_bBuilt = true;
            m_map.reserve(g_lstDevInfo.size());
            for (_DEV_INFO& d : g_lstDevInfo)
                m_map[DeviceKey(d)].push_back(&d);
        }
        const auto it = m_map.find(DeviceKey(entry));
        return it == m_map.end() ? m_none : it->second;
    }

private:
    bool m_bBuilt = false;
    std::unordered_map<std::string, std::vector<_DEV_INFO*>> m_map;
    // Returned by reference for a device that is not in the list, so a caller's loop simply runs
    // zero times.
    const std::vector<_DEV_INFO*> m_none;
};

bool IsAlarmScheme(const _REC_SCHEME_INFO& s)
{
    return s.StartType == REC_START_MOTION || s.StartType == REC_START_ALARM_INPUT;
}

// Tests the alarm of the scheme's own kind: a motion scheme ignores nInputAlarm and an input
// scheme ignores nMotionAlarm. Other nonzero values count as pending in StartAlarmRec but start no
// record.
bool IsTriggered(const _REC_SCHEME_INFO& s, const _DEV_INFO& d)
{
    return (s.StartType == REC_START_MOTION && d.nMotionAlarm == 14) ||
           (s.StartType == REC_START_ALARM_INPUT && (d.nInputAlarm == 15 || d.nInputAlarm == 16));
}

// The alarm start time is kept in the record's date field as wall seconds
// in days.
_DATE_TIME WallToDate(int64_t nWall)
{
    _DATE_TIME t;
    t.dtDays = static_cast<double>(nWall) / 86400.0;
    return t;
}

// The half second rounds to the nearest whole second. Without it a quotient stored slightly too
// small, such as 999.9999 after multiplying back, would be cut to 999 instead of 1000.
int64_t DateToWall(const _DATE_TIME& t)
{
    return static_cast<int64_t>(t.dtDays * 86400.0 + 0.5);
}

} // namespace

// A disk smaller than ten times REC_MIN_FREE_BYTES uses a tenth of its capacity, so a small disk
// is not judged full from the start. A capacity of 0 counts as unknown and gets the fixed limit.
uint64_t LowSpaceBar(const SDiskSpace& space)
{
    if (space.nCapacity > 0 && space.nCapacity / 10 < REC_MIN_FREE_BYTES)
        return space.nCapacity / 10;
    return REC_MIN_FREE_BYTES;
}

// OnOff wins. With OnOff at 0 the record-all override can still enable the scheme, except when it
// was stopped for want of space; without that exception the override would restart it on the full
// disk in the next pass.
bool CRecContext::IsEnabled(const _REC_SCHEME_INFO& scheme) const
{
    if (scheme.OnOff != 0)
        return true;
    return bRecordAll.load() && setStoppedFull.count(scheme.SchemeName) == 0;
}

// Both ends are exclusive, in whole seconds. For 08:00:00 to 12:00:00 the segment is active from
// 08:00:01 to 11:59:59; at 12:00:00 RunPass takes its stop branch instead.
bool IsSegmentActive(const _REC_TIME_INFO& seg, const SLocalTime& now)
{
    if (seg.DayOfWeek != now.nWeekDay && seg.DayOfWeek != REC_EVERY_DAY)
        return false;
    const int t = now.TimeOfDay();
    return TimeOfDaySeconds(seg.StartTime) < t && t < TimeOfDaySeconds(seg.EndTime);
}

// The length wraps at midnight: 08:00 to 18:00 gives 36000, while 22:00 to 06:00 gives -57600 and,
// after adding a day, 28800. Equal times give 0.
int SegmentSeconds(const _REC_TIME_INFO& seg)
{
    int n = TimeOfDaySeconds(seg.EndTime) - TimeOfDaySeconds(seg.StartTime);
    n %= 86400;
    if (n < 0)
        n += 86400;
    return n;
}

// Path numbers start at 1, as in CurStoragePath. The result refers into the scheme, so it stays
// valid only while the scheme does; a number out of range gives an empty path, which callers treat
// like a path that is not configured.
const std::string& SchemeStoragePath(const _REC_SCHEME_INFO& scheme, int nPath)
{
    switch (nPath) {
    case 1:
        return scheme.StoragePath1;
    case 2:
        return scheme.StoragePath2;
    case 3:
        return scheme.StoragePath3;
    default:
        return s_strEmpty;
    }
}

CRecSchemeManager::CRecSchemeManager(CRecContext& ctx) : m_ctx(ctx), m_env(ctx.env) {}

// The thread has to end here, while the members that Run uses still exist; the base class
// destructor would run after they are gone.
CRecSchemeManager::~CRecSchemeManager()
{
    Stop();
}

BOOL CRecSchemeManager::Start()
{
    const BOOL bOk = CThread::Start();
    if (bOk)
        WriteLog(LOG_TRACE, "CRecSchemeManager: Start record thread.");
    return bOk;
}

// Paths and folders are copied under the lock and the files are handled after it is released, so a
// long recovery doesn't block the device list. The set merges paths shared by several schemes, so
// each is recovered once. A stop request is honoured between paths.
void CRecSchemeManager::RecoverLeftFiles()
{
    std::set<std::string> setPaths;
    std::set<std::string> setOpen;
    {
        std::lock_guard lock(g_csDevInfo);
        for (const auto& p : g_lstRecSchemeInfo)
            for (int n = 1; n <= 3; ++n)
                if (!SchemeStoragePath(*p, n).empty())
                    setPaths.insert(SchemeStoragePath(*p, n));
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.bSchemeRec && !d.szRecFolder.empty()) {
                // Brings the folder into one spelling, since the set compares plain text:
                // "/a/./b/" becomes "/a/b/" and then "/a/b". The size check keeps the root "/"
                // from being stripped to nothing.
                std::string s = std::filesystem::path(d.szRecFolder).lexically_normal().string();
                while (s.size() > 1 && s.back() == '/')
                    s.pop_back();
                setOpen.insert(s);
            }
    }
    for (const std::string& strPath : setPaths) {
        if (IsStopRequested())
            return;
        RecoverRecordFiles(strPath, setOpen);
    }
}

DWORD CRecSchemeManager::Run()
{
    // What a killed run left is finished before anything new is recorded.
    RecoverLeftFiles();
    while (!IsStopRequested()) {
        RunPass();
        if (WaitForStop(200))
            break;
    }
    WriteLog(LOG_TRACE, "CRecSchemeManager:Record thread exit... ...");
    return 0;
}

// Only video servers and NVRs have a channel, taken from the device name; other types report 0.
int CRecSchemeManager::RelayChannel(const _DEV_INFO& dev)
{
    if (dev.DevType != DEV_TYPE_VIDEO_SERVER && dev.DevType != DEV_TYPE_NVR)
        return 0;
    return ChannelFromName(dev.DevName);
}

// The lock is taken twice, with the space queries between. The scheme list may change in that gap,
// so a path can be missing from mapSpace; later steps treat it like a file system that did not
// answer.
void CRecSchemeManager::RunPass()
{
    SPass pass;
    // The storage paths in use, asked for their space outside the lock: a
    // file system that hangs must not hold the device list.
    std::set<std::string> setPaths;
    {
        std::lock_guard lock(g_csDevInfo);
        // A scheme stopped for want of space is watched for room, too.
        for (const auto& p : g_lstRecSchemeInfo)
            if (m_ctx.IsEnabled(*p) || m_ctx.setStoppedFull.count(p->SchemeName))
                for (int n = 1; n <= 3; ++n)
                    if (!SchemeStoragePath(*p, n).empty())
                        setPaths.insert(SchemeStoragePath(*p, n));
    }
    for (const std::string& strPath : setPaths) {
        SDiskSpace space;
        // A failed query leaves no entry at all. The absence itself means "unknown", which
        // ChooseStoragePath and HasRoom answer differently.
        if (m_env.QuerySpace(strPath, space))
            pass.mapSpace[strPath] = space;
    }

    std::lock_guard lock(g_csDevInfo);
    CDeviceIndex index; // the list does not change while the lock is held
    pass.now = m_env.Now();
    // Alarms go before the schemes, so a record started here is already checked for space, folder
    // and duration by ProcessDevice in the same pass. Devices that record already are left out, as
    // a device carries one scheme record at a time.
    for (_DEV_INFO& d : g_lstDevInfo)
        if (!d.bSchemeRec)
            StartAlarmRec(d, pass.now);

    // Must come before the scheme loop: a scheme brought back here is enabled when the loop
    // reaches it and can start in this same pass.
    ResumeStoppedFull(pass);
    const int t = pass.now.TimeOfDay();
    for (auto& pScheme : g_lstRecSchemeInfo) {
        _REC_SCHEME_INFO& scheme = *pScheme;
        // Switched on again by the operator: the override may bring it back
        // later, too.
        if (scheme.OnOff != 0)
            m_ctx.setStoppedFull.erase(scheme.SchemeName);
        if (!m_ctx.IsEnabled(scheme)) {
            OnStopRecord(scheme, scheme.SchemeName, 0);
            continue;
        }
        for (const _REC_TIME_INFO& seg : scheme.lstRecTime) {
            const bool bDay = seg.DayOfWeek == pass.now.nWeekDay || seg.DayOfWeek == REC_EVERY_DAY;
            if (IsSegmentActive(seg, pass.now)) {
                const int nSegSeconds = SegmentSeconds(seg);
                for (_DEV_INFO& entry : scheme.lstDevInfo) {
                    // A scheme stopped for want of space starts nothing more.
                    if (!m_ctx.IsEnabled(scheme))
                        break;
                    for (_DEV_INFO* pDev : index.Find(entry))
                        ProcessDevice(scheme, entry, *pDev, seg, nSegSeconds, pass);
                }
            } else if (bDay && t >= TimeOfDaySeconds(seg.EndTime)) {
                // The branch is taken on each pass for the rest of the day, so it looks first
                // whether anything is left to stop; otherwise the log line would be written every
                // time.
                bool bAny = false;
                for (const _DEV_INFO& d : g_lstDevInfo)
                    bAny = bAny || (d.bSchemeRec && d.szAlarmRecScheme == scheme.SchemeName &&
                                    (seg.TimeDuration <= 0 || d.nAlarmRecState == seg.TimeDuration));
                if (bAny) {
                    WriteLog(LOG_TRACE, "CRecSchemeManager:pRtspEvent2 stop record, szSchemeName = %s,nTime=%d",
                             scheme.SchemeName.c_str(), seg.TimeDuration);
                    OnStopRecord(scheme, scheme.SchemeName, seg.TimeDuration);
                }
            }
        }
    }
    StopUncovered(pass.now);
}

// Handles one device in an active segment: choose the path, then either look after the running
// record or start a new one. Alarm schemes pass through here too, though their records start in
// StartAlarmRec; this way they get their stream and folder prepared before an alarm comes.
void CRecSchemeManager::ProcessDevice(_REC_SCHEME_INFO& scheme, _DEV_INFO& entry, _DEV_INFO& dev,
                                      const _REC_TIME_INFO& seg, int nSegSeconds, const SPass& pass)
{
    const char* pszTrigger = RecTriggerFolder(scheme.StartType);
    if (!pszTrigger) {
        WriteLog(LOG_TRACE,
                 "CRecSchemeManager: The record start type not find. can't crate record storage folder.");
        return;
    }
    if (IsAlarmScheme(scheme))
        PrepareAlarmStream(scheme, dev);
    // A record of another scheme is that scheme's to move or stop.
    if (dev.bSchemeRec && dev.szAlarmRecScheme != scheme.SchemeName)
        return;
    if (ChooseStoragePath(scheme, dev, nSegSeconds, pszTrigger, pass) == EPathChoice::Skip)
        return;
    // Read only after ChooseStoragePath, which may have changed CurStoragePath.
    const std::string& strPath = SchemeStoragePath(scheme, dev.CurStoragePath);
    const std::string strFolder = RecDayFolder(strPath, RecDeviceFolder(dev), pszTrigger, pass.now.nYear,
                                               pass.now.nMonth, pass.now.nDay);
    if (dev.bSchemeRec) {
        bool bFailed = false;
        for (int n = 1; n <= 2; ++n)
            bFailed = bFailed || m_env.Slot(dev, n).bFailed;
        if (bFailed) {
            OnWriteFailed(dev, strPath, pass);
            return;
        }
        // The path took a record again after a failure and has held for REC_FULL_RETRY_SECONDS
        // since, so it counts as working. Removing the entry also lets a later failure be logged
        // and notified anew.
        const auto itFull = m_mapFull.find(strPath);
        if (itFull != m_mapFull.end() && itFull->second.nStartedAt != 0 &&
            pass.now.nWallSeconds - itFull->second.nStartedAt >= REC_FULL_RETRY_SECONDS) {
            const auto itSpace = pass.mapSpace.find(strPath);
            WriteLog(LOG_TRACE, "CRecSchemeManager: record files are written to %s again (%llu Bytes free).",
                     strPath.c_str(),
                     static_cast<unsigned long long>(itSpace == pass.mapSpace.end() ? 0 : itSpace->second.nAvailable));
            m_mapFull.erase(itFull);
        }
        // The folder contains the date, so this moves a running record at midnight. After a path
        // switch in ChooseStoragePath the folder is already the new one and no second reset
        // follows. If the folder could not be created, szRecFolder is unchanged and the move is
        // tried again on the next pass.
        if (strFolder != dev.szRecFolder) {
            WriteLog(LOG_TRACE, "CRecSchemeManager:Change the storage path... ...");
            ResetRecord(scheme, dev, nSegSeconds, strFolder, false);
        }
        // An alarm record has a fixed length counted from its start: begun at second 1000 with
        // DetRecTime 30, it ends on the first pass at or after 1030.
        if (IsAlarmScheme(scheme) && dev.bSchemeRec &&
            pass.now.nWallSeconds >= DateToWall(dev.tmAlarmRecStart) + scheme.DetRecTime) {
            OnStopAlmRecord(dev, scheme.StartType);
            m_env.PostDevListRefresh();
        }
        return;
    }
    if (!MayStartOn(strPath, pass))
        return;
    StartBranch(scheme, entry, dev, seg, nSegSeconds, strFolder);
}

// Unknown space counts as no room, because this decides on starting again after trouble.
// ChooseStoragePath does the opposite and lets a running record go on.
bool CRecSchemeManager::HasRoom(const std::string& strPath, const SPass& pass) const
{
    const auto it = pass.mapSpace.find(strPath);
    return it != pass.mapSpace.end() && it->second.nAvailable >= LowSpaceBar(it->second);
}

// Marks the path as full and stops this device. Each failure moves the retry time forward and
// cancels a trial in progress, but the log line and the notification come only with the first,
// when the entry is new; other devices failing on the same path stay quiet.
void CRecSchemeManager::OnWriteFailed(_DEV_INFO& dev, const std::string& strPath, const SPass& pass)
{
    auto [it, bNew] = m_mapFull.try_emplace(strPath);
    it->second.nRetryAt = pass.now.nWallSeconds + REC_FULL_RETRY_SECONDS;
    it->second.nStartedAt = 0;
    if (bNew) {
        const auto itSpace = pass.mapSpace.find(strPath);
        WriteLog(LOG_ERROR,
                 "CRecSchemeManager: record files cannot be written to %s (%llu Bytes free); the records there "
                 "stop until there is room again.",
                 strPath.c_str(),
                 static_cast<unsigned long long>(itSpace == pass.mapSpace.end() ? 0 : itSpace->second.nAvailable));
        m_env.NotifyStorageFull(strPath);
    }
    StopDeviceRecord(dev);
}

// A path without an entry may be used at once. After a failure at second 1000, with R for
// REC_FULL_RETRY_SECONDS, starts are refused before 1000+R and for as long as room is missing. The
// first one allowed sets nStartedAt and begins the trial, which ProcessDevice ends after another R
// seconds without a failure.
bool CRecSchemeManager::MayStartOn(const std::string& strPath, const SPass& pass)
{
    const auto it = m_mapFull.find(strPath);
    if (it == m_mapFull.end())
        return true;
    SFull& f = it->second;
    if (pass.now.nWallSeconds < f.nRetryAt)
        return false;
    if (!HasRoom(strPath, pass))
        return false;
    if (f.nStartedAt == 0)
        f.nStartedAt = pass.now.nWallSeconds;
    return true;
}

// Only schemes this class stopped itself are looked at; one the operator switched off is not in
// setStoppedFull. Each path its devices would use must have room, since a single full one would
// stop the whole scheme again.
void CRecSchemeManager::ResumeStoppedFull(const SPass& pass)
{
    for (auto& p : g_lstRecSchemeInfo) {
        _REC_SCHEME_INFO& scheme = *p;
        if (scheme.OnOff != 0 || !m_ctx.setStoppedFull.count(scheme.SchemeName))
            continue;
        // The paths the scheme's devices record to when it runs again.
        std::set<std::string> setPaths;
        for (const _DEV_INFO& entry : scheme.lstDevInfo) {
            for (const _DEV_INFO& d : g_lstDevInfo) {
                if (!SameDevice(d, entry))
                    continue;
                // The device's current path, or the first configured one if that is empty, the
                // same choice ChooseStoragePath would make.
                std::string strPath = SchemeStoragePath(scheme, d.CurStoragePath);
                for (int n = 1; n <= 3 && strPath.empty(); ++n)
                    strPath = SchemeStoragePath(scheme, n);
                if (!strPath.empty())
                    setPaths.insert(strPath);
            }
        }
        // With no device found in the list there is no path to judge, and the scheme stays
        // stopped.
        bool bRoom = !setPaths.empty();
        for (const std::string& strPath : setPaths)
            bRoom = bRoom && HasRoom(strPath, pass);
        if (!bRoom)
            continue;
        WriteLog(LOG_TRACE, "CRecSchemeManager: the storage paths of %s have room again; the scheme records again.",
                 scheme.SchemeName.c_str());
        scheme.OnOff = 1;
        m_ctx.setStoppedFull.erase(scheme.SchemeName);
    }
}

// Remembers the storage state per device and returns true only when it changes, so callers can log
// a condition once where it begins. The end of a bad state is logged here, from the old value.
bool CRecSchemeManager::SetStoreState(const _DEV_INFO& dev, EStore e)
{
    EStore& cur = m_mapStore[DeviceKey(dev)];
    if (cur == e)
        return false;
    const EStore old = cur;
    cur = e;
    if (old == EStore::NoPath)
        WriteLog(LOG_TRACE, "CRecSchemeManager: DevName=%s has a storage path again.", dev.DevName.c_str());
    else if (old == EStore::Low && e != EStore::Low)
        WriteLog(LOG_TRACE, "CRecSchemeManager: DevName=%s, the storage space is no longer less than the limit.",
                 dev.DevName.c_str());
    else if (old == EStore::Unknown)
        WriteLog(LOG_TRACE, "CRecSchemeManager: DevName=%s, the free space can be read again.", dev.DevName.c_str());
    return true;
}

// Skip means the device must not record in this pass; Go means carry on with dev.CurStoragePath,
// which may have been changed here. Besides choosing, it can stop the device, move its record to
// another path or stop the whole scheme.
CRecSchemeManager::EPathChoice CRecSchemeManager::ChooseStoragePath(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev,
                                                                    int nSegSeconds, const char* pszTrigger,
                                                                    const SPass& pass)
{
    const int nCur = dev.CurStoragePath;
    if (nCur < 1 || nCur > 3)
        WriteLog(LOG_TRACE, "CRecSchemeManager: switch current storage path failed. nCurrentStoragePth=%d", nCur);
    const std::string& strPath = SchemeStoragePath(scheme, nCur);
    // Also reached with a path number outside 1 to 3, for which the path is empty; the first
    // configured path then replaces the bad number. The old record is stopped before that, so
    // ProcessDevice sees an idle device and goes on to the start branch.
    if (strPath.empty()) {
        // Only this device leaves the path it can no longer use.
        if (dev.bSchemeRec)
            StopDeviceRecord(dev);
        for (int n = 1; n <= 3; ++n) {
            if (!SchemeStoragePath(scheme, n).empty()) {
                dev.CurStoragePath = n;
                return EPathChoice::Go;
            }
        }
        // Logged when the state begins, not on every pass.
        if (SetStoreState(dev, EStore::NoPath))
            WriteLog(LOG_ERROR, "CRecSchemeManager: All storage path is NULL, DevName=%s record can't begin.",
                     dev.DevName.c_str());
        return EPathChoice::Skip;
    }
    const auto it = pass.mapSpace.find(strPath);
    if (it == pass.mapSpace.end()) {
        // The file system did not answer: no switch and no stop on a guess.
        if (SetStoreState(dev, EStore::Unknown))
            WriteLog(LOG_ERROR, "CRecSchemeManager: the free space of %s cannot be read, DevName=%s", strPath.c_str(),
                     dev.DevName.c_str());
        return EPathChoice::Go;
    }
    const uint64_t nFree = it->second.nAvailable;
    if (nFree >= LowSpaceBar(it->second)) {
        SetStoreState(dev, EStore::Ok);
        return EPathChoice::Go;
    }
    const bool bBegins = SetStoreState(dev, EStore::Low);
    if (bBegins)
        WriteLog(LOG_TRACE, "CRecSchemeManager:The current storage space = %llu Bytes, less than 5G, nCurDisk=%d",
                 static_cast<unsigned long long>(nFree), nCur);
    const bool b1 = !scheme.StoragePath1.empty();
    const bool b2 = !scheme.StoragePath2.empty();
    const bool b3 = !scheme.StoragePath3.empty();
    const bool bStopWhenFull = scheme.StorageScheme == 0;
    int nTarget = 0; // 0 go on, -1 stop the scheme
    // A scheme that stops when full only moves upward: with paths 1 and 2 it goes from 1 to 2 and
    // stops when 2 is low. Any other StorageScheme goes round: with paths 1 and 3 it moves from 1
    // to 3 and from 3 back to 1.
    switch (nCur) {
    case 1:
        nTarget = (!b2 && !b3 && bStopWhenFull) ? -1 : b2 ? 2 : b3 ? 3 : 0;
        break;
    case 2:
        nTarget = (!b3 && bStopWhenFull) ? -1 : b3 ? 3 : b1 ? 1 : 0;
        break;
    default:
        nTarget = bStopWhenFull ? -1 : b1 ? 1 : b2 ? 2 : 0;
        break;
    }
    // Reached when the scheme doesn't stop when full and has no second path. The record stays
    // where it is.
    if (nTarget == 0) {
        if (bBegins)
            WriteLog(LOG_TRACE,
                     "CRecSchemeManager: Only one storage path, the storage space less than 5G, record will stop.");
        return EPathChoice::Go;
    }
    if (nTarget < 0) {
        WriteLog(LOG_WARNING, "CRecSchemeManager: the storage paths of %s are full, the scheme stops.",
                 scheme.SchemeName.c_str());
        m_env.NotifyStorageFull(strPath);
        // The whole scheme stops, not just this device. The entry in setStoppedFull is needed
        // besides OnOff: it keeps the record-all override from enabling the scheme and lets
        // ResumeStoppedFull find it later.
        OnStopRecord(scheme, scheme.SchemeName, 0);
        scheme.OnOff = 0;
        m_ctx.setStoppedFull.insert(scheme.SchemeName);
        return EPathChoice::Skip;
    }
    dev.CurStoragePath = nTarget;
    WriteLog(LOG_TRACE, "CRecSchemeManager:DevName=%s,Disk=%s storage space less than 5G, change the storage disk to path%d",
             dev.DevName.c_str(), strPath.c_str(), nTarget);
    const std::string strFolder = RecDayFolder(SchemeStoragePath(scheme, nTarget), RecDeviceFolder(dev), pszTrigger,
                                               pass.now.nYear, pass.now.nMonth, pass.now.nDay);
    ResetRecord(scheme, dev, nSegSeconds, strFolder, true);
    return EPathChoice::Go;
}

// Moves a running record to another folder by closing its file and starting a new one on the same
// stream, so the stream need not be requested again. The first recording slot is moved and the
// search ends there. For an idle device only szRecFolder changes.
void CRecSchemeManager::ResetRecord(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev, int nSegSeconds,
                                    const std::string& strFolder, bool bPathSwitch)
{
    if (!CreateDirectoryTree(strFolder)) {
        WriteLog(LOG_ERROR, "CRecSchemeManager: cannot create the record folder %s, DevName=%s", strFolder.c_str(),
                 dev.DevName.c_str());
        return;
    }
    dev.szRecFolder = strFolder;
    for (int n = 1; n <= 2; ++n) {
        const SSlotState st = m_env.Slot(dev, n);
        if (!st.bRecording)
            continue;
        m_env.CloseRecordFile(dev, n);
        const long lFileId = m_env.StartRecord(dev, n, st.lStreamId, nSegSeconds, scheme.RecFileTime, strFolder,
                                               scheme.ReccordType, 5);
        WriteLog(LOG_TRACE, "CRecSchemeManager:pRtspEvent%d reset record, FileId=%ld, DevName=%s, StreamId=%ld, StoragePath=%s",
                 n, lFileId, dev.DevName.c_str(), st.lStreamId, strFolder.c_str());
        return;
    }
    WriteLog(LOG_TRACE, bPathSwitch ? "CRecSchemeManager: Have't find the record RtspEvent."
                                    : "CRecSchemeManager: Have't find RtspEvent is record.");
}

// Prepares the folder for both kinds of scheme, but starts records only for scheduled ones. The
// device fields that mark a running record are set only after a successful start, so a failed or
// waiting start is simply tried again on the next pass.
void CRecSchemeManager::StartBranch(_REC_SCHEME_INFO& scheme, _DEV_INFO& entry, _DEV_INFO& dev,
                                    const _REC_TIME_INFO& seg, int nSegSeconds, const std::string& strFolder)
{
    dev.nRecAudio = scheme.RecAudio;
    dev.nRecStreamType = scheme.RecStreamType;
    if (!CreateDirectoryTree(strFolder)) {
        WriteLog(LOG_ERROR, "CRecSchemeManager: cannot create the record folder %s, DevName=%s", strFolder.c_str(),
                 dev.DevName.c_str());
        return;
    }
    dev.szRecFolder = strFolder;
    // StartAlarmRec reads the folder from the scheme's own entry and waits while it is empty, so
    // this must be set before the return for alarm schemes below.
    entry.szRecFolder = strFolder;
    // With login type 1 the sub stream is recorded whatever the scheme asks for.
    const int W = m_env.LoginType() == 1 ? STREAM_SUB : scheme.RecStreamType;
    if (scheme.StartType != REC_START_SCHEDULE)
        return;

    // Index 0 is a filler so that slot numbers 1 and 2 can be used directly. The states are read
    // once, before any request: a stream asked for below is found on a later pass, not in this
    // one.
    SSlotState st[3] = {{}, m_env.Slot(dev, 1), m_env.Slot(dev, 2)};
    auto openW = [&] {
        if (st[1].nStreamType != W && st[2].nStreamType != W)
            m_env.RequestStream(entry, W, 0, 0);
    };
    auto firstReady = [&] {
        for (int n = 1; n <= 2; ++n)
            if (st[n].lStreamId != 0 && st[n].nStreamType == W && st[n].bPolling)
                return n;
        return 0;
    };
    int nSlot = 0;
    bool bWatchKind = false;
    // A watched video server is recorded from the stream on display in slot 1, without comparing
    // its type with W; nRecStreamType is then taken from the watched type.
    if (dev.bWatching && dev.DevType == DEV_TYPE_VIDEO_SERVER) {
        bWatchKind = true;
        if (st[1].bRender) {
            if (st[1].bPolling)
                nSlot = 1;
            else
                LogWait(dev, LOG_TRACE, "CRecSchemeManager:Havn't receive media param, DevName=%s , waiting for record.");
        }
    } else if (dev.bWatching && (dev.DevType == DEV_TYPE_CAMERA || dev.DevType == DEV_TYPE_NVR)) {
        // If the wanted type is already on display, that stream is shared. Otherwise the wanted
        // one is opened beside it, and the record waits until it is ready.
        if (dev.nWatchStreamType == W) {
            bWatchKind = true;
            for (int n = 1; n <= 2 && !nSlot; ++n)
                if (st[n].bRender && st[n].bPolling)
                    nSlot = n;
            if (!nSlot)
                LogWait(dev, LOG_TRACE, "CRecSchemeManager:Have't find media render stream, record refued.DevName=%s");
        } else {
            openW();
            nSlot = firstReady();
            if (!nSlot)
                LogWait(dev, LOG_ERROR, "CRecSchemeManager:DevName=%s waiting record stream");
        }
    } else if (dev.bWatching) {
        return;
    } else {
        openW();
        nSlot = firstReady();
        if (!nSlot)
            LogWait(dev, LOG_ERROR, "CRecSchemeManager:DevName=%s waiting record stream");
    }
    if (!nSlot)
        return;
    // The slot is still finishing its previous file; the start waits for a later pass.
    if (st[nSlot].bClosing) {
        LogWait(dev, LOG_TRACE, "CRecSchemeManager:DevName=%s waits until its last record file is finished");
        return;
    }

    m_env.EnableRecordWrite(dev, nSlot, scheme.RecAudio);
    const long lFileId = m_env.StartRecord(dev, nSlot, st[nSlot].lStreamId, nSegSeconds, scheme.RecFileTime, strFolder,
                                           scheme.ReccordType, 0);
    // Zero counts as a failure as well as negative values.
    if (lFileId <= 0) {
        // Tried again on every pass: written once until a start succeeds.
        static const char* const s_szFailed =
            "CRecSchemeManager:pRtspEvent%d start record failed. error=%ld, StreamId=%ld, DevName=%s, SavePath=%s";
        std::string& strLast = m_mapLastWait[dev.DevName + '\n' + dev.DevId];
        if (strLast != s_szFailed) {
            strLast = s_szFailed;
            WriteLog(LOG_TRACE, s_szFailed, nSlot, lFileId, st[nSlot].lStreamId, dev.DevName.c_str(),
                     strFolder.c_str());
        }
        return;
    }
    // Forgets the last wait reason, so the same reason is logged again if it comes back after this
    // record.
    m_mapLastWait.erase(dev.DevName + '\n' + dev.DevId);
    dev.nRecStreamType = bWatchKind ? dev.nWatchStreamType : W;
    dev.bSchemeRec = 1;
    // Ties the record to its segment; OnStopRecord and IsCovered compare this value later.
    dev.nAlarmRecState = seg.TimeDuration;
    dev.szAlarmRecScheme = scheme.SchemeName;
    ReportRecState(dev, 2);
    WriteLog(LOG_TRACE, "CRecSchemeManager:pRtspEvent%d start record success, FileId=%ld, DevName=%s, SavePath=%s",
             nSlot, lFileId, dev.DevName.c_str(), strFolder.c_str());
}

// The format doubles as the reason that is remembered, so it must be a fixed text with exactly one
// %s, for the device name. Putting the name into it beforehand would break the output call.
void CRecSchemeManager::LogWait(const _DEV_INFO& dev, int nLevel, const char* pszFormat)
{
    // A device that waits for its stream waits on every pass: the line is
    // written when the reason changes, not five times a second.
    std::string& strLast = m_mapLastWait[dev.DevName + '\n' + dev.DevId];
    if (strLast == pszFormat)
        return;
    strLast = pszFormat;
    WriteLog(nLevel, pszFormat, dev.DevName.c_str());
}

// A nTimeDuration of 0 stops all records of the scheme, a positive one only those begun under that
// segment. A device no longer listed in the scheme is passed over here and left to StopUncovered.
// strName must not refer to a device's szAlarmRecScheme, because StopDeviceRecord clears that
// field during the loop.
void CRecSchemeManager::OnStopRecord(_REC_SCHEME_INFO& scheme, const std::string& strName, int nTimeDuration)
{
    // RunPass already holds this lock when it calls here, so g_csDevInfo has to be a recursive
    // mutex.
    std::lock_guard lock(g_csDevInfo);
    // Runs on every pass for every scheme that is off: only the devices
    // that record for the scheme are looked up in it, not every device of
    // the scheme in the whole list.
    for (_DEV_INFO& dev : g_lstDevInfo) {
        if (!dev.bSchemeRec || dev.szAlarmRecScheme != strName)
            continue;
        // A device recording under another segment of the scheme goes on;
        // the others are still looked at.
        if (nTimeDuration > 0 && dev.nAlarmRecState != nTimeDuration)
            continue;
        for (const _DEV_INFO& entry : scheme.lstDevInfo) {
            if (SameDevice(entry, dev)) {
                StopDeviceRecord(dev);
                break;
            }
        }
    }
}

// Leaves the switches of the schemes alone, so a pass that runs afterwards may start the records
// again.
void CRecSchemeManager::StopAllSchemeRecords()
{
    std::lock_guard lock(g_csDevInfo);
    for (auto& p : g_lstRecSchemeInfo)
        if (m_ctx.IsEnabled(*p))
            OnStopRecord(*p, p->SchemeName, 0);
}

// Ends the record in both slots and clears the marks on the device, including both pending alarms,
// so an old alarm can't start a new record straight away.
void CRecSchemeManager::StopDeviceRecord(_DEV_INFO& dev)
{
    for (int n = 1; n <= 2; ++n) {
        const SSlotState st = m_env.Slot(dev, n);
        if (!st.bExists)
            continue;
        // A slot whose writing failed may no longer count as recording, but it is stopped all the
        // same.
        if (st.lStreamId != 0 && (st.bRecording || st.bFailed)) {
            WriteLog(LOG_TRACE, "CRecSchemeManager::OnStopRecord(): RtspEvent%d Stop Record, DevName=%s", n,
                     dev.DevName.c_str());
            m_env.StopRecord(dev, n);
        }
        // A stream that is on display stays open for the viewer; one that is not is given back.
        // This comes after StopRecord, so the record is ended while its stream still exists.
        if (st.lStreamId != 0 && !st.bRender) {
            WriteLog(LOG_TRACE, "CRecSchemeManager::OnStopRecord(): RtspEvent%d Stop decoder delete stream id=%ld, DevName=%s",
                     n, st.lStreamId, dev.DevName.c_str());
            m_env.ReleaseStream(dev, n);
        }
    }
    dev.bSchemeRec = 0;
    dev.nAlarmRecState = 0;
    dev.nMotionAlarm = 0;
    dev.nInputAlarm = 0;
    dev.szAlarmRecScheme.clear();
    ReportRecState(dev, 3);
}

void CRecSchemeManager::ReportRecState(_DEV_INFO& dev, int nState)
{
    m_env.ReportDeviceState(dev, RelayChannel(dev), nState);
    m_env.PostDevListRefresh();
}

// Keeps the stream open before any alarm, because StartAlarmRec only takes a stream that is ready
// and never requests one. If the wanted type is being watched, that stream is used and just gets
// the pre-record time; otherwise one is requested, unless a slot already has the type.
void CRecSchemeManager::PrepareAlarmStream(_REC_SCHEME_INFO& scheme, _DEV_INFO& dev)
{
    const int T = scheme.RecStreamType;
    const SSlotState st1 = m_env.Slot(dev, 1);
    const SSlotState st2 = m_env.Slot(dev, 2);
    if (dev.bWatching && dev.nWatchStreamType == T) {
        if (st1.nStreamType == T)
            m_env.SetPreRecTime(dev, 1, scheme.PreRecTime, scheme.RecAudio);
        else if (st2.nStreamType == T)
            m_env.SetPreRecTime(dev, 2, scheme.PreRecTime, scheme.RecAudio);
        return;
    }
    if (st1.nStreamType != T && st2.nStreamType != T) {
        WriteLog(LOG_TRACE, "CRecSchemeManager:Req the motion alarm record stream. streamtype=%d, DevName=%s", T,
                 dev.DevName.c_str());
        m_env.RequestStream(dev, T, scheme.PreRecTime, scheme.RecAudio);
    }
}

// Starts at most one record for the device. The early returns (no folder yet, no ready stream,
// failed start) leave the alarm set, so the next pass tries again; only an alarm that no active
// scheme wants is cleared at the end.
void CRecSchemeManager::StartAlarmRec(_DEV_INFO& dev, const SLocalTime& now)
{
    if (dev.nMotionAlarm == 0 && dev.nInputAlarm == 0)
        return;
    std::lock_guard lock(g_csDevInfo);
    bool bMotionWanted = false;
    bool bInputWanted = false;
    for (auto& pScheme : g_lstRecSchemeInfo) {
        _REC_SCHEME_INFO& scheme = *pScheme;
        if (!m_ctx.IsEnabled(scheme) || !IsAlarmScheme(scheme))
            continue;
        for (const _REC_TIME_INFO& seg : scheme.lstRecTime) {
            if (!IsSegmentActive(seg, now))
                continue;
            for (_DEV_INFO& entry : scheme.lstDevInfo) {
                if (!SameDevice(entry, dev))
                    continue;
                (scheme.StartType == REC_START_MOTION ? bMotionWanted : bInputWanted) = true;
                if (!IsTriggered(scheme, dev))
                    break;
                // The record waits until a pass has prepared its folder.
                if (entry.szRecFolder.empty())
                    return;
                int nSlot = 0;
                long lStreamId = 0;
                for (int n = 1; n <= 2 && !nSlot; ++n) {
                    const SSlotState st = m_env.Slot(dev, n);
                    if (st.lStreamId != 0 && st.nStreamType == scheme.RecStreamType && st.bPolling && !st.bClosing) {
                        nSlot = n;
                        lStreamId = st.lStreamId;
                    }
                }
                if (!nSlot) {
                    WriteLog(LOG_TRACE,
                             "CRecSchemeManager::StartAlarmRec(): Start alarm record failed. haven't find RtspEvnt.");
                    return;
                }
                m_env.EnableRecordWrite(dev, nSlot, scheme.RecAudio);
                const long lFileId = m_env.StartRecord(dev, nSlot, lStreamId, scheme.DetRecTime, scheme.RecFileTime,
                                                       entry.szRecFolder, scheme.ReccordType, scheme.PreRecTime);
                if (lFileId <= 0) {
                    WriteLog(LOG_TRACE,
                             "CRecSchemeManager::StartAlarmRec():pRtspEvent%d start alarm record failed.error=%ld, StreamId=%ld, DevName=%s, SavePath=%s",
                             nSlot, lFileId, lStreamId, dev.DevName.c_str(), entry.szRecFolder.c_str());
                    return;
                }
                WriteLog(LOG_TRACE,
                         "CRecSchemeManager::StartAlarmRec():pRtspEvent%d start alarm record success. DevName=%s, SavePath=%s",
                         nSlot, dev.DevName.c_str(), entry.szRecFolder.c_str());
                WriteLog(LOG_TRACE, "CRecSchemeManager::StartAlarmRec(): Create IFrame, lTravikId=%ld",
                         static_cast<long>(dev.lTravikId));
                // The key frame of the stream the record takes.
                m_env.MakeIFrame(dev, 1 - scheme.RecStreamType);
                dev.bSchemeRec = 1;
                dev.nRecStreamType = scheme.RecStreamType;
                // Reads the clock again instead of using the time of the pass, so DetRecTime
                // counts from the actual start even when the pass has taken long.
                dev.tmAlarmRecStart = WallToDate(m_env.Now().nWallSeconds);
                dev.szAlarmRecScheme = scheme.SchemeName;
                dev.nAlarmRecState = seg.TimeDuration;
                dev.szRecFolder = entry.szRecFolder;
                m_env.PostDevListRefresh();
                return;
            }
        }
    }
    // An alarm that no active scheme of its kind takes now is dropped: it
    // must not start a record hours later.
    if (dev.nMotionAlarm != 0 && !bMotionWanted)
        dev.nMotionAlarm = 0;
    if (dev.nInputAlarm != 0 && !bInputWanted)
        dev.nInputAlarm = 0;
}

// Unlike StopDeviceRecord, this leaves the stream open for the pre-recording of the next alarm and
// clears only the alarm of the given kind. An input alarm that came during a motion record stays
// pending and can start its own record on the next pass.
void CRecSchemeManager::OnStopAlmRecord(_DEV_INFO& dev, int nStartType)
{
    WriteLog(LOG_ERROR, "CRecSchemeManager:Stop alarm record, DevName=%s", dev.DevName.c_str());
    for (int n = 1; n <= 2; ++n) {
        const SSlotState st = m_env.Slot(dev, n);
        if (st.lStreamId != 0 && st.bRecording) {
            WriteLog(LOG_TRACE, "CRecSchemeManager::OnStopAlmRecord(): RtspEvent%d Stop Record, DevName=%s", n,
                     dev.DevName.c_str());
            m_env.StopRecord(dev, n);
            break;
        }
    }
    dev.bSchemeRec = 0;
    dev.nAlarmRecState = 0;
    if (nStartType == REC_START_MOTION)
        dev.nMotionAlarm = 0;
    else if (nStartType == REC_START_ALARM_INPUT)
        dev.nInputAlarm = 0;
    dev.szAlarmRecScheme.clear();
}

// True when an enabled scheme of the recorded name lists the device and has an active segment with
// the recorded TimeDuration. Changing a segment's TimeDuration while it records therefore ends the
// record; a later pass can start it again under the new value.
bool CRecSchemeManager::IsCovered(const _DEV_INFO& dev, const SLocalTime& now) const
{
    for (const auto& p : g_lstRecSchemeInfo) {
        if (p->SchemeName != dev.szAlarmRecScheme || !m_ctx.IsEnabled(*p))
            continue;
        bool bListed = false;
        for (const _DEV_INFO& e : p->lstDevInfo)
            bListed = bListed || SameDevice(e, dev);
        if (!bListed)
            continue;
        for (const _REC_TIME_INFO& seg : p->lstRecTime)
            if (IsSegmentActive(seg, now) && seg.TimeDuration == dev.nAlarmRecState)
                return true;
    }
    return false;
}

// Catches what the scheme loop can't see. If a Monday segment ends at 23:59:59 and the next pass
// runs on Tuesday, the day no longer matches and the loop's stop branch is not taken, but the
// record is no longer covered and ends here.
void CRecSchemeManager::StopUncovered(const SLocalTime& now)
{
    // A record whose scheme was removed or renamed, whose device left the
    // scheme, or whose segment ended on a day it does not run, stops too.
    for (_DEV_INFO& dev : g_lstDevInfo) {
        if (!dev.bSchemeRec || IsCovered(dev, now))
            continue;
        WriteLog(LOG_TRACE, "CRecSchemeManager: no scheme covers the record any more, DevName=%s, Scheme=%s",
                 dev.DevName.c_str(), dev.szAlarmRecScheme.c_str());
        StopDeviceRecord(dev);
    }
}
