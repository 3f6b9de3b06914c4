// The scheme engine against a fake world: the clock, the free space of the
// storage paths and the devices' stream slots are the test's.
#include "FakeRecEnv.h"
#include "foundation/Log.h"
#include "recording/CRecSchemeManager.h"
#include "recording/RecPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class RecEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        P1 = dir.Path() + "p1";
        P2 = dir.Path() + "p2";
        P3 = dir.Path() + "p3";
        for (const std::string& p : {P1, P2, P3})
            env.mapSpace[p] = {100 * GiB, 1000 * GiB};
    }
    void At(int y, int mo, int d, int h, int mi, int s)
    {
        env.now = MakeLocalTime(y, mo, d, h, mi, s);
        mgr.RunPass();
    }
    void At(int h, int mi, int s) { At(2026, 3, 2, h, mi, s); }
    std::string Folder(const std::string& strPath, const char* pszDev, const char* pszTrigger, int d = 2)
    {
        return strPath + "/Record/" + pszDev + "/Local/" + pszTrigger + "/2026/3/" + std::to_string(d) + "/";
    }

    CRecListsGuard lists;
    CTempDir dir;
    CFakeRecEnv env;
    CRecContext ctx{env};
    CRecSchemeManager mgr{ctx};
    std::string P1, P2, P3;
};

TEST_F(RecEngine, WholeDaySegmentStopsAtItsEndAndStartsAfterMidnightInTheNewDay)
{
    AddCamera("Cam");
    AddScheme("Day", {"Cam"}, {Segment(1, REC_EVERY_DAY, 0, 0, 0, 23, 59, 59)}, P1);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    SFakeSlot& slot = env.FakeSlot("Cam", 1);

    At(0, 0, 0); // not after the start
    EXPECT_TRUE(slot.starts.empty());
    At(0, 0, 1);
    ASSERT_EQ(slot.starts.size(), 1u);
    EXPECT_EQ(slot.starts[0].strFolder, Folder(P1, "Cam", "Schedule"));
    EXPECT_TRUE(IsDirectory(slot.starts[0].strFolder));
    EXPECT_EQ(slot.starts[0].nTotal, 86399);
    EXPECT_EQ(slot.starts[0].nMode, REC_FILE_MP4);
    EXPECT_EQ(slot.starts[0].nPreRec, 0);
    EXPECT_EQ(slot.starts[0].lStreamId, 11);
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    EXPECT_EQ(Live("Cam").szAlarmRecScheme, "Day");
    EXPECT_EQ(Live("Cam").nAlarmRecState, 1); // the segment it runs under

    At(23, 59, 58);
    EXPECT_EQ(slot.starts.size(), 1u) << "a running record is not started again";
    At(23, 59, 59);
    EXPECT_EQ(slot.nStops, 1);
    EXPECT_EQ(slot.nReleases, 1) << "a stream no pane shows goes with its record";
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    ASSERT_FALSE(env.vecReports.empty());
    EXPECT_EQ(env.vecReports.back(), std::make_pair(std::string("Cam"), 3));

    env.Ready("Cam", 1, STREAM_MAIN, 12);
    At(2026, 3, 3, 0, 0, 0);
    EXPECT_EQ(slot.starts.size(), 1u);
    At(2026, 3, 3, 0, 0, 1);
    ASSERT_EQ(slot.starts.size(), 2u);
    EXPECT_EQ(slot.starts[1].strFolder, Folder(P1, "Cam", "Schedule", 3));
}

TEST_F(RecEngine, RecordGetsTheWholeSegmentLengthAndNoStartAtTheStartSecond)
{
    AddCamera("Cam");
    AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 12, 30, 15)}, P1);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(8, 0, 0);
    EXPECT_TRUE(env.FakeSlot("Cam", 1).starts.empty());
    At(10, 0, 0);
    ASSERT_EQ(env.FakeSlot("Cam", 1).starts.size(), 1u);
    EXPECT_EQ(env.FakeSlot("Cam", 1).starts[0].nTotal, 4 * 3600 + 30 * 60 + 15);
}

