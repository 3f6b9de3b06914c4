// The alarm log files: format, names, the writer thread, the cleaner and
// the search of the files.
#include "alarms/AlarmLog.h"
#include "compat/CodePage.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Checks the alarm log on disk, from queued record to search result. Records queued on a
// CAlarmLogWriter end up in one file per device inside a folder per day, and SearchAlarmLogFiles
// reads them back by device, time range and kind. One test runs the writer's thread; the others
// call SaveAlmInfo or DeleteOldAlarmLogs directly, or write the files themselves, so the result is
// ready when the call returns. Where the current time matters, the writer is given a clock
// function. Times are built as local time, with daylight saving left to mktime, because the day
// folders carry calendar dates.
std::time_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Each test gets its own temporary folder, so files and day folders of one test cannot turn up in
// another's search.
class AlarmLogFiles : public ::testing::Test {
protected:
    CTempDir m_dir;
    // Month and day carry no leading zero: 14 March 2024 gives "Alarm/2024-3-14/" below the
    // temporary folder.
    std::string Day(std::time_t t) const { return m_dir.Path() + "Alarm/" + AlarmDayFolder(t) + "/"; }
    // Both ends of the range count, so t0 equal to t1 finds an alarm of exactly that second. With
    // bAll false the caller fills vecTypes, and an empty list finds nothing.
    SAlarmLogQuery Query(const std::string& strDev, std::time_t t0, std::time_t t1, bool bAll = true) const
    {
        SAlarmLogQuery q;
        q.strDevice = strDev;
        q.tStart = t0;
        q.tEnd = t1;
        q.bAll = bAll;
        return q;
    }
};

TEST_F(AlarmLogFiles, FirstLineIsTheDeclarationThenOneLinePerAlarmWithCrLf)
{
    CAlarmLogWriter w(m_dir.Path());
    const std::time_t t = At(2024, 3, 14, 10, 20, 30);
    w.Queue({"Gate", t, 14, "Motion Detect"});
    // The return value is the number of records written, which is how the tests tell a written
    // record from a dropped one.
    ASSERT_EQ(w.SaveAlmInfo(), 1);
    const std::string strFile = Day(t) + "Gate.xml";
    const std::string strLine1 = "<AlarmLog DevName=\"Gate\" DateTime=\"" + std::to_string(t) +
                                 "\" Type=\"14\" AlarmInfo=\"Motion Detect\" />\r\n";
    // The whole file is compared byte for byte, so line ends, attribute order and spacing are all
    // part of the format.
    EXPECT_EQ(ReadFileText(strFile), std::string("<?xml version=\"1.0\" encoding=\"gb2312\" />\r\n") + strLine1);
    // The second alarm appends its line only.
    w.Queue({"Gate", t + 1, 12, "Video lost"});
    ASSERT_EQ(w.SaveAlmInfo(), 1);
    EXPECT_EQ(ReadFileText(strFile), std::string("<?xml version=\"1.0\" encoding=\"gb2312\" />\r\n") + strLine1 +
                                         "<AlarmLog DevName=\"Gate\" DateTime=\"" + std::to_string(t + 1) +
                                         "\" Type=\"12\" AlarmInfo=\"Video lost\" />\r\n");
}

TEST_F(AlarmLogFiles, ChineseTextIsWrittenInTheCodePageAndReadBack)
{
    CAlarmLogWriter w(m_dir.Path());
    const std::time_t t = At(2024, 3, 14, 9);
    w.Queue({"大门", t, 14, "移动侦测"});
    ASSERT_EQ(w.SaveAlmInfo(), 1);
    const std::string strRaw = ReadFileText(Day(t) + "大门.xml");
    // The literal is UTF-8 while the file holds GB bytes, so it is converted before the
    // comparison. The file name itself stays UTF-8, and the search converts the text back.
    EXPECT_NE(strRaw.find(Utf8ToGb("AlarmInfo=\"移动侦测\"")), std::string::npos);
    const auto found = SearchAlarmLogFiles(m_dir.Path(), Query("大门", t, t));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].AlarmInfo, "移动侦测");
}

