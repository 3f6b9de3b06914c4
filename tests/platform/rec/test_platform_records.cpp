// The platform's requests for this client's recordings, sent by relaysim
// over a real relay login on loopback: record searches and day maps of a
// record tree written with our AVI writer from an ffmpeg clip, file and day
// replays with their controls, downloads, and the requests that must be
// refused without a worker.
#include "compat/Post.h"
#include "foundation/DevInfo.h"
#include "foundation/Messages.h"
#include "foundation/RecInfo.h"
#include "media/AviTestMedia.h"
#include "platform/CPlatformRecModule.h"
#include "platform/PlatformRecSearch.h"
#include "playback/PlaybackTestSupport.h"
#include "playback/RemoteRecSearch.h"
#include "shell/MainWindowFace.h"
#include "shell/Module.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/relaysim/CRelaySim.h"
#include "tools/relaysim/NodeRequests.h"
#include "support/ModuleHub.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// This address is set as the module's local MAC in SetUp and opens KEY, so requests built with KEY
// are meant for this client. A key with another address in front is refused.
constexpr const char* LOCAL_MAC = "0A-0B-0C-0D-0E-0F";
constexpr const char* PASS = "E10ADC3949BA59ABBE56E057F20F883E";
constexpr const char* CAM_IP = "10.0.0.5";
// A request key is the workstation's MAC, a colon, then the device's address. The MAC is written
// with dashes, so the one colon here is the border between the two parts.
const std::string KEY = std::string(LOCAL_MAC) + ":" + CAM_IP;

// Writes a playable clip of nSeconds at 25 frames a second, so 2 seconds give 50 frames. The
// parent folders are made first, because the tests name day folders that do not exist yet.
void MakeH264Avi(const std::string& strPath, int nSeconds)
{
    fs::create_directories(fs::path(strPath).parent_path());
    WriteH264Avi(strPath, nSeconds);
}