TEST_F(RecEngine, SegmentOfAnotherWeekdayDoesNotRecordAndARecordIsStoppedWhenItsDayEnds)
{
    AddCamera("Cam");
    // 2026-03-02 is a Monday (2); the segment runs on Mondays only.
    AddScheme("Mon", {"Cam"}, {Segment(4, 2, 20, 0, 0, 23, 59, 59)}, P1);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(21, 0, 0);
    ASSERT_EQ(Live("Cam").bSchemeRec, 1);
    // The clock jumps past midnight without a pass at 23:59:59: on Tuesday
    // the segment's day no longer matches, and the record still stops.
    At(2026, 3, 3, 0, 0, 5);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    EXPECT_EQ(env.FakeSlot("Cam", 1).nStops, 1);
}

struct SPathCase {
    const char* pszName;
    int nPolicy; // StorageScheme
    bool bPath2, bPath3;
    int nCur;
    uint64_t nFree; // of the current path
    bool bQueryFails;
    int nExpCur;
    int nExpOnOff;
    bool bExpRecord;
};

TEST_F(RecEngine, StoragePathChoiceFollowsThePolicy)
{
    const SPathCase cases[] = {
        {"exactly 5 GiB free: no switch", 1, true, false, 1, 5 * GiB, false, 1, 1, true},
        {"one byte less: to path 2", 1, true, false, 1, 5 * GiB - 1, false, 2, 1, true},
        {"stop when full, one path", 0, false, false, 1, GiB, false, 1, 0, false},
        {"stop when full on path 2 without path 3, path 1 set", 0, true, false, 2, GiB, false, 2, 0, false},
        {"stop when full moves on to path 3", 0, true, true, 2, GiB, false, 3, 1, true},
        {"overwrite goes from 3 back to 1", 1, true, true, 3, GiB, false, 1, 1, true},
        {"overwrite with one path records on", 1, false, false, 1, GiB, false, 1, 1, true},
        {"path number 0 takes path 1 in the same pass", 1, false, false, 0, 100 * GiB, false, 1, 1, true},
        {"free space unreadable: no switch and no stop", 0, true, false, 1, 0, true, 1, 1, true},
    };
    for (const SPathCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRecListsGuard::Clear();
        env.mapSlots.clear();
        _DEV_INFO& cam = AddCamera("Cam");
        cam.CurStoragePath = c.nCur;
        _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
        s.StorageScheme = c.nPolicy;
        s.StoragePath2 = c.bPath2 ? P2 : "";
        s.StoragePath3 = c.bPath3 ? P3 : "";
        for (const std::string& p : {P1, P2, P3})
            env.mapSpace[p] = {100 * GiB, 1000 * GiB};
        const std::string& strCur = SchemeStoragePath(s, c.nCur);
        if (!strCur.empty())
            env.mapSpace[strCur].nAvailable = c.nFree;
        if (c.bQueryFails)
            env.mapSpace.erase(strCur);
        env.Ready("Cam", 1, STREAM_MAIN, 11);
        At(10, 0, 0);
        EXPECT_EQ(Live("Cam").CurStoragePath, c.nExpCur);
        EXPECT_EQ(s.OnOff, c.nExpOnOff);
        EXPECT_EQ(Live("Cam").bSchemeRec, c.bExpRecord ? 1 : 0);
        if (c.bExpRecord) {
            ASSERT_FALSE(env.FakeSlot("Cam", 1).starts.empty());
            EXPECT_EQ(env.FakeSlot("Cam", 1).starts.back().strFolder,
                      Folder(SchemeStoragePath(s, c.nExpCur), "Cam", "Schedule"));
        }
    }
    ctx.setStoppedFull.clear();
}

