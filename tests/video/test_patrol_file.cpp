// Tours and Config/PatrolInfo.xml: the entry splitter, pane-tour names,
// the file's round trip (also a file written by the Windows client in
// gb2312 with CR LF and a zero-filled tail), and that a broken file is kept
// as .bad and a save is never dropped.
#include "compat/CodePage.h"
#include "foundation/XmlFile.h"
#include "support/TestSupport.h"
#include "video/PatrolInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks the free functions that split tour entries and pane-tour names and that load and save the
// tour list. The first tests run tables of inputs through the two splitters and touch no file. The
// file tests share a fixture that supplies a program directory; they seed the tour file with raw
// text or by saving, then load it into a list. Saving changes the caller's list as well as the
// file, so a test can load into a second list and compare the two. Some tests read the raw text or
// XML instead, because a writer and reader that were wrong in the same way would still agree.
TEST(PatrolEntry, ParsePatrolDevNameExamples)
{
    struct Case {
        const char* pszEntry;
        const char* pszName;
        int nType;
        int nResult;
    } const cases[] = {
        {"cam1:SubStream", "cam1", 1, 0},
        {"cam1:MainStream", "cam1", 0, 0},
        {"10.0.0.5:CH02:MainStream", "10.0.0.5:CH02", 0, 0},
        {"10.0.0.5:CH02:SubStream", "10.0.0.5:CH02", 1, 0},
        {"10.0.0.5:CH02", "10.0.0.5:CH02", 0, 0},
        {"cam1", "cam1", 1, -2},
        {":SubStream", ":SubStream", 1, -2}, // a colon only at the start
        {"cam1:substream", "cam1:substream", 0, 0}, // words compare exactly
        {"", "", 1, -2},
    };
    for (const Case& c : cases) {
        // The outputs start with values no case expects, so a path that forgets to write one
        // fails, including the -2 cases.
        std::string strName = "junk";
        int nType = 7;
        EXPECT_EQ(ParsePatrolDevName(c.pszEntry, &strName, &nType), c.nResult) << c.pszEntry;
        EXPECT_EQ(strName, c.pszName) << c.pszEntry;
        EXPECT_EQ(nType, c.nType) << c.pszEntry;
    }
    // A null for any of the three pointers gives -1 and leaves the other outputs untouched, unlike
    // -2, which fills them.
    std::string strName = "kept";
    int nType = 5;
    EXPECT_EQ(ParsePatrolDevName(nullptr, &strName, &nType), -1);
    EXPECT_EQ(ParsePatrolDevName("cam1", nullptr, &nType), -1);
    EXPECT_EQ(ParsePatrolDevName("cam1", &strName, nullptr), -1);
    EXPECT_EQ(strName, "kept");
    EXPECT_EQ(nType, 5);
    // Names are cut to the 255-byte field.
    ParsePatrolDevName((std::string(300, 'a') + ":SubStream").c_str(), &strName, &nType);
    EXPECT_EQ(strName.size(), 255u);
}