// Reads in binary mode so that the bytes compare exactly with a download. A file that cannot be
// opened gives an empty string, which is why the caller checks the size before it relies on the
// result.
std::string FileBytes(const std::string& strPath)
{
    std::ifstream f(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Each test gets its own module, message hub, relay and record tree. The tree is declared first
// and so is destroyed last, after the module and the relay that work on its files.
class PlatformRecordsTest : public ::testing::Test {
protected:
    // The order matters: the module is registered and the hub is set as message target before the
    // login, since requests can arrive as soon as the client is logged in. The relay starts before
    // the login because its port is asked for afterwards. If an ASSERT fails here, gtest skips the
    // test body but still runs TearDown.
    void SetUp() override
    {
        WZ_Init();
        m_module.SetLocalMac(LOCAL_MAC);
        RegisterModule(m_module);
        m_pHub = std::make_unique<CModuleHub>();
        SetMainWindowTarget(m_pHub.get());
        WZ_SetMsgWnd(m_pHub.get());
        CRelaySim::Options opt;
        opt.strPassword = PASS;
        ASSERT_TRUE(m_relay.Start(opt));
        ASSERT_GT(WZ_Login("127.0.0.1", m_relay.Port(), "admin", PASS), 0);
        AddScheme(m_tree.Root(), {MakeDev("Cam1", CAM_IP)});
    }
    // Stops the replay and download workers first, while the library and the relay are still
    // there, then closes the connection from both ends.
    void TearDown() override
    {
        m_module.RunCloseStep(ECloseStep::StopReplayManager, nullptr);
        WZ_Release();
        m_relay.Stop();
        // The condition stays false, so this pumps for the full 20 ms. Messages already posted are
        // delivered while the hub still exists; the target is cleared and the hub destroyed after
        // that.
        PumpUntil([] { return false; }, 20);
        SetMainWindowTarget(nullptr);
        m_pHub.reset();
        UnregisterModule(m_module);
    }
    // The fixture logs in one client, so a count of 1 means the request reached it. A count of 0
    // would mean that the login is gone.
    bool Send(const wz::CFrame& f) { return m_relay.SendToClients(f) == 1; }
    // Waits in slices of 5 ms and pumps messages between them, because the module's handling runs
    // through this thread's messages; one long blocking wait would hold up the very answer it
    // waits for. Frames of other verbs stay queued, so a test can wait for a stop notice first and
    // collect the data frames afterwards.
    bool Next(const std::string& strVerb, wz::CFrame* pOut, int nTimeoutMs = 20000)
    {
        return PumpUntil([&] { return m_relay.WaitFor(strVerb, pOut, 5); }, nTimeoutMs);
    }
    // The trigger is the folder name under the camera, such as Schedule, Motion or IO, and the
    // file name begins with the start time as hhmmss.
    std::string Day(const char* pszTrigger, int y, int m, int d, const std::string& strName) const
    {
        return m_tree.DayFile("Cam1", pszTrigger, y, m, d, strName);
    }
    CReplayManager& Manager() { return m_module.ReplayManager(); }

    CRecTreeFixture m_tree;
    CPlatformRecModule m_module;
    std::unique_ptr<CModuleHub> m_pHub;
    CRelaySim m_relay;
};

// A set makes the comparison independent of the order of the answer. It also hides duplicates, so
// a test that cares about them has to check the count as well.
std::set<std::string> Paths(const std::string& strList)
{
    std::set<std::string> set;
    for (const _REC_FILE_INFO& f : ParseRecFileList(strList.c_str()))
        set.insert(f.FilePath);
    return set;
}

// ------------------------------------------------------------ searches

TEST_F(PlatformRecordsTest, LocalSearchComparesWholeDateTimesOverEverySchemeOnce)
{
    // The range asked for below runs from 5 November 23:00 to 5 December 01:00. The file of 20
    // November 12:00 lies inside it, although its day and its hour are both above those of the
    // end; a comparison field by field would lose it. The files at 23:30 on the first day and
    // 00:30 on the last day test the two edges.
    const std::string strInLate = Day("Schedule", 2026, 11, 5, "233000-vv1.avi");
    const std::string strInMid = Day("Motion", 2026, 11, 20, "120000-vv1.avi");
    const std::string strInEnd = Day("IO", 2026, 12, 5, "003000-vv1.avi");
    WriteSizedFile(strInLate, 100);
    WriteSizedFile(strInMid, 200);
    WriteSizedFile(strInEnd, 300);
    WriteSizedFile(Day("Schedule", 2026, 11, 5, "220000-vv1.avi"), 10); // before the start
    WriteSizedFile(Day("Schedule", 2026, 12, 5, "013000-vv1.avi"), 10); // after the end
    WriteSizedFile(Day("Schedule", 2026, 11, 20, "130000-vv1.mp4"), 10); // not a record file of the platform
    // A second scheme with its own storage path, and a third on the same
    // path as the first: the second's file is found, nothing twice.
    CTempDir other;
    // The last character of the temporary path is cut off because the next line adds its own slash
    // before Record. The result has the same form as the root of the fixture's tree.
    const std::string strOtherRoot = other.Path().substr(0, other.Path().size() - 1);
    const std::string strOther = strOtherRoot + "/Record/Cam1/Local/Schedule/2026/11/21/080000-av2.avi";
    WriteSizedFile(strOther, 400);
    AddScheme(strOtherRoot, {MakeDev("Cam1", CAM_IP)});
    AddScheme(m_tree.Root(), {MakeDev("Cam1", CAM_IP)});

    ASSERT_TRUE(Send(relaynode::Search(KEY, 2, 0, 0, 1, "2026-11-05 23:00:00", "2026-12-05 01:00:00")));
    wz::CFrame r;
    ASSERT_TRUE(Next("SEARCH_RSP", &r));
    EXPECT_EQ(r.GetInt("result", -1), 0);
    // Three files from the first root and one from the second make 4. Scanning the shared root
    // again for the third scheme would give 7, which the set of paths below could not show.
    EXPECT_EQ(r.GetInt("count"), 4);
    EXPECT_EQ(r.GetInt("requester"), 7);
    EXPECT_EQ(Paths(r.strData), (std::set<std::string>{strInLate, strInMid, strInEnd, strOther}));
    // An entry is the path, a question mark, the length in bytes and a closing bar. The 200 is the
    // size this file was written with.
    EXPECT_NE(r.strData.find(strInMid + "?200|"), std::string::npos);
}

// A search without a result must still be answered, or the asking side would wait for nothing. The
// file of 5 November lies before the end time of the requests with a bad start, so a start wrongly
// read as some early date would find it and fail the test.
TEST_F(PlatformRecordsTest, SearchesThatFindNothingOrCannotBeReadAnswerResultOne)
{
    WriteSizedFile(Day("Schedule", 2026, 11, 5, "100000-vv1.avi"), 100);
    struct Case {
        const char* pszWhat;
        wz::CFrame ask;
    };
    // The number before the two times tells the kinds of search apart: 1 in the searches of local
    // records, 0 in the device search.
    const Case cases[] = {
        {"no file in range", relaynode::Search(KEY, 2, 0, 0, 1, "2026-01-01 00:00:00", "2026-01-02 00:00:00")},
        {"start does not parse", relaynode::Search(KEY, 2, 0, 0, 1, "yesterday", "2026-12-01 00:00:00")},
        {"year before 1900", relaynode::Search(KEY, 2, 0, 0, 1, "1899-12-30 00:00:00", "2026-12-01 00:00:00")},
        {"no such day", relaynode::Search(KEY, 2, 0, 0, 1, "2026-02-30 00:00:00", "2026-12-01 00:00:00")},
        {"unknown device", relaynode::Search(std::string(LOCAL_MAC) + ":10.9.9.9", 2, 0, 0, 1, "2026-11-01 00:00:00",
                                             "2026-12-01 00:00:00")},
        {"device search of an address no record has",
         relaynode::Search(std::string(LOCAL_MAC) + ":10.9.9.9", 2, 0, 0, 0, "2026-11-01 00:00:00",
                           "2026-12-01 00:00:00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(Send(c.ask));
        wz::CFrame r;
        ASSERT_TRUE(Next("SEARCH_RSP", &r));
        // The default of -1 matters: a missing field then fails the check, where a default of 0
        // would pass for a count of 0.
        EXPECT_EQ(r.GetInt("result", -1), 1);
        EXPECT_EQ(r.GetInt("count", -1), 0);
        EXPECT_TRUE(r.strData.empty());
    }
    // The same tree answers a well-formed request.
    ASSERT_TRUE(Send(relaynode::Search(KEY, 2, 0, 0, 1, "2026-11-05 00:00:00", "2026-11-05 23:59:59")));
    wz::CFrame r;
    ASSERT_TRUE(Next("SEARCH_RSP", &r));
    EXPECT_EQ(r.GetInt("result", -1), 0);
}

// The day map has one letter for each of the 1440 minutes of the day. The letter tells the
// trigger: A for the Schedule file, B for the Motion file, C for a minute without a record.
TEST_F(PlatformRecordsTest, DaySearchMapsTheDayAndAnUnknownDeviceGetsNoRecord)
{
    MakeH264Avi(Day("Schedule", 2026, 11, 5, "100000-vv1.avi"), 4);
    MakeH264Avi(Day("Motion", 2026, 11, 5, "120000-vv1.avi"), 4);
    ASSERT_TRUE(Send(relaynode::SearchDay(KEY, 0, 2026, 11, 5)));
    wz::CFrame r;
    ASSERT_TRUE(Next("DAY_RSP", &r));
    EXPECT_EQ(r.GetInt("result", -1), 0);
    ASSERT_EQ(r.strData.size(), 1440u);
    // 10:00 is minute 10 * 60 = 600 and 12:00 is minute 720. A clip of 4 seconds stays inside its
    // starting minute, so two minutes are marked and 1440 - 2 = 1438 remain C.
    EXPECT_EQ(r.strData[600], 'A');
    EXPECT_EQ(r.strData[720], 'B');
    EXPECT_EQ(std::count(r.strData.begin(), r.strData.end(), 'C'), 1438);

    ASSERT_TRUE(Send(relaynode::SearchDay(std::string(LOCAL_MAC) + ":10.9.9.9", 0, 2026, 11, 5)));
    ASSERT_TRUE(Next("DAY_RSP", &r));
    // An unknown device gets a full map of C, not an empty text, so the receiver can index it by
    // minute as usual.
    EXPECT_EQ(r.strData, std::string(1440, 'C'));
}

// Conversions and the answer text, without a peer.
TEST(PlatformSearchRules, RequestConversionsAndAnswerText)
{
    // The two times are written differently on purpose: one with dashes and seconds, one with
    // slashes and no seconds. Both forms have to parse. The address is the part of the key after
    // the colon.
    _WZ_REPLAY_SEARCH_REQ req{};
    std::strcpy(req.head.szKey, "AA:10.0.0.5");
    std::strcpy(req.szStart, "2026-11-05 23:00:00");
    std::strcpy(req.szEnd, "2026/12/05 01:00");
    struct Case {
        int nStream, nMedia, nKind;
        int64_t nMin, nMax;
        int nWantStream, nWantMedia, nWantKind;
        int64_t nWantMin, nWantMax;
    };
    // Stream 2 becomes 0, 1 stays 1, and both 0 and the unknown 7 become 2. Media 3 becomes 0, 1
    // stays 1, and 0 and 2 become 2. The record kind goes down by one, with 0 staying 0. A size of
    // -2 becomes -1, while -1, 0 and positive sizes pass unchanged.
    const Case cases[] = {
        {2, 3, 1, -2, -2, 0, 0, 0, -1, -1},
        {1, 1, 2, 5, 9, 1, 1, 1, 5, 9},
        {0, 0, 4, -1, 100, 2, 2, 3, -1, 100},
        {7, 2, 0, 0, -2, 2, 2, 0, 0, -1},
    };
    for (const Case& c : cases) {
        req.head.nStream = c.nStream;
        req.nMedia = c.nMedia;
        req.nRecordKind = c.nKind;
        req.nMinSize = c.nMin;
        req.nMaxSize = c.nMax;
        // A fresh result for each case, so that a field the conversion leaves alone cannot pass
        // with the value of the case before.
        CPlatformSearch s;
        ASSERT_TRUE(ConvertSearchRequest(req, &s));
        EXPECT_EQ(s.strAddress, "10.0.0.5");
        EXPECT_EQ(s.nStream, c.nWantStream);
        EXPECT_EQ(s.nMedia, c.nWantMedia);
        EXPECT_EQ(s.nRecordKind, c.nWantKind);
        EXPECT_EQ(s.nMinSize, c.nWantMin);
        EXPECT_EQ(s.nMaxSize, c.nWantMax);
        EXPECT_EQ(s.tEnd.nMonth, 12);
        EXPECT_EQ(s.tEnd.nHour, 1);
    }

    std::string strText;
    EXPECT_TRUE(BuildLocalAnswer({{"/r/a.avi", "10"}, {"/r/b.avi", "20"}}, &strText));
    EXPECT_EQ(strText, "/r/a.avi?10|/r/b.avi?20|");
    // An empty list is reported as a failure, which matches the searches above: nothing found is
    // result 1, not a success with an empty text.
    EXPECT_FALSE(BuildLocalAnswer({}, &strText));
    // Each entry counts its path, its length text and two separators.
    const std::string strLen = "1";
    // With this length the entry takes nPath + 1 + 2 = LOCAL_ANSWER_LIMIT characters and is
    // refused. One character less gives LOCAL_ANSWER_LIMIT - 1, the longest text that is accepted,
    // so the limit itself is excluded.
    const size_t nPath = LOCAL_ANSWER_LIMIT - strLen.size() - 2;
    EXPECT_FALSE(BuildLocalAnswer({{std::string(nPath, 'p'), strLen}}, &strText));
    EXPECT_TRUE(BuildLocalAnswer({{std::string(nPath - 1, 'p'), strLen}}, &strText));
    EXPECT_EQ(strText.size(), LOCAL_ANSWER_LIMIT - 1);
}

// ------------------------------------------------------------ path rule

TEST_F(PlatformRecordsTest, HostileReplayAndDownloadRequestsAreRefusedWithoutAWorker)
{
    CTestProgramDir program;
    const std::string strGood = Day("Schedule", 2026, 11, 5, "100000-vv1.avi");
    MakeH264Avi(strGood, 2);
    WriteFileText(program.ConfigFile("DevInfo.xml"), "<DevInfo/>");
    // This clip is a valid AVI directly under the storage root but beside the Record folder. Its
    // content gives no reason for a refusal; its place does.
    const std::string strOutside = m_tree.Root() + "/secret.avi";
    MakeH264Avi(strOutside, 2);
    // The link has a proper record name in a proper day folder, so the rule has to look at where
    // the link leads and not just at the text of the path.
    const std::string strLink = Day("Schedule", 2026, 11, 5, "110000-vv1.avi");
    fs::create_symlink(strOutside, strLink);
    const std::string strText = Day("Schedule", 2026, 11, 5, "notes.txt");
    WriteSizedFile(strText, 10);
    // From Record/Cam1 two steps up lead back to the root, so this names the same outside file.
    // The text still begins with the record folder, which a plain prefix test would accept.
    const std::string strDotDot = m_tree.Root() + "/Record/Cam1/../../secret.avi";
    struct Case {
        const char* pszWhat;
        std::string strKey;
        std::string strPath;
    };
    // The case with another workstation's key uses the good path, so the key alone must cause the
    // refusal. The last case has a valid place and name but no file behind it.
    const Case cases[] = {
        {"a settings file", KEY, program.ConfigFile("DevInfo.xml")},
        {"a ../ out of the tree", KEY, strDotDot},
        {"a link out of the tree", KEY, strLink},
        {"not a record file", KEY, strText},
        {"another workstation's key", "11-22-33-44-55-66:10.0.0.5", strGood},
        {"no such file", KEY, Day("Schedule", 2026, 11, 5, "120000-vv1.avi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_TRUE(Send(relaynode::ReplayStart(c.strKey, c.strPath)));
        ASSERT_TRUE(Send(relaynode::DownloadStart(c.strKey, c.strPath)));
        wz::CFrame r;
        ASSERT_TRUE(Next("REPLAY_START_RSP", &r));
        EXPECT_EQ(r.GetInt("result", -1), 1);
        EXPECT_EQ(r.GetInt("total", -1), 0);
        ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
        EXPECT_EQ(r.GetInt("result", -1), 1);
        EXPECT_EQ(r.GetInt("length", -1), 0);
        // Both refusals have been answered at this point, so a worker started by either request
        // would show in the sum.
        EXPECT_EQ(Manager().ReplayCount() + Manager().DownloadCount(), 0u);
    }
    // Checked after all the cases, so a data frame sent for any one of them would be found here.
    EXPECT_TRUE(relaynode::TakeAll(m_relay, "REPLAY_DATA").empty());
    EXPECT_TRUE(relaynode::TakeAll(m_relay, "DLOAD_DATA").empty());

    // A path field of 260 bytes without its NUL (only a direct record can
    // carry one: the library ends every text it copies).
    _WZ_REPLAY_REQ req{};
    std::strcpy(req.head.szKey, KEY.c_str());
    // The whole field is filled before the path is copied over its start. It then begins with the
    // path of an existing record but runs on in letters to its last byte, with no terminator for a
    // string function to stop at.
    std::memset(req.szPath, 'a', sizeof req.szPath);
    std::memcpy(req.szPath, strGood.data(), strGood.size());
    // The handlers are called directly, without the relay, so there is no answer to wait for and
    // the counts can be read at once.
    m_module.OnWzReplayStart(&req, 0);
    m_module.OnWzDloadStart(&req, 0);
    EXPECT_EQ(Manager().ReplayCount() + Manager().DownloadCount(), 0u);

    // The good file under the same rule starts.
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strGood)));
    wz::CFrame r;
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    EXPECT_EQ(r.GetInt("result", -1), 0);
}

// ------------------------------------------------------------ file replay

TEST_F(PlatformRecordsTest, FileReplaySendsOrderedFramesAndStepsWhilePaused)
{
    const std::string strFile = Day("Schedule", 2026, 11, 5, "100000-vv1.avi");
    MakeH264Avi(strFile, 60);
    ASSERT_TRUE(Send(relaynode::ReplayStart(KEY, strFile)));
    wz::CFrame r;
    ASSERT_TRUE(Next("REPLAY_START_RSP", &r));
    ASSERT_EQ(r.GetInt("result", -1), 0);
    // The total is the length in seconds, not in frames.
    EXPECT_EQ(r.GetInt("total"), 60);
    EXPECT_EQ(r.Get("path"), strFile);
    // The answer's data is a fixed audio block followed by a fixed video block. The video block is
    // present at the same offset without audio too, which is why the codec name is looked for
    // behind WZ_AUDIO_PARAM_LEN.
    ASSERT_EQ(r.strData.size(), WZ_AUDIO_PARAM_LEN + WZ_VIDEO_PARAM_LEN);
    EXPECT_EQ(r.strData.compare(WZ_AUDIO_PARAM_LEN, 4, "H264"), 0);
    EXPECT_EQ(r.strData[0], '\0'); // a video-only file has no audio block

    const CClip& clip = H264Clip();
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(Next("REPLAY_DATA", &r));
        // Sequence numbers start at 1 and the clip's lists at 0, hence the i - 1 in the lookups.
        EXPECT_EQ(r.GetInt("seq"), i);
        EXPECT_EQ(r.GetInt("kind", -1), 0);
        EXPECT_EQ(r.GetInt("keyframe", -1), clip.keys[size_t(i - 1)] ? 1 : 0);
        // The file's first frame carries the stream configuration before it.
        const std::string strFrame(clip.frames[size_t(i - 1)].begin(), clip.frames[size_t(i - 1)].end());
        // Compares the end of the received data with the frame, so that leading configuration
        // bytes are allowed. The size is tested first, because the subtraction is unsigned and
        // would wrap for data shorter than the frame.
        EXPECT_TRUE(r.strData.size() >= strFrame.size() &&
                    r.strData.compare(r.strData.size() - strFrame.size(), strFrame.size(), strFrame) == 0)
            << "frame " << i;
    }
    ASSERT_EQ(Manager().ReplayCount(), 1u);
    // The pointer belongs to the manager and is good while the worker is registered. The test does
    // not use it after the stop request, since the worker is then removed.
    CReplayThread* pThread = Manager().Replay(Manager().LastKey());
    ASSERT_NE(pThread, nullptr);

    // Speed 2 of a 25 fps file: 20 - 5 ms.
    ASSERT_TRUE(Send(relaynode::ReplayControl("speed", 2, strFile)));
    ASSERT_TRUE(PumpUntil([&] { return pThread->Interval() == 15; }));
    // A slow speed (80 ms, above the 60 ms stall limit) still sends frames.
    ASSERT_TRUE(Send(relaynode::ReplayControl("speed", 7, strFile)));
    ASSERT_TRUE(PumpUntil([&] { return pThread->Interval() == 80; }));
    // Throws away what was queued at the faster speed, so the three frames awaited next have to
    // come from the slow replay.
    relaynode::TakeAll(m_relay, "REPLAY_DATA");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Next("REPLAY_DATA", &r));

    // Paused at second 50 of 60, forward 20 s gives the last second: one
    // picture goes out and the replay stays paused.
    ASSERT_TRUE(Send(relaynode::ReplayControl("pause", 0, strFile)));
    ASSERT_TRUE(PumpUntil([&] { return pThread->IsPaused(); }));
    // Gives frames sent before the pause 200 ms to arrive, so that the next line can drop them.
    PumpUntil([] { return false; }, 200);
    relaynode::TakeAll(m_relay, "REPLAY_DATA");
    ASSERT_TRUE(Send(relaynode::ReplayControl("seek", 50, strFile)));
    // 50 + 20 = 70 lies beyond the file of 60 seconds and is held at second 59, which is why the
    // wait below looks for a time of at least 59000 ms.
    ASSERT_TRUE(Send(relaynode::ReplayControl("next", 0, strFile)));
    // (A frame read just before the pause may still be on its way.)
    ASSERT_TRUE(PumpUntil([&] { return m_relay.WaitFor("REPLAY_DATA", &r, 5) && r.GetDouble("time") >= 59000.0; }));
    // The picture after a jump has to be a key frame, since the receiver does not have the frames
    // before it.
    EXPECT_EQ(r.GetInt("keyframe"), 1);
    ASSERT_TRUE(PumpUntil([&] { return pThread->IsPaused(); }));

    // Back 20 s from second 15 gives second 0.
    ASSERT_TRUE(Send(relaynode::ReplayControl("seek", 15, strFile)));
    // 15 - 20 = -5 is held at 0, so a time below 1000 ms is expected.
    ASSERT_TRUE(Send(relaynode::ReplayControl("pre", 0, strFile)));
    ASSERT_TRUE(PumpUntil([&] { return m_relay.WaitFor("REPLAY_DATA", &r, 5) && r.GetDouble("time") < 1000.0; }));
    EXPECT_EQ(r.GetInt("keyframe"), 1);
    // Paused again: nothing further arrives once the worker says so.
    ASSERT_TRUE(PumpUntil([&] { return pThread->IsPaused(); }));

    // Stop: the notice, then the end message removes the worker.
    ASSERT_TRUE(Send(relaynode::ReplayControl("stop", 0, strFile)));
    ASSERT_TRUE(Next("REPLAY_STOPPED", &r));
    EXPECT_EQ(r.Get("path"), strFile);
    // The notice comes from the worker, but its removal is a message handled in this thread, so
    // the count has to be waited for.
    ASSERT_TRUE(PumpUntil([&] { return Manager().ReplayCount() == 0; }));
}

// Two file replays run side by side and a control names its replay by path. Speeding up the short
// one must leave the long one running.
TEST_F(PlatformRecordsTest, FileReplayRunsToItsEndAndStopAllTellsTheRest)
{
    const std::string strShort = Day("Schedule", 2026, 11, 5, "100000-vv1.avi");
    const std::string strLong = Day("Schedule", 2026, 11, 5, "110000-vv1.avi");
    MakeH264Avi(strShort, 2);
    MakeH264Avi(strLong, 60);
    ASSERT_TRUE(Send(relaynode::ReplayStart(KEY, strShort)));
    ASSERT_TRUE(Send(relaynode::ReplayStart(KEY, strLong)));
    ASSERT_TRUE(Send(relaynode::ReplayControl("speed", 3, strShort)));
    wz::CFrame r;
    ASSERT_TRUE(Next("REPLAY_STOPPED", &r, 30000));
    EXPECT_EQ(r.Get("path"), strShort);
    ASSERT_TRUE(PumpUntil([&] { return Manager().ReplayCount() == 1; }));
    int nLast = 0;
    // The queue holds frames of both replays, so they are told apart by path. The stop notice has
    // already arrived, so the short file's frames have been sent.
    for (const wz::CFrame& f : relaynode::TakeAll(m_relay, "REPLAY_DATA"))
        if (f.Get("path") == strShort)
            nLast = std::max(nLast, f.GetInt("seq"));
    // 2 seconds at 25 frames a second.
    EXPECT_EQ(nLast, 50); // every frame of the file

    // The close step has removed the workers by the time it returns, so the count is read without
    // pumping. TearDown runs the same step again, so it must also cope with an empty manager.
    m_module.RunCloseStep(ECloseStep::StopReplayManager, nullptr);
    EXPECT_EQ(Manager().ReplayCount(), 0u);
    ASSERT_TRUE(Next("REPLAY_STOPPED", &r));
    EXPECT_EQ(r.Get("path"), strLong);
}

// ------------------------------------------------------------- day replay

TEST_F(PlatformRecordsTest, DayReplayStartsAtTheLaterFileInAGapAndCrossesFiles)
{
    // The files start at seconds 36000, 36010 and 36020 of the day and last 2 seconds each. The
    // third lies in another trigger's folder and still belongs to the same day.
    MakeH264Avi(Day("Schedule", 2026, 11, 5, "100000-vv1.avi"), 2);
    MakeH264Avi(Day("Schedule", 2026, 11, 5, "100010-vv1.avi"), 2);
    MakeH264Avi(Day("Motion", 2026, 11, 5, "100020-vv1.avi"), 2);

    // In the gap between the first two files: the second file first.
    ASSERT_TRUE(Send(relaynode::DayReplayStart(KEY, 0, 2026, 11, 5, 36005)));
    ASSERT_TRUE(Send(relaynode::DayReplayControl(KEY, 0, "speed", 3, 1)));
    std::vector<int> vecStarts;
    wz::CFrame r;
    int nSeq = 0;
    for (;;) {
        // Data is asked for first and the stop notice just when none came, so frames that are
        // already queued are counted before the loop ends.
        ASSERT_TRUE(PumpUntil([&] {
            return m_relay.WaitFor("BYDATE_DATA", &r, 5) || m_relay.WaitFor("BYDATE_STOPPED", &r, 0);
        }, 30000));
        if (r.strVerb == "BYDATE_STOPPED")
            break;
        // The numbering runs on across files and does not start again with the second one.
        EXPECT_EQ(r.GetInt("seq"), ++nSeq);
        // The first frame of a file carries its start second and new stream parameters, and it is
        // a key frame, so the receiver can set up its decoder again at the change of file.
        if (r.GetInt("first") == 1) {
            vecStarts.push_back(r.GetInt("start"));
            EXPECT_EQ(r.GetInt("param"), 1);
            EXPECT_EQ(r.GetInt("keyframe"), 1);
        } else {
            EXPECT_EQ(r.GetInt("param"), 0);
        }
    }
    // Second 36005 falls after the end of the first file, so the replay begins with the file at
    // 36010 and the one at 36000 is left out.
    EXPECT_EQ(vecStarts, (std::vector<int>{36010, 36020}));
    // Two files of 50 frames each.
    EXPECT_EQ(nSeq, 100);
    ASSERT_TRUE(PumpUntil([&] { return Manager().ReplayByDateCount() == 0; }));

    // A day without a file at or after the second: only the stop notice.
    ASSERT_TRUE(Send(relaynode::DayReplayStart(KEY, 0, 2026, 11, 5, 80000)));
    ASSERT_TRUE(Next("BYDATE_STOPPED", &r));
    EXPECT_TRUE(relaynode::TakeAll(m_relay, "BYDATE_DATA").empty());
}

TEST_F(PlatformRecordsTest, DayReplaySpeedTableAndSlowSpeedsStillSend)
{
    CReplayByDateThread t;
    // Codes 1 to 6 go from 40 ms down to 1 ms, halved with the fraction dropped. Codes 7 to 11
    // double from 80 to 1280 ms. An unknown code such as 99 falls back to the normal 40 ms.
    const std::pair<int, int> speeds[] = {{1, 40}, {2, 20}, {3, 10}, {4, 5},    {5, 2},   {6, 1},
                                          {7, 80}, {8, 160}, {9, 320}, {10, 640}, {11, 1280}, {99, 40}};
    for (auto [nCode, nInterval] : speeds) {
        t.SetSpeed(nCode);
        EXPECT_EQ(t.Interval(), nInterval) << "speed " << nCode;
    }

    MakeH264Avi(Day("Schedule", 2026, 11, 5, "100000-vv1.avi"), 60);
    ASSERT_TRUE(Send(relaynode::DayReplayStart(KEY, 0, 2026, 11, 5, 36000)));
    wz::CFrame r;
    // Takes the frame marked as first of the file and shows that the worker is running. A later
    // frame marked first can then be put down to the seek.
    ASSERT_TRUE(Next("BYDATE_DATA", &r));
    // 160 ms a frame, above the 100 ms stall limit.
    ASSERT_TRUE(Send(relaynode::DayReplayControl(KEY, 0, "speed", 8, 1)));
    ASSERT_TRUE(PumpUntil([&] {
        // Looked up anew on each turn and tested for null, because the worker may not be
        // registered.
        CReplayByDateThread* p = Manager().ReplayByDate(Manager().LastKey());
        return p && p->Interval() == 160;
    }));
    relaynode::TakeAll(m_relay, "BYDATE_DATA");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Next("BYDATE_DATA", &r));
    // A seek to another second of the day goes on in the same file.
    ASSERT_TRUE(Send(relaynode::DayReplayControl(KEY, 0, "speed", 1, 1)));
    ASSERT_TRUE(Send(relaynode::DayReplayControl(KEY, 0, "seek", 36050, 1)));
    ASSERT_TRUE(PumpUntil([&] {
        return m_relay.WaitFor("BYDATE_DATA", &r, 5) && r.GetInt("first") == 1;
    }));
    // Second 36050 is 50 seconds into the same file, so the start reported is still that of the
    // file and not the second asked for.
    EXPECT_EQ(r.GetInt("start"), 36000);
    ASSERT_TRUE(Next("BYDATE_DATA", &r));
    // The limit lies one second below the target of 50000 ms, which leaves room for a replay that
    // begins at a key frame shortly before it.
    EXPECT_GE(r.GetDouble("time"), 49000.0);
    ASSERT_TRUE(Send(relaynode::DayReplayControl(KEY, 0, "stop", 0, 1)));
    ASSERT_TRUE(Next("BYDATE_STOPPED", &r));
}

