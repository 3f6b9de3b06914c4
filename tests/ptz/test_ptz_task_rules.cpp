// The task pages' texts, numbering and overlap rules, the keyboard's
// settings line, its chunks and its lock: tables of cases.
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/CRWLock.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PtzTasks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a task from its number and window; the text matters just where a test reads it back. A
// text too long for the field is cut.
_PTZ_TIME_TASK Task(int nNum, int bh, int bm, int eh, int em, const char* pszText = "")
{
    _PTZ_TIME_TASK t;
    t.nNum = nNum;
    t.nBeginHour = bh;
    t.nBeginMin = bm;
    t.nEndHour = eh;
    t.nEndMin = em;
    std::strncpy(t.text, pszText, sizeof t.text - 1);
    return t;
}

} // namespace

// The whitespace is part of what is compared. Elements are parted by five tabs, but by four in
// DelScan; the set commands indent by two spaces, the call, clear and delete ones by three. Hours
// and minutes are padded to two digits, so 9, 0, 10, 5 becomes 09:00 and 10:05. The short commands
// have no whitespace.
TEST(PtzTaskRules, CommandTextsAreTheDevicesBytes)
{
    const std::string t5 = "\t\t\t\t\t";
    const struct {
        std::string strGot, strWant;
    } aCases[] = {
        {ptz::CallPresetText("12"),
         "<xml>" + t5 + "   <cmd>callpreset</cmd>" + t5 + "   <preset>12</preset>" + t5 + "   </xml>"},
        {ptz::SetPresetText(3),
         "<xml>" + t5 + "  <cmd>setpreset</cmd>" + t5 + "  <preset>3</preset>" + t5 + "  <flag>1</flag>" + t5 +
             "  </xml>"},
        {ptz::ClearPresetText("1#08:00-09:00"),
         "<xml>" + t5 + "   <cmd>clearpreset</cmd>" + t5 + "   <preset>1#08:00-09:00</preset>" + t5 + "   </xml>"},
        {ptz::SetHomingText(2, 9, 0, 10, 5),
         "<xml>" + t5 + "  <cmd>setpreset</cmd>" + t5 + "  <preset>2</preset>" + t5 + "  <flag>1</flag>" + t5 +
             "  <r><b>09:00</b><e>10:05</e></r>" + t5 + "  </xml>"},
        {ptz::SetOrbitText(1, 8, 30, 23, 59),
         "<xml>" + t5 + "  <cmd>SetOrbit</cmd>" + t5 + "  <preset>1</preset>" + t5 + "  <flag>1</flag>" + t5 +
             "  <r><b>08:30</b><e>23:59</e></r>" + t5 + "  </xml>"},
        {ptz::SetScanText(8, 0, 0, 0, 1),
         "<xml>" + t5 + "  <cmd>SetScan</cmd>" + t5 + "  <preset>8</preset>" + t5 + "  <flag>1</flag>" + t5 +
             "  <r><b>00:00</b><e>00:01</e></r>" + t5 + "  </xml>"},
        {ptz::DelOrbitText(4), "<xml>" + t5 + "   <cmd>DelOrbit</cmd>" + t5 + "   <preset>4</preset>" + t5 + "   </xml>"},
        {ptz::DelScanText(5),
         "<xml>\t\t\t\t   <cmd>DelScan</cmd>\t\t\t\t   <preset>5</preset>\t\t\t\t   </xml>"},
        {ptz::ShortText("Orbit"), "<xml><cmd>Orbit</cmd></xml>"},
        {ptz::ShortText("ScanOff"), "<xml><cmd>ScanOff</cmd></xml>"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(c.strGot, c.strWant);
}

// Gaps are filled before the range grows, and 0 is the answer when no number is free. Presets run
// from 1 to 255, timed tasks from 1 to 8.
TEST(PtzTaskRules, NewNumbersTakeTheSmallestFreeOne)
{
    // Presets are compared as numbers, so "01" takes up 1 and the next free one is 3. Text such as
    // "abc" takes up nothing, and 0 and 256 lie outside the range.
    const struct {
        std::vector<std::string> vecPresets;
        int nWant;
    } aPresets[] = {
        {{}, 1}, {{"1", "2", "4"}, 3}, {{"01", "2"}, 3}, {{"2", "abc"}, 1}, {{"0", "256", "1"}, 2},
    };
    for (const auto& c : aPresets)
        EXPECT_EQ(ptz::NewPresetNumber(c.vecPresets), c.nWant) << ::testing::PrintToString(c.vecPresets);
    std::vector<std::string> vecFull;
    for (int i = 1; i <= 255; ++i)
        vecFull.push_back(std::to_string(i));
    EXPECT_EQ(ptz::NewPresetNumber(vecFull), 0);

    std::vector<_PTZ_TIME_TASK> vecTasks = {Task(1, 0, 0, 1, 0), Task(2, 0, 0, 1, 0), Task(5, 0, 0, 1, 0)};
    EXPECT_EQ(ptz::NewTaskNumber(vecTasks), 3);
    EXPECT_EQ(ptz::NewTaskNumber({}), 1);
    // Together with 1, 2 and 5 these fill 1 to 8, which leaves nothing to hand out.
    for (int n : {3, 4, 6, 7, 8})
        vecTasks.push_back(Task(n, 0, 0, 1, 0));
    EXPECT_EQ(ptz::NewTaskNumber(vecTasks), 0);
}

// Times are minutes since midnight, with the end not belonging to the window. Two windows overlap
// when each starts before the other ends: 510 to 525 meets 480 to 540, whereas 540 to 600 does
// not, because 540 is not less than 540.
TEST(PtzTaskRules, WindowsThatOnlyTouchDoNotOverlap)
{
    const int h8 = 480, h9 = 540, h10 = 600;
    const struct {
        const char* pszCase;
        int a, b, c, d, nWant;
    } aCases[] = {
        {"touching after", h9, h10, h8, h9, 0},
        {"touching before", 420, h8, h8, h9, 0},
        {"inside", 510, 525, h8, h9, 1},
        {"containing", 420, h10, h8, h9, 1},
        {"identical", h8, h9, h8, h9, 1},
        {"same start", h8, h10, h8, h9, 1},
        {"same end", 500, h9, h8, h9, 1},
        {"apart", h10, 660, h8, h9, 0},
        {"crossing the end", 520, h10, h8, h9, 1},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(ptz::IsTimeOverlap(c.a, c.b, c.c, c.d), c.nWant) << c.pszCase;
    const std::vector<_PTZ_TIME_TASK> vec = {Task(1, 8, 0, 9, 0, "1#08:00-09:00"), Task(2, 12, 0, 13, 0, "2#12:00-13:00")};
    // 540 to 720 fits exactly between the two tasks and touches both, so nothing is found.
    EXPECT_EQ(ptz::FindOverlap(vec, 9 * 60, 12 * 60), nullptr);
    ASSERT_NE(ptz::FindOverlap(vec, 11 * 60, 12 * 60 + 30), nullptr);
    // 660 to 750 runs into the second task, 720 to 780. The result points to the clashing task
    // itself, whose text the pages show in their message.
    EXPECT_STREQ(ptz::FindOverlap(vec, 11 * 60, 12 * 60 + 30)->text, "2#12:00-13:00");
}

// The names before the equals signs are not looked at, as the Schalter line shows, but each field
// needs its sign: a bare NONE fails although there are seven fields. Stop bits 10, 15 and 20
// become 0, 1 and 2. Values that are not known, empty or in lower case fall back to 0 instead of
// failing the line.
TEST(KeyboardRules, TheLineIsReadByPositionAndMustHaveSevenFields)
{
    const struct {
        const char* pszLine;
        bool bOk;
        int nFields;
        SKeyboardParams want;
    } aCases[] = {
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE", true, 7,
         {1, 3, 9600, 8, 0, 0, 0}},
        {"Schalter=1,COMPort=4,BandRate=19200,DataBits=7,StopBits=15,Verify=ODD,FlowControl=HARDWARE", true, 7,
         {1, 4, 19200, 7, 1, 1, 1}},
        {"Switch=0,COMPort=3x,BandRate=2400,DataBits=5,StopBits=20,Verify=EVEN,FlowControl=SOFTWARE", true, 7,
         {0, 3, 2400, 5, 2, 2, 2}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=25,Verify=MARK,FlowControl=", true, 7,
         {1, 1, 9600, 8, 0, 3, 0}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=,Verify=SPACE,FlowControl=NONE", true, 7,
         {1, 1, 9600, 8, 0, 4, 0}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=odd,FlowControl=none", true, 7,
         {1, 1, 9600, 8, 0, 0, 0}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE", false, 6, {}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE,X=1", false, 8, {}},
        {"Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,NONE,FlowControl=NONE", false, 7, {}},
        {"", false, 0, {}},
    };
    for (const auto& c : aCases) {
        SKeyboardParams p;
        // 77 is a mark: a refused line must leave the caller's parameters as they were, so it has
        // to be there afterwards.
        p.nPort = 77;
        // Starts at a count that cannot occur, to show that the number of fields is reported for
        // refused lines as well.
        int nFields = -1;
        EXPECT_EQ(kb::ParseLine(c.pszLine, p, &nFields), c.bOk) << c.pszLine;
        EXPECT_EQ(nFields, c.nFields) << c.pszLine;
        const SKeyboardParams want = c.bOk ? c.want : SKeyboardParams{0, 77, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::make_tuple(p.nSwitch, p.nPort, p.nBaud, p.nDataBits, p.nStopBitsCode, p.nParityCode,
                                  p.nFlowControl),
                  std::make_tuple(want.nSwitch, want.nPort, want.nBaud, want.nDataBits, want.nStopBitsCode,
                                  want.nParityCode, want.nFlowControl))
            << c.pszLine;
    }
    // Empty parts are kept, including the one after a trailing comma, but an empty string gives no
    // parts at all rather than one empty part. That is why the empty line above counts 0 fields.
    EXPECT_EQ(kb::SplitString("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_TRUE(kb::SplitString("", ',').empty());
}

// The remainder goes out first and full blocks of sixteen follow: 33 bytes become 1, 16 and 16. A
// multiple of sixteen gives no empty block, as 48 shows.
TEST(KeyboardRules, BytesBecomeTransCommandsOfAtMostSixteenBytes)
{
    const struct {
        int nCount;
        std::vector<int> vecChunks;
    } aCases[] = {{16, {16}}, {17, {1, 16}}, {20, {4, 16}}, {48, {16, 16, 16}}, {1, {1}}, {33, {1, 16, 16}}};
    for (const auto& c : aCases) {
        CPTZKeyboardCtrl kb;
        std::vector<unsigned char> vecBytes;
        // Gives each of the up to 48 positions a different value, so that swapped or repeated
        // bytes show up in the comparison.
        for (int i = 0; i < c.nCount; ++i)
            vecBytes.push_back(static_cast<unsigned char>(0x11 * (i % 15) + i / 15));
        int n = c.nCount;
        // The count is passed by pointer and comes back as 0 once the bytes have been taken over.
        kb.QueueTransData(vecBytes.data(), &n);
        EXPECT_EQ(n, 0);
        std::vector<int> vecGot;
        std::vector<unsigned char> vecBack;
        _KB_TRANS_MSG msg;
        while (kb.PopTransMsg(msg)) {
            vecGot.push_back(msg.nLen);
            vecBack.insert(vecBack.end(), msg.byData, msg.byData + msg.nLen);
            EXPECT_EQ(std::string(msg.szXml), CPTZKeyboardCtrl::TransText(msg.byData, msg.nLen));
            // The longest command: 43 characters of fixed text plus 32 hex digits for sixteen
            // bytes make 75.
            EXPECT_LE(std::strlen(msg.szXml), 75u);
        }
        EXPECT_EQ(vecGot, c.vecChunks) << c.nCount;
        EXPECT_EQ(vecBack, vecBytes) << "bytes in order, none lost";
    }
    const unsigned char ab[] = {0xA0, 0x0F, 0x11, 0x13};
    EXPECT_EQ(CPTZKeyboardCtrl::TransText(ab, 4), "<xml>\n<cmd>trans</cmd>\n<data>a00f1113</data>\n</xml>");
}

// Zero and negative intervals mean the default of 1000; the others are brought into the range from
// 20 to 10000, so 1 becomes 20 and 10001 becomes 10000.
TEST(KeyboardRules, LockIntervalIsClampedAndWritersExcludeReaders)
{
    const struct {
        int nIn, nWant;
    } aCases[] = {{0, 1000}, {-5, 1000}, {1, 20}, {19, 20}, {20, 20}, {500, 500}, {10000, 10000}, {10001, 10000}};
    for (const auto& c : aCases)
        EXPECT_EQ(CRWLock(c.nIn).WaitInterval(), c.nWant) << c.nIn;

    // Two writers counting under the lock never lose an increment, and a
    // reader never sees a half-done pair.
    CRWLock lock(20);
    // Plain integers on purpose: the lock alone keeps them right. They are equal whenever no
    // writer holds it.
    int a = 0, b = 0;
    bool bTorn = false;
    auto writer = [&] {
        for (int i = 0; i < 20000; ++i) {
            lock.LockWrite();
            ++a;
            ++b;
            lock.UnlockWrite();
        }
    };
    std::thread t1(writer), t2(writer);
    std::thread r([&] {
        for (int i = 0; i < 20000; ++i) {
            lock.LockRead();
            // Remembers a single mismatch for good. Just this thread touches bTorn while the
            // threads run.
            bTorn = bTorn || a != b;
            lock.UnlockRead();
        }
    });
    // The totals are read after the joins, when no thread can change them any more. Two writers of
    // 20000 rounds each make 40000.
    t1.join();
    t2.join();
    r.join();
    EXPECT_EQ(a, 40000);
    EXPECT_FALSE(bTorn);
}
