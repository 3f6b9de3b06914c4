// Editing record schemes: the check order and messages of Add, Modify and
// Delete Strategy, the time conflict rule, the default scheme.
#include "FakeRecEnv.h"
#include "compat/ModuleDir.h"
#include "controls/StringTable.h"
#include "recording/CRecContext.h"
#include "recording/RecSchemeEdit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SchemeEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        AddCamera("cam1");
        AddCamera("cam2");
        ::AddScheme("A", {"cam1"}, {Segment(1, 2, 8, 0, 0, 12, 0, 0)}, "/a"); // Monday 08:00-12:00
        ::AddScheme("B", {"cam2"}, {Segment(1, REC_EVERY_DAY, 0, 0, 0, 6, 0, 0)}, "/b");
    }
    // A form that passes every check: cam2 on Monday 07:00-09:00.
    static SRecSchemeForm GoodForm(const std::string& strName)
    {
        SRecSchemeForm f;
        f.strName = strName;
        f.aPaths[1] = "/rec";
        f.aSpans[0] = {true, 1, 7 * 3600, 9 * 3600};
        f.vecDevs = {{"cam2", "ID-cam2"}};
        return f;
    }
    static std::string RecInfoText(const CTestProgramDir& d) { return ReadFileText(d.ConfigFile("RecInfo.xml")); }

    CTestProgramDir prog;
    CRecListsGuard lists;
    CFakeRecEnv env;
    CRecContext ctx{env};
};

struct SStep {
    const char* pszWhat;
    std::function<void(SRecSchemeForm&)> fnChange; // applied on top of the previous steps
    std::string strMessage;
};

TEST_F(SchemeEdit, AddChecksInOrderAndStopsAtTheFirstFailure)
{
    // Every step mends the check that failed last; the later checks would
    // fail too, so a wrong order shows as a wrong message.
    SRecSchemeForm f;
    f.strName = "";
    f.nStartType = REC_START_MOTION;
    f.strDetRecTime = "5";
    f.aSpans[0] = {true, 1, 9 * 3600, 8 * 3600};
    f.vecDevs = {{"cam1", "ID-cam1"}};
    const SStep steps[] = {
        {"empty name", [](SRecSchemeForm&) {}, "Please input strategy name to be added!"},
        {"name taken", [](SRecSchemeForm& x) { x.strName = "A"; }, "The strategy name already exist!"},
        {"no path", [](SRecSchemeForm& x) { x.strName = "a"; }, "Please input storage path!"},
        {"detect time", [](SRecSchemeForm& x) { x.aPaths[2] = "/r"; }, "Motion detect record time out of range!"},
        {"span backwards", [](SRecSchemeForm& x) { x.strDetRecTime = "600"; }, "Time span1:Wrong record time!"},
        {"span empty", [](SRecSchemeForm& x) { x.aSpans[0].nStart = x.aSpans[0].nEnd; },
         "Time span1:Wrong record time!"},
        {"no span", [](SRecSchemeForm& x) { x.aSpans[0].bChecked = false; }, "Please set the record time!"},
        {"touches A", [](SRecSchemeForm& x) { x.aSpans[3] = {true, 1, 12 * 3600, 13 * 3600}; },
         "cam1 Record time conflict! (A)"},
        {"every day after A", [](SRecSchemeForm& x) { x.aSpans[3] = {true, 7, 13 * 3600, 14 * 3600}; },
         "Add record strategy success!"},
    };
    for (const SStep& s : steps) {
        s.fnChange(f);
        const SRecEditResult r = AddScheme(f, 0);
        EXPECT_EQ(r.strText, s.strMessage) << s.pszWhat;
        EXPECT_EQ(r.bOk, s.strMessage == "Add record strategy success!") << s.pszWhat;
    }
    std::lock_guard lock(g_csDevInfo);
    ASSERT_EQ(g_lstRecSchemeInfo.size(), 3u);
    const _REC_SCHEME_INFO& s = *g_lstRecSchemeInfo.back();
    EXPECT_EQ(s.SchemeName, "a");
    EXPECT_EQ(s.DetRecTime, 600);
    ASSERT_EQ(s.lstRecTime.size(), 1u);
    EXPECT_EQ(s.lstRecTime.front().TimeDuration, 4);
    EXPECT_EQ(s.lstRecTime.front().DayOfWeek, REC_EVERY_DAY);
    ASSERT_EQ(s.lstDevInfo.size(), 1u);
    EXPECT_EQ(s.lstDevInfo.front().DevName, "cam1");
    EXPECT_NE(RecInfoText(prog).find("<SchemeName>a</SchemeName>"), std::string::npos) << RecInfoText(prog);
}

