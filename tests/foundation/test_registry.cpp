/*
 * Exercises a registry emulation kept in one file, with the language, partner and auto-run helpers
 * built beside it. Each test runs in its own program folder, so a key missing at the start of one
 * test cannot come from another. Opening for writing creates a key, while opening for reading
 * requires it to exist. Failed reads are checked to leave the caller's output alone.
 */
#include "compat/ModuleDir.h"
#include "foundation/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this folder is set up before the body runs
    // and lasts until it ends.
    CTestProgramDir m_dir;
};

TEST_F(RegistryTest, OpenForReadFailsOnMissingKeyAndReadLeavesOutput)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_LANGUAGE));
    EXPECT_EQ(reg.GetLastResult(), REG_FILE_NOT_FOUND);
    std::string strOut = "unchanged";
    EXPECT_FALSE(reg.Read("Language", strOut));
    EXPECT_EQ(strOut, "unchanged");

    ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, REG_KEY_LANGUAGE));
    ASSERT_TRUE(reg.Write("Other", "x"));
    reg.Close();
    // The key exists now but holds only "Other", so this separates a missing value from the
    // missing key above.
    ASSERT_TRUE(reg.OpenForRead(HKEY_LOCAL_MACHINE, REG_KEY_LANGUAGE));
    EXPECT_EQ(reg.GetKeyPath(), REG_KEY_LANGUAGE);
    EXPECT_FALSE(reg.Read("Language", strOut));
    EXPECT_EQ(strOut, "unchanged");
}

TEST_F(RegistryTest, TextValueLimitsTypesAndDelete)
{
    // The read limit is 200 bytes with the terminator: 199 characters fit, 200 do not. The write
    // succeeds in both cases.
    struct Case {
        std::string strValue;
        bool bReadable;
    } cases[] = {
        {"", true},
        {"English", true},
        {std::string(199, 'a'), true},
        {std::string(200, 'a'), false},
        {"\xE4\xB8\xAD\xE6\x96\x87", true}, // non-ASCII text survives the file
    };
    for (const Case& c : cases) {
        {
            // The inner block destroys the writer before the reader opens the key, so the value
            // must come from what was stored.
            CRegistry reg(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, "Software\\VQ\\Test"));
            ASSERT_TRUE(reg.Write("Value", c.strValue));
            EXPECT_EQ(reg.GetLastType(), REG_SZ);
            // The size counts bytes plus the terminator: the six-byte UTF-8 text gives 7.
            EXPECT_EQ(reg.GetLastSize(), c.strValue.size() + 1);
        }
        CRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenForRead(HKEY_LOCAL_MACHINE, "Software\\VQ\\Test"));
        std::string strOut = "before";
        EXPECT_EQ(reg.Read("Value", strOut), c.bReadable) << c.strValue.size();
        EXPECT_EQ(strOut, c.bReadable ? c.strValue : "before");
    }
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, "Software\\VQ\\Test"));
    ASSERT_TRUE(reg.WriteInt("Count", -5));
    int32_t n = 0;
    EXPECT_TRUE(reg.ReadInt("Count", n));
    EXPECT_EQ(n, -5);
    std::string s;
    EXPECT_FALSE(reg.Read("Count", s)); // a number is not a text value
    EXPECT_TRUE(reg.DeleteValue("Value"));
    EXPECT_FALSE(reg.ValueExists("Value"));
    EXPECT_FALSE(reg.DeleteValue("Value"));
    // Deleting the parent takes the Test key below it along.
    EXPECT_TRUE(reg.DeleteKey(HKEY_LOCAL_MACHINE, "Software\\VQ"));
    EXPECT_FALSE(reg.OpenForRead(HKEY_LOCAL_MACHINE, "Software\\VQ\\Test"));
}

TEST_F(RegistryTest, PartnerNumberUpperCaseAndLanguage)
{
    std::string strPartner = "keep";
    EXPECT_FALSE(ReadPartnerNumber(strPartner));
    EXPECT_EQ(strPartner, "keep");
    EXPECT_EQ(ReadLanguageValue(), "");
    {
        CRegistry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.Open(HKEY_LOCAL_MACHINE, REG_KEY_PARTNER));
        // Stored in lower case on purpose: the upper case appears in what ReadPartnerNumber
        // returns.
        reg.Write("Number", "ab12c");
    }
    EXPECT_TRUE(ReadPartnerNumber(strPartner));
    EXPECT_EQ(strPartner, "AB12C");
    ASSERT_TRUE(WriteLanguageValue("English"));
    EXPECT_EQ(ReadLanguageValue(), "English");
    // Everything lives in the one file under the user configuration folder.
    EXPECT_TRUE(std::filesystem::exists(GetUserConfigDir() + "registry.ini"));
}

TEST_F(RegistryTest, AutoRunEntryStartsTheRealExecutable)
{
    EXPECT_FALSE(IsAutoRunSet());
    // Unlike DeleteValue, which returns false for a missing value, this succeeds when there is no
    // entry.
    EXPECT_TRUE(DeleteAutoRun()); // nothing to delete is fine
    ASSERT_TRUE(SetAutoRun());
    EXPECT_TRUE(IsAutoRunSet());
    std::string strEntry = ReadFileText(GetAutoRunEntryPath());
    EXPECT_EQ(GetAutoRunEntryPath().rfind(m_dir.Path(), 0), 0u); // under XDG_CONFIG_HOME
    // The path is quoted inside the entry, so a folder name with spaces stays one argument.
    EXPECT_NE(strEntry.find("Exec=\"" + GetModuleFilePath() + "\"\n"), std::string::npos) << strEntry;
    EXPECT_NE(strEntry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_TRUE(DeleteAutoRun());
    EXPECT_FALSE(IsAutoRunSet());
}

} // namespace