TEST_F(RecEngine, FullPathWhileRecordingMovesTheRecordToTheNextPath)
{
    AddCamera("Cam");
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    s.StoragePath2 = P2;
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(10, 0, 0);
    env.mapSpace[P1].nAvailable = GiB;
    At(10, 0, 1);
    SFakeSlot& slot = env.FakeSlot("Cam", 1);
    EXPECT_EQ(slot.nCloses, 1);
    ASSERT_EQ(slot.starts.size(), 2u);
    EXPECT_EQ(slot.starts[1].strFolder, Folder(P2, "Cam", "Schedule"));
    EXPECT_EQ(slot.starts[1].nPreRec, 5);
    EXPECT_EQ(Live("Cam").CurStoragePath, 2);
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    At(10, 0, 2);
    EXPECT_EQ(slot.starts.size(), 2u) << "moved once, not on every pass";
}

TEST_F(RecEngine, StopWhenFullSchemeStaysStoppedUnderTheRecordAllOverride)
{
    AddCamera("Cam");
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    s.StorageScheme = 0;
    env.mapSpace[P1].nAvailable = GiB;
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    ctx.bRecordAll = true;
    At(10, 0, 0);
    At(10, 0, 1);
    At(10, 0, 2);
    EXPECT_EQ(s.OnOff, 0);
    EXPECT_TRUE(env.FakeSlot("Cam", 1).starts.empty());
}

namespace {

// How many lines of the log hold a text (a folded repeat counts as a line
// of its own, so a state logged on every pass shows).
int LinesWith(const std::string& strLog, const std::string& strText)
{
    int n = 0;
    for (size_t i = 0; (i = strLog.find(strText, i)) != std::string::npos; i += strText.size())
        ++n;
    return n;
}

// The log's clock for these tests: two seconds pass between any two lines,
// so the log folds nothing and every line the engine writes is counted.
int64_t SlowLogClock()
{
    static int64_t s_n = 0;
    return s_n += 2000;
}

class CEngineLog {
public:
    explicit CEngineLog(const std::string& strPath) : m_strPath(strPath)
    {
        SetLogClock(SlowLogClock);
        m_bOpen = OpenLogFile(strPath) == 0;
    }
    ~CEngineLog()
    {
        CloseLogFile();
        SetLogClock(nullptr);
    }
    bool IsOpen() const { return m_bOpen; }
    std::string Text()
    {
        CloseLogFile();
        return ReadFileText(m_strPath);
    }

private:
    std::string m_strPath;
    bool m_bOpen = false;
};

} // namespace

// A storage state is logged when it begins and when it ends, not on every
// pass: no storage path, a path with too little room under each policy.
TEST_F(RecEngine, StorageStatesAreLoggedOnceWhenTheyBeginAndEnd)
{
    CEngineLog log(dir.Path() + "clientlog.txt");
    ASSERT_TRUE(log.IsOpen());
    AddCamera("Cam");
    AddCamera("Cam2");
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam", "Cam2"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, "");
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    env.Ready("Cam2", 1, STREAM_MAIN, 12);
    auto passes = [&](int nFrom) {
        for (int i = 0; i < 25; ++i)
            At(10, nFrom, i);
    };
    passes(0);
    s.StoragePath1 = P1;
    passes(1);
    env.mapSpace[P1].nAvailable = GiB; // overwrite, one path: records on
    passes(2);
    env.mapSpace[P1].nAvailable = 100 * GiB;
    passes(3);
    env.mapSpace[P1].nAvailable = GiB;
    passes(4);
    const std::string strText = log.Text();
    EXPECT_EQ(LinesWith(strText, "All storage path is NULL, DevName=Cam record"), 1) << strText;
    EXPECT_EQ(LinesWith(strText, "All storage path is NULL, DevName=Cam2 record"), 1);
    EXPECT_EQ(LinesWith(strText, "DevName=Cam has a storage path again"), 1);
    EXPECT_EQ(LinesWith(strText, "less than 5G, nCurDisk=1"), 4) << "two cameras, twice";
    EXPECT_EQ(LinesWith(strText, "Only one storage path"), 4);
    EXPECT_EQ(LinesWith(strText, "DevName=Cam, the storage space is no longer less"), 1);
    EXPECT_EQ(LinesWith(strText, "[repeated"), 0) << strText;
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
}