TEST(DayReplayFiles, FindFileAtSecond)
{
    CReplayByDateThread t;
    // An entry is the path, the length in seconds and the start second, so these files cover 36000
    // to 36004 and 36010 to 36014.
    t.Day().lstFile = {{"/a", 4, 36000}, {"/b", 4, 36010}};
    const struct {
        int nSecond;
        bool bFound;
        int nIndex, nOffset;
    } cases[] = {{100, true, 0, 0},     {36000, true, 0, 0}, {36002, true, 0, 2}, {36004, true, 0, 4},
                 {36005, true, 1, 0},   {36012, true, 1, 2}, {36014, true, 1, 4}, {36015, false, 0, 0}};
    for (const auto& c : cases) {
        int nIndex = -1, nOffset = -1;
        EXPECT_EQ(t.FindFileAtSecond(c.nSecond, &nIndex, &nOffset), c.bFound) << c.nSecond;
        if (c.bFound) {
            EXPECT_EQ(nIndex, c.nIndex) << c.nSecond;
            EXPECT_EQ(nOffset, c.nOffset) << c.nSecond;
        }
    }
    t.Day().lstFile.clear();
    int nIndex = 0, nOffset = 0;
    EXPECT_FALSE(t.FindFileAtSecond(0, &nIndex, &nOffset));
}

