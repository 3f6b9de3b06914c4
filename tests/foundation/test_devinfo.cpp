#include "compat/CodePage.h"
#include "foundation/DevInfo.h"
#include "foundation/DevInfoFile.h"
#include "foundation/Secret.h"
#include "foundation/XmlFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Chinese names, UTF-8 in the test source.
const std::string kFrontDoor = "\xE5\x89\x8D\xE9\x97\xA8\xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4"; // front-door camera
const std::string kGroupOne = "\xE4\xB8\x80\xE6\xA5\xBC"; // first floor

std::string DevXml(const std::string& strName, const std::string& strGroup, int nType, int nChannel, int nChannels,
                   const std::string& strPsw, int nOnline)
{
    std::string s = "\t\t<Dev>\r\n";
    auto add = [&](const std::string& strTag, const std::string& strValue) {
        s += "\t\t\t<" + strTag + ">" + strValue + "</" + strTag + ">\r\n";
    };
    add("DevType", std::to_string(nType));
    add("DevSN", "SN0001");
    add("DevId", "ID-" + strName);
    add("DevName", strName);
    add("GroupName", strGroup);
    add("LoginName", "admin");
    add("LoginPsw", strPsw);
    add("MACAddr", "00:11:22:33:44:55");
    add("IPAddr", "192.168.1.10");
    add("NetMask", "255.255.255.0");
    add("GateWay", "192.168.1.1");
    add("DNS1", "8.8.8.8");
    add("DNS2", "");
    add("ProtocolType", "TCP");
    add("Resolution", "720p");
    add("DefRes", "cif");
    add("Status", "ok");
    add("VisitMod", "0");
    add("Online", std::to_string(nOnline));
    add("UseP2P", "0");
    add("GxlNvr", "1");
    add("p2pSvr", "p2p.example");
    add("p2pSvrList", "a#b");
    add("Auth", "1");
    add("EnableDHCP", "0");
    add("PtzPort", "5000");
    add("CfgPort", "6000");
    add("NVRChannels", std::to_string(nChannels));
    add("CurNVRChannel", std::to_string(nChannel));
    add("PtzAddr", "3");
    add("RtpOverRtsp", "1");
    add("nPltDev", "0");
    add("DevDomainName", "cam.local");
    add("VideoPort", "554");
    add("WebPort", "80");
    add("CurStoragePath", "2");
    add("OnvifDev", "0");
    add("OnvifSerAddr", "");
    for (int i = 0; i < 9; ++i) {
        s += "\t\t\t<AlarmLink" + std::to_string(i) + ">\r\n";
        s += "\t\t\t\t<AlarmType>" + std::to_string(14 + i) + "</AlarmType>\r\n";
        s += "\t\t\t\t<OnOff>1</OnOff>\r\n<CauseType>3</CauseType>\r\n<AlarmTime>10</AlarmTime>\r\n";
        s += "\t\t\t\t<VoiceFilePath>Alarm" + std::to_string(i) + ".wav</VoiceFilePath>\r\n";
        s += "\t\t\t</AlarmLink" + std::to_string(i) + ">\r\n";
    }
    s += "\t\t</Dev>\r\n";
    return s;
}

// A file as the Windows client writes it: GB2312 bytes, CR LF, plain password.
std::string WindowsFile()
{
    std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n<DevInfo>\r\n\t<DevList>\r\n";
    s += DevXml(kFrontDoor, kGroupOne, 1, 0, 0, "907182", 1);
    s += DevXml("NVR-2", kGroupOne, 4, 2, 4, "", 1);
    s += DevXml("NVR-6", kGroupOne, 4, 6, 4, "", 1);
    s += "\t</DevList>\r\n\t<GroupList>\r\n\t\t<Group>\r\n\t\t\t<GroupName nType=\"0\">" + kGroupOne +
         "</GroupName>\r\n\t\t</Group>\r\n\t\t<Group>\r\n\t\t\t<GroupName>Default</GroupName>\r\n\t\t</Group>\r\n"
         "\t</GroupList>\r\n\t<AlarmAudio AudioInfo=\"1\" />\r\n\t<Extra keep=\"yes\">hand edit</Extra>\r\n"
         "</DevInfo>\r\n";
    return Utf8ToGb(s);
}

class DevInfoFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lstDevInfo.clear();
        g_lstDevGroupInfo.clear();
        g_nAlarmAudioInfo = 0;
        g_nLoginType = 0;
    }
    void TearDown() override
    {
        g_lstDevInfo.clear();
        g_lstDevGroupInfo.clear();
        g_nLoginType = 0;
    }
    std::string Path() const { return m_prog.ConfigFile("DevInfo.xml"); }
    CTestProgramDir m_prog;
};

TEST_F(DevInfoFileTest, MissingFileGivesTheTemplateOnTheSecondCall)
{
    ASSERT_FALSE(fs::exists(Path()));
    EXPECT_EQ(LoadDevInfo(), -1);
    ASSERT_TRUE(fs::exists(Path()));
    EXPECT_EQ(ReadFileText(Path()), DevInfoTemplate());
    EXPECT_EQ(LoadDevInfo(), 0);
    EXPECT_TRUE(g_lstDevInfo.empty());
    ASSERT_EQ(g_lstDevGroupInfo.size(), 1u);
    EXPECT_EQ(g_lstDevGroupInfo.front().GroupName, "Default");
    EXPECT_EQ(g_lstDevGroupInfo.front().nType, 1);
}

TEST_F(DevInfoFileTest, WindowsFileLoadsEveryField)
{
    WriteFileText(Path(), WindowsFile());
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 3u);
    const _DEV_INFO& cam = g_lstDevInfo.front();
    EXPECT_EQ(cam.DevName, kFrontDoor);
    EXPECT_EQ(cam.GroupName, kGroupOne);
    EXPECT_EQ(cam.DevType, 1);
    EXPECT_EQ(cam.DevSN, "SN0001");
    EXPECT_EQ(cam.LoginPsw, "907182");
    EXPECT_EQ(cam.MACAddr, "00:11:22:33:44:55");
    EXPECT_EQ(cam.DNS2, "");
    EXPECT_EQ(cam.Resolution, "720p");
    EXPECT_EQ(cam.DefRes, "cif");
    EXPECT_EQ(cam.Online, 1);
    EXPECT_EQ(cam.GxlNvr, 1);
    EXPECT_EQ(cam.p2pSvrList, "a#b");
    EXPECT_EQ(cam.PtzPort, 5000);
    EXPECT_EQ(cam.VideoPort, 554);
    EXPECT_EQ(cam.CurStoragePath, 2);
    EXPECT_EQ(cam.DevDomainName, "cam.local");
    EXPECT_EQ(cam.AlarmLink[8].AlarmType, 22);
    EXPECT_EQ(cam.AlarmLink[3].CauseType, 3);
    EXPECT_EQ(cam.AlarmLink[5].VoiceFilePath, "Alarm5.wav");
    EXPECT_EQ(cam.lTravikId, 0);
    EXPECT_EQ(cam.pRtspEvent1, nullptr);
    // A recorder channel is offline after loading, whatever the file says.
    EXPECT_EQ(std::next(g_lstDevInfo.begin())->Online, 0);
    EXPECT_EQ(g_nAlarmAudioInfo, 1);
    // No group had nType 1: the first one becomes the default.
    ASSERT_EQ(g_lstDevGroupInfo.size(), 2u);
    EXPECT_EQ(g_lstDevGroupInfo.front().GroupName, kGroupOne);
    EXPECT_EQ(g_lstDevGroupInfo.front().nType, 1);
    EXPECT_EQ(g_lstDevGroupInfo.back().nType, 0);
}

