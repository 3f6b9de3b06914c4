// The PTZ vocabulary as devices receive it, byte for byte; the preset-list
// parse and the entry check with their examples, and the answers and
// entries that must change nothing or be refused.
#include "ptz/PtzCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// T gives n tabs and S gives n spaces, so the long gaps in the expected texts can be written as
// counts instead of invisible characters.
std::string T(int n) { return std::string(size_t(n), '\t'); }
std::string S(int n) { return std::string(size_t(n), ' '); }

struct SLists {
    std::vector<std::string> presets;
    std::vector<_PTZ_TIME_TASK> homing, orbit, scan;
    // The lists go in as presets, homing, orbit, scan. The three task lists share one type, so
    // swapping two of them would still compile and only the checks would show it.
    int Parse(const char* psz) { return ptz::ParsePtzResponse(psz, presets, homing, orbit, scan); }
};

} // namespace

// The forms differ in their gaps as well as their words: forms 2, 5 and 6 all say stop, yet with
// different white space, so merging them would change the bytes sent.
TEST(PtzCommands, EveryFormIsTheDevicesTextByteForByte)
{
    // Each gap is named after its tabs and then its spaces: g83 is eight tabs and three spaces,
    // g315 three tabs and fifteen spaces.
    const std::string g83 = T(8) + S(3), g82 = T(8) + S(2), g93 = T(9) + S(3), g92 = T(9) + S(2);
    const std::string g72 = T(7) + S(2), g73 = T(7) + S(3), g62 = T(6) + S(2), g315 = T(3) + S(15);
    struct SCase {
        std::string strGot, strWant;
    } aCases[] = {
        {ptz::Form1("up", 5, 5), "<xml>" + g83 + "<cmd>up</cmd>" + g83 + "<panspeed>5</panspeed>" + g83 +
                                     "<tiltspeed>5</tiltspeed>" + g83 + "</xml>"},
        {ptz::Form1("right", 10, 1), "<xml>" + g83 + "<cmd>right</cmd>" + g83 + "<panspeed>10</panspeed>" + g83 +
                                         "<tiltspeed>1</tiltspeed>" + g83 + "</xml>"},
        {ptz::Form2(), "<xml>" + g82 + "<cmd>stop</cmd>" + g82 + "</xml>"},
        {ptz::Form3("zoomtele"), "<xml>" + g83 + "<cmd>zoomtele</cmd>" + g83 + "</xml>"},
        {ptz::Form3("stop"), "<xml>" + g83 + "<cmd>stop</cmd>" + g83 + "</xml>"},
        {ptz::Form4("left_up", 3, 7), "<xml>" + g93 + "<cmd>left_up</cmd>" + g93 + "<panspeed>3</panspeed>" + g93 +
                                          "<tiltspeed>7</tiltspeed>" + g93 + "</xml>"},
        {ptz::Form5(), "<xml>" + g92 + "<cmd>stop</cmd>" + g92 + "</xml>"},
        {ptz::Form6(), "<xml>" + g72 + "<cmd>stop</cmd>" + g72 + "</xml>"},
        {ptz::Form7("12"), "<xml>" + g73 + "<cmd>callpreset</cmd>" + g73 + "<preset>12</preset>" + g73 + "</xml>"},
        {ptz::Form8("BLCAuto"), "<xml>" + g62 + "<cmd>BLCAuto</cmd>" + g62 + "</xml>"},
        {ptz::Form9(), "<xml>" + g315 + "<cmd>BLCOff</cmd>" + g315 + "</xml>"},
        // Advanced entries: 0 is form 9, 27 and 28 form 6, the rest form 8.
        {ptz::AdvancedText(0), ptz::Form9()},
        {ptz::AdvancedText(16), ptz::Form8("AWBOff")},
        {ptz::AdvancedText(27), ptz::Form6("ScanOn")},
        {ptz::AdvancedText(28), ptz::Form6("ScanOff")},
        {ptz::AdvancedText(37), ptz::Form8("BLCAuto")},
        {ptz::AdvancedText(40), ""},
        {ptz::AdvancedText(-1), ""},
    };
    for (const SCase& c : aCases)
        EXPECT_EQ(c.strGot, c.strWant);
    // A preset text that would not fit the 256-byte buffer makes no text.
    EXPECT_EQ(ptz::Form7(std::string(250, '1')), "");
}