TEST_F(SchemeEdit, AddAcceptsWhatOnlyLooksWrong)
{
    struct {
        const char* pszWhat;
        std::function<void(SRecSchemeForm&)> fn;
    } const cases[] = {
        // A schedule scheme never uses the disabled detection field.
        {"schedule with detect 5", [](SRecSchemeForm& f) { f.strDetRecTime = "5"; }},
        {"overlapping spans of one scheme",
         [](SRecSchemeForm& f) { f.aSpans[1] = {true, 1, 8 * 3600, 10 * 3600}; }},
        {"another device in A's time",
         [](SRecSchemeForm& f) { f.aSpans[0] = {true, 1, 9 * 3600, 11 * 3600}; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SRecSchemeForm f = GoodForm("N" + std::to_string(n++));
        c.fn(f);
        EXPECT_TRUE(AddScheme(f, 0).bOk) << c.pszWhat;
        std::lock_guard lock(g_csDevInfo);
        if (g_lstRecSchemeInfo.size() > 2)
            g_lstRecSchemeInfo.pop_back(); // each case meets only A and B
    }
    // A cloud login stores the sub stream.
    SRecSchemeForm f = GoodForm("cloud");
    f.nRecStreamType = 1;
    f.aSpans[0] = {true, 3, 7 * 3600, 8 * 3600};
    ASSERT_TRUE(AddScheme(f, 1).bOk);
    std::lock_guard lock(g_csDevInfo);
    EXPECT_EQ(g_lstRecSchemeInfo.back()->RecStreamType, 0);
    EXPECT_EQ(g_lstRecSchemeInfo.back()->DetRecTime, 60);
}

TEST_F(SchemeEdit, TimeConflictRule)
{
    struct {
        int nDayA, sA, eA, nDayB, sB, eB, nExpected;
    } const cases[] = {
        {2, 8 * 3600, 12 * 3600, 2, 12 * 3600, 13 * 3600, -1}, // touching end
        {2, 8 * 3600, 12 * 3600, 2, 7 * 3600, 8 * 3600, -1}, // touching start
        {2, 8 * 3600, 12 * 3600, 2, 6 * 3600, 14 * 3600, -1}, // covers
        {2, 8 * 3600, 12 * 3600, 2, 9 * 3600, 10 * 3600, -1}, // inside
        {2, 8 * 3600, 12 * 3600, 3, 9 * 3600, 10 * 3600, 0}, // another day
        {2, 8 * 3600, 12 * 3600, REC_EVERY_DAY, 9 * 3600, 10 * 3600, -1},
        {REC_EVERY_DAY, 8 * 3600, 12 * 3600, 5, 9 * 3600, 10 * 3600, -1},
        {REC_EVERY_DAY, 8 * 3600, 12 * 3600, REC_EVERY_DAY, 12 * 3600 + 1, 13 * 3600, 0},
    };
    for (const auto& c : cases) {
        _REC_SCHEME_INFO a, b;
        a.lstRecTime.push_back(Segment(1, c.nDayA, c.sA / 3600, c.sA / 60 % 60, c.sA % 60, c.eA / 3600,
                                       c.eA / 60 % 60, c.eA % 60));
        b.lstRecTime.push_back(Segment(1, c.nDayB, c.sB / 3600, c.sB / 60 % 60, c.sB % 60, c.eB / 3600,
                                       c.eB / 60 % 60, c.eB % 60));
        EXPECT_EQ(IsTimeConflict(a, b), c.nExpected) << c.nDayA << " " << c.sA << " " << c.nDayB << " " << c.sB;
    }
}

TEST_F(SchemeEdit, ModifyChecksInOrderThenStopsTheSchemesRecords)
{
    ::AddScheme(LoadResString(IDS_REC_DEFAULT_STRATEGY), {}, {Segment(1, 8, 0, 0, 0, 23, 59, 59)}, "");
    // cam1 records under A in slot 1, a stream no pane shows.
    env.Ready("cam1", 1, 1, 7);
    env.FakeSlot("cam1", 1).st.bRecording = true;
    {
        std::lock_guard lock(g_csDevInfo);
        Live("cam1").nAlarmRecState = 1;
        Live("cam1").bSchemeRec = 1;
        Live("cam1").szAlarmRecScheme = "A";
    }
    const std::string strDefault = LoadResString(IDS_REC_DEFAULT_STRATEGY);
    std::string strCurrent;
    SRecSchemeForm f;
    f.nStartType = REC_START_ALARM_INPUT;
    f.strDetRecTime = "9";
    f.aSpans[0] = {true, 1, 5 * 3600, 7 * 3600}; // meets B's cam2
    f.vecDevs = {{"cam1", "ID-cam1"}, {"cam2", "ID-cam2"}};
    const SStep steps[] = {
        {"nothing shown", [](SRecSchemeForm&) {}, "Please select record strategy from the strategy list in the left!"},
        {"empty name", [&](SRecSchemeForm&) { strCurrent = strDefault; }, "Please input strategy name to be modified!"},
        {"default renamed", [](SRecSchemeForm& x) { x.strName = "X"; }, "Not allowed to modify default strategy name!"},
        {"no path", [&](SRecSchemeForm& x) { strCurrent = "A"; x.strName = "B"; }, "Please input storage path"},
        {"detect time", [](SRecSchemeForm& x) { x.aPaths[0] = "/n"; }, "Motion detect record time out of range"},
        {"name of B", [](SRecSchemeForm& x) { x.strDetRecTime = "10"; }, "The stratgy name already exist!"},
        {"conflict with B", [](SRecSchemeForm& x) { x.strName = "A2"; }, "cam2 Record time conflict! (B)"},
        {"ok", [](SRecSchemeForm& x) { x.aSpans[0] = {true, 1, 7 * 3600, 9 * 3600}; },
         "Modify record strategy success!"},
    };
    for (const SStep& s : steps) {
        s.fnChange(f);
        const bool bOk = s.strMessage == "Modify record strategy success!";
        // Nothing stops before every check passed.
        EXPECT_EQ(env.FakeSlot("cam1", 1).nStops, 0) << s.pszWhat;
        const SRecEditResult r = ModifyScheme(ctx, strCurrent, f, 0);
        EXPECT_EQ(r.strText, s.strMessage) << s.pszWhat;
        EXPECT_EQ(r.bOk, bOk) << s.pszWhat;
    }
    EXPECT_EQ(env.FakeSlot("cam1", 1).nStops, 1);
    EXPECT_EQ(env.FakeSlot("cam1", 1).nReleases, 1);
    {
        std::lock_guard lock(g_csDevInfo);
        EXPECT_EQ(Live("cam1").nAlarmRecState, 0);
        EXPECT_EQ(Live("cam1").szAlarmRecScheme, "");
        // Renamed in place: same position, new settings and devices.
        auto it = g_lstRecSchemeInfo.begin();
        EXPECT_EQ((*it)->SchemeName, "A2");
        EXPECT_EQ((*it)->StartType, REC_START_ALARM_INPUT);
        EXPECT_EQ((*it)->lstDevInfo.size(), 2u);
    }
    // The page still names "A": the scheme of that name is gone.
    f.strName = "Z";
    f.vecDevs.clear();
    EXPECT_EQ(ModifyScheme(ctx, "A", f, 0).strText, "The record strategy to be modified not exist!");
    EXPECT_NE(RecInfoText(prog).find("<SchemeName>A2</SchemeName>"), std::string::npos);
}

TEST_F(SchemeEdit, DeleteFindsTheSchemeOnceAndNeverTheDefault)
{
    ::AddScheme(LoadResString(IDS_REC_DEFAULT_STRATEGY), {}, {Segment(1, 8, 0, 0, 0, 23, 59, 59)}, "");
    EXPECT_EQ(DeleteScheme(ctx, "").strText, "Please select record strategy from strategy list in the left!");
    EXPECT_EQ(DeleteScheme(ctx, "A").strText, "Remove record strategy success!");
    // A second delete of the same scheme finds nothing and says so.
    const SRecEditResult r = DeleteScheme(ctx, "A");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strText, "The record strategy to be removed does not exist!");
    EXPECT_FALSE(DeleteScheme(ctx, LoadResString(IDS_REC_DEFAULT_STRATEGY)).bOk);
    std::lock_guard lock(g_csDevInfo);
    EXPECT_EQ(g_lstRecSchemeInfo.size(), 2u);
    EXPECT_EQ(RecInfoText(prog).find("<SchemeName>A</SchemeName>"), std::string::npos);
}

// The Add and Delete Strategy buttons save RecInfo.xml at once; a process
// killed in the middle of those saves leaves the file as it was before or
// after one of them, whole: it loads without being set aside as broken, and
// a scheme it holds has all of its devices.
TEST_F(SchemeEdit, KilledDuringSavesLeavesTheOldOrTheNewFileWhole)
{
    constexpr size_t DEVICES = 600;
    SRecSchemeForm f = GoodForm("big");
    f.aSpans[0] = {true, 3, 7 * 3600, 9 * 3600}; // Tuesday: no conflict with A or B
    f.vecDevs.clear();
    for (size_t k = 0; k < DEVICES; ++k) {
        const std::string strName = "many" + std::to_string(k);
        AddCamera(strName);
        f.vecDevs.push_back({strName, "ID-" + strName});
    }
    ASSERT_TRUE(SaveRecInfo());
    const std::string strFile = prog.ConfigFile("RecInfo.xml");
    for (int nRound = 0; nRound < 6; ++nRound) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Add and delete the large scheme, as fast as the disk goes (a
            // round may begin with it saved).
            DeleteScheme(ctx, "big");
            for (;;) {
                if (!AddScheme(f, 0).bOk || !DeleteScheme(ctx, "big").bOk)
                    _exit(3);
            }
        }
        // Kills at different points of the child's cycle of saves.
        usleep(static_cast<useconds_t>(120000 + nRound * 41000));
        kill(pid, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "the child stopped by itself: a save failed, round " << nRound;

        CRecListsGuard::Clear();
        for (const char* pszName : {"cam1", "cam2"})
            AddCamera(pszName);
        for (size_t k = 0; k < DEVICES; ++k)
            AddCamera("many" + std::to_string(k));
        ASSERT_TRUE(LoadRecInfo()) << "round " << nRound;
        EXPECT_FALSE(std::filesystem::exists(strFile + ".bad")) << "round " << nRound;
        std::lock_guard lock(g_csDevInfo);
        ASSERT_TRUE(g_lstRecSchemeInfo.size() == 2u || g_lstRecSchemeInfo.size() == 3u) << g_lstRecSchemeInfo.size();
        EXPECT_EQ(g_lstRecSchemeInfo.front()->SchemeName, "A");
        if (g_lstRecSchemeInfo.size() == 3u) {
            EXPECT_EQ(g_lstRecSchemeInfo.back()->SchemeName, "big");
            EXPECT_EQ(g_lstRecSchemeInfo.back()->lstDevInfo.size(), DEVICES);
        }
    }
}

class DefaultScheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
        // The data folder and seven local disks, as the mounts table lists
        // them.
        for (int i = 1; i <= 7; ++i) {
            const std::string strDir = prog.Path() + "disk " + std::to_string(i);
            std::string strField;
            for (char c : strDir)
                strField += c == ' ' ? std::string("\\040") : std::string(1, c);
            mounts += "/dev/sd" + std::string(1, char('a' + i)) + "1 " + strField + " ext4 rw,relatime 0 0\n";
        }
        roots = DefaultStorageRoots(mounts);
        ASSERT_EQ(roots.size(), 8u);
        env.fnSpace = [this](const std::string& p, SDiskSpace& out) {
            auto it = mapFree.find(p);
            if (it == mapFree.end())
                return false;
            out.nAvailable = it->second;
            return true;
        };
    }
    void Drive(int n, uint64_t nFree)
    {
        std::filesystem::create_directories(roots[static_cast<size_t>(n)]);
        mapFree[roots[static_cast<size_t>(n)]] = nFree;
    }
    const _REC_SCHEME_INFO* Default()
    {
        for (auto& p : g_lstRecSchemeInfo)
            if (p->SchemeName == "Default Strategy")
                return p.get();
        return nullptr;
    }

    CTestProgramDir prog;
    CRecListsGuard lists;
    CFakeRecEnv env;
    std::vector<std::string> roots;
    std::string mounts;
    std::map<std::string, uint64_t> mapFree;
};

