// A recording world for the engine's tests: a clock the test sets, free
// space and file systems per storage path, and stream slots whose state the
// test sets and whose record calls it reads back.
#pragma once

#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "recording/RecEnv.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Stands in for the recording engine's surroundings, so that a test decides what the engine sees
// and afterwards reads what it did. The test sets the clock, disk space and slot states; the
// engine's calls land in counters and vectors, and some of them also change the slot state that
// later calls see. The helpers below fill the global device and scheme lists, cameras first,
// because a scheme copies the devices it finds. A CRecListsGuard in the test keeps those lists
// from leaking into the next one.
struct SStartCall {
    int nSlot = 0;
    long lStreamId = 0;
    int nTotal = 0;
    int nFile = 0;
    std::string strFolder;
    int nMode = 0;
    int nPreRec = 0;
};

// st is what the engine is shown; the other members record its calls, except bFailStart, which the
// test sets to make starts fail.
struct SFakeSlot {
    SSlotState st;
    std::vector<SStartCall> starts;
    int nCloses = 0;
    int nStops = 0;
    int nReleases = 0;
    // Stays at -1 until SetPreRecTime is called, so an explicit 0 can be told apart.
    int nPreRec = -1;
    bool bFailStart = false;
};

// No member is locked, so the test and the engine must not use it at the same time from different
// threads.
class CFakeRecEnv : public IRecEnv {
public:
    SLocalTime now = MakeLocalTime(2026, 3, 2, 10, 0, 0); // a Monday
    // Free space by storage path; a path without an entry cannot be asked.
    std::map<std::string, SDiskSpace> mapSpace;
    std::function<bool(const std::string&, SDiskSpace&)> fnSpace; // overrides mapSpace when set
    std::map<std::string, uint64_t> mapVolume; // storage path -> file system; missing: its own
    std::map<std::string, std::array<SFakeSlot, 3>> mapSlots; // DevName -> slots 1, 2
    struct SRequest {
        std::string strDevName;
        int nType = 0;
        int nPreRec = 0;
        int bAudio = 0;
    };
    std::vector<SRequest> vecRequests;
    std::vector<std::pair<std::string, int>> vecIFrames;
    std::vector<std::pair<std::string, int>> vecReports; // DevName, state
    int nRefreshes = 0;
    int nLoginType = 0;

    // Creates a blank slot on first use. n is not checked and must stay within 0 to 2.
    SFakeSlot& FakeSlot(const std::string& strDev, int n) { return mapSlots[strDev][static_cast<size_t>(n)]; }
    // A slot carrying a stream of that type whose media parameters came.
    void Ready(const std::string& strDev, int n, int nType, long lId, bool bRender = false)
    {
        // Only these four fields change; a recording or failed flag set earlier survives.
        SSlotState& st = FakeSlot(strDev, n).st;
        st.lStreamId = lId;
        st.nStreamType = nType;
        st.bPolling = true;
        st.bRender = bRender;
    }

    SLocalTime Now() override { return now; }
    bool QuerySpace(const std::string& strPath, SDiskSpace& out) override
    {
        if (fnSpace)
            return fnSpace(strPath, out);
        auto it = mapSpace.find(strPath);
        if (it == mapSpace.end())
            return false;
        out = it->second;
        return true;
    }
    // Paths count as separate file systems through their hash; give two paths the same number in
    // mapVolume to put them on one disk.
    bool VolumeOf(const std::string& strPath, uint64_t& nId) override
    {
        auto it = mapVolume.find(strPath);
        nId = it != mapVolume.end() ? it->second : std::hash<std::string>()(strPath);
        return true;
    }
    SSlotState Slot(const _DEV_INFO& dev, int n) override
    {
        // A copy, so the engine cannot alter the fake's state through it. Every slot is reported
        // as existing, even one the test never touched.
        SSlotState st = FakeSlot(dev.DevName, n).st;
        st.bExists = true;
        return st;
    }
    void EnableRecordWrite(_DEV_INFO&, int, int) override {}
    long StartRecord(_DEV_INFO& dev, int n, long lStreamId, int nTotal, int nFile, const std::string& strFolder,
                     int nMode, int nPreRec) override
    {
        SFakeSlot& s = FakeSlot(dev.DevName, n);
        // Logged before the failure check, so refused attempts count too: a failed first start
        // followed by a good one returns 2.
        s.starts.push_back({n, lStreamId, nTotal, nFile, strFolder, nMode, nPreRec});
        if (s.bFailStart)
            return 0;
        s.st.bRecording = true;
        return static_cast<long>(s.starts.size());
    }
    // Only counted; the slot goes on recording until StopRecord.
    void CloseRecordFile(_DEV_INFO& dev, int n) override { ++FakeSlot(dev.DevName, n).nCloses; }
    void StopRecord(_DEV_INFO& dev, int n) override
    {
        SFakeSlot& s = FakeSlot(dev.DevName, n);
        ++s.nStops;
        // The stream id is kept, so the slot can start again on the same stream.
        s.st.bRecording = false;
        s.st.bFailed = false;
    }
    void SetPreRecTime(_DEV_INFO& dev, int n, int nSeconds, int) override { FakeSlot(dev.DevName, n).nPreRec = nSeconds; }
    void RequestStream(const _DEV_INFO& dev, int nType, int nPreRec, int bAudio) override
    {
        // Only noted: no stream appears until the test calls Ready.
        vecRequests.push_back({dev.DevName, nType, nPreRec, bAudio});
    }
    void ReleaseStream(_DEV_INFO& dev, int n) override
    {
        SFakeSlot& s = FakeSlot(dev.DevName, n);
        ++s.nReleases;
        // A stream still being rendered or relayed outlives the release; otherwise the whole slot
        // goes blank, its recording flag included.
        if (!s.st.bRender && !s.st.bRelay)
            s.st = SSlotState{};
    }
    void MakeIFrame(_DEV_INFO& dev, int nIndex) override { vecIFrames.emplace_back(dev.DevName, nIndex); }
    void ReportDeviceState(const _DEV_INFO& dev, int, int nState) override
    {
        vecReports.emplace_back(dev.DevName, nState);
    }
    void PostDevListRefresh() override { ++nRefreshes; }
    int LoginType() override { return nLoginType; }
    void NotifyStorageFull(const std::string& strPath) override { vecFullNotices.push_back(strPath); }
    std::vector<std::string> vecFullNotices;
};

