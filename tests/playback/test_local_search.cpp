// The local record search over a real record tree: the by-file walk and its
// filters, the day map, the file lengths, and the page arithmetic.
#include "PlaybackTestSupport.h"

#include "playback/LocalRecSearch.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

CRecTime T(int y, int mo, int d, int h, int mi, int s) { return {y, mo, d, h, mi, s}; }

// Reduces each result to its day folder and file name, as in "5/080000-vv-1.mp4". The sort is by
// text, so "10/" comes before "5/", and it hides the order of the search; duplicates stay visible.
// Tests of the order must build their own list.
std::vector<std::string> Names(const std::vector<_REC_FILE_INFO>& v)
{
    std::vector<std::string> out;
    for (const _REC_FILE_INFO& r : v) {
        const std::filesystem::path p(r.FilePath);
        out.push_back(p.parent_path().filename().string() + "/" + p.filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The tree starts without schemes, and cam is known to the search only once a test has put it into
// one with AddScheme.
class LocalSearch : public ::testing::Test {
protected:
    CRecTreeFixture tree;
    _DEV_INFO cam = MakeDev("Gate", "127.0.1.1");
};

// The start time cuts the first day and the end time the last; days between count whole. From 15
// November 08:00 to 10 January 18:00, the file of 07:00 on the 15th goes while that of the 16th
// stays, although it is also earlier than 08:00.
TEST_F(LocalSearch, RangeCountsTimesOnlyOnItsFirstAndLastDay)
{
    AddScheme(tree.Root(), {cam});
    for (auto [m, d] : {std::pair{11, 14}, {11, 15}, {11, 16}, {12, 31}})
        for (const char* t : {"070000", "190000"})
            WriteSizedFile(tree.DayFile("Gate", "Schedule", 2023, m, d, std::string(t) + "-vv-1.mp4"), 10);
    // On the last day 18:00:00 is still in and 18:00:01 is out. The 11th lies past the range with
    // all its files.
    for (auto [d, t] : {std::pair{1, "070000"}, {10, "070000"}, {10, "180000"}, {10, "180001"}, {11, "070000"}})
        WriteSizedFile(tree.DayFile("Gate", "Motion", 2024, 1, d, std::string(t) + "-vv-1.mp4"), 10);
    CLocalRecQuery q;
    q.tStart = T(2023, 11, 15, 8, 0, 0);
    q.tEnd = T(2024, 1, 10, 18, 0, 0);
    std::vector<_REC_FILE_INFO> v;
    ASSERT_EQ(SearchLocalRecFile(cam, q, &v), ELocalSearch::Ok);
    EXPECT_EQ(Names(v), (std::vector<std::string>{"1/070000-vv-1.mp4", "10/070000-vv-1.mp4", "10/180000-vv-1.mp4",
                                                  "15/190000-vv-1.mp4", "16/070000-vv-1.mp4", "16/190000-vv-1.mp4",
                                                  "31/070000-vv-1.mp4", "31/190000-vv-1.mp4"}));
}

TEST_F(LocalSearch, OneDayRangeKeepsBothEnds)
{
    AddScheme(tree.Root(), {cam});
    // Two files sit exactly on the limits and two lie one second outside them, so a strict
    // comparison at either end would lose a file.
    for (const char* t : {"095959", "100000", "110000", "110001"})
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, std::string(t) + "-vv-1.avi"), 10);
    CLocalRecQuery q;
    q.tStart = T(2024, 3, 5, 10, 0, 0);
    q.tEnd = T(2024, 3, 5, 11, 0, 0);
    std::vector<_REC_FILE_INFO> v;
    SearchLocalRecFile(cam, q, &v);
    EXPECT_EQ(Names(v), (std::vector<std::string>{"5/100000-vv-1.avi", "5/110000-vv-1.avi"}));
}

TEST_F(LocalSearch, FiltersByTriggerMediaStreamAndSize)
{
    AddScheme(tree.Root(), {cam});
    // A name holds the start time, the media kind, the stream and an optional counter after an
    // underscore. The last two names end in neither .avi nor .mp4 and are expected in no case.
    const char* aNames[] = {"083000-vv-2.avi", "083001-vv-0.mp4", "083002-vv-1.mp4", "083003-vv-1.avi",
                            "083004-av-1.avi", "083005-vv-2_1.mp4", "083006-vv-1.mp4.tmp", "notes.txt"};
    for (const char* n : aNames)
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, n), 1000);
    // 999 bytes is one below the smallest size asked for and one above the largest, so this file
    // tests both limits. The others have exactly 1000 bytes and must pass a minimum of 1000.
    WriteSizedFile(tree.DayFile("Gate", "IO", 2024, 3, 5, "090000-vv-1.avi"), 999);
    // The expected lists show the codes: type 0 takes all triggers, 1 Schedule, 2 IO; media 0
    // takes the vv files and 1 the av file; stream 0 takes both streams; a size of -1 sets no
    // limit.
    struct Case {
        int nType, nMedia, nStream;
        int64_t nMin, nMax;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        // Sub stream: AVI 2 and MP4 0 (and the slots' MP4 2, counter set aside).
        {1, 0, 2, -1, -1, {"5/083000-vv-2.avi", "5/083001-vv-0.mp4", "5/083005-vv-2_1.mp4"}},
        {1, 0, 1, -1, -1, {"5/083002-vv-1.mp4", "5/083003-vv-1.avi"}},
        {1, 1, 0, -1, -1, {"5/083004-av-1.avi"}},
        // All triggers, video only, sizes from 1000: the 999-byte IO file goes.
        {0, 0, 0, 1000, -1,
         {"5/083000-vv-2.avi", "5/083001-vv-0.mp4", "5/083002-vv-1.mp4", "5/083003-vv-1.avi", "5/083005-vv-2_1.mp4"}},
        {2, 0, 0, -1, -1, {"5/090000-vv-1.avi"}},
        {2, 0, 0, -1, 998, {}},
    };
    for (const Case& c : cases) {
        CLocalRecQuery q;
        q.tStart = T(2024, 3, 5, 0, 0, 0);
        q.tEnd = T(2024, 3, 5, 23, 59, 59);
        q.nRecType = c.nType;
        q.nMedia = c.nMedia;
        q.nStream = c.nStream;
        q.nMinSize = c.nMin;
        q.nMaxSize = c.nMax;
        std::vector<_REC_FILE_INFO> v;
        SearchLocalRecFile(cam, q, &v);
        EXPECT_EQ(Names(v), c.expect) << "type " << c.nType << " media " << c.nMedia << " stream " << c.nStream;
    }
}

