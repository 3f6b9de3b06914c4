// The record file manager on real folders, with the free space and the file
// systems given by the test.
#include "FakeRecEnv.h"
#include "recording/CRecFileManager.h"
#include "recording/RecPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Builds real day folders in a temporary directory, runs one clean-up pass over them and checks
// which folders and files are left. The fake environment supplies the clock, the free space and
// the file system ids, so a test can put a disk exactly on a limit without filling one. A test
// first registers its schemes and devices in the global lists, then makes the folders and sets the
// space, and only then calls RunPass, whose deletions are checked as soon as it returns.
class RecRotation : public ::testing::Test {
protected:
    void SetUp() override
    {
        P1 = dir.Path() + "p1";
        P2 = dir.Path() + "p2";
        P3 = dir.Path() + "p3";
        // The clock stands at noon on 2 March 2026, so the February days and 1 March are past, 3/2
        // is today and 3/5 lies ahead. The dates in the tests depend on this.
        env.now = MakeLocalTime(2026, 3, 2, 12, 0, 0);
        AddCamera("Cam");
    }
    std::string Day(const std::string& p, const char* pszDev, int m, int d, int y = 2026,
                    const char* pszTrigger = "Schedule")
    {
        // Only puts the path together and creates nothing. The result ends in a separator, so a
        // file name can be appended directly.
        return RecDayFolder(p, pszDev, pszTrigger, y, m, d);
    }
    // A day folder with one record file.
    std::string MakeDay(const std::string& p, const char* pszDev, int m, int d, int y = 2026)
    {
        const std::string f = Day(p, pszDev, m, d, y);
        fs::create_directories(f);
        WriteFileText(f + "100000-vv-1.mp4", "x");
        return f;
    }
    // Each record file left under the storage paths takes nWeight bytes of
    // a file system that would have nEmptyFree free without them.
    void SpaceByFiles(uint64_t nEmptyFree, uint64_t nWeight, uint64_t nCapacity = 1000 * GiB)
    {
        // The files are counted again at each call, so a deletion during the pass raises the free
        // space the manager reads next. The sizes are captured by value because the lambda
        // outlives this call. The path asked about is ignored: P1, P2 and P3 report the same
        // figure.
        env.fnSpace = [=, this](const std::string&, SDiskSpace& out) {
            uint64_t nFiles = 0;
            std::error_code ec;
            for (const std::string& p : {P1, P2, P3})
                if (fs::exists(p, ec))
                    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it); it.increment(ec))
                        nFiles += it->is_regular_file(ec) && !it->is_symlink(ec);
            // Unsigned arithmetic: nEmptyFree must be at least nFiles * nWeight, or the result
            // wraps to a huge free space and nothing would seem to need deleting.
            out.nAvailable = nEmptyFree - nFiles * nWeight;
            out.nCapacity = nCapacity;
            return true;
        };
    }
    static bool Exists(const std::string& p)
    {
        std::error_code ec;
        // Looks at the entry itself and not at a link's target, so a link left behind counts as
        // existing even if it points nowhere.
        return fs::exists(fs::symlink_status(p, ec));
    }

    CRecListsGuard lists;
    CTempDir dir;
    CFakeRecEnv env;
    // ctx is built from env and fm from ctx, and members are initialised in the order they are
    // declared, so these three must stay in this order.
    CRecContext ctx{env};
    CRecFileManager fm{ctx};
    std::string P1, P2, P3;
};

TEST_F(RecRotation, TwentyGibibytesFreeIsTheBorder)
{
    AddScheme("S", {"Cam"}, {}, P1);
    // The round that deletes nothing comes first. In the second, 20 GiB less one byte is free;
    // removing 26 February gives back 1 GiB, which passes the border, so the 27th stays.
    for (uint64_t nLess : {0ULL, 1ULL}) {
        SCOPED_TRACE(nLess);
        for (int d : {26, 27, 28})
            MakeDay(P1, "Cam", 2, d);
        // Three files of 1 GiB: 20 GiB free, or one byte less.
        SpaceByFiles(23 * GiB - nLess, GiB);
        fm.RunPass();
        EXPECT_EQ(Exists(Day(P1, "Cam", 2, 26)), nLess == 0);
        EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 27))) << "one day freed enough";
    }
}

TEST_F(RecRotation, NeverDeletesTodayLaterDaysOrTheFolderBeingRecorded)
{
    AddScheme("S", {"Cam"}, {}, P1);
    for (int d : {26, 27, 28})
        MakeDay(P1, "Cam", 2, d);
    MakeDay(P1, "Cam", 3, 1);
    const std::string strToday = MakeDay(P1, "Cam", 3, 2);
    const std::string strLater = MakeDay(P1, "Cam", 3, 5);
    {
        std::lock_guard lock(g_csDevInfo);
        Live("Cam").bSchemeRec = 1;
        // 28 February is a past day like the 26th and 27th, so only its being the device's current
        // record folder keeps it.
        Live("Cam").szRecFolder = Day(P1, "Cam", 2, 28);
    }
    // The few one-byte files make no difference to the space, so the pass never reaches its aim
    // and has to stop because no deletable day is left.
    SpaceByFiles(10 * GiB, 1); // never 20 GiB, but room to record
    fm.RunPass();
    EXPECT_FALSE(Exists(Day(P1, "Cam", 2, 26)));
    EXPECT_FALSE(Exists(Day(P1, "Cam", 2, 27)));
    EXPECT_FALSE(Exists(Day(P1, "Cam", 3, 1)));
    EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 28) + "100000-vv-1.mp4")) << "a device records into it";
    EXPECT_TRUE(Exists(strToday + "100000-vv-1.mp4"));
    EXPECT_TRUE(Exists(strLater + "100000-vv-1.mp4"));
}

