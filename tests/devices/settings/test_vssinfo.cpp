// Config/VssInfo.xml: accounts round-trip (escaping included) with the
// credential protected, the root keeps its name, plain values from older
// files are read, and a missing or broken file does not lose a new account.
#include "devices/settings/VssInfoFile.h"
#include "foundation/Secret.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Saves account lists with SaveVssInfo, reads them back with LoadVssInfo, and looks at the raw
// file text in between, since a round trip alone would not show whether a credential was written
// in the clear. Neither call takes a path; both work on the VssInfo.xml that Path() names in the
// fixture's program directory, which is new for each test.
class VssInfoTest : public ::testing::Test {
protected:
    CTestProgramDir m_dir;
    std::string Path() const { return m_dir.ConfigFile("VssInfo.xml"); }
};

TEST_F(VssInfoTest, AccountsRoundTripWithProtectedCredential)
{
    const std::string strDigest = "0123456789ABCDEF0123456789ABCDEF";
    std::list<_VSS_INFO> lst(2);
    // The login id 7 is there to show that it comes back as 0, and the name and login carry the
    // characters XML has to escape.
    lst.front() = {7, "Plat \"A\" & <B>", "10.0.0.1", 8899, "op'er", strDigest};
    // An empty password must come back empty, not as some protected form of nothing.
    lst.back() = {0, "平台二", "platform.example", 9000, "admin", ""};
    ASSERT_TRUE(SaveVssInfo(lst));

    const std::string strText = ReadFileText(Path());
    EXPECT_EQ(strText.find(strDigest), std::string::npos) << "credential in the clear";
    EXPECT_NE(strText.find(SECRET_MARK), std::string::npos);
    EXPECT_NE(strText.find("&amp;"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    // Read and write for the owner only; the mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::list<_VSS_INFO> back;
    ASSERT_TRUE(LoadVssInfo(back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.front().DevName, "Plat \"A\" & <B>");
    EXPECT_EQ(back.front().LoginName, "op'er");
    EXPECT_EQ(back.front().Password, strDigest);
    EXPECT_EQ(back.front().nPort, 8899);
    EXPECT_EQ(back.front().nLoginId, 0); // a handle is never stored
    EXPECT_EQ(back.back().DevName, "平台二");
    EXPECT_EQ(back.back().IPAddr, "platform.example");
    EXPECT_EQ(back.back().Password, "");
}

TEST_F(VssInfoTest, ExistingFilesAreReadAndRewritten)
{
    struct Case {
        const char* pszName;
        const char* pszFile; // nullptr: no file
        size_t nAccountsRead;
        const char* pszRootAfterSave;
    };
    const Case cases[] = {
        {"plain credential of an older file, other root and element names",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Servers><Node DevName=\"a\" IPAddr=\"1.2.3.4\" "
         "LoginName=\"u\" Password=\"ABCDEF\" nPort=\"8899\"/></Servers>\n",
         1, "<Servers>"},
        {"missing file", nullptr, 0, "<VssList>"},
        {"broken file", "<VssList><Vq2Node", 0, "<VssList>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The cases share one directory, so the file saved by the previous case has to go first.
        std::filesystem::remove(Path());
        if (c.pszFile)
            WriteFileText(Path(), c.pszFile);
        std::list<_VSS_INFO> lst;
        // The return value is left unchecked because the cases include a missing and a broken
        // file; what counts is the list.
        LoadVssInfo(lst);
        ASSERT_EQ(lst.size(), c.nAccountsRead);
        if (c.nAccountsRead) {
            EXPECT_EQ(lst.front().Password, "ABCDEF");
        }
        lst.push_back({0, "new", "5.6.7.8", 1, "u", "SECRETDIGEST"});
        ASSERT_TRUE(SaveVssInfo(lst));
        const std::string strText = ReadFileText(Path());
        EXPECT_NE(strText.find(c.pszRootAfterSave), std::string::npos) << strText;
        // The closing quote makes this match the old value as it stood in the attribute: saving
        // must also protect a credential that was read in plain form.
        EXPECT_EQ(strText.find("ABCDEF\""), std::string::npos);
        EXPECT_EQ(strText.find("SECRETDIGEST"), std::string::npos);
        std::list<_VSS_INFO> back;
        ASSERT_TRUE(LoadVssInfo(back));
        // The accounts read plus the new one: 2 for the older file, 1 for the other two cases.
        ASSERT_EQ(back.size(), c.nAccountsRead + 1);
        EXPECT_EQ(back.back().Password, "SECRETDIGEST");
    }
    // The broken file was kept aside, not overwritten.
    EXPECT_TRUE(std::filesystem::exists(Path() + ".bad"));
}

TEST_F(VssInfoTest, EmptyListWritesRootWithoutChildren)
{
    // The state after the last account is removed: the file is still written, with its root and no
    // account elements.
    ASSERT_TRUE(SaveVssInfo({}));
    const std::string strText = ReadFileText(Path());
    EXPECT_NE(strText.find("VssList"), std::string::npos);
    EXPECT_EQ(strText.find("Vq2Node"), std::string::npos);
}

} // namespace