TEST(PtzCommands, ButtonsCarryTheirWordsAndCodesInHitTestOrder)
{
    // The order is not numeric, as 1042 stands before 1041, and the vectors are compared whole, so
    // sorting the table by id fails here.
    const std::vector<int> vecOrder = {1034, 1035, 1036, 1037, 1038, 1039, 1040, 1042,
                                       1041, 1043, 1060, 1061, 1062, 1063, 1424};
    std::vector<int> vecIds;
    for (const ptz::SPtzButton& b : ptz::PtzButtonTable())
        vecIds.push_back(b.nId);
    EXPECT_EQ(vecIds, vecOrder);

    // The numberings are independent. Iris and focus have -1 for ONVIF, left and auto share ONVIF
    // code 2, and the platform codes run from 1 to 16 without 9. The auto button has an empty
    // release text, since it is stopped by a second press.
    struct SCase {
        int nId;
        std::string strPress, strRelease, strLib;
        int nOnvif, nPlatform;
    } aCases[] = {
        {1034, ptz::Form1("up", 5, 5), ptz::Form2(), "up", 0, 1},
        {1037, ptz::Form1("down", 5, 5), ptz::Form2(), "down", 1, 2},
        {1035, ptz::Form1("left", 5, 5), ptz::Form2(), "left", 2, 3},
        {1036, ptz::Form1("right", 5, 5), ptz::Form2(), "right", 3, 4},
        {1060, ptz::Form4("left_up", 5, 5), ptz::Form5(), "left_up", 4, 5},
        {1062, ptz::Form4("left_down", 5, 5), ptz::Form5(), "left_down", 5, 6},
        {1061, ptz::Form4("right_up", 5, 5), ptz::Form5(), "right_up", 6, 7},
        {1063, ptz::Form4("right_down", 5, 5), ptz::Form5(), "right_down", 7, 8},
        {1038, ptz::Form3("IrisOpenAutoOff"), ptz::Form3("stop"), "Iris+", -1, 10},
        {1039, ptz::Form3("IrisCloseAutoOff"), ptz::Form3("stop"), "Iris-", -1, 11},
        {1040, ptz::Form3("FocusFarAutoOff"), ptz::Form3("stop"), "Focus+", -1, 12},
        {1042, ptz::Form3("FocusNearAutoOff"), ptz::Form3("stop"), "Focus-", -1, 13},
        // The library's zoom words are reversed, as its protocol data expects.
        {1041, ptz::Form3("zoomtele"), ptz::Form3("stop"), "Zoom-", 8, 14},
        {1043, ptz::Form3("zoomwide"), ptz::Form3("stop"), "Zoom+", 9, 15},
        {1424, ptz::Form4("auto", 5, 5), "", "auto", 2, 16},
    };
    for (const SCase& c : aCases) {
        // An unknown id gives null, so the pointer is checked with ASSERT before the lines below
        // read through it.
        const ptz::SPtzButton* p = ptz::FindPtzButton(c.nId);
        ASSERT_NE(p, nullptr) << c.nId;
        // Both speeds are passed for every button, but the form 3 texts of iris, focus and zoom
        // have no place for them.
        EXPECT_EQ(ptz::PressText(*p, 5, 5), c.strPress) << c.nId;
        EXPECT_EQ(ptz::ReleaseText(*p), c.strRelease) << c.nId;
        EXPECT_EQ(p->pszLibWord, c.strLib) << c.nId;
        EXPECT_EQ(p->nOnvif, c.nOnvif) << c.nId;
        EXPECT_EQ(p->nPlatform, c.nPlatform) << c.nId;
    }
    // The auto button's second press stops.
    EXPECT_EQ(ptz::PressText(*ptz::FindPtzButton(1424), 2, 3, true), ptz::Form4("stop", 2, 3));
}

TEST(PtzCommands, AdvancedTableHoldsFortyEntriesAndTheLibraryOutputs)
{
    const auto& a = ptz::AdvancedTable();
    EXPECT_EQ(std::string(a[15].pszEnglish), "White Balance Auto");
    EXPECT_EQ(std::string(a[16].pszEnglish), "White Balance Manual");
    EXPECT_EQ(a[37].nStringId, 1409u);
    EXPECT_EQ(std::string(a[39].pszWord), "WDROff");
    // Among the table's own entries 27 and 28 have a library word while 5 has none, so a valid
    // index does not promise one.
    EXPECT_EQ(ptz::AdvancedLibWord(27), "AutoScan");
    EXPECT_EQ(ptz::AdvancedLibWord(28), "stop");
    // From 40 on the indexes go in pairs, Open on the even and Close on the odd one. Index 57 is
    // 17 past 40, which is pair 8 counted from 0, hence Close9; 58 is past the end and gives an
    // empty word.
    EXPECT_EQ(ptz::AdvancedLibWord(40), "Open1");
    EXPECT_EQ(ptz::AdvancedLibWord(41), "Close1");
    EXPECT_EQ(ptz::AdvancedLibWord(57), "Close9");
    EXPECT_EQ(ptz::AdvancedLibWord(58), "");
    EXPECT_EQ(ptz::AdvancedLibWord(5), "");
}