// A disk that holds less than a day: once the recording runs out of room,
// today's oldest record files go, one by one, but never one the program has
// open, and only until there is room again.
TEST_F(RecRotation, TodaysOldestClosedFilesGoWhenTheRecordingRunsOutOfRoom)
{
    AddScheme("S", {"Cam"}, {}, P1);
    const std::string strToday = Day(P1, "Cam", 3, 2);
    fs::create_directories(strToday);
    // Written out of time order on purpose: 100000 is created first yet must outlast 080000 and
    // 090000, so age has to come from the name and not from the order of writing.
    for (const char* t : {"100000", "070000", "090000", "080000"})
        WriteFileText(strToday + t + "-vv-1.avi", "x");
    {
        std::lock_guard lock(g_csDevInfo);
        Live("Cam").bSchemeRec = 1;
        Live("Cam").szRecFolder = strToday;
    }
    // Each file weighs 3 GiB: 4 GiB free with all four (below the 5 GiB
    // the recording needs), 10 GiB (twice that) once two are gone.
    SpaceByFiles(16 * GiB, 3 * GiB);
    // 070000 is the oldest and would go first if it were closed. The pass has to step over it and
    // go on with 080000 (7 GiB free) and 090000 (10 GiB free).
    FILE* pOpen = fopen((strToday + "070000-vv-1.avi").c_str(), "rb"); // as a file being written
    ASSERT_TRUE(pOpen);
    fm.RunPass();
    fclose(pOpen);
    EXPECT_TRUE(Exists(strToday + "070000-vv-1.avi")) << "open";
    EXPECT_FALSE(Exists(strToday + "080000-vv-1.avi"));
    EXPECT_FALSE(Exists(strToday + "090000-vv-1.avi"));
    EXPECT_TRUE(Exists(strToday + "100000-vv-1.avi")) << "room again";
    // With room to record, today is left alone.
    fm.RunPass();
    // 10 GiB is still free, above the 5 GiB that starts the deletion of today's files.
    EXPECT_TRUE(Exists(strToday + "100000-vv-1.avi"));
}

TEST_F(RecRotation, FollowsNoLinkAndLeavesEverythingOutsideTheRecordTree)
{
    AddCamera("Evil");
    AddScheme("S", {"Cam", "Evil"}, {}, P1);
    const std::string strOutside = dir.Path() + "outside";
    fs::create_directories(strOutside);
    WriteFileText(strOutside + "/precious", "keep");
    const std::string strDay = MakeDay(P1, "Cam", 2, 26);
    fs::create_directory_symlink(strOutside, strDay + "link");
    // A device folder that is a link to a tree of the same shape elsewhere.
    const std::string strOther = dir.Path() + "other";
    // 1 January is older than Cam's 26 February, so a scan that followed the Evil link would pick
    // this day first.
    fs::create_directories(strOther + "/Local/Schedule/2026/1/1");
    WriteFileText(strOther + "/Local/Schedule/2026/1/1/file", "keep");
    fs::create_directories(P1 + "/Record");
    fs::create_directory_symlink(strOther, P1 + "/Record/Evil");
    SpaceByFiles(GiB, 1);
    fm.RunPass();
    EXPECT_FALSE(Exists(strDay)) << "the day and the link in it are gone";
    EXPECT_TRUE(Exists(strOutside + "/precious"));
    EXPECT_TRUE(Exists(strOther + "/Local/Schedule/2026/1/1/file"));
}