TEST_F(DevInfoFileTest, SaveWritesBackTheSameElementsWithProtectedPasswords)
{
    WriteFileText(Path(), WindowsFile());
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_TRUE(SaveDevInfo());

    std::string strBytes = ReadFileText(Path());
    EXPECT_EQ(strBytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n", 0), 0u);
    EXPECT_EQ(strBytes.find('\r'), std::string::npos);
    EXPECT_NE(strBytes.find(Utf8ToGb(kFrontDoor)), std::string::npos) << "names stay GB2312 bytes";
    EXPECT_EQ(strBytes.find("907182"), std::string::npos) << "no password in the clear";
    EXPECT_NE(strBytes.find("<DNS2></DNS2>"), std::string::npos);
    EXPECT_NE(strBytes.find("hand edit"), std::string::npos) << "foreign elements are kept";
    {
        // The devices written as text are laid out exactly as the XML
        // printer lays out the rest of the file.
        // (An empty element reads back without a child, which the printer
        // writes in its short form; the file keeps start and end tag.)
        TiXmlDocument reread;
        ASSERT_TRUE(ParseXmlText(strBytes, reread));
        const std::string strNormal = std::regex_replace(strBytes, std::regex("<(\\w+)></\\1>"), "<$1 />");
        EXPECT_TRUE(PrintXmlFile(reread) == strNormal);
    }
    struct stat st;
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Element by element, the saved file holds what the Windows client's file held; only
    // the password's form and the channel beyond the recorder's count differ.
    TiXmlDocument before, after;
    ASSERT_TRUE(ParseXmlText(WindowsFile(), before));
    ASSERT_TRUE(ParseXmlText(strBytes, after));
    const TiXmlElement* pDevB = before.RootElement()->FirstChildElement("DevList")->FirstChildElement("Dev");
    const TiXmlElement* pDevA = after.RootElement()->FirstChildElement("DevList")->FirstChildElement("Dev");
    int nDevs = 0;
    for (; pDevB && pDevA; pDevB = pDevB->NextSiblingElement("Dev"), pDevA = pDevA->NextSiblingElement("Dev")) {
        ++nDevs;
        const TiXmlElement* pB = pDevB->FirstChildElement();
        const TiXmlElement* pA = pDevA->FirstChildElement();
        for (; pB && pA; pB = pB->NextSiblingElement(), pA = pA->NextSiblingElement()) {
            ASSERT_STREQ(pB->Value(), pA->Value());
            if (std::string(pB->Value()) == "LoginPsw") {
                std::string strPlain;
                ASSERT_TRUE(UnprotectSecret(GetNodeText(pA), strPlain));
                EXPECT_EQ(strPlain, GetNodeText(pB));
                EXPECT_TRUE(GetNodeText(pA).empty() || IsProtectedSecret(GetNodeText(pA)));
            } else if (std::string(pB->Value()) == "Online") {
                continue; // a recorder channel is saved offline, as it was loaded
            } else if (!pB->FirstChildElement()) {
                EXPECT_EQ(GetNodeText(pA), GetNodeText(pB)) << pB->Value();
            }
        }
        EXPECT_EQ(pB, nullptr);
        EXPECT_EQ(pA, nullptr);
    }
    EXPECT_EQ(nDevs, 2);
    EXPECT_EQ(pDevA, nullptr) << "channel 6 of a 4-channel recorder is not written";

    // And it loads back to the same records.
    auto saved = g_lstDevInfo;
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 2u);
    EXPECT_EQ(g_lstDevInfo.front().LoginPsw, "907182");
    EXPECT_EQ(g_lstDevInfo.front().DevName, saved.front().DevName);
    EXPECT_EQ(g_lstDevGroupInfo.front().nType, 1);
}