// ---------------------------------------------------------------- downloads

TEST_F(PlatformRecordsTest, DownloadEqualsTheFileAndAnEmptyOneStopsAtOnce)
{
    const std::string strFile = Day("Schedule", 2026, 11, 5, "100000-av1.avi");
    MakeH264Avi(strFile, 4);
    const std::string strBytes = FileBytes(strFile);
    // The file must be longer than one piece, or the check of the offsets below would prove
    // little.
    ASSERT_GT(strBytes.size(), size_t(CDownloadThread::PIECE));
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strFile)));
    wz::CFrame r;
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    EXPECT_EQ(r.GetInt("result", -1), 0);
    EXPECT_EQ(r.GetInt64("length"), int64_t(strBytes.size()));
    ASSERT_TRUE(Next("DLOAD_STOPPED", &r, 60000));
    std::string strGot;
    for (const wz::CFrame& f : relaynode::TakeAll(m_relay, "DLOAD_DATA")) {
        // The offset has to equal the bytes received so far, so a gap, an overlap or a change of
        // order fails here.
        EXPECT_EQ(f.GetInt64("offset"), int64_t(strGot.size()));
        EXPECT_LE(f.strData.size(), size_t(CDownloadThread::PIECE));
        strGot += f.strData;
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(strGot == strBytes);
    ASSERT_TRUE(PumpUntil([&] { return Manager().DownloadCount() == 0; }));

    const std::string strEmpty = Day("Schedule", 2026, 11, 5, "110000-vv1.avi");
    WriteSizedFile(strEmpty, 0);
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strEmpty)));
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    // An empty record is not refused: the answer is success with length 0, then the stop notice
    // follows without a data frame.
    EXPECT_EQ(r.GetInt("result", -1), 0);
    EXPECT_EQ(r.GetInt64("length", -1), 0);
    ASSERT_TRUE(Next("DLOAD_STOPPED", &r));
    EXPECT_TRUE(relaynode::TakeAll(m_relay, "DLOAD_DATA").empty());
}