TEST_F(DefaultScheme, NoneWithoutDevices)
{
    Drive(0, 20 * GiB);
    EXPECT_EQ(CreateDefaultScheme(env, false, 0, &mounts), EDefaultScheme::NoDevices);
    EXPECT_TRUE(g_lstRecSchemeInfo.empty());
    EXPECT_EQ(ReadFileText(prog.ConfigFile("RecInfo.xml")).find("Default Strategy"), std::string::npos);
}

TEST_F(DefaultScheme, TakesRecordableDevicesAndDrivesWithFiveGiB)
{
    AddCamera("cam");
    AddCamera("nvr", DEV_TYPE_NVR); // the recorder itself (channel 0)
    AddCamera("nvr-1", DEV_TYPE_NVR).CurNVRChannel = 1;
    AddCamera("dec", DEV_TYPE_DECODER);
    AddCamera("dec2", DEV_TYPE_DECODER2);
    Drive(0, 20 * GiB); // D
    Drive(1, 4 * GiB); // E
    Drive(2, 5 * GiB - 1); // F: one byte short
    Drive(3, 5 * GiB); // G: exactly enough
    mapFree[roots[4]] = 50 * GiB; // H: not there, whatever the file system says
    Drive(5, 9 * GiB); // I
    Drive(6, 9 * GiB); // J: a fourth one is not needed
    ASSERT_EQ(CreateDefaultScheme(env, false, 0, &mounts), EDefaultScheme::Created);
    const _REC_SCHEME_INFO* p = Default();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->StoragePath1, roots[0]);
    EXPECT_EQ(p->StoragePath2, roots[3]);
    EXPECT_EQ(p->StoragePath3, roots[5]);
    EXPECT_EQ(p->OnOff, 0);
    EXPECT_EQ(p->RecStreamType, 1);
    EXPECT_EQ(p->RecFileTime, 1800);
    ASSERT_EQ(p->lstRecTime.size(), 1u);
    EXPECT_EQ(p->lstRecTime.front().DayOfWeek, REC_EVERY_DAY);
    std::vector<std::string> names;
    for (const _DEV_INFO& d : p->lstDevInfo)
        names.push_back(d.DevName);
    EXPECT_EQ(names, (std::vector<std::string>{"cam", "nvr-1"}));
    EXPECT_NE(ReadFileText(prog.ConfigFile("RecInfo.xml")).find("Default Strategy"), std::string::npos);

    // Once there, it is only found again; made once per run.
    EXPECT_EQ(CreateDefaultScheme(env, true, 0, &mounts), EDefaultScheme::Exists);
    EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);

    // A device added later joins it and reaches the file at once; a second
    // device of the same name does not.
    _DEV_INFO late;
    late.DevName = "late";
    late.DevId = "L1";
    EXPECT_TRUE(AddDevToDefaultScheme(late));
    late.DevId = "L2";
    EXPECT_FALSE(AddDevToDefaultScheme(late));
    EXPECT_EQ(Default()->lstDevInfo.size(), 3u);
    EXPECT_NE(ReadFileText(prog.ConfigFile("RecInfo.xml")).find("late"), std::string::npos);
}