TEST(PatrolEntry, OnlyPaneNamesArePaneTours)
{
    // A pane name is Player or PlayerEx1 to PlayerEx3, a dash, then digits up to the end.
    // "Player7" lacks the dash, "Player-1a" has a tail and "MyPlayer-1" does not start with the
    // prefix.
    struct Case {
        const char* psz;
        bool bPane;
        const char* pszPrefix;
        int nNumber;
    } const cases[] = {
        {"Player-1", true, "Player", 1},     {"Player-100", true, "Player", 100},
        {"PlayerEx1-5", true, "PlayerEx1", 5}, {"PlayerEx3-12", true, "PlayerEx3", 12},
        {"Player7", false, "", 0},           {"PlayerEx4-1", false, "", 0},
        {"MyPlayer-1", false, "", 0},        {"Player-", false, "", 0},
        {"Player-1a", false, "", 0},         {"Decoder 1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string strPrefix;
        int n = 0;
        EXPECT_EQ(IsPanePatrolName(c.psz), c.bPane) << c.psz;
        EXPECT_EQ(SplitPanePatrolName(c.psz, &strPrefix, &n), c.bPane) << c.psz;
        // Prefix and number are compared only for pane names; what the splitter leaves in them for
        // other names is not pinned down here.
        if (c.bPane) {
            EXPECT_EQ(strPrefix, c.pszPrefix);
            EXPECT_EQ(n, c.nNumber);
        }
    }
}

// Builds one tour stop. Entries fill the device slots from index 0 and later slots keep their
// default; the caller must not pass more entries than the point has slots, as the index is not
// checked.
_PATROL_POINT Point(const std::string& strMode, const std::string& strStay, std::vector<std::string> vecEntries)
{
    _PATROL_POINT pt;
    pt.szDispMode = strMode;
    pt.szStayTime = strStay;
    for (size_t i = 0; i < vecEntries.size(); ++i)
        pt.szDevName[i] = vecEntries[i];
    return pt;
}

class PatrolFileTest : public ::testing::Test {
protected:
    // The load and save calls take no path, so this has to name the same file they find through
    // the program directory.
    std::string Path() const { return m_dir.ConfigFile("PatrolInfo.xml"); }
    CTestProgramDir m_dir;
};

TEST_F(PatrolFileTest, MissingFileBecomesTheTemplate)
{
    // The stale entry shows that loading empties the list even when it returns -1.
    std::list<_PATROL_INFO> lst{{"stale", {}}};
    EXPECT_EQ(LoadPatrolInfoFile(lst), -1);
    EXPECT_TRUE(lst.empty());
    const std::string strTabs = "\t\t\t\t\t\t   ";
    const std::string strWant = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n" + strTabs + "<PatrolList>\n" + strTabs +
                                "</PatrolList>";
    EXPECT_EQ(ReadFileText(Path()), strWant);
    // Counted in bytes: 41 for the header with its newline, 9 + 13 for the indented opening tag
    // with its newline, and 9 + 13 for the indented closing tag.
    EXPECT_EQ(strWant.size(), 85u);
    // And it reads as an empty list from then on.
    EXPECT_EQ(LoadPatrolInfoFile(lst), 0);
    EXPECT_TRUE(lst.empty());
}

TEST_F(PatrolFileTest, ToursRoundTripWithStreamWords)
{
    std::list<_PATROL_INFO> lst;
    ASSERT_EQ(SavePatrolTour(lst, "Decoder A",
                             {Point("1", "10", {"cam1:MainStream", "10.0.0.5:CH02:SubStream", "", "摄像机:SubStream"}),
                              Point("16", "20", {"cam2:SubStream"})}),
              0);
    ASSERT_EQ(SavePatrolTour(lst, "Player-1", {Point("", "10", {"cam1"}), Point("", "15", {"10.0.0.5:CH02"})}), 0);
    // Many colons but no stream word at the end, so the whole string has to survive as the name.
    ASSERT_EQ(SavePatrolTour(lst, "PlayerEx2-7", {Point("", "30", {"AA:BB:CC:DD:EE:FF:1.2.3.4:IPC-3"})}), 0);

    // The elements as written: device parts and stream types.
    TiXmlDocument doc;
    ASSERT_EQ(LoadXmlFile(Path(), doc), XmlLoad::Ok);
    const TiXmlElement* pDecoder = doc.RootElement()->FirstChildElement("Patrol");
    ASSERT_TRUE(pDecoder);
    EXPECT_EQ(GetNodeText(pDecoder->FirstChildElement("DecodeName")), "Decoder A");
    const TiXmlElement* pPoint = pDecoder->FirstChildElement("Point");
    EXPECT_EQ(GetNodeText(pPoint->FirstChildElement("DispMode")), "1");
    const TiXmlElement* p1 = pPoint->FirstChildElement("DevName1");
    EXPECT_EQ(GetNodeText(p1), "cam1");
    EXPECT_STREQ(p1->Attribute("StreamType"), "0");
    const TiXmlElement* p2 = pPoint->FirstChildElement("DevName2");
    EXPECT_EQ(GetNodeText(p2), "10.0.0.5:CH02");
    EXPECT_STREQ(p2->Attribute("StreamType"), "1");
    // An empty slot is written as an element without the attribute, so it reads back as empty
    // rather than as a bare stream word.
    EXPECT_EQ(pPoint->FirstChildElement("DevName3")->Attribute("StreamType"), nullptr);
    // Only four entries were given, but the elements are written up to the sixteenth.
    ASSERT_TRUE(pPoint->FirstChildElement("DevName16"));
    const TiXmlElement* pPane = pDecoder->NextSiblingElement("Patrol")->FirstChildElement("Point");
    EXPECT_STREQ(pPane->FirstChildElement("DevName1")->Attribute("StreamType"), "1");
    EXPECT_STREQ(pPane->NextSiblingElement("Point")->FirstChildElement("DevName1")->Attribute("StreamType"), "0");

    std::list<_PATROL_INFO> back;
    ASSERT_EQ(LoadPatrolInfoFile(back), 0);
    EXPECT_EQ(back, lst);
}

TEST_F(PatrolFileTest, StreamTypeAttributeRules)
{
    // Covers a number other than 0 or 1, a value that is not a number, a missing attribute, and an
    // attribute on an empty name. The unknown elements Other and Junk must be passed over.
    WriteFileText(Path(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<PatrolList>\n"
                          "<Patrol><DecodeName>Dec</DecodeName><Point><StayTime>10</StayTime><DispMode>1</DispMode>"
                          "<DevName1 StreamType=\"2\">a</DevName1><DevName2 StreamType=\"x\">b</DevName2>"
                          "<DevName3>c</DevName3><DevName4 StreamType=\"1\"></DevName4><Other>z</Other></Point></Patrol>"
                          "<Patrol><DecodeName>Player7</DecodeName><Point><DevName1 StreamType=\"1\">d</DevName1></Point></Patrol>"
                          "<Patrol><DecodeName>Player-2</DecodeName><Point><DevName1 StreamType=\"1\">e</DevName1></Point></Patrol>"
                          "<Junk/></PatrolList>\n");
    std::list<_PATROL_INFO> lst;
    ASSERT_EQ(LoadPatrolInfoFile(lst), 0);
    ASSERT_EQ(lst.size(), 3u);
    const _PATROL_POINT& pt = lst.front().lstPoint.front();
    EXPECT_EQ(pt.szDevName[0], "a:SubStream");
    EXPECT_EQ(pt.szDevName[1], "b:MainStream");
    EXPECT_EQ(pt.szDevName[2], "c");
    EXPECT_EQ(pt.szDevName[3], "");
    // A decoder named "Player7" is a decoder: its words stay.
    EXPECT_EQ(std::next(lst.begin())->lstPoint.front().szDevName[0], "d:SubStream");
    // "Player-2" is a pane name, so the stream word is dropped although the attribute is there.
    EXPECT_EQ(lst.back().lstPoint.front().szDevName[0], "e");
}

TEST_F(PatrolFileTest, WindowsClientFileReadsUnchanged)
{
    // gb2312 bytes, CR LF, tabs, and the zero-filled tail of the 2,048-byte
    // buffer the Windows client writes its template into.
    std::string strText = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
                          "<PatrolList>\r\n"
                          "\t<Patrol>\r\n\t\t<DecodeName>解码器一</DecodeName>\r\n"
                          "\t\t<Point>\r\n\t\t\t<StayTime>15</StayTime>\r\n\t\t\t<DispMode>0</DispMode>\r\n"
                          "\t\t\t<DevName1 StreamType=\"0\">大门</DevName1>\r\n\t\t\t<DevName2></DevName2>\r\n"
                          "\t\t</Point>\r\n\t</Patrol>\r\n"
                          "\t<Patrol>\r\n\t\t<DecodeName>Player-1</DecodeName>\r\n"
                          "\t\t<Point>\r\n\t\t\t<StayTime>10</StayTime>\r\n\t\t\t<DispMode></DispMode>\r\n"
                          "\t\t\t<DevName1 StreamType=\"1\">后门</DevName1>\r\n\t\t</Point>\r\n\t</Patrol>\r\n"
                          "</PatrolList>\r\n";
    std::string strBytes = Utf8ToGb(strText);
    // Padding comes after the conversion because the buffer size counts gb2312 bytes, not the
    // UTF-8 bytes of the literal.
    strBytes.resize(2048, '\0');
    WriteFileText(Path(), strBytes);
    std::list<_PATROL_INFO> lst;
    ASSERT_EQ(LoadPatrolInfoFile(lst), 0);
    ASSERT_EQ(lst.size(), 2u);
    EXPECT_EQ(lst.front().szDecodeName, "解码器一");
    EXPECT_EQ(lst.front().lstPoint.front().szStayTime, "15");
    EXPECT_EQ(lst.front().lstPoint.front().szDevName[0], "大门:MainStream");
    EXPECT_EQ(lst.back().lstPoint.front().szDevName[0], "后门");
    // Saving one tour writes the other back as it was.
    ASSERT_EQ(SavePatrolTour(lst, "Player-1", {Point("", "20", {"后门"})}), 0);
    std::list<_PATROL_INFO> back;
    ASSERT_EQ(LoadPatrolInfoFile(back), 0);
    EXPECT_EQ(back, lst);
    // The decoder's name has now been through a gb2312 read, write and read again.
    EXPECT_EQ(back.front().szDecodeName, "解码器一");
}

TEST_F(PatrolFileTest, SaveReplacesMovesAndRemoves)
{
    WriteFileText(Path(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<PatrolList>"
                          "<Patrol><DecodeName>Player-1</DecodeName><Point><StayTime>10</StayTime><DevName1>a</DevName1></Point></Patrol>"
                          "<Patrol><DecodeName>Player-2</DecodeName><Point><StayTime>10</StayTime><DevName1>b</DevName1></Point></Patrol>"
                          "<Patrol><DecodeName>Player-1</DecodeName><Point><StayTime>10</StayTime><DevName1>c</DevName1></Point></Patrol>"
                          "</PatrolList>\n");
    std::list<_PATROL_INFO> lst;
    ASSERT_EQ(LoadPatrolInfoFile(lst), 0);
    ASSERT_EQ(lst.size(), 3u); // two of one name load both

    // Saving Player-1 replaces the first of that name and moves it to the end.
    ASSERT_EQ(SavePatrolTour(lst, "Player-1", {Point("", "12", {"x"})}), 0);
    std::list<_PATROL_INFO> back;
    LoadPatrolInfoFile(back);
    std::vector<std::string> vecOrder;
    for (const _PATROL_INFO& i : back)
        vecOrder.push_back(i.szDecodeName + "=" + i.lstPoint.front().szDevName[0]);
    // The list was 1=a, 2=b, 1=c. Removing the first Player-1 leaves 2=b, 1=c, and the new tour is
    // appended.
    EXPECT_EQ(vecOrder, (std::vector<std::string>{"Player-2=b", "Player-1=c", "Player-1=x"}));

    // No rows: the first of that name goes; a name that is nowhere changes
    // nothing.
    ASSERT_EQ(SavePatrolTour(lst, "Player-2", {}), 0);
    const std::string strBefore = ReadFileText(Path());
    ASSERT_EQ(SavePatrolTour(lst, "Player-99", {}), 0);
    EXPECT_EQ(ReadFileText(Path()), strBefore);
    LoadPatrolInfoFile(back);
    // The reused list holds two tours, not five, because loading replaces its contents.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.front().lstPoint.front().szDevName[0], "c");
}

TEST_F(PatrolFileTest, BrokenFileIsKeptAsideAndNeverLosesASave)
{
    const std::string strBroken = "<PatrolList><Patrol><DecodeName>Player-1</Dec";
    WriteFileText(Path(), strBroken);
    std::list<_PATROL_INFO> lst;
    EXPECT_EQ(LoadPatrolInfoFile(lst), -1);
    EXPECT_TRUE(lst.empty());
    EXPECT_EQ(ReadFileText(Path() + ".bad"), strBroken);
    // The template takes the broken file's place, so the next load finds a readable file. It is
    // converted first because the file holds gb2312 bytes.
    EXPECT_EQ(ReadFileText(Path()), Utf8ToGb(PatrolInfoTemplate()));

    // Broken again when the operator saves: the file is kept aside again and
    // the list is written.
    std::filesystem::remove(Path() + ".bad");
    WriteFileText(Path(), "not xml at all <");
    ASSERT_EQ(SavePatrolTour(lst, "Player-3", {Point("", "10", {"cam9"})}), 0);
    EXPECT_EQ(ReadFileText(Path() + ".bad"), "not xml at all <");
    std::list<_PATROL_INFO> back;
    ASSERT_EQ(LoadPatrolInfoFile(back), 0);
    EXPECT_EQ(back, lst);
}

TEST_F(PatrolFileTest, UnwritableFolderReportsTheFailureAndKeepsTheList)
{
    // A plain file in the folder's place blocks the write even for a user whom permission bits
    // would not stop.
    std::filesystem::remove_all(m_dir.Path() + "Config");
    WriteFileText(m_dir.Path() + "Config", "a file where the folder should be");
    std::list<_PATROL_INFO> lst;
    EXPECT_EQ(SavePatrolTour(lst, "Player-1", {Point("", "10", {"cam1"})}), -1);
    // The new tour stays in memory although the write failed.
    ASSERT_EQ(lst.size(), 1u);
}

} // namespace