TEST_F(DevInfoFileTest, PlainPasswordsOfAnOlderFileAreProtectedOnDiskRightAfterLoad)
{
    WriteFileText(Path(), WindowsFile());
    ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
    ASSERT_EQ(LoadDevInfo(), 0);
    EXPECT_TRUE(ProtectPlainDevPasswords());
    EXPECT_EQ(g_lstDevInfo.front().LoginPsw, "907182");
    // No save of the device list was asked for: the step after the load rewrote the file.
    const std::string strBytes = ReadFileText(Path());
    EXPECT_EQ(strBytes.find("907182"), std::string::npos);
    EXPECT_NE(strBytes.find(std::string("<LoginPsw>") + SECRET_MARK), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file whose passwords are already protected is left as it is.
    const auto tBefore = fs::last_write_time(Path());
    ASSERT_EQ(LoadDevInfo(), 0);
    EXPECT_TRUE(ProtectPlainDevPasswords());
    EXPECT_EQ(ReadFileText(Path()), strBytes);
    EXPECT_EQ(fs::last_write_time(Path()), tBefore);
    EXPECT_EQ(g_lstDevInfo.front().LoginPsw, "907182");

    // A cloud session never writes the local file.
    WriteFileText(Path(), WindowsFile());
    g_nLoginType = 1;
    ASSERT_EQ(LoadDevInfo(), 0);
    EXPECT_TRUE(ProtectPlainDevPasswords());
    EXPECT_NE(ReadFileText(Path()).find("907182"), std::string::npos);
}

TEST_F(DevInfoFileTest, ReadingRules)
{
    std::string strLong(300, 'n');
    std::string s = "<?xml version=\"1.0\" encoding=\"gb2312\" ?><DevInfo><DevList>"
                    "<Dev><DevType>1</DevType><Online>5</Online><DevName>" + strLong + "</DevName>"
                    "<PtzPort>  -12abc</PtzPort><WebPort>x</WebPort><Unknown>1</Unknown></Dev>"
                    "<Dev><Online>-1</Online></Dev>"
                    "<Dev><Online>1</Online><OnvifDev>1</OnvifDev></Dev>"
                    "<Dev><OnvifDev>1</OnvifDev><Online>1</Online></Dev>"
                    "<Dev><DevType>4</DevType><CurNVRChannel>2</CurNVRChannel><Online>1</Online></Dev>"
                    "<Dev/>"
                    "</DevList></DevInfo>";
    WriteFileText(Path(), s);
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 6u);
    auto it = g_lstDevInfo.begin();
    EXPECT_EQ(it->Online, 1);
    EXPECT_EQ(it->DevName.size(), 255u);
    EXPECT_EQ(it->PtzPort, -12);
    EXPECT_EQ(it->WebPort, 0);
    EXPECT_EQ((++it)->Online, 0);
    EXPECT_EQ((++it)->Online, 0); // OnvifDev after Online clears it
    EXPECT_EQ((++it)->Online, 1); // Online after OnvifDev sets it again
    EXPECT_EQ((++it)->Online, 0); // recorder channel
    EXPECT_EQ((++it)->DevName, "");
    EXPECT_TRUE(g_lstDevGroupInfo.empty());
}

// A file in the usual shape is read one device at a time; every other shape
// is read whole. Both give the same lists, and a device that does not parse
// makes the file broken either way.
TEST_F(DevInfoFileTest, EveryShapeOfTheDeviceListLoadsTheSameDevices)
{
    const std::string strUsual = Utf8ToGb(GbToUtf8(WindowsFile()));
    auto insertAfter = [](std::string s, const std::string& strAt, const std::string& strText) {
        return s.insert(s.find(strAt) + strAt.size(), strText);
    };
    std::string strUtf8 = GbToUtf8(WindowsFile());
    strUtf8.replace(strUtf8.find("gb2312"), 6, "UTF-8");
    const struct {
        const char* pszCase;
        std::string strFile;
    } cases[] = {
        {"usual", strUsual},
        {"comment in the list", insertAfter(strUsual, "<DevList>", "<!-- <Dev></Dev> -->")},
        {"list in a comment first", insertAfter(strUsual, "<DevInfo>", "<!--<DevList></DevList>-->")},
        {"attribute on the list", insertAfter(strUsual, "<DevList", " a=\"1\"")},
        {"declared UTF-8", strUtf8},
    };
    std::vector<std::string> vecWanted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        WriteFileText(Path(), c.strFile);
        g_lstDevInfo.clear();
        ASSERT_EQ(LoadDevInfo(), 0);
        std::vector<std::string> vecGot;
        for (const _DEV_INFO& d : g_lstDevInfo)
            vecGot.push_back(d.DevName + "|" + d.GroupName + "|" + d.LoginPsw + "|" + std::to_string(d.DevType) + "|" +
                             std::to_string(d.CurNVRChannel) + "|" + std::to_string(d.AlarmLink[3].AlarmTime));
        if (vecWanted.empty())
            vecWanted = vecGot;
        EXPECT_EQ(vecGot, vecWanted);
        EXPECT_EQ(g_lstDevGroupInfo.size(), 2u);
        EXPECT_EQ(g_nAlarmAudioInfo, 1);
    }
    ASSERT_EQ(vecWanted.size(), 3u);
    EXPECT_EQ(vecWanted[0].rfind(kFrontDoor + "|" + kGroupOne + "|907182|1|0|", 0), 0u) << vecWanted[0];

    const std::string strBroken = Utf8ToGb("<?xml version=\"1.0\" encoding=\"gb2312\" ?><DevInfo><DevList>"
                                           "<Dev><DevName>a</DevName></Dev><Dev><DevName>b</Dev></DevList></DevInfo>");
    WriteFileText(Path(), strBroken);
    EXPECT_EQ(LoadDevInfo(), -1);
    EXPECT_TRUE(fs::exists(Path() + ".bad"));
}