TEST_F(LocalSearch, ReversedRangeAndUnknownDeviceAreRefused)
{
    AddScheme(tree.Root(), {cam});
    CLocalRecQuery q;
    // The start is a single second after the end, the smallest reversed range.
    q.tStart = T(2024, 3, 5, 10, 0, 1);
    q.tEnd = T(2024, 3, 5, 10, 0, 0);
    // The entry put in beforehand shows that a refused range leaves the caller's list as it was.
    std::vector<_REC_FILE_INFO> v{{"kept", "1"}};
    EXPECT_EQ(SearchLocalRecFile(cam, q, &v), ELocalSearch::WrongRange);
    EXPECT_EQ(v.size(), 1u);
    // Now the range is valid, so the refusal that follows can only come from the device, which is
    // in no scheme.
    q.tStart = T(2024, 3, 5, 0, 0, 0);
    EXPECT_EQ(SearchLocalRecFile(MakeDev("Nobody", "127.0.1.9"), q, &v), ELocalSearch::NoScheme);
}

TEST_F(LocalSearch, EverySchemeOfTheDeviceIsSearchedOnce)
{
    QTemporaryDir second;
    // Two schemes share the first storage path; one adds a second path.
    AddScheme(tree.Root(), {cam});
    // Here cam is the second device of its scheme, so the search must look past the first entry.
    // If the shared path were walked once for each scheme, 080000 would appear twice, as Names
    // keeps duplicates.
    AddScheme(tree.Root(), {MakeDev("Other", "127.0.1.2"), cam}, second.path().toStdString());
    WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "080000-vv-1.mp4"), 10);
    WriteSizedFile(second.path().toStdString() + "/Record/Gate/Local/Motion/2024/3/5/090000-vv-1.mp4", 10);
    CLocalRecQuery q;
    q.tStart = T(2024, 3, 5, 0, 0, 0);
    q.tEnd = T(2024, 3, 5, 23, 59, 59);
    std::vector<_REC_FILE_INFO> v;
    SearchLocalRecFile(cam, q, &v);
    EXPECT_EQ(Names(v), (std::vector<std::string>{"5/080000-vv-1.mp4", "5/090000-vv-1.mp4"}));
}

