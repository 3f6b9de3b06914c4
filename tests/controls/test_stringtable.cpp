/*
 * Checks the string table in two layers: ParseStringTable() on literal texts, and the loaded table
 * that LoadStringTable() fills and LoadResString() and ResText() read. The loaded table outlives a
 * call, so the loading tests choose a language before they read a text, and the last one goes back
 * to Simplified Chinese. Those tests create a CTestProgramDir first, and language files must be
 * written below it before the load that is to see them.
 */
#include "controls/StringTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(StringTable, ParsesEntriesAndReportsBadLines)
{
    // A bad line costs only itself: in the last case six lines are rejected and 4=ok is still
    // taken. Blanks around the id are dropped, those in the text are kept, and the later of two
    // equal ids wins.
    struct {
        const char* pszText;
        std::map<unsigned, std::string> expected;
        size_t nErrors;
    } cases[] = {
        {"850=OK\n851=Cancel\n", {{850, "OK"}, {851, "Cancel"}}, 0},
        {"# comment\n\n   \n850=OK\r\n", {{850, "OK"}}, 0},
        {"\xEF\xBB\xBF" "228=a", {{228, "a"}}, 0},
        {"1= lead and trail \n", {{1, " lead and trail "}}, 0},
        {"1=a=b\n", {{1, "a=b"}}, 0},
        {" 7 =x\n", {{7, "x"}}, 0},
        {"1=line\\nnext\\\\\\t\\r\n", {{1, "line\nnext\\\t\r"}}, 0},
        {"1=first\n1=second\n", {{1, "second"}}, 0},
        {"1=\n", {{1, ""}}, 0},
        {"no equals\nx1=a\n=a\n-1=a\n2=bad\\q\n3=ends\\\n4=ok\n", {{4, "ok"}}, 6},
    };
    for (const auto& c : cases) {
        std::map<unsigned, std::string> tbl;
        std::vector<std::string> vecErrors;
        ParseStringTable(c.pszText, tbl, &vecErrors);
        EXPECT_EQ(tbl, c.expected) << c.pszText;
        EXPECT_EQ(vecErrors.size(), c.nErrors) << c.pszText;
    }
}

TEST(StringTable, BuiltInTablesAreWellFormed)
{
    // A stray backslash or a missing '=' would silently drop a text; and the
    // Chinese table is the fallback of every other language, so it holds
    // every id the English one has.
    std::map<unsigned, std::string> tblChinese, tblEnglish;
    std::vector<std::string> vecErrors;
    ParseStringTable(BuiltinStringTableText(LANGUAGE_SIMPLIFIED_CHINESE), tblChinese, &vecErrors);
    ParseStringTable(BuiltinStringTableText(LANGUAGE_ENGLISH), tblEnglish, &vecErrors);
    EXPECT_EQ(vecErrors, std::vector<std::string>());
    for (const auto& [nId, strText] : tblEnglish)
        EXPECT_TRUE(tblChinese.count(nId)) << "id " << nId << " has no Chinese text";
    EXPECT_EQ(BuiltinStringTableText(LANGUAGE_RUSSIAN), nullptr);
}

TEST(StringTable, LanguageFromSettingText)
{
    // The comparison is exact, case included: "english" falls back to 0 just as the unknown
    // "German" does.
    const std::pair<const char*, int> cases[] = {
        {"Simplified Chinese", 0}, {"", 0},          {"English", 1}, {"english", 0}, {"Traditional Chinese", 2},
        {"Russian", 3},            {"Turkish", 5},   {"German", 0},
    };
    for (const auto& [pszText, nLanguage] : cases)
        EXPECT_EQ(LanguageFromText(pszText), nLanguage) << pszText;
}

TEST(StringTable, BuiltInLanguagesAndFallbacks)
{
    CTestProgramDir dir;
    EXPECT_TRUE(LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE));
    EXPECT_EQ(LoadResString(850), "确定");
    EXPECT_EQ(LoadResString(851), "取消");
    EXPECT_EQ(LoadResString(999999), "");

    EXPECT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
    EXPECT_EQ(GetStringTableLanguage(), LANGUAGE_ENGLISH);
    EXPECT_EQ(LoadResString(850), "OK");
    EXPECT_EQ(LoadResString(228), "The program is runing...");
    EXPECT_EQ(ResText(319), QStringLiteral("Are you sure to close all surveillance video?"));

    // A language without a table of its own: Simplified Chinese serves.
    std::string strError;
    // A false result still leaves a usable table: the Chinese one is loaded, and the error text
    // names the file that was looked for.
    EXPECT_FALSE(LoadStringTable(LANGUAGE_RUSSIAN, &strError));
    EXPECT_NE(strError.find("ru.txt"), std::string::npos);
    EXPECT_EQ(GetStringTableLanguage(), LANGUAGE_SIMPLIFIED_CHINESE);
    EXPECT_EQ(LoadResString(850), "确定");
    EXPECT_TRUE(LoadStringTable(42)); // out of range: Simplified Chinese
    EXPECT_EQ(GetStringTableLanguage(), LANGUAGE_SIMPLIFIED_CHINESE);
    EXPECT_EQ(LoadResString(851), "取消");
}

TEST(StringTable, FilesBesideTheProgramAddAndCorrect)
{
    CTestProgramDir dir;
    std::filesystem::create_directories(dir.Path() + "lang");
    WriteFileText(dir.Path() + "lang/ru.txt", "850=ОК\nbroken line\n");
    WriteFileText(dir.Path() + "lang/en.txt", "851=Abort\n");

    // The broken line in ru.txt does not fail the load; the entry before it counts.
    EXPECT_TRUE(LoadStringTable(LANGUAGE_RUSSIAN));
    EXPECT_EQ(GetStringTableLanguage(), LANGUAGE_RUSSIAN);
    EXPECT_EQ(LoadResString(850), "ОК");
    EXPECT_EQ(LoadResString(851), "取消"); // missing in the file: the built-in Chinese text

    EXPECT_TRUE(LoadStringTable(LANGUAGE_ENGLISH));
    EXPECT_EQ(LoadResString(851), "Abort");
    EXPECT_EQ(LoadResString(850), "OK"); // the built-in English text stays
    // Replaces the table changed by en.txt, so "Abort" does not stay loaded after this test.
    LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
}

} // namespace