// A large file's devices are shared among threads in runs: the list comes
// in the file's order with the records one thread reads, and a device that
// does not parse in any run makes the read fail.
TEST_F(DevInfoFileTest, DevicesReadByManyThreadsComeInTheFileOrder)
{
    g_lstDevInfo.clear();
    for (int i = 0; i < 1000; ++i) {
        _DEV_INFO dev;
        dev.DevName = "\xE9\x97\xA8" + std::to_string(i); // door N
        dev.DevId = "ID" + std::to_string(i);
        dev.LoginPsw = "pw" + std::to_string(i);
        dev.AlarmLink[2].AlarmTime = i;
        g_lstDevInfo.push_back(dev);
    }
    ASSERT_TRUE(SaveDevInfo());
    const std::string strBytes = ReadFileText(Path());
    auto rows = [](const SDevInfoContent& c) {
        std::vector<std::string> vec;
        for (const _DEV_INFO& d : c.lstDevices)
            vec.push_back(d.DevName + "|" + d.DevId + "|" + d.LoginPsw + "|" + std::to_string(d.AlarmLink[2].AlarmTime));
        return vec;
    };
    SDevInfoContent one, many;
    ASSERT_TRUE(ParseDevInfo(strBytes, one, 1));
    ASSERT_TRUE(ParseDevInfo(strBytes, many, 4));
    const std::vector<std::string> vecOne = rows(one);
    ASSERT_EQ(vecOne.size(), 1000u);
    EXPECT_EQ(vecOne.front(), "\xE9\x97\xA8" "0|ID0|pw0|0");
    EXPECT_EQ(vecOne.back(), "\xE9\x97\xA8" "999|ID999|pw999|999");
    EXPECT_EQ(rows(many), vecOne);
    EXPECT_EQ(many.lstGroups.size(), one.lstGroups.size());

    std::string strBad = strBytes;
    const size_t nLast = strBad.rfind("</DevName>");
    ASSERT_NE(nLast, std::string::npos);
    strBad.replace(nLast, 10, "</DevNam>");
    EXPECT_FALSE(ParseDevInfo(strBad, many, 4));
    g_lstDevInfo.clear();
}

TEST_F(DevInfoFileTest, BrokenFileIsKeptAsBadThenTheTemplateIsUsed)
{
    const std::string strBroken = "<?xml version=\"1.0\"?><DevInfo><DevList><Dev><DevName>cut";
    WriteFileText(Path(), strBroken);
    EXPECT_EQ(LoadDevInfo(), -1);
    EXPECT_EQ(ReadFileText(Path() + ".bad"), strBroken);
    EXPECT_EQ(LoadDevInfo(), 0);
    EXPECT_EQ(g_lstDevGroupInfo.size(), 1u);

    // A second broken file does not overwrite the first one kept.
    WriteFileText(Path(), strBroken + "2");
    EXPECT_EQ(LoadDevInfo(), -1);
    EXPECT_EQ(ReadFileText(Path() + ".bad"), strBroken);
    int nKept = 0;
    for (auto& e : fs::directory_iterator(m_prog.Path() + "Config"))
        nKept += e.path().filename().string().rfind("DevInfo.xml.bad", 0) == 0;
    EXPECT_EQ(nKept, 2);
}

TEST_F(DevInfoFileTest, SaveKeepsDataWhenTheFileVanishedAndSkipsMissingParts)
{
    _DEV_INFO dev;
    dev.DevName = "cam1";
    dev.LoginPsw = "pw";
    g_lstDevInfo.push_back(dev);
    g_lstDevGroupInfo.push_back({"Default", 1});
    ASSERT_TRUE(SaveDevInfo()); // no file yet: written from the template
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_EQ(g_lstDevInfo.front().LoginPsw, "pw");

    // A file whose DevList was deleted by hand saves no devices.
    WriteFileText(Path(), "<?xml version=\"1.0\" encoding=\"gb2312\" ?><DevInfo><GroupList/></DevInfo>");
    ASSERT_TRUE(SaveDevInfo());
    std::string strText = ReadFileText(Path());
    EXPECT_EQ(strText.find("<Dev>"), std::string::npos);
    EXPECT_EQ(strText.find("<DevList"), std::string::npos);
    EXPECT_NE(strText.find("<GroupName nType=\"1\">Default</GroupName>"), std::string::npos);
}