// Results come in the order an operator reads them: by day and time,
// whatever folder listing order, storage path or trigger they came from.
TEST_F(LocalSearch, ResultsComeInTimeOrder)
{
    QTemporaryDir second;
    AddScheme(tree.Root(), {cam}, second.path().toStdString());
    const std::string strSecond = second.path().toStdString() + "/Record/Gate/Local/";
    // Written out of order, the way a listing may return them.
    for (const char* t : {"043041", "043142", "042741", "235959", "000001", "120000", "043040"})
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, std::string(t) + "-vv-1.mp4"), 10);
    WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 6, "000000-vv-1.mp4"), 10);
    // These three files must be merged in between the others: 04:31:00 from IO falls between
    // 04:30:41 and 04:31:42, 04:28:00 from the second path follows 04:27:41, and the file of the
    // 4th comes first of all.
    WriteSizedFile(tree.DayFile("Gate", "IO", 2024, 3, 5, "043100-vv-1.avi"), 10);
    WriteSizedFile(strSecond + "Motion/2024/3/5/042800-vv-2.avi", 10);
    WriteSizedFile(strSecond + "Schedule/2024/3/4/235959-vv-1.avi", 10);
    CLocalRecQuery q;
    q.tStart = T(2024, 3, 4, 0, 0, 0);
    q.tEnd = T(2024, 3, 6, 23, 59, 59);
    q.nMedia = 2;
    std::vector<_REC_FILE_INFO> v;
    ASSERT_EQ(SearchLocalRecFile(cam, q, &v), ELocalSearch::Ok);
    // Built in the order of the results, without Names, whose sorting would hide a wrong order.
    std::vector<std::string> vecGot;
    for (const _REC_FILE_INFO& r : v) {
        const std::filesystem::path p(r.FilePath);
        vecGot.push_back(p.parent_path().filename().string() + "/" + p.filename().string());
    }
    EXPECT_EQ(vecGot, (std::vector<std::string>{"4/235959-vv-1.avi", "5/000001-vv-1.mp4", "5/042741-vv-1.mp4",
                                                "5/042800-vv-2.avi", "5/043040-vv-1.mp4", "5/043041-vv-1.mp4",
                                                "5/043100-vv-1.avi", "5/043142-vv-1.mp4", "5/120000-vv-1.mp4",
                                                "5/235959-vv-1.mp4", "6/000000-vv-1.mp4"}));
}

TEST_F(LocalSearch, RecorderChannelFolderJoinsIdAndName)
{
    const _DEV_INFO ch = MakeDev("Front", "127.0.1.5", DEV_TYPE_NVR, "1001", 3);
    // The folder of a recorder's channel is its id, a dash and its name; the file below is written
    // there, so the search finds it only if it builds the same folder.
    EXPECT_EQ(LocalDeviceFolder(ch), "1001-Front");
    AddScheme(tree.Root(), {ch});
    WriteSizedFile(tree.DayFile("1001-Front", "Schedule", 2024, 3, 5, "080000-vv-1.avi"), 10);
    CLocalRecQuery q;
    q.tStart = T(2024, 3, 5, 0, 0, 0);
    q.tEnd = T(2024, 3, 5, 23, 59, 59);
    std::vector<_REC_FILE_INFO> v;
    ASSERT_EQ(SearchLocalRecFile(ch, q, &v), ELocalSearch::Ok);
    EXPECT_EQ(v.size(), 1u);
    // Another channel of the same recorder is not this one.
    EXPECT_EQ(SearchLocalRecFile(MakeDev("Front", "127.0.1.5", DEV_TYPE_NVR, "1001", 4), q, &v),
              ELocalSearch::NoScheme);
}

// The page's worker asks to stop between day folders: the walk ends there.
TEST_F(LocalSearch, StopsBetweenDayFoldersWhenAsked)
{
    AddScheme(tree.Root(), {cam});
    for (int d = 1; d <= 10; ++d)
        WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 4, d, "080000-vv-1.mp4"), 10);
    CLocalRecQuery q;
    q.tStart = T(2024, 4, 1, 0, 0, 0);
    q.tEnd = T(2024, 4, 10, 23, 59, 59);
    q.nRecType = 1; // one folder a day
    // Counts how often the walk asks. The first four answers are no and let four folders of one
    // file each through; the fifth is yes and ends the walk. What was found until then stays in
    // the list, hence four files.
    int nAsked = 0;
    std::vector<_REC_FILE_INFO> v;
    EXPECT_EQ(SearchLocalRecFile(cam, q, &v, [&] { return ++nAsked > 4; }), ELocalSearch::Cancelled);
    EXPECT_EQ(v.size(), 4u);
    v.clear();
    // The same search with a callback that never stops it finds all ten days, so the four above
    // were due to the stop alone.
    EXPECT_EQ(SearchLocalRecFile(cam, q, &v, [] { return false; }), ELocalSearch::Ok);
    EXPECT_EQ(v.size(), 10u);
}