// Record files that cannot be written (a full disk): the record stops, the
// log and the operator are told once, nothing starts there until the path
// has room again, and then recording resumes by itself.
TEST_F(RecEngine, FailedWritesPauseThePathUntilThereIsRoom)
{
    CEngineLog log(dir.Path() + "clientlog.txt");
    ASSERT_TRUE(log.IsOpen());
    AddCamera("Cam");
    AddCamera("Cam2");
    AddScheme("S", {"Cam", "Cam2"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    env.Ready("Cam2", 1, STREAM_MAIN, 12);
    At(10, 0, 0);
    ASSERT_EQ(Live("Cam").bSchemeRec, 1);
    ASSERT_EQ(Live("Cam2").bSchemeRec, 1);
    // The disk filled: both writers fail; the free space says so too.
    env.FakeSlot("Cam", 1).st.bFailed = true;
    env.FakeSlot("Cam2", 1).st.bFailed = true;
    env.mapSpace[P1].nAvailable = 0;
    At(10, 0, 1);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    EXPECT_EQ(Live("Cam2").bSchemeRec, 0);
    EXPECT_EQ(env.FakeSlot("Cam", 1).nStops, 1);
    EXPECT_EQ(env.vecFullNotices, std::vector<std::string>{P1}) << "told once for the path";
    for (int i = 2; i < 40; ++i)
        At(10, 0, i);
    EXPECT_EQ(env.FakeSlot("Cam", 1).starts.size(), 1u) << "no start while the path has no room";
    // Room again (the rotation freed it): recording resumes by itself, on
    // the streams opened again for it.
    env.Ready("Cam", 1, STREAM_MAIN, 21);
    env.Ready("Cam2", 1, STREAM_MAIN, 22);
    At(10, 0, 39);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    env.mapSpace[P1].nAvailable = 100 * GiB;
    At(10, 0, 40);
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    EXPECT_EQ(Live("Cam2").bSchemeRec, 1);
    EXPECT_EQ(env.FakeSlot("Cam", 1).starts.size(), 2u);
    for (int i = 41; i < 50; ++i)
        At(10, 0, i);
    EXPECT_EQ(env.vecFullNotices.size(), 1u);
    const std::string strText = log.Text();
    EXPECT_EQ(LinesWith(strText, "record files cannot be written to " + P1), 1) << strText;
    EXPECT_EQ(LinesWith(strText, "record files are written to " + P1 + " again"), 1) << strText;
    EXPECT_EQ(LinesWith(strText, "start record failed"), 0);
}

// A stop-when-full scheme that the engine stopped for want of space comes
// back by itself once the paths of its devices have room again.
TEST_F(RecEngine, StopWhenFullSchemeComesBackWhenThereIsRoom)
{
    AddCamera("Cam");
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    s.StorageScheme = 0;
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(10, 0, 0);
    ASSERT_EQ(Live("Cam").bSchemeRec, 1);
    env.mapSpace[P1].nAvailable = GiB;
    At(10, 0, 1);
    EXPECT_EQ(s.OnOff, 0);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    EXPECT_EQ(env.vecFullNotices, std::vector<std::string>{P1});
    At(10, 0, 2);
    EXPECT_EQ(s.OnOff, 0);
    env.mapSpace[P1].nAvailable = 100 * GiB;
    env.Ready("Cam", 1, STREAM_MAIN, 21);
    At(10, 0, 3);
    EXPECT_EQ(s.OnOff, 1);
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    // A scheme the operator switched off stays off, whatever the space.
    s.OnOff = 0;
    At(10, 0, 4);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    At(10, 0, 5);
    EXPECT_EQ(s.OnOff, 0);
}

TEST_F(RecEngine, CloudLoginRecordsTheSubStream)
{
    AddCamera("Cam");
    AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    env.nLoginType = 1;
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(10, 0, 0);
    ASSERT_EQ(env.vecRequests.size(), 1u) << "the sub stream is opened";
    EXPECT_EQ(env.vecRequests[0].nType, STREAM_SUB);
    env.Ready("Cam", 2, STREAM_SUB, 12);
    At(10, 0, 1);
    ASSERT_EQ(env.FakeSlot("Cam", 2).starts.size(), 1u);
    EXPECT_TRUE(env.FakeSlot("Cam", 1).starts.empty());
    EXPECT_EQ(Live("Cam").nRecStreamType, STREAM_SUB);
}

TEST_F(RecEngine, PaneShowingTheOtherStreamGetsTheWantedOneOpenedBesideIt)
{
    _DEV_INFO& cam = AddCamera("Cam");
    cam.bWatching = 1;
    cam.nWatchStreamType = STREAM_MAIN;
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    s.RecStreamType = STREAM_SUB;
    env.Ready("Cam", 1, STREAM_MAIN, 11, true);
    At(10, 0, 0);
    ASSERT_EQ(env.vecRequests.size(), 1u);
    EXPECT_EQ(env.vecRequests[0].nType, STREAM_SUB);
    EXPECT_EQ(cam.bSchemeRec, 0);
    env.Ready("Cam", 2, STREAM_SUB, 12);
    At(10, 0, 1);
    EXPECT_EQ(env.FakeSlot("Cam", 2).starts.size(), 1u);
    EXPECT_EQ(cam.nRecStreamType, STREAM_SUB);
}

TEST_F(RecEngine, VideoServerShownOnlyThroughItsSecondSlotStartsNoRecord)
{
    _DEV_INFO& srv = AddCamera("Srv-1", DEV_TYPE_VIDEO_SERVER);
    srv.bWatching = 1;
    AddScheme("S", {"Srv-1"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    env.Ready("Srv-1", 2, STREAM_MAIN, 12, true);
    At(10, 0, 0);
    EXPECT_TRUE(env.FakeSlot("Srv-1", 2).starts.empty());
    EXPECT_TRUE(env.vecRequests.empty());
}

TEST_F(RecEngine, SegmentEndStopsOnlyTheRecordsOfThatSegment)
{
    AddCamera("A");
    AddCamera("B");
    AddScheme("S", {"A", "B"},
              {Segment(1, REC_EVERY_DAY, 8, 0, 0, 12, 0, 0), Segment(2, REC_EVERY_DAY, 11, 0, 0, 18, 0, 0)}, P1);
    // A records under segment 2, B under segment 1 (A comes first).
    env.Ready("A", 1, STREAM_MAIN, 11);
    env.Ready("B", 1, STREAM_MAIN, 21);
    for (auto [name, seg] : {std::pair{"A", 2}, std::pair{"B", 1}}) {
        _DEV_INFO& d = Live(name);
        d.bSchemeRec = 1;
        d.nAlarmRecState = seg;
        d.szAlarmRecScheme = "S";
        d.szRecFolder = Folder(P1, name, "Schedule");
        env.FakeSlot(name, 1).st.bRecording = true;
    }
    At(12, 0, 1);
    EXPECT_EQ(Live("A").bSchemeRec, 1);
    EXPECT_EQ(env.FakeSlot("A", 1).nStops, 0);
    EXPECT_EQ(env.FakeSlot("B", 1).nStops, 1) << "B's segment ended; A, first in the list, runs on";
}

TEST_F(RecEngine, SchemeSwitchedOffStopsItsRecordsAndKeepsTheShownStreams)
{
    AddCamera("Hidden");
    _DEV_INFO& shown = AddCamera("Shown");
    shown.bWatching = 1;
    shown.nWatchStreamType = STREAM_MAIN;
    _REC_SCHEME_INFO& s =
        AddScheme("S", {"Hidden", "Shown"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    env.Ready("Hidden", 1, STREAM_MAIN, 11);
    env.Ready("Shown", 1, STREAM_MAIN, 21, true);
    At(10, 0, 0);
    ASSERT_EQ(Live("Hidden").bSchemeRec, 1);
    ASSERT_EQ(Live("Shown").bSchemeRec, 1);
    s.OnOff = 0;
    At(10, 0, 1);
    EXPECT_EQ(Live("Hidden").bSchemeRec, 0);
    EXPECT_EQ(Live("Shown").bSchemeRec, 0);
    EXPECT_EQ(env.FakeSlot("Hidden", 1).st.lStreamId, 0) << "released";
    EXPECT_EQ(env.FakeSlot("Shown", 1).st.lStreamId, 21) << "a pane still shows it";
    EXPECT_EQ(env.FakeSlot("Shown", 1).nReleases, 0);
    int nStopped = 0;
    for (const auto& r : env.vecReports)
        nStopped += r.second == 3;
    EXPECT_EQ(nStopped, 2);
}

TEST_F(RecEngine, DeviceTakenOutOfItsSchemeStopsRecording)
{
    AddCamera("Cam");
    _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    At(10, 0, 0);
    ASSERT_EQ(Live("Cam").bSchemeRec, 1);
    s.lstDevInfo.clear();
    At(10, 0, 1);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0);
    EXPECT_EQ(env.FakeSlot("Cam", 1).nStops, 1);
}

TEST_F(RecEngine, TwoSchemesOverOneDeviceDoNotResetEachOthersRecord)
{
    AddCamera("Cam");
    AddScheme("S1", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
    AddScheme("S2", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P2);
    env.Ready("Cam", 1, STREAM_MAIN, 11);
    for (int s = 0; s < 10; ++s)
        At(10, 0, s);
    EXPECT_EQ(env.FakeSlot("Cam", 1).starts.size(), 1u);
    EXPECT_EQ(env.FakeSlot("Cam", 1).nCloses, 0);
    EXPECT_EQ(Live("Cam").szAlarmRecScheme, "S1");
}

TEST_F(RecEngine, DeviceNamesStayOnePathComponent)
{
    for (const char* pszName : {"../../outside", "a/b\\c", ".."}) {
        SCOPED_TRACE(pszName);
        CRecListsGuard::Clear();
        env.mapSlots.clear();
        AddCamera(pszName);
        AddScheme("S", {pszName}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
        env.Ready(pszName, 1, STREAM_MAIN, 11);
        At(10, 0, 0);
        ASSERT_EQ(env.FakeSlot(pszName, 1).starts.size(), 1u);
        const std::filesystem::path folder =
            std::filesystem::path(env.FakeSlot(pszName, 1).starts[0].strFolder).lexically_normal();
        const std::filesystem::path rel = folder.lexically_relative(P1 + "/Record");
        ASSERT_FALSE(rel.empty());
        EXPECT_NE(*rel.begin(), "..");
        int nParts = 0;
        for (const auto& part : rel)
            nParts += !part.empty();
        EXPECT_EQ(nParts, 6) << rel; // device/Local/Schedule/Y/M/D
    }
}

class RecAlarm : public RecEngine {
protected:
    void SetUp() override
    {
        RecEngine::SetUp();
        AddCamera("Cam");
        _REC_SCHEME_INFO& m = AddScheme("Motion", {"Cam"}, {Segment(3, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1);
        m.StartType = REC_START_MOTION;
        m.RecStreamType = STREAM_SUB;
        m.PreRecTime = 7;
        env.Ready("Cam", 2, STREAM_SUB, 12);
    }
};

TEST_F(RecAlarm, AlarmOutsideTheSegmentIsDroppedNotRecordedHoursLater)
{
    Live("Cam").nMotionAlarm = 14;
    At(3, 0, 0);
    EXPECT_EQ(Live("Cam").nMotionAlarm, 0);
    At(8, 0, 1);
    At(8, 0, 2);
    EXPECT_TRUE(env.FakeSlot("Cam", 2).starts.empty());
}

TEST_F(RecAlarm, AlarmRecordLastsDetRecTimeFromItsStart)
{
    At(10, 0, 0); // the folder is prepared
    EXPECT_EQ(env.FakeSlot("Cam", 2).nPreRec, -1) << "the pane does not show it: the stream is there already";
    Live("Cam").nMotionAlarm = 14;
    At(10, 0, 1);
    SFakeSlot& slot = env.FakeSlot("Cam", 2);
    ASSERT_EQ(slot.starts.size(), 1u);
    EXPECT_EQ(slot.starts[0].strFolder, Folder(P1, "Cam", "Motion"));
    EXPECT_EQ(slot.starts[0].nTotal, 90);
    EXPECT_EQ(slot.starts[0].nPreRec, 7);
    ASSERT_EQ(env.vecIFrames.size(), 1u);
    EXPECT_EQ(env.vecIFrames[0].second, 1) << "key frame of the recorded (sub) stream";
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);

    Live("Cam").nMotionAlarm = 14; // a second alarm a minute later
    At(10, 1, 1);
    At(10, 1, 30);
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    At(10, 1, 31);
    EXPECT_EQ(Live("Cam").bSchemeRec, 0) << "not extended by the second alarm";
    EXPECT_EQ(slot.nStops, 1);
    EXPECT_EQ(slot.st.lStreamId, 12) << "the stream stays open for the next alarm";
    EXPECT_EQ(Live("Cam").nMotionAlarm, 0);
    EXPECT_EQ(slot.starts.size(), 1u);
}

TEST_F(RecAlarm, AlarmBeforeTheFolderIsPreparedWaits)
{
    Live("Cam").nMotionAlarm = 14;
    At(10, 0, 0);
    // The pass that prepares the folder comes after the alarm starts.
    EXPECT_TRUE(env.FakeSlot("Cam", 2).starts.empty());
    At(10, 0, 1);
    ASSERT_EQ(env.FakeSlot("Cam", 2).starts.size(), 1u);
    EXPECT_FALSE(env.FakeSlot("Cam", 2).starts[0].strFolder.empty());
}

TEST_F(RecAlarm, InputAlarmDoesNotStartAMotionScheme)
{
    At(10, 0, 0);
    Live("Cam").nInputAlarm = 15;
    At(10, 0, 1);
    At(10, 0, 2);
    EXPECT_TRUE(env.FakeSlot("Cam", 2).starts.empty());
}

TEST_F(RecAlarm, ScheduleRecordIsNotStoppedByTheMotionSchemesTest)
{
    AddScheme("Day", {"Cam"}, {Segment(1, REC_EVERY_DAY, 8, 0, 0, 18, 0, 0)}, P1).RecStreamType = STREAM_SUB;
    for (int m = 0; m < 5; ++m)
        At(10, m, 0);
    EXPECT_EQ(Live("Cam").szAlarmRecScheme, "Day");
    EXPECT_EQ(Live("Cam").bSchemeRec, 1);
    EXPECT_EQ(env.FakeSlot("Cam", 2).starts.size(), 1u);
    EXPECT_EQ(env.FakeSlot("Cam", 2).nStops, 0);
}

TEST_F(RecAlarm, MotionSchemeOpensItsStreamWithThePreRecordTime)
{
    env.FakeSlot("Cam", 2).st = SSlotState{};
    At(10, 0, 0);
    ASSERT_FALSE(env.vecRequests.empty());
    EXPECT_EQ(env.vecRequests[0].nType, STREAM_SUB);
    EXPECT_EQ(env.vecRequests[0].nPreRec, 7);
}

TEST(RecHelpers, RelayChannelAndUrlForLog)
{
    _DEV_INFO d;
    d.DevType = DEV_TYPE_VIDEO_SERVER;
    d.DevName = "Server-3";
    EXPECT_EQ(CRecSchemeManager::RelayChannel(d), 3);
    // A batch-added video server's stream: the number that ends the text
    // after the last '-'.
    for (const auto& [pszName, nChannel] : {std::pair{"A-Stream2", 2}, {"127.0.1.8-Stream5", 5}, {"B-Stream", 0}}) {
        d.DevName = pszName;
        EXPECT_EQ(CRecSchemeManager::RelayChannel(d), nChannel) << pszName;
    }
    d.DevType = DEV_TYPE_CAMERA;
    EXPECT_EQ(CRecSchemeManager::RelayChannel(d), 0);
    EXPECT_EQ(UrlForLog("rtsp://admin:secret@1.2.3.4:554/mpeg4"), "rtsp://1.2.3.4:554/mpeg4");
    EXPECT_EQ(UrlForLog("rtsp://1.2.3.4:554/a@b"), "rtsp://1.2.3.4:554/a@b");
}

} // namespace
