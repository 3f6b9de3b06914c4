#include "controls/ReportSort.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportSort, ComparesByWhatTheTextsHold)
{
    struct {
        const char* a;
        const char* b;
        int nExpected; // sign of compare(a, b)
    } cases[] = {
        // integers, exactly and with their sign
        {"9", "10", -1},
        {"10", "100", -1},
        {"-5", "3", -1},
        {"-10", "-9", -1},
        {"-0", "0", 0},
        {"007", "7", 0},
        {" 42", "42", 0},
        {"4294967296", "4294967297", -1},
        {"99999999999999999999", "100000000000000000000", -1},
        // hexadecimal needs its prefix; words are texts
        {"0x1F", "20", 1},
        {"0x1F", "0x20", -1},
        {"bad", "cafe", -1},
        {"cafe", "bad", 1},
        // decimals and percentages
        {"12%", "3.5", 1},
        {"3.5", "12", -1},
        {"1e3", "999", 1},
        {"-2.5", "-2", -1},
        {"12 %", "3.5", 1}, // not a number: after every number
        {"12%%", "12%", 1},
        // dates in either spelling
        {"2023-01-02", "2023-1-10", -1},
        {"2023/12/31 23:59:59", "2024-1-1", -1},
        {"2023-1-10 08:00:00", "2023-01-10 07:59:59", 1},
        {"2023-01-10T08:00", "2023-01-10 07:00", 1},
        {"2024-02-30", "2024-01-01", 1}, // no such day: a text
        {"2023-01-10 24:00", "2023-01-10", 1},
        {"192.168.1.10", "192.168.1.9", -1}, // addresses are texts
        // texts, case-sensitive, capitals first
        {"camera", "Camera", 1},
        {"Camera", "camera", -1},
        {"abc", "abc", 0},
        {"", "a", -1},
        {"nan", "inf", 1},
        // numbers before dates before texts, in any mix
        {"100", "2023-01-02", -1},
        {"2023-01-02", "Cam", -1},
        {"5", "abc", -1},
        // common Chinese characters in the Windows client's (pinyin) order
        {"北京", "上海", -1},
        {"上海", "北京", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareReportTexts(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.nExpected)
            << '"' << c.a << "\" vs \"" << c.b << '"';
}

} // namespace