TEST(LocalSearchParse, SizeLimitsAndNames)
{
    // Both "-1" and an empty text mean no limit and give -1, while other negative numbers are
    // refused. Blanks around the number are accepted; trailing letters, exponents and values too
    // big for 64 bits are not.
    struct {
        const char* text;
        bool ok;
        int64_t value;
    } const sizes[] = {{"-1", true, -1}, {"", true, -1}, {" 1000 ", true, 1000}, {"0", true, 0},
                       {"12abc", false, 0}, {"-5", false, 0}, {"99999999999999999999", false, 0}, {"1e3", false, 0}};
    for (const auto& c : sizes) {
        // 7 is none of the expected values, so a parser that reports success without storing
        // anything is noticed.
        int64_t v = 7;
        EXPECT_EQ(ParseSizeLimit(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    CRecFileName f;
    EXPECT_FALSE(ParseRecFileName("083000-vv-1.mp4.tmp", &f));
    // The shape of the name is right, but there is no hour 25.
    EXPECT_FALSE(ParseRecFileName("250000-vv-1.mp4", &f));
    EXPECT_FALSE(ParseRecFileName("ab0000-vv-1.avi", &f));
    ASSERT_TRUE(ParseRecFileName("235959-av-2_3.mp4", &f));
    // 23 * 3600 + 59 * 60 + 59 is 86399, the last second of a day. The counter _3 must not disturb
    // the stream number 2 before it.
    EXPECT_EQ(f.nHour * 3600 + f.nMinute * 60 + f.nSecond, 86399);
    EXPECT_TRUE(f.bAudio && f.bMp4 && IsSubStreamName(f));
}

TEST(LocalSearchParse, PagesOfTwenty)
{
    // Pages are rounded up: 20 files fill one page, the 21st opens a second, and no files give no
    // page.
    for (auto [n, pages] : {std::pair{0, 0}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}})
        EXPECT_EQ(RecPageCount(n), pages) << n;
}

// Takes over the tree and camera of LocalSearch; the class of its own gives these tests their own
// suite name.
class DayMap : public LocalSearch {};

TEST_F(DayMap, MinutesFromFileLengthsCutAtMidnight)
{
    AddScheme(tree.Root(), {cam});
    // 1800 s from 23:59 would run until 00:29 of the next day. Just minute 1439 may be marked,
    // while the file's full length is still listed.
    WriteAviOfSeconds(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "235900-vv-1.avi"), 1800);
    // The 61st second reaches into a second minute, so 600 and 601 are both marked.
    WriteAviOfSeconds(tree.DayFile("Gate", "Motion", 2024, 3, 5, "100000-vv-1.avi"), 61);
    // Exactly 120 s fill minutes 720 and 721; minute 722 must stay unmarked.
    ASSERT_TRUE(WriteMp4OfSeconds(tree.DayFile("Gate", "IO", 2024, 3, 5, "120000-vv-1.mp4"), 120, true));
    ASSERT_TRUE(WriteMp4OfSeconds(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "130000-vv-1.mp4"), 30, false));
    // A broken file and one still being written.
    WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "140000-vv-1.avi"), 300);
    // The .tmp ending keeps this file out of both the map and the list.
    WriteSizedFile(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "150000-vv-1.mp4.tmp"), 300);
    _REC_DAY_INFO day;
    day.IPAddr = "127.0.1.1";
    day.year = 2024;
    day.month = 3;
    day.day = 5;
    EXPECT_EQ(SearchLocalRecByDate(&day), 1);
    // The map has one letter for each of the 1440 minutes of the day: C for no record, A for
    // Schedule, B for Motion and IO. Minute 780 is 13:00, marked whole although its file lasts
    // just 30 s.
    std::string expect(1440, 'C');
    expect[1439] = 'A';
    expect[600] = expect[601] = 'B';
    expect.replace(720, 2, "BB");
    expect[780] = 'A';
    EXPECT_EQ(day.szMap, expect);
    std::vector<std::pair<std::string, int>> files;
    for (const _REC_DAY_FILE& f : day.lstFile)
        files.emplace_back(std::filesystem::path(f.strPath).filename().string(), f.nSeconds);
    // The list is ordered by start time across the triggers. The broken file of 14:00 stays in it
    // with 0 seconds, yet marks no minute in the map.
    EXPECT_EQ(files, (std::vector<std::pair<std::string, int>>{{"100000-vv-1.avi", 61},
                                                               {"120000-vv-1.mp4", 120},
                                                               {"130000-vv-1.mp4", 30},
                                                               {"140000-vv-1.avi", 0},
                                                               {"235900-vv-1.avi", 1800}}));
    EXPECT_EQ(day.lstFile.back().nStartSec, 23 * 3600 + 59 * 60);
}