TEST_F(DevInfoFileTest, CloudSessionNeverWritesTheLocalFile)
{
    WriteFileText(Path(), WindowsFile());
    ASSERT_EQ(LoadDevInfo(), 0);
    g_lstDevInfo.clear();
    g_nLoginType = 1;
    EXPECT_TRUE(SaveDevInfo());
    EXPECT_EQ(ReadFileText(Path()), WindowsFile());
}

TEST_F(DevInfoFileTest, DamagedProtectedPasswordLoadsEmptyAndTheRestLoads)
{
    WriteFileText(Path(), "<?xml version=\"1.0\" encoding=\"gb2312\" ?><DevInfo><DevList><Dev><DevName>a</DevName>"
                          "<LoginPsw>VQENC1:AAAA</LoginPsw></Dev></DevList></DevInfo>");
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_EQ(g_lstDevInfo.front().DevName, "a");
    EXPECT_EQ(g_lstDevInfo.front().LoginPsw, "");
}

// Killing the process in the middle of saves never leaves a half-written
// file: after every kill the file is the old or the new one, whole.
TEST_F(DevInfoFileTest, KilledDuringSaveLeavesAWholeFile)
{
    g_lstDevGroupInfo.push_back({"Default", 1});
    ASSERT_TRUE(SaveDevInfo());
    for (int nRound = 0; nRound < 4; ++nRound) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Alternate between 300 and 700 devices as fast as possible.
            for (int i = 0;; ++i) {
                g_lstDevInfo.clear();
                for (int k = 0; k < (i % 2 ? 700 : 300); ++k) {
                    _DEV_INFO dev;
                    dev.DevName = "cam" + std::to_string(k);
                    dev.LoginPsw = "pw";
                    g_lstDevInfo.push_back(dev);
                }
                SaveDevInfo();
            }
        }
        usleep(static_cast<useconds_t>(150000 + nRound * 37000));
        kill(pid, SIGKILL);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        g_lstDevInfo.clear();
        ASSERT_EQ(LoadDevInfo(), 0) << "round " << nRound;
        EXPECT_TRUE(g_lstDevInfo.empty() || g_lstDevInfo.size() == 300u || g_lstDevInfo.size() == 700u)
            << g_lstDevInfo.size();
        EXPECT_FALSE(fs::exists(Path() + ".bad"));
    }
}

// Rewrites a file in place, the same size, and puts its old times back:
// only its bytes tell that it changed.
static void EditKeepingTimes(const std::string& strPath, const std::string& strFrom, const std::string& strTo)
{
    ASSERT_EQ(strFrom.size(), strTo.size());
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    std::string strText = ReadFileText(strPath);
    const size_t nPos = strText.find(strFrom);
    ASSERT_NE(nPos, std::string::npos);
    strText.replace(nPos, strFrom.size(), strTo);
    WriteFileText(strPath, strText);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, strPath.c_str(), times, 0), 0);
}