TEST_F(PlatformRecordsTest, ShrinkingDownloadEndsAndStopAllJoinsDownloads)
{
    const std::string strFile = Day("Schedule", 2026, 11, 5, "100000-vv1.avi");
    WriteSizedFile(strFile, 20u * 1024 * 1024); // thousands of 5-ms pieces
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strFile)));
    wz::CFrame r;
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    ASSERT_EQ(r.GetInt("result", -1), 0);
    // The file is cut while the worker is reading it. The length announced at the start can no
    // longer be reached, and the worker has to end on the short read instead of waiting for more.
    fs::resize_file(strFile, 100000);
    ASSERT_TRUE(Next("DLOAD_STOPPED", &r));
    ASSERT_TRUE(PumpUntil([&] { return Manager().DownloadCount() == 0; }));
    int64_t nGot = 0;
    for (const wz::CFrame& f : relaynode::TakeAll(m_relay, "DLOAD_DATA"))
        nGot += int64_t(f.strData.size());
    // How far the worker had read before the cut depends on timing, so the test asks for less than
    // the announced length and not for an exact sum.
    EXPECT_LT(nGot, int64_t(20u * 1024 * 1024));

    // A download running at close is cancelled and joined, without notice.
    fs::resize_file(strFile, 20u * 1024 * 1024);
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strFile)));
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    // A data frame proves that the worker is in the middle of its file when the close step runs.
    ASSERT_TRUE(Next("DLOAD_DATA", &r));
    ASSERT_EQ(Manager().DownloadCount(), 1u);
    m_module.RunCloseStep(ECloseStep::StopReplayManager, nullptr);
    EXPECT_EQ(Manager().DownloadCount(), 0u);
    // Leaves 100 ms for an unwanted notice to arrive, so that the next check does not pass merely
    // by being early.
    PumpUntil([] { return false; }, 100);
    EXPECT_FALSE(m_relay.WaitFor("DLOAD_STOPPED", &r, 0));

    // A platform stop request cancels quietly as well.
    ASSERT_TRUE(Send(relaynode::DownloadStart(KEY, strFile)));
    // The manager takes new downloads again after its close step; the test relies on this here.
    ASSERT_TRUE(Next("DLOAD_START_RSP", &r));
    ASSERT_TRUE(Send(relaynode::DownloadStop(strFile)));
    ASSERT_TRUE(PumpUntil([&] { return Manager().DownloadCount() == 0; }));
    EXPECT_FALSE(m_relay.WaitFor("DLOAD_STOPPED", &r, 0));
}

} // namespace
