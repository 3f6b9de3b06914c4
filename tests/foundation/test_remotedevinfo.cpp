/*
 * Checks loading and saving of the remote device list against real files in a test program
 * directory. Each test drives LoadRemoteDevInfo or SaveRemoteDevInfo and then looks at both
 * results: the list in memory and what lies on disk, meaning the XML file itself and the ".bad"
 * copy that an unparsable file leaves behind. The two functions take no path, so the fixture's
 * directory must exist before they are called, and File() names the place where the tests expect
 * the file.
 */
#include "foundation/RemoteDevInfoFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// Found by GoogleTest for its failure messages.
void PrintTo(const SRemoteDevInfo& d, std::ostream* os)
{
    *os << d.ParentIp << ":" << d.ParentPort << " " << d.MyIp << " " << d.Mac << " " << d.DevName;
}

namespace {

// Compared byte for byte with the file, so the line feeds and the closing newline count too.
const std::string kTemplate = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n</DevList>\n";

class RemoteDevInfoTest : public ::testing::Test {
protected:
    std::string File() const { return m_dir.ConfigFile("RemoteDevInfo.xml"); }
    CTestProgramDir m_dir;
};

TEST_F(RemoteDevInfoTest, ReadsDevicesOrStartsFromTheTemplateKeepingABrokenFile)
{
    // The expected entry below has 259 characters, so an over-long text is cut and its device
    // still kept.
    const std::string strLong(300, 'n');
    struct {
        const char* pszName;
        std::string strContent; // empty: no file
        bool bLoaded;
        std::vector<SRemoteDevInfo> devices;
        bool bTemplateAfter; // the file holds the template afterwards
    } cases[] = {
        {"missing", "", false, {}, true},
        {"broken", "<DevList><RemodeDev ParentIp=", false, {}, true},
        {"no root", "<?xml version=\"1.0\" ?>\n", true, {}, false},
        {"devices, any element name, defaults for missing attributes",
         "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n"
         "<RemodeDev ParentIp=\"127.0.0.1\" ParentPort=\"6000\" MyIp=\"127.0.0.2\" Mac=\"00-11\" DevName=\"Gate\"/>\n"
         "<Other DevName=\"" + strLong + "\" ParentPort=\"x\"/>\n</DevList>\n",
         true,
         {{"127.0.0.1", 6000, "127.0.0.2", "00-11", "Gate"}, {"0", 0, "0", "0", std::string(259, 'n')}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // All cases share one directory. Without this the "no root" case would find the ".bad"
        // file that "broken" left.
        fs::remove(File());
        fs::remove(File() + ".bad");
        if (!c.strContent.empty())
            WriteFileText(File(), c.strContent);
        // The old entry shows that loading replaces the list even when it returns false.
        std::vector<SRemoteDevInfo> devices{{"stale", 1, "", "", ""}};
        EXPECT_EQ(LoadRemoteDevInfo(devices), c.bLoaded);
        EXPECT_EQ(devices, c.devices);
        EXPECT_EQ(ReadFileText(File()) == kTemplate, c.bTemplateAfter);
        const bool bBroken = std::string(c.pszName) == "broken";
        EXPECT_EQ(fs::exists(File() + ".bad"), bBroken);
        if (bBroken) {
            EXPECT_EQ(ReadFileText(File() + ".bad"), c.strContent);
        }
    }
}

TEST_F(RemoteDevInfoTest, SavedDevicesReadBackAndABrokenFileIsKept)
{
    // Held as UTF-8 in memory while the file declares gb2312, so the round trip covers both
    // conversions.
    const std::string strChinese = "\xE9\x97\xA8\xE5\x8F\xA3"; // "门口"
    const std::vector<SRemoteDevInfo> devices = {{"10.0.0.1", 6000, "192.168.1.9", "00-11-22", strChinese},
                                                 {"10.0.0.2", 7000, "192.168.1.10", "", "Yard & \"Back\""}};
    WriteFileText(File(), "<DevList><RemodeDev");
    ASSERT_TRUE(SaveRemoteDevInfo(devices));
    EXPECT_EQ(ReadFileText(File() + ".bad"), "<DevList><RemodeDev");

    const std::string strText = ReadFileText(File());
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // "starts with" test.
    EXPECT_EQ(strText.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<DevList>\n\t<RemodeDev ParentIp=\"10.0.0.1\"", 0),
              0u)
        << strText;
    std::vector<SRemoteDevInfo> back;
    ASSERT_TRUE(LoadRemoteDevInfo(back));
    // The second device has an empty Mac. It must come back empty and not as "0", which stands
    // only for a missing attribute.
    EXPECT_EQ(back, devices);

    // Nothing shown at the close: an empty list, and no temporary file left.
    ASSERT_TRUE(SaveRemoteDevInfo({}));
    // The list still holds two devices here, so an empty result must come from the load.
    ASSERT_TRUE(LoadRemoteDevInfo(back));
    EXPECT_TRUE(back.empty());
    int nFiles = 0;
    for (const auto& e : fs::directory_iterator(m_dir.Path() + "Config"))
        nFiles += e.path().filename().string().rfind("RemoteDevInfo.xml", 0) == 0;
    EXPECT_EQ(nFiles, 2); // the file and its .bad
}

} // namespace