TEST_F(RecRotation, FreeSpaceOfOneFileSystemCountsOnce)
{
    struct SCase {
        const char* pszName;
        bool bOneVolume;
        bool bExpDeleted;
    } cases[] = {{"three paths on one file system: 7 GiB", true, true},
                 {"three file systems: 21 GiB", false, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The lists are global and would otherwise still hold the scheme and camera of the
        // previous case.
        CRecListsGuard::Clear();
        AddCamera("Cam");
        _REC_SCHEME_INFO& s = AddScheme("S", {"Cam"}, {}, P1);
        s.StoragePath2 = P2;
        s.StoragePath3 = P3;
        env.mapVolume = c.bOneVolume ? std::map<std::string, uint64_t>{{P1, 1}, {P2, 1}, {P3, 1}}
                                     : std::map<std::string, uint64_t>{{P1, 1}, {P2, 2}, {P3, 3}};
        // The figure is fixed and does not rise after a deletion. Only the volume ids differ
        // between the cases: one id counts 7 GiB once, below 20 GiB, while three ids add up to 21
        // GiB.
        env.fnSpace = [](const std::string&, SDiskSpace& out) {
            out = {7 * GiB, 1000 * GiB};
            return true;
        };
        MakeDay(P1, "Cam", 2, 26);
        fm.RunPass();
        EXPECT_EQ(!Exists(Day(P1, "Cam", 2, 26)), c.bExpDeleted);
    }
}

TEST_F(RecRotation, SchemesOnOneFileSystemArePooledAndStopWhenFullSchemesAreLeftAlone)
{
    AddCamera("Cam2");
    AddCamera("Cam3");
    AddScheme("A", {"Cam"}, {}, P1);
    AddScheme("B", {"Cam2"}, {}, P2);
    AddScheme("C", {"Cam3"}, {}, P3).StorageScheme = 0;
    // SpaceByFiles gives the same figure for each path, so the shared id is what keeps it from
    // being added up more than once.
    env.mapVolume = {{P1, 1}, {P2, 1}, {P3, 1}};
    MakeDay(P1, "Cam", 2, 25);
    MakeDay(P2, "Cam2", 2, 20);
    MakeDay(P3, "Cam3", 2, 10);
    // Three files leave 20 GiB less one byte, so a single day is enough. Cam3's 10 February is
    // older than Cam2's 20 February, but its scheme has StorageScheme 0 and stays out of the
    // choice.
    SpaceByFiles(23 * GiB - 1, GiB);
    fm.RunPass();
    EXPECT_FALSE(Exists(Day(P2, "Cam2", 2, 20))) << "the oldest day of the pool";
    EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 25)));
    EXPECT_TRUE(Exists(Day(P3, "Cam3", 2, 10))) << "a stop-when-full scheme is not rotated";
}

TEST_F(RecRotation, UnreadableFreeSpaceDeletesNothing)
{
    AddScheme("S", {"Cam"}, {}, P1);
    MakeDay(P1, "Cam", 2, 26);
    // A failed reading must not be taken for zero bytes free, which would cost the day its
    // records.
    env.fnSpace = [](const std::string&, SDiskSpace&) { return false; };
    fm.RunPass();
    EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 26)));
}

TEST_F(RecRotation, SmallFileSystemKeepsAFifthFreeInsteadOfWipingEveryDay)
{
    AddScheme("S", {"Cam"}, {}, P1);
    // With 3 GiB free the 2 GiB aim is already met. With 1 GiB free, deleting the 26th gives 3 GiB
    // and the pass stops; a fixed aim of 20 GiB could never be met on this disk and would take
    // both days.
    for (uint64_t nFree : {3 * GiB, GiB}) {
        SCOPED_TRACE(nFree);
        MakeDay(P1, "Cam", 2, 26);
        MakeDay(P1, "Cam", 2, 27);
        // 10 GiB in all: the aim is 2 GiB free; each file frees 2 GiB.
        SpaceByFiles(nFree + 4 * GiB, 2 * GiB, 10 * GiB);
        fm.RunPass();
        EXPECT_EQ(Exists(Day(P1, "Cam", 2, 26)), nFree >= 2 * GiB);
        EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 27)));
    }
}

TEST_F(RecRotation, EmptyYearAndMonthFoldersGoDuringTheScan)
{
    AddScheme("S", {"Cam"}, {}, P1);
    const std::string strRoot = RecTriggerRoot(P1, "Cam", "Schedule");
    fs::create_directories(strRoot + "/2019");
    fs::create_directories(strRoot + "/2020/5");
    MakeDay(P1, "Cam", 2, 26);
    // With its one file the disk is a single byte short of 20 GiB, just enough to make the pass
    // look for days to delete and so walk the year and month folders.
    SpaceByFiles(21 * GiB - 1, GiB);
    fm.RunPass();
    EXPECT_FALSE(Exists(strRoot + "/2019"));
    EXPECT_FALSE(Exists(strRoot + "/2020/5"));
    EXPECT_FALSE(Exists(Day(P1, "Cam", 2, 26)));
}

TEST_F(RecRotation, DisabledSchemeIsNotRotated)
{
    AddScheme("S", {"Cam"}, {}, P1).OnOff = 0;
    MakeDay(P1, "Cam", 2, 26);
    // Space is far below the border, so the day would go if OnOff were not 0.
    SpaceByFiles(GiB, 1);
    fm.RunPass();
    EXPECT_TRUE(Exists(Day(P1, "Cam", 2, 26)));
}

} // namespace

namespace {

TEST_F(RecRotation, StoragePathEndingInASeparatorIsRotatedToo)
{
    // The scheme's path has the extra separator while MakeDay uses P1 without it; both must lead
    // to the same folder.
    AddScheme("S", {"Cam"}, {}, P1 + "/");
    MakeDay(P1, "Cam", 2, 26);
    SpaceByFiles(GiB, 1);
    fm.RunPass();
    EXPECT_FALSE(Exists(Day(P1, "Cam", 2, 26)));
}

} // namespace