TEST_F(DayMap, SchemesMergeAndChannelsMatch)
{
    QTemporaryDir second;
    // The device record is made with channel 0; the 2 stands only in its name, and the searches
    // below expect to find the server under channel 2.
    const _DEV_INFO server = MakeDev("Yard-2", "127.0.1.7", DEV_TYPE_VIDEO_SERVER);
    AddScheme(tree.Root(), {cam, server});
    AddScheme(second.path().toStdString(), {cam});
    WriteAviOfSeconds(tree.DayFile("Gate", "Schedule", 2024, 3, 5, "010000-vv-1.avi"), 60);
    WriteAviOfSeconds(second.path().toStdString() + "/Record/Gate/Local/IO/2024/3/5/020000-vv-1.avi", 60);
    WriteAviOfSeconds(tree.DayFile("Yard-2", "Schedule", 2024, 3, 5, "030000-vv-1.avi"), 60);
    _REC_DAY_INFO day;
    day.IPAddr = "127.0.1.1";
    day.year = 2024;
    day.month = 3;
    day.day = 5;
    SearchLocalRecByDate(&day);
    // 01:00 is minute 60 and comes from the first storage path; 02:00 is minute 120 and comes from
    // the second. One search joins both into one map and one list.
    EXPECT_EQ(day.szMap[60], 'A');
    EXPECT_EQ(day.szMap[120], 'B');
    EXPECT_EQ(day.lstFile.size(), 2u);
    _REC_DAY_INFO ch;
    ch.IPAddr = "127.0.1.7";
    ch.year = 2024;
    ch.month = 3;
    ch.day = 5;
    ch.nChannel = 1;
    // The address fits but the channel does not, and the address alone must not bring in the
    // server's files.
    SearchLocalRecByDate(&ch);
    EXPECT_EQ(ch.lstFile.size(), 0u) << "channel 1 is not the server's channel 2";
    ch.nChannel = 2;
    SearchLocalRecByDate(&ch);
    EXPECT_EQ(ch.szMap[180], 'A');
}

TEST(FileSeconds, BrokenAndMissingFilesCountZero)
{
    QTemporaryDir dir;
    const std::string strBad = dir.path().toStdString() + "/bad.mp4";
    WriteSizedFile(strBad, 4096);
    // 4096 bytes that are no media file must give 0 from both readers, whatever the ending says.
    EXPECT_EQ(GetMp4FileSeconds(strBad), 0);
    EXPECT_EQ(GetAviFileSeconds(strBad), 0);
    EXPECT_EQ(GetMp4FileSeconds(dir.path().toStdString() + "/none.mp4"), 0);
    // A cut MP4: its header promises more than is there; no crash, no hang.
    const std::string strCut = dir.path().toStdString() + "/cut.mp4";
    ASSERT_TRUE(WriteMp4OfSeconds(strCut, 20, false));
    // Half of a valid file is kept. How much of it can still be measured is left open, so the
    // check asks for no more than a result that is not negative.
    std::filesystem::resize_file(strCut, std::filesystem::file_size(strCut) / 2);
    EXPECT_GE(GetMp4FileSeconds(strCut), 0);
}

// Record files of other programs: FFmpeg's AVI muxer writes a header our
// reader does not take; the length comes from what the file holds, as long
// as it plays.
TEST(FileSeconds, AviOfAnotherProgramCountsItsPictures)
{
    QTemporaryDir dir;
    const std::string strAvi = dir.path().toStdString() + "/120000-vv-1.avi";
    QProcess p;
    // 10 s at 25 pictures a second make 250 pictures, from which a length of 10 must follow. The
    // option -nostdin keeps ffmpeg from reading the test's input.
    p.start("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x120:r=25", "-t", "10", "-c:v",
                       "mpeg4", QString::fromStdString(strAvi)});
    // Also false when ffmpeg could not be started; the limit is 60 s.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    EXPECT_EQ(GetAviFileSeconds(strAvi), 10);
    // Our own files keep their own reading.
    const std::string strOurs = dir.path().toStdString() + "/ours.avi";
    WriteAviOfSeconds(strOurs, 37);
    EXPECT_EQ(GetAviFileSeconds(strOurs), 37);
}

} // namespace