TEST_F(AlarmLogFiles, NamesFromOutsideStayOneFileUnderAlarmAndReadBackUnchanged)
{
    CAlarmLogWriter w(m_dir.Path());
    const std::time_t t = At(2024, 3, 14, 12);
    // The names cover a colon, the XML special characters, a step to the parent folder, both
    // slashes and a line break. Six names must give six separate files, so no two may be reduced
    // to the same file name.
    const std::string names[] = {"Cam 12:30", "a\"b&c<d>e", "../x", "..", "a/b\\c", "line\nbreak"};
    for (const std::string& s : names)
        w.Queue({s, t, 14, "Motion <\"&> Detect"});
    ASSERT_EQ(w.SaveAlmInfo(), static_cast<int>(std::size(names)));
    // ':' becomes '_' in the file name only.
    EXPECT_TRUE(fs::exists(Day(t) + "Cam 12_30.xml"));
    EXPECT_NE(ReadFileText(Day(t) + "Cam 12_30.xml").find("DevName=\"Cam 12:30\""), std::string::npos);
    // Nothing escapes the day folder.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "Alarm/x.xml"));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "x.xml"));
    size_t nFiles = 0;
    for (const auto& e : fs::recursive_directory_iterator(m_dir.Path())) {
        if (!e.is_regular_file())
            continue;
        ++nFiles;
        // Walking the whole temporary folder finds a stray file wherever it landed, not just in
        // the two places tested above.
        EXPECT_EQ(e.path().parent_path().string() + "/", Day(t)) << e.path();
    }
    EXPECT_EQ(nFiles, std::size(names));
    for (const std::string& s : names) {
        // The search is given the original name, not the altered file name, so it must apply the
        // same change to find the file and undo the XML escapes to return the name intact.
        const auto found = SearchAlarmLogFiles(m_dir.Path(), Query(s, t, t));
        ASSERT_EQ(found.size(), 1u) << s;
        EXPECT_EQ(found[0].DevName, s);
        EXPECT_EQ(found[0].AlarmInfo, "Motion <\"&> Detect");
    }
}

TEST_F(AlarmLogFiles, DayFolderIsTheAlarmsOwnDate)
{
    // An alarm of 23:59:58 written after midnight is found on its own day.
    std::time_t tNow = At(2024, 3, 15, 0, 0, 5);
    // The clock already reads 15 March, so a folder chosen by the time of writing would be the
    // wrong one.
    CAlarmLogWriter w(m_dir.Path(), [&] { return tNow; });
    const std::time_t t = At(2024, 3, 14, 23, 59, 58);
    w.Queue({"Gate", t, 14, "Motion Detect"});
    w.SaveAlmInfo();
    // The folder name is spelled out instead of taken from Day, so the naming is checked as well.
    EXPECT_TRUE(fs::exists(m_dir.Path() + "Alarm/2024-3-14/Gate.xml"));
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), Query("Gate", At(2024, 3, 14, 23), At(2024, 3, 14, 23, 59, 59))).size(),
              1u);
}

TEST_F(AlarmLogFiles, CleanerKeepsFourteenDaysBeforeTodayAndNamesWithoutDate)
{
    // Today is 20 January, and fourteen days back is the 6th, which stays; the 5th and anything
    // older go. "2024-13-1" has the shape of a date but no such month, so it is kept like
    // "backup".
    for (const char* p : {"2024-1-4", "2024-1-5", "2024-1-6", "2024-1-20", "backup", "2024-13-1", "2023-12-31"})
        fs::create_directories(m_dir.Path() + "Alarm/" + p);
    // A file inside makes sure that a folder with contents is removed too, not just an empty one.
    WriteFileText(m_dir.Path() + "Alarm/2024-1-5/Gate.xml", "x");
    // The name is an old date, but the cleaner removes folders, so a plain file stays.
    WriteFileText(m_dir.Path() + "Alarm/2024-1-1", "a file, not a folder");
    // A link to a folder outside is removed as a link; what it points at stays.
    CTempDir outside;
    WriteFileText(outside.File("keep.txt"), "keep");
    fs::create_directory_symlink(outside.Path(), m_dir.Path() + "Alarm/2024-1-2");
    CAlarmLogWriter w(m_dir.Path(), [] { return At(2024, 1, 20, 10); });
    w.DeleteOldAlarmLogs();
    for (const char* p : {"2024-1-4", "2024-1-5", "2023-12-31"})
        EXPECT_FALSE(fs::exists(m_dir.Path() + "Alarm/" + p)) << p;
    for (const char* p : {"2024-1-6", "2024-1-20", "backup", "2024-13-1", "2024-1-1"})
        EXPECT_TRUE(fs::exists(m_dir.Path() + "Alarm/" + p)) << p;
    // Had the cleaner followed the link and emptied its target, this file would be gone.
    EXPECT_TRUE(fs::exists(outside.File("keep.txt")));
}

TEST_F(AlarmLogFiles, ThreadWritesOnItsPassAndCloseLosesNothing)
{
    // A clock that goes back an hour at every look: each loop writes at
    // once, as after the system clock was set back.
    std::atomic<std::time_t> tNow{At(2024, 3, 14, 10)};
    // Each look returns the current value and then takes off 3600 seconds. The value is atomic
    // because the writer's thread reads it, and it is declared before the writer because the
    // lambda refers to it.
    auto w = std::make_unique<CAlarmLogWriter>(m_dir.Path(), [&] { return tNow.fetch_sub(3600); });
    w->Start();
    const std::time_t t = At(2024, 3, 14, 9);
    w->Queue({"Gate", t, 14, "Motion Detect"});
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(Day(t) + "Gate.xml"); }, 20000));
    // This relies on the record having left the queue by the time its file can be seen.
    EXPECT_EQ(w->Pending(), 0u);
    // Alarms of the last seconds are written by the close.
    for (int i = 0; i < 5; ++i)
        w->Queue({"Door", t + i, 12, "Video lost"});
    // Stop has to write what is still queued before it returns, since the search for the five
    // records follows at once.
    w->Stop();
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), Query("Door", t, t + 10)).size(), 5u);
    w->Stop(); // a second stop is harmless
}