TEST(PtzCommands, PresetListAnswersFillTheFourLists)
{
    // One set of lists serves all the answers below, so each accepted answer must replace what the
    // last one left and not add to it.
    SLists l;
    // The first field is the number of items, and each item is closed by its own '^'.
    ASSERT_EQ(l.Parse("3^1^2^3^"), 0);
    EXPECT_EQ(l.presets, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(l.homing.empty() && l.orbit.empty() && l.scan.empty());

    // A timed homing item counts twice: "2#08:00-09:30" gives preset 2 and a homing task for 2, so
    // two items make two presets and one task.
    ASSERT_EQ(l.Parse("2^2#08:00-09:30^5^"), 0);
    EXPECT_EQ(l.presets, (std::vector<std::string>{"2", "5"}));
    ASSERT_EQ(l.homing.size(), 1u);
    EXPECT_EQ(l.homing[0].nNum, 2);
    EXPECT_EQ(l.homing[0].nBeginHour, 8);
    EXPECT_EQ(l.homing[0].nBeginMin, 0);
    EXPECT_EQ(l.homing[0].nEndHour, 9);
    EXPECT_EQ(l.homing[0].nEndMin, 30);
    EXPECT_STREQ(l.homing[0].text, "2#08:00-09:30");

    // Orbit and scan items add no preset, so of three items only 7 is listed as one, and the
    // homing task of the answer before is gone.
    ASSERT_EQ(l.Parse("3^s1#10:00-11:00^o3#12:00-12:30^7^"), 0);
    ASSERT_EQ(l.orbit.size(), 1u);
    EXPECT_EQ(l.orbit[0].nNum, 1);
    EXPECT_EQ(l.orbit[0].nEndHour, 11);
    EXPECT_STREQ(l.orbit[0].text, "s1#10:00-11:00");
    ASSERT_EQ(l.scan.size(), 1u);
    EXPECT_EQ(l.scan[0].nNum, 3);
    EXPECT_EQ(l.scan[0].nEndMin, 30);
    EXPECT_EQ(l.presets, std::vector<std::string>{"7"});
    EXPECT_TRUE(l.homing.empty());

    // A count of 0 is a valid answer that empties all four lists, unlike the refused answers,
    // which leave them alone.
    ASSERT_EQ(l.Parse("0^"), 0);
    EXPECT_TRUE(l.presets.empty() && l.homing.empty() && l.orbit.empty() && l.scan.empty());

    // An item is classed by the letters it holds, as devices write it: an
    // 's' anywhere makes an orbit task (before an 'o'), its first character
    // dropped before the numbers are read.
    struct SKind {
        // For "so1" the 's' is dropped and "o1" reads as 0; for "1s" the digit itself is dropped,
        // and "s" reads as 0 too. "o4" loses its letter and gives 4. "#12" counts as a preset but
        // makes no task.
        const char* pszAnswer;
        size_t nPresets, nHoming, nOrbit, nScan;
        const char* pszText; // the one task's text
        int nNum, nBeginHour, nEndHour;
    } aKinds[] = {
        {"1^so1#10:00-11:00^", 0, 0, 1, 0, "so1#10:00-11:00", 0, 10, 11},
        {"1^os2#10:00-11:00^", 0, 0, 1, 0, "os2#10:00-11:00", 0, 10, 11},
        {"1^1s#10:00-11:00^", 0, 0, 1, 0, "1s#10:00-11:00", 0, 10, 11},
        {"1^o4#12:00-12:30^", 0, 0, 0, 1, "o4#12:00-12:30", 4, 12, 12},
        {"1^s#01:00-02:00^", 0, 0, 1, 0, "s#01:00-02:00", 0, 1, 2},
        {"1^9#8:00-9:00^", 1, 1, 0, 0, "9#8:00-9:00", 9, 8, 9},
        {"1^#12^", 1, 0, 0, 0, nullptr, 0, 0, 0},
    };
    for (const SKind& k : aKinds) {
        ASSERT_EQ(l.Parse(k.pszAnswer), 0) << k.pszAnswer;
        EXPECT_EQ(l.presets.size(), k.nPresets) << k.pszAnswer;
        EXPECT_EQ(l.homing.size(), k.nHoming) << k.pszAnswer;
        EXPECT_EQ(l.orbit.size(), k.nOrbit) << k.pszAnswer;
        EXPECT_EQ(l.scan.size(), k.nScan) << k.pszAnswer;
        // Picks the list that should hold the case's one task. The row without a task text leaves
        // the loop body before v[0] is read.
        const std::vector<_PTZ_TIME_TASK>& v = k.nOrbit ? l.orbit : k.nScan ? l.scan : l.homing;
        if (!k.pszText)
            continue;
        ASSERT_EQ(v.size(), 1u) << k.pszAnswer;
        EXPECT_STREQ(v[0].text, k.pszText);
        EXPECT_EQ(v[0].nNum, k.nNum) << k.pszAnswer;
        EXPECT_EQ(v[0].nBeginHour, k.nBeginHour) << k.pszAnswer;
        EXPECT_EQ(v[0].nEndHour, k.nEndHour) << k.pszAnswer;
    }

    // A preset that also has a timed homing entry is listed once, so the
    // preset page and the patrol page's two-preset check count it once.
    ASSERT_EQ(l.Parse("4^1^2^12^1#08:00-09:00^"), 0);
    // Four items give three presets: the plain 1 is already listed when "1#08:00-09:00" comes,
    // while 12 stays a preset of its own.
    EXPECT_EQ(l.presets, (std::vector<std::string>{"1", "2", "12"}));
    EXPECT_EQ(l.homing.size(), 1u);
    ASSERT_EQ(l.Parse("2^3#08:00-09:00^3^"), 0);
    // The timed item comes first here, so the check for a listed preset has to work in both
    // orders.
    EXPECT_EQ(l.presets, std::vector<std::string>{"3"});
}

TEST(PtzCommands, BadAnswersChangeNothingOrAreCutNeverOverrun)
{
    SLists l;
    ASSERT_EQ(l.Parse("4^1^2^1#08:00-09:00^s2#10:00-11:00^"), 0);
    // A copy taken before the refused answers, to compare with afterwards. The answer above gives
    // presets 1 and 2, one homing task and one orbit task.
    const SLists before = l;
    // No text, no '^': the lists stay as they were.
    EXPECT_EQ(l.Parse(nullptr), -1);
    // A null answer and one without '^' have different codes, -1 and -2, and neither may touch the
    // lists.
    EXPECT_EQ(l.Parse("abc"), -2);
    EXPECT_EQ(l.presets, before.presets);
    EXPECT_EQ(l.homing.size(), 1u);
    EXPECT_EQ(l.orbit.size(), 1u);

    // An empty result is not a failure: ResponseItems returns true for all of these, even where
    // the count is negative or no item is usable. In "1\x80^" the escape ends at '^', which is no
    // hex digit, so it is a single byte above ASCII.
    struct SCase {
        const char* pszAnswer;
        std::vector<std::string> vecWant;
    } aCases[] = {
        {"5^1^2^", {"1", "2"}}, // a count larger than the items
        {"1^1^2^3^", {"1"}}, // a smaller count ignores the rest
        {"-3^1^", {}},
        {"x^1^", {}}, // no digits: count 0
        {"3^^1^2^", {}}, // an empty item ends the walk
        {"3^1^2", {"1"}}, // the last item has no '^'
        // Items that could not go back inside a command are skipped; others
        // are kept as the device wrote them.
        {"4^1^<preset>^1'2^3^", {"1", "3"}},
        {"4^1&2^a\"b^\t1^1\x80^", {}},
        {"3^1#8:00-9:00^9#08:00-09:00-^s#01:00-02:00^", {"1#8:00-9:00", "9#08:00-09:00-", "s#01:00-02:00"}},
    };
    for (const SCase& c : aCases) {
        // A fresh vector for each case, so items left from the previous answer cannot hide a
        // missing one.
        std::vector<std::string> vecItems;
        ASSERT_TRUE(ptz::ResponseItems(c.pszAnswer, vecItems)) << c.pszAnswer;
        EXPECT_EQ(vecItems, c.vecWant) << c.pszAnswer;
    }
    // An item of 64 characters or more does not fit a field: skipped.
    const std::string strLong(64, '7');
    // Both sides of the limit in one answer: the item of 64 sevens is dropped, the one of 63 is
    // kept whole and not shortened.
    ASSERT_EQ(l.Parse(("2^" + strLong + "^" + strLong.substr(0, 63) + "^").c_str()), 0);
    EXPECT_EQ(l.presets, std::vector<std::string>{strLong.substr(0, 63)});
}

TEST(PtzCommands, TimeTaskParseReadsNumbersLikeAtoi)
{
    _PTZ_TIME_TASK t;
    // Leading zeros are read as decimal, so 07 is 7 and 05 is 5.
    ptz::ParseTimeTask("12#07:05-23:59", &t);
    EXPECT_EQ(t.nNum, 12);
    EXPECT_EQ(t.nBeginHour, 7);
    EXPECT_EQ(t.nBeginMin, 5);
    EXPECT_EQ(t.nEndHour, 23);
    EXPECT_EQ(t.nEndMin, 59);
    // The same record is used again, so the 12, 7 and 23 from above must be overwritten with 0.
    // Text without digits reads as 0, the 1 after the colon is still taken, and the missing '-'
    // leaves the end hour at 0.
    ptz::ParseTimeTask("x#aa:1", &t);
    EXPECT_EQ(t.nNum, 0);
    EXPECT_EQ(t.nBeginHour, 0);
    EXPECT_EQ(t.nBeginMin, 1);
    EXPECT_EQ(t.nEndHour, 0);
    ptz::ParseTimeTask("1#02:03-04:05", nullptr); // no record: nothing
}

TEST(PtzCommands, EntryCheckClassifiesAndTestsEveryListedTask)
{
    using V = std::vector<std::string>;
    // The results are 0 for a plain number, 1 for a timed task, 2 for a text with '@' when a
    // library is in use, -1 for a wrong form, -2 for bad times and -3 for an overlap with a listed
    // task. Homing tasks are compared with homing tasks, while orbit and scan tasks are compared
    // with each other: 08:00-09:00 meets 08:30-09:30 from 08:30 on, but a start at 09:30 is only
    // touching.
    struct SCase {
        const char* pszText;
        V vecListed;
        bool bLibrary;
        int nWant;
    } aCases[] = {
        {"12", {}, false, 0},
        {"", {}, false, -1},
        {"abc", {}, false, -1},
        {"1@2", {}, false, -1},
        {"1@2", {}, true, 2},
        {"s3@act", {}, true, 2},
        {"1#0800", {}, false, -1},
        {"1#08:00-09:00", {}, false, 1},
        {"1#8:00-9:00", {}, false, -2},
        {"1#09:00-08:00", {}, false, -2},
        {"1#10:00-10:00", {}, false, -2},
        {"1#24:00-24:30", {}, false, -2},
        {"1#08:60-09:00", {}, false, -2},
        {"1#08:00-09:00x", {}, false, -2},
        {"x1#08:00-09:00", {}, false, -1},
        {"1#08:00-09:00", {"2#08:30-09:30"}, false, -3},
        {"1#09:30-10:00", {"2#08:30-09:30"}, false, 1}, // touching
        {"s1#08:00-09:00", {"2#08:30-09:30"}, false, 1}, // homing and orbit
        {"s1#08:00-09:00", {"o2#08:30-09:30"}, false, -3},
        {"o1#08:00-09:00", {"o2#08:30-09:30"}, false, -3},
        // The task itself, set again, is no conflict; every other listed
        // task is still checked.
        {"1#08:30-08:45", {"1#10:00-11:00", "3#08:00-09:00"}, false, -3},
        {"1#08:30-08:45", {"1#08:00-09:00"}, false, 1},
        // "s1" is not "s12".
        {"s1#08:00-09:00", {"s12#08:30-09:00"}, false, -3},
        {"5#08:00-09:00", {"5", "7", "garbage#x"}, false, 1},
    };
    // Listed entries without usable times, such as "5" or "garbage#x", are passed over and do not
    // refuse the new task.
    for (const SCase& c : aCases)
        EXPECT_EQ(ptz::CheckPresetString(c.pszText, c.vecListed, c.bLibrary), c.nWant) << c.pszText;
}

TEST(PtzCommands, PresetValuesOutsideOneTo255AreRefused)
{
    // 0 means refused, which is clear because 0 is no valid preset. "0012" is refused although its
    // number is 12, and "99999999999", too large for a 32-bit int, must give 0 and not a wrapped
    // value.
    struct SCase {
        const char* psz;
        int nWant;
    } aCases[] = {{"1", 1}, {"255", 255}, {"12", 12}, {"0", 0}, {"256", 0}, {"0012", 0}, {"99999999999", 0}, {"", 0}};
    for (const SCase& c : aCases)
        EXPECT_EQ(ptz::PresetValue(c.psz), c.nWant) << c.psz;
    // Leading zeros are fine for this check, so a text can pass it and still be refused by
    // PresetValue, as "0012" is. An empty text is not a digit string.
    EXPECT_TRUE(ptz::IsDigitString("0123"));
    EXPECT_FALSE(ptz::IsDigitString(""));
    EXPECT_FALSE(ptz::IsDigitString("1 2"));
}