// A save right after a load or a save reuses what it knew of the file;
// whatever happened to the file on disk in between must still win.
TEST_F(DevInfoFileTest, SaveSeesEveryChangeOfTheFileSinceTheLastLoadOrSave)
{
    struct Case {
        const char* pszName;
        std::function<void(const std::string&)> change;
        bool bKeepsEdit; // the saved file holds the edited element
    };
    const std::vector<Case> cases = {
        {"replaced by a new file",
         [](const std::string& strPath) {
             const std::string strTmp = strPath + ".new";
             WriteFileText(strTmp, std::regex_replace(WindowsFile(), std::regex("hand edit"), "hand EDIT"));
             ASSERT_EQ(std::rename(strTmp.c_str(), strPath.c_str()), 0);
         },
         true},
        {"rewritten in place with its old times",
         [](const std::string& strPath) { EditKeepingTimes(strPath, "hand edit", "hand EDIT"); }, true},
        {"deleted", [](const std::string& strPath) { fs::remove(strPath); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_lstDevInfo.clear();
        g_lstDevGroupInfo.clear();
        WriteFileText(Path(), WindowsFile());
        ASSERT_EQ(LoadDevInfo(), 0);
        c.change(Path());
        ASSERT_TRUE(SaveDevInfo());
        std::string strText = ReadFileText(Path());
        EXPECT_EQ(strText.find("<Extra keep=\"yes\">hand EDIT</Extra>") != std::string::npos, c.bKeepsEdit);
        EXPECT_EQ(strText.find("hand edit"), std::string::npos);
        EXPECT_NE(strText.find("<DevName>" + Utf8ToGb(kFrontDoor) + "</DevName>"), std::string::npos);

        // The same between two saves.
        if (c.bKeepsEdit) {
            EditKeepingTimes(Path(), "hand EDIT", "hand SAVE");
            ASSERT_TRUE(SaveDevInfo());
            strText = ReadFileText(Path());
            EXPECT_NE(strText.find("hand SAVE"), std::string::npos);
            EXPECT_NE(strText.find("<DevName>" + Utf8ToGb(kFrontDoor) + "</DevName>"), std::string::npos);
        }
    }
}

// Saves in a row (the lists changing in between) write what a save that
// reads the file afresh writes: every foreign part once, the lists as they
// are now, no trace of the working marker.
TEST_F(DevInfoFileTest, SavesInARowWriteWhatAFreshSaveWrites)
{
    WriteFileText(Path(), WindowsFile());
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_TRUE(SaveDevInfo());
    g_lstDevGroupInfo.push_back({"Hall", 0});
    g_nAlarmAudioInfo = 0;
    g_lstDevInfo.pop_back();
    _DEV_INFO dev;
    dev.DevName = "cam <new> & co";
    dev.LoginPsw = "pw";
    g_lstDevInfo.push_back(dev);
    ASSERT_TRUE(SaveDevInfo());
    ASSERT_TRUE(SaveDevInfo());
    const std::string strRow = ReadFileText(Path());

    // One more blank line at the end changes nothing the file says, but its
    // bytes: the next save reads it again.
    WriteFileText(Path(), strRow + "\n");
    ASSERT_TRUE(SaveDevInfo());
    const std::string strFresh = ReadFileText(Path());

    // Passwords are protected with a new nonce at every save.
    const std::regex psw("<LoginPsw>[^<]*</LoginPsw>");
    EXPECT_TRUE(std::regex_replace(strRow, psw, "") == std::regex_replace(strFresh, psw, ""));
    EXPECT_EQ(strRow.find("VQ-DEVLIST"), std::string::npos);
    EXPECT_EQ(strRow.find("hand edit"), strRow.rfind("hand edit"));
    EXPECT_NE(strRow.find("<GroupName nType=\"0\">Hall</GroupName>"), std::string::npos);
    EXPECT_NE(strRow.find("<AlarmAudio AudioInfo=\"0\" />"), std::string::npos);
    EXPECT_NE(strRow.find("cam &lt;new&gt; &amp; co"), std::string::npos);

    g_lstDevInfo.clear();
    ASSERT_EQ(LoadDevInfo(), 0);
    ASSERT_EQ(g_lstDevInfo.size(), 3u);
    EXPECT_EQ(g_lstDevInfo.back().DevName, "cam <new> & co");
    EXPECT_EQ(g_lstDevInfo.back().LoginPsw, "pw");
    EXPECT_EQ(g_lstDevGroupInfo.size(), 3u);
}

TEST(Secret, ProtectedFormRoundTripsAndDiffersPerSave)
{
    CTestProgramDir prog;
    std::string a, b, strPlain;
    ASSERT_TRUE(ProtectSecret("s3cret", a));
    ASSERT_TRUE(ProtectSecret("s3cret", b));
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsProtectedSecret(a));
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    ASSERT_TRUE(UnprotectSecret(a, strPlain));
    EXPECT_EQ(strPlain, "s3cret");
    ASSERT_TRUE(UnprotectSecret("plain", strPlain));
    EXPECT_EQ(strPlain, "plain");
    std::string strEmpty;
    ASSERT_TRUE(ProtectSecret("", strEmpty));
    EXPECT_EQ(strEmpty, "");
    struct stat st;
    ASSERT_EQ(stat(GetSecretKeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A tampered value is refused, not turned into garbage.
    std::string strTampered = a;
    strTampered[strTampered.size() - 2] = strTampered[strTampered.size() - 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(UnprotectSecret(strTampered, strPlain));
}

} // namespace