TEST_F(AlarmLogFiles, SearchSkipsBrokenLinesAndKeepsTheRest)
{
    const std::time_t t = At(2024, 3, 14, 8);
    fs::create_directories(Day(t));
    auto line = [&](int nOffset, int nType) {
        return FormatAlarmLogLine({"Gate", t + nOffset, nType, "x"}) + "\r\n";
    };
    // Between three good lines stand one cut off in the middle, one with another element, one
    // whose time is not a number and one naming another device. The cut line still ends in a line
    // break, so the damage does not reach the line after it.
    WriteFileText(Day(t) + "Gate.xml", std::string(ALARM_LOG_DECLARATION) + "\r\n" + line(0, 14) +
                                           "<AlarmLog DevName=\"Gate\" DateTime=\"1" + // cut by a writer
                                           "\r\n" + line(1, 14) + "<Other a=\"1\" />\r\n" +
                                           "<AlarmLog DevName=\"Gate\" DateTime=\"abc\" Type=\"14\" />\r\n" +
                                           line(2, 14) + "<AlarmLog DevName=\"Other\" DateTime=\"" +
                                           std::to_string(t) + "\" Type=\"14\" AlarmInfo=\"\" />\r\n");
    const auto found = SearchAlarmLogFiles(m_dir.Path(), Query("Gate", t, t + 10));
    ASSERT_EQ(found.size(), 3u);
    // Results keep the order of the file, with offsets 0, 1 and 2.
    EXPECT_EQ(found[0].DateTime, t);
    EXPECT_EQ(found[2].DateTime, t + 2);
}

TEST_F(AlarmLogFiles, SearchByKindAndRange)
{
    CAlarmLogWriter w(m_dir.Path());
    const std::time_t t = At(2024, 3, 14, 10);
    // Types 9, 18 and 21 fall outside the ranges of a search for all kinds, while 8, 12 and 17 sit
    // on their edges.
    for (int nType : {1, 2, 8, 9, 12, 14, 17, 18, 21})
        w.Queue({"Gate", t, nType, "x"});
    w.Queue({"Gate", At(2024, 3, 16, 10), 14, "x"});
    w.Queue({"gate", t, 14, "x"}); // another device: case counts
    w.SaveAlmInfo();
    auto types = [](const std::vector<SAlarmLogItem>& v) {
        std::vector<int> out;
        for (const auto& i : v)
            out.push_back(i.Type);
        return out;
    };
    // "All" = 1 to 8 and 12 to 17.
    EXPECT_EQ(types(SearchAlarmLogFiles(m_dir.Path(), Query("Gate", t, t))), (std::vector<int>{1, 2, 8, 12, 14, 17}));
    SAlarmLogQuery q = Query("Gate", At(2024, 3, 14), At(2024, 3, 16, 23, 59, 59), false);
    q.vecTypes = {14, 21};
    // The days come in order, and the file's own order holds within a day: 14 and 21 from the
    // 14th, then 14 from the 16th. Type 21 is found here because it is named.
    EXPECT_EQ(types(SearchAlarmLogFiles(m_dir.Path(), q)), (std::vector<int>{14, 21, 14}));
    // An empty list of kinds means no kind at all, not every kind.
    q.vecTypes.clear();
    EXPECT_TRUE(SearchAlarmLogFiles(m_dir.Path(), q).empty());
    // Equal times are allowed; one second before finds nothing.
    EXPECT_EQ(SearchAlarmLogFiles(m_dir.Path(), Query("Gate", t, t)).size(), 6u);
    EXPECT_TRUE(SearchAlarmLogFiles(m_dir.Path(), Query("Gate", t - 10, t - 1)).empty());
    // A range whose start lies after its end gives an empty result.
    EXPECT_TRUE(SearchAlarmLogFiles(m_dir.Path(), Query("Gate", t, t - 1)).empty());
}

TEST_F(AlarmLogFiles, FolderThatCannotBeMadeDropsTheEntryAndGoesOn)
{
    // "Alarm" is a file here: no day folder can be made.
    WriteFileText(m_dir.Path() + "Alarm", "in the way");
    CAlarmLogWriter w(m_dir.Path());
    w.Queue({"Gate", At(2024, 3, 14, 10), 14, "x"});
    w.Queue({"", At(2024, 3, 14, 10), 14, "x"});
    EXPECT_EQ(w.SaveAlmInfo(), 0);
    // Records that could not be written leave the queue as well. Kept for another try, they would
    // pile up for as long as the folder cannot be made.
    EXPECT_EQ(w.Pending(), 0u);
}

} // namespace