// The data folder comes first; then the local disks in the table's order:
// no pseudo, network or read-only file system, none of the system's own
// folders, each folder once.
TEST(DefaultSchemeRoots, DataFolderFirstThenLocalDisks)
{
    CTestProgramDir prog;
    const std::string strMounts =
        "proc /proc proc rw,nosuid 0 0\n"
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "/dev/sda1 /boot/efi vfat rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdb1 /media/op/Big\\040Disk ext4 rw,nosuid 0 0\n"
        "server:/share /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sdc1 /mnt/cdrom iso9660 ro 0 0\n"
        "/dev/sdd1 /mnt/old ext4 ro,relatime 0 0\n"
        "/dev/sde1 /srv/video xfs rw 0 0\n"
        "/dev/sde1 /srv/video xfs rw 0 0\n"
        "/dev/sdf1 /mnt/usb vfat rw,uid=1000 0 0\n"
        "broken line\n";
    std::string strData = GetDataRoot();
    strData.pop_back();
    EXPECT_EQ(DefaultStorageRoots(strMounts),
              (std::vector<std::string>{strData, "/media/op/Big Disk", "/srv/video", "/mnt/usb"}));
}

// Two folders on one file system count once.
TEST_F(DefaultScheme, EachFileSystemOnce)
{
    AddCamera("cam");
    Drive(0, 20 * GiB);
    Drive(1, 20 * GiB);
    Drive(2, 20 * GiB);
    env.mapVolume[roots[0]] = 7;
    env.mapVolume[roots[1]] = 7;
    env.mapVolume[roots[2]] = 8;
    ASSERT_EQ(CreateDefaultScheme(env, false, 0, &mounts), EDefaultScheme::Created);
    EXPECT_EQ(Default()->StoragePath1, roots[0]);
    EXPECT_EQ(Default()->StoragePath2, roots[2]);
    EXPECT_EQ(Default()->StoragePath3, "");
}

TEST_F(DefaultScheme, NoQualifyingDriveLeavesPathsEmptyAndCloudTakesSubStream)
{
    AddCamera("cam");
    Drive(0, 4 * GiB);
    ASSERT_EQ(CreateDefaultScheme(env, false, 1, &mounts), EDefaultScheme::Created);
    const _REC_SCHEME_INFO* p = Default();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->StoragePath1 + p->StoragePath2 + p->StoragePath3, "");
    EXPECT_EQ(p->RecStreamType, 0);
}

TEST_F(DefaultScheme, NotMadeTwiceInOneRun)
{
    AddCamera("cam");
    EXPECT_EQ(CreateDefaultScheme(env, true, 0, &mounts), EDefaultScheme::AlreadyMade);
    EXPECT_TRUE(g_lstRecSchemeInfo.empty());
}

} // namespace