// The shared lists for one test: emptied before and after.
struct CRecListsGuard {
    CRecListsGuard() { Clear(); }
    ~CRecListsGuard() { Clear(); }
    static void Clear()
    {
        // References obtained from AddCamera or AddScheme are dead after this.
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.clear();
        g_lstDevInfo.clear();
    }
};

inline _DEV_INFO& AddCamera(const std::string& strName, int nType = DEV_TYPE_CAMERA)
{
    _DEV_INFO d;
    d.DevName = strName;
    d.DevId = "ID-" + strName;
    d.DevType = nType;
    d.Online = 1;
    d.CurStoragePath = 1;
    // Held only until return, so the caller uses the reference without the lock.
    std::lock_guard lock(g_csDevInfo);
    g_lstDevInfo.push_back(d);
    return g_lstDevInfo.back();
}

inline _REC_TIME_INFO Segment(int nId, int nDay, int h1, int m1, int s1, int h2, int m2, int s2)
{
    _REC_TIME_INFO t;
    // The id travels in TimeDuration, so the length of the segment has to be taken from its start
    // and end times.
    t.TimeDuration = nId;
    t.DayOfWeek = nDay;
    t.StartTime = MakeTimeOfDay(h1, m1, s1);
    t.EndTime = MakeTimeOfDay(h2, m2, s2);
    return t;
}

// A scheme over devices already in g_lstDevInfo (copies, as loading makes).
inline _REC_SCHEME_INFO& AddScheme(const std::string& strName, const std::vector<std::string>& vecDevs,
                                   const std::vector<_REC_TIME_INFO>& vecSegs, const std::string& strPath1)
{
    auto p = std::make_unique<_REC_SCHEME_INFO>();
    p->SchemeName = strName;
    p->StoragePath1 = strPath1;
    p->OnOff = 1;
    p->StorageScheme = 1;
    p->RecFileTime = 600;
    p->RecStreamType = STREAM_MAIN;
    p->ReccordType = REC_FILE_MP4;
    p->DetRecTime = 90;
    std::lock_guard lock(g_csDevInfo);
    // The scheme's devices follow the order of vecDevs, and a name without a match is silently
    // left out. Changing a device in g_lstDevInfo later does not reach these copies.
    for (const std::string& n : vecDevs)
        for (const _DEV_INFO& d : g_lstDevInfo)
            if (d.DevName == n)
                p->lstDevInfo.push_back(d);
    for (const auto& s : vecSegs)
        p->lstRecTime.push_back(s);
    g_lstRecSchemeInfo.push_back(std::move(p));
    // The scheme is owned through a pointer, so this reference stays good as more schemes are
    // added.
    return *g_lstRecSchemeInfo.back();
}

inline _DEV_INFO& Live(const std::string& strName)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return d;
    // An unknown name yields this one shared blank record, so a misspelt name shows up as default
    // values and not as a crash.
    static _DEV_INFO none;
    return none;
}

// ULL makes the whole product 64 bits wide, so sizes such as 4 * GiB, which is 4294967296, do not
// wrap.
constexpr uint64_t GiB = 1024ULL * 1024 * 1024;
