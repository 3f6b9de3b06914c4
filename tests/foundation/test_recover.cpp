#include "compat/CodePage.h"
#include "foundation/Log.h"
#include "foundation/Recover.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace {

class RecoverTest : public ::testing::Test {
protected:
    void SetUp() override { g_lstSurStatusInfo.clear(); }
    void TearDown() override
    {
        g_lstSurStatusInfo.clear();
        SetCurUser("");
    }
    std::string File() const { return m_dir.ConfigFile("Recover.xml"); }
    // Loads as the user into a fresh list.
    std::list<_SUR_STATUS_INFO> LoadAs(const std::string& strUser)
    {
        SetCurUser(strUser);
        g_lstSurStatusInfo.clear();
        LoadRecoverInfo();
        return g_lstSurStatusInfo;
    }

    CTestProgramDir m_dir;
};

TEST_F(RecoverTest, EachUserSeesAndRewritesOnlyOwnPanes)
{
    EXPECT_FALSE(LoadRecoverInfo()); // no file: the template
    EXPECT_EQ(ReadFileText(File()), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecoverInfo>\n"
                                    "\t<DispStatus UserName=\"admin\" DispMode=\"4\" />\n</RecoverInfo>\n");

    const std::string strChinese = "\xE9\x97\xA8\xE5\x8F\xA3"; // "门口"
    SetCurUser("A");
    g_lstSurStatusInfo = {{"C1", "Cam", 0, 0, 4}, {"D1", strChinese, 3, 1, 9}};
    ASSERT_TRUE(SaveRecoverInfo());
    SetCurUser("B");
    g_lstSurStatusInfo = {{"C2", "Gate", 5, 0, 16}};
    ASSERT_TRUE(SaveRecoverInfo());

    EXPECT_EQ(LoadAs("A"), (std::list<_SUR_STATUS_INFO>{{"C1", "Cam", 0, 0, 4}, {"D1", strChinese, 3, 1, 9}}));
    EXPECT_TRUE(LoadAs("a").empty()); // case counts
    // B saves again: A's elements stay where they were, before B's.
    SetCurUser("B");
    g_lstSurStatusInfo = {{"C3", "Yard", 1, 0, 4}, {"C2", "Gate", 2, 0, 4}};
    ASSERT_TRUE(SaveRecoverInfo());
    std::string strBytes = ReadFileText(File());
    EXPECT_LT(strBytes.find("UserName=\"A\""), strBytes.find("UserName=\"B\""));
    EXPECT_NE(strBytes.find(Utf8ToGb(strChinese)), std::string::npos);
    EXPECT_NE(strBytes.find("<SurStauts UserName=\"B\" DevId=\"C3\" DevName=\"Yard\" WndNo=\"1\" MonitorNum=\"0\" "
                            "DispMode=\"4\" />"),
              std::string::npos)
        << strBytes;
    EXPECT_EQ(LoadAs("B"), (std::list<_SUR_STATUS_INFO>{{"C3", "Yard", 1, 0, 4}, {"C2", "Gate", 2, 0, 4}}));
    EXPECT_EQ(LoadAs("A").size(), 2u);
    // The template's DispStatus of admin is gone only after admin saves.
    EXPECT_NE(strBytes.find("<DispStatus UserName=\"admin\""), std::string::npos);
    SetCurUser("admin");
    g_lstSurStatusInfo.clear();
    ASSERT_TRUE(SaveRecoverInfo());
    EXPECT_EQ(ReadFileText(File()).find("DispStatus"), std::string::npos);
}

// A save off the caller's thread writes the list as it was when asked,
// saves keep their order (a later plain save is not overtaken by an earlier
// queued one), and a file that cannot be written is reported as a failure.
TEST_F(RecoverTest, LaterSaveWritesTheListAsAskedInOrderAndReportsFailure)
{
    SetCurUser("A");
    g_lstSurStatusInfo = {{"C1", "Cam", 0, 0, 4}};
    std::mutex mtx;
    std::vector<bool> vecResults;
    auto record = [&](bool bOk) {
        std::lock_guard lock(mtx);
        vecResults.push_back(bOk);
    };
    SaveRecoverInfoLater(record);
    g_lstSurStatusInfo = {{"C2", "Gate", 1, 0, 4}}; // after the ask: not in that save
    SaveRecoverInfoLater(record);
    g_lstSurStatusInfo = {{"C3", "Yard", 2, 0, 4}};
    ASSERT_TRUE(SaveRecoverInfo()); // waits for both, then writes C3
    {
        std::lock_guard lock(mtx);
        EXPECT_EQ(vecResults, (std::vector<bool>{true, true}));
    }
    EXPECT_EQ(LoadAs("A"), (std::list<_SUR_STATUS_INFO>{{"C3", "Yard", 2, 0, 4}}));

    // The first queued save alone wrote C1 only.
    g_lstSurStatusInfo = {{"C1", "Cam", 0, 0, 4}};
    SaveRecoverInfoLater(record);
    g_lstSurStatusInfo.clear();
    WaitRecoverInfoSaved();
    EXPECT_EQ(LoadAs("A"), (std::list<_SUR_STATUS_INFO>{{"C1", "Cam", 0, 0, 4}}));

    // The configuration folder is a file now: nothing can be written there.
    std::filesystem::remove_all(m_dir.Path() + "Config");
    WriteFileText(m_dir.Path() + "Config", "not a folder");
    SaveRecoverInfoLater(record);
    WaitRecoverInfoSaved();
    std::lock_guard lock(mtx);
    ASSERT_EQ(vecResults.size(), 4u);
    EXPECT_FALSE(vecResults.back());
}

TEST_F(RecoverTest, MissingAttributesAndBrokenFile)
{
    WriteFileText(File(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<RecoverInfo>\r\n"
                          "<SurStauts UserName=\"A\" DevName=\"Cam\" WndNo=\"x\" />\r\n</RecoverInfo>\r\n");
    EXPECT_EQ(LoadAs("A"), (std::list<_SUR_STATUS_INFO>{{"", "Cam", 0, 0, 0}}));

    const std::string strBroken = "<RecoverInfo><SurStauts UserName=\"A\"";
    WriteFileText(File(), strBroken);
    EXPECT_TRUE(LoadAs("A").empty());
    EXPECT_EQ(ReadFileText(File() + ".bad"), strBroken);
    EXPECT_NE(ReadFileText(File()).find("<RecoverInfo>"), std::string::npos);
}

} // namespace
