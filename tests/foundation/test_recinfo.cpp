#include "compat/CodePage.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const std::string CHINESE_NAME = "\xE9\x97\xA8\xE5\x8F\xA3"; // "门口" in UTF-8

_DEV_INFO MakeDev(const std::string& strName, const std::string& strId, int nType)
{
    _DEV_INFO dev;
    dev.DevName = strName;
    dev.DevId = strId;
    dev.DevType = nType;
    dev.IPAddr = "127.0.0.1";
    return dev;
}

class RecInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lstDevInfo.clear();
        g_lstDevInfo.push_back(MakeDev("Cam", "C1", DEV_TYPE_CAMERA));
        g_lstDevInfo.push_back(MakeDev("Cam", "NVR1", DEV_TYPE_NVR));
        g_lstDevInfo.push_back(MakeDev("Only", "NVR2", DEV_TYPE_NVR));
        g_lstDevInfo.push_back(MakeDev(CHINESE_NAME, "D1", DEV_TYPE_CAMERA));
        FreeRecSchemeList();
    }
    void TearDown() override
    {
        FreeRecSchemeList();
        g_lstDevInfo.clear();
    }
    std::string File() const { return m_dir.ConfigFile("RecInfo.xml"); }

    CTestProgramDir m_dir;
};

std::unique_ptr<_REC_SCHEME_INFO> MakeScheme()
{
    auto p = std::make_unique<_REC_SCHEME_INFO>();
    p->SchemeName = "\xE8\xAE\xA1\xE5\x88\x92" + std::string(" 1"); // "计划 1"
    p->StoragePath1 = "/data/rec1";
    p->StoragePath2 = "/data/" + CHINESE_NAME;
    p->SaveDate = 30;
    p->StorageScheme = 1;
    p->OnOff = 1;
    p->PreRecTime = 5;
    p->RecFileTime = 600;
    p->RecAudio = 1;
    p->RecStreamType = STREAM_MAIN;
    p->StartType = REC_START_MOTION;
    p->DetRecTime = 20;
    p->ReccordType = REC_FILE_MP4;
    for (const _DEV_INFO& dev : g_lstDevInfo)
        if (dev.DevId != "NVR2")
            p->lstDevInfo.push_back(dev);
    p->lstRecTime.push_back({1, REC_EVERY_DAY, MakeTimeOfDay(0, 0, 0), MakeTimeOfDay(23, 59, 59)});
    p->lstRecTime.push_back({2, 2, MakeTimeOfDay(8, 30, 0), MakeTimeOfDay(17, 5, 9)});
    return p;
}

void ExpectSameScheme(const _REC_SCHEME_INFO& a, const _REC_SCHEME_INFO& b)
{
    EXPECT_EQ(a.SchemeName, b.SchemeName);
    EXPECT_EQ(a.StoragePath1, b.StoragePath1);
    EXPECT_EQ(a.StoragePath2, b.StoragePath2);
    EXPECT_EQ(a.StoragePath3, b.StoragePath3);
    for (int _REC_SCHEME_INFO::*p :
         {&_REC_SCHEME_INFO::SaveDate, &_REC_SCHEME_INFO::StorageScheme, &_REC_SCHEME_INFO::OnOff,
          &_REC_SCHEME_INFO::PreRecTime, &_REC_SCHEME_INFO::RecFileTime, &_REC_SCHEME_INFO::RecAudio,
          &_REC_SCHEME_INFO::RecStreamType, &_REC_SCHEME_INFO::StartType, &_REC_SCHEME_INFO::DetRecTime,
          &_REC_SCHEME_INFO::ReccordType})
        EXPECT_EQ(a.*p, b.*p);
    ASSERT_EQ(a.lstDevInfo.size(), b.lstDevInfo.size());
    for (auto ia = a.lstDevInfo.begin(), ib = b.lstDevInfo.begin(); ia != a.lstDevInfo.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->DevName, ib->DevName);
        EXPECT_EQ(ia->DevId, ib->DevId);
    }
    ASSERT_EQ(a.lstRecTime.size(), b.lstRecTime.size());
    for (auto ia = a.lstRecTime.begin(), ib = b.lstRecTime.begin(); ia != a.lstRecTime.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->TimeDuration, ib->TimeDuration);
        EXPECT_EQ(ia->DayOfWeek, ib->DayOfWeek);
        EXPECT_EQ(FormatTimeOfDay(ia->StartTime), FormatTimeOfDay(ib->StartTime));
        EXPECT_EQ(FormatTimeOfDay(ia->EndTime), FormatTimeOfDay(ib->EndTime));
    }
    EXPECT_EQ(a.lstUnresolvedDev, b.lstUnresolvedDev);
}

TEST_F(RecInfoTest, SaveLoadRoundTripInTheFileCodePage)
{
    g_lstRecSchemeInfo.push_back(MakeScheme());
    g_lstRecSchemeInfo.push_back(std::make_unique<_REC_SCHEME_INFO>());
    g_lstRecSchemeInfo.back()->SchemeName = "empty";
    ASSERT_TRUE(SaveRecInfo());

    std::string strBytes = ReadFileText(File());
    EXPECT_EQ(strBytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" ?>", 0), 0u) << strBytes;
    EXPECT_NE(strBytes.find(Utf8ToGb(CHINESE_NAME)), std::string::npos);
    EXPECT_EQ(strBytes.find(CHINESE_NAME), std::string::npos);
    // Children in the file's order, times in %H:%M:%S.
    size_t nName = strBytes.find("<SchemeName>"), nSave = strBytes.find("<SaveDate>"),
           nType = strBytes.find("<ReccordType>"), nDev = strBytes.find("<Dev>"),
           nTimes = strBytes.find("<RecTimeList>");
    EXPECT_TRUE(nName < nSave && nSave < nType && nType < nDev && nDev < nTimes);
    EXPECT_NE(strBytes.find("<DevName DevId=\"NVR1\">Cam</DevName>"), std::string::npos);
    EXPECT_NE(strBytes.find("<StartTime>00:00:00</StartTime>"), std::string::npos);
    EXPECT_NE(strBytes.find("<EndTime>23:59:59</EndTime>"), std::string::npos);

    CRecSchemeList lstSaved;
    lstSaved.swap(g_lstRecSchemeInfo);
    ASSERT_TRUE(LoadRecInfo());
    ASSERT_EQ(g_lstRecSchemeInfo.size(), 2u);
    ExpectSameScheme(*g_lstRecSchemeInfo.front(), *lstSaved.front());
    ExpectSameScheme(*g_lstRecSchemeInfo.back(), *lstSaved.back());
    // Loading again appends.
    ASSERT_TRUE(LoadRecInfo());
    EXPECT_EQ(g_lstRecSchemeInfo.size(), 4u);
}

TEST_F(RecInfoTest, DevicesResolveByNameAndIdOrCameraFirst)
{
    WriteFileText(File(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
                          "<RecInfo><RecScheme><SchemeName>s</SchemeName><Dev>"
                          "<DevName DevId=\"NVR1\">Cam</DevName>"
                          "<DevName>Cam</DevName>"
                          "<DevName>Only</DevName>"
                          "<DevName DevId=\"GONE\">Cam</DevName>"
                          "</Dev></RecScheme></RecInfo>\r\n");
    ASSERT_TRUE(LoadRecInfo());
    ASSERT_EQ(g_lstRecSchemeInfo.size(), 1u);
    const _REC_SCHEME_INFO& s = *g_lstRecSchemeInfo.front();
    ASSERT_EQ(s.lstDevInfo.size(), 2u);
    EXPECT_EQ(s.lstDevInfo.front().DevId, "NVR1");
    EXPECT_EQ(s.lstDevInfo.back().DevId, "C1");
    EXPECT_EQ(s.lstDevInfo.back().IPAddr, "127.0.0.1"); // a whole copy of the record
    // The two that match no device of this session stay for the file.
    EXPECT_EQ(s.lstUnresolvedDev,
              (std::list<_REC_DEV_KEY>{{"Only", "", false}, {"Cam", "GONE", true}}));
    EXPECT_EQ(s.ReccordType, 0); // missing element keeps the new record's value
}

TEST_F(RecInfoTest, SchemesLoadedInAnotherSessionKeepUnmatchedDevicesOnSave)
{
    g_lstRecSchemeInfo.push_back(MakeScheme());
    ASSERT_TRUE(SaveRecInfo());
    FreeRecSchemeList();
    // A session whose device list lacks the local devices (a cloud login)
    // loads the schemes, and the exit saves them again.
    std::list<_DEV_INFO> lstLocal;
    lstLocal.swap(g_lstDevInfo);
    g_lstDevInfo.push_back(MakeDev("CloudCam", "X9", DEV_TYPE_CAMERA));
    ASSERT_TRUE(LoadRecInfo());
    EXPECT_TRUE(g_lstRecSchemeInfo.front()->lstDevInfo.empty());
    ASSERT_TRUE(SaveRecInfo());
    FreeRecSchemeList();
    // Back in the local session every device is there again.
    g_lstDevInfo.swap(lstLocal);
    ASSERT_TRUE(LoadRecInfo());
    auto pExpected = MakeScheme();
    ExpectSameScheme(*g_lstRecSchemeInfo.front(), *pExpected);
}

TEST_F(RecInfoTest, MissingFileGetsTemplateAndBrokenFileIsKept)
{
    EXPECT_FALSE(LoadRecInfo());
    EXPECT_TRUE(g_lstRecSchemeInfo.empty());
    EXPECT_EQ(ReadFileText(File()), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecInfo />\n");
    EXPECT_TRUE(LoadRecInfo()); // the template reads as a file without schemes
    EXPECT_TRUE(g_lstRecSchemeInfo.empty());

    const std::string strBroken = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<RecInfo><RecScheme>";
    WriteFileText(File(), strBroken);
    EXPECT_FALSE(LoadRecInfo());
    EXPECT_EQ(ReadFileText(File() + ".bad"), strBroken);
    EXPECT_TRUE(LoadRecInfo());

    // A save over a broken file keeps it as well and writes the schemes.
    WriteFileText(File(), strBroken);
    g_lstRecSchemeInfo.push_back(MakeScheme());
    ASSERT_TRUE(SaveRecInfo());
    int nBad = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.Path() + "Config"))
        nBad += e.path().filename().string().rfind("RecInfo.xml.bad", 0) == 0;
    EXPECT_EQ(nBad, 2);
    FreeRecSchemeList();
    ASSERT_TRUE(LoadRecInfo());
    EXPECT_EQ(g_lstRecSchemeInfo.size(), 1u);
}

// A queued save writes the schemes as they were when it was asked for (the
// caller goes on changing them), saves land in the order asked (a later
// plain save or load is not overtaken by an earlier queued one), the file
// stays whole and readable, and a failed write is reported to the caller.
TEST_F(RecInfoTest, QueuedSavesWriteTheListAsAskedInOrderAndReportFailure)
{
    std::mutex mtx;
    std::vector<bool> vecResults;
    auto record = [&](bool bOk) {
        std::lock_guard lock(mtx);
        vecResults.push_back(bOk);
    };
    auto names = [] {
        std::vector<std::string> v;
        for (const auto& p : g_lstRecSchemeInfo)
            v.push_back(p->SchemeName + ":" + std::to_string(p->RecFileTime) + ":" +
                        std::to_string(p->lstDevInfo.size()));
        return v;
    };
    auto reload = [&] {
        FreeRecSchemeList();
        EXPECT_TRUE(LoadRecInfo());
        return names();
    };

    g_lstRecSchemeInfo.push_back(MakeScheme());
    g_lstRecSchemeInfo.front()->SchemeName = "first";
    SaveRecInfoLater(record);
    // Changed after the ask: a later save's, not this one's.
    g_lstRecSchemeInfo.front()->RecFileTime = 60;
    g_lstRecSchemeInfo.front()->lstDevInfo.pop_back();
    WaitRecInfoSaved();
    EXPECT_EQ(reload(), (std::vector<std::string>{"first:600:3"}));

    // Many queued saves, each of one more scheme, then a load: it waits for
    // all of them and reads the last.
    for (int i = 0; i < 20; ++i) {
        g_lstRecSchemeInfo.push_back(MakeScheme());
        g_lstRecSchemeInfo.back()->SchemeName = "s" + std::to_string(i);
        SaveRecInfoLater(record);
    }
    EXPECT_EQ(reload().size(), 21u);
    EXPECT_FALSE(std::filesystem::exists(File() + ".bad"));

    // A plain save after queued ones is the last written, from any thread.
    g_lstRecSchemeInfo.resize(1);
    SaveRecInfoLater(record);
    g_lstRecSchemeInfo.front()->SchemeName = "plain";
    bool bPlain = false;
    std::thread([&] { bPlain = SaveRecInfo(); }).join();
    EXPECT_TRUE(bPlain);
    EXPECT_EQ(reload(), (std::vector<std::string>{"plain:600:3"}));
    {
        std::lock_guard lock(mtx);
        EXPECT_EQ(vecResults, std::vector<bool>(22, true));
    }

    // The configuration folder is a file now: nothing can be written there.
    std::filesystem::remove_all(m_dir.Path() + "Config");
    WriteFileText(m_dir.Path() + "Config", "not a folder");
    SaveRecInfoLater(record);
    WaitRecInfoSaved();
    std::lock_guard lock(mtx);
    ASSERT_EQ(vecResults.size(), 23u);
    EXPECT_FALSE(vecResults.back());
}

TEST_F(RecInfoTest, TimesParseWithoutLocaleAndInvalidStaysInvalid)
{
    struct Case {
        const char* pszText;
        const char* pszFormatted; // "" for invalid
    } cases[] = {
        {"00:00:00", "00:00:00"}, {"23:59:59", "23:59:59"}, {"9:05", "09:05:00"}, {" 7:08:09 ", "07:08:09"},
        {"24:00:00", ""},         {"12:60:00", ""},         {"12:00:60", ""},     {"", ""},
        {"ab", ""},               {"12", ""},               {"1:2:3:4", ""},      {"12:00 PM", ""},
    };
    for (const Case& c : cases) {
        _DATE_TIME t;
        EXPECT_EQ(ParseTimeOfDay(c.pszText, t), *c.pszFormatted != '\0') << c.pszText;
        EXPECT_EQ(FormatTimeOfDay(t), c.pszFormatted) << c.pszText;
        EXPECT_EQ(t.nStatus, *c.pszFormatted ? 0 : 1) << c.pszText;
    }
    // An unreadable time is written empty and reads back invalid; a missing
    // element keeps a valid midnight.
    WriteFileText(File(), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
                          "<RecInfo><RecScheme><RecTimeList>"
                          "<RecTime><TimeDuration>3</TimeDuration><DayOfWeek>8</DayOfWeek>"
                          "<StartTime>noon</StartTime></RecTime>"
                          "</RecTimeList></RecScheme></RecInfo>");
    ASSERT_TRUE(LoadRecInfo());
    ASSERT_TRUE(SaveRecInfo());
    FreeRecSchemeList();
    ASSERT_TRUE(LoadRecInfo());
    const _REC_TIME_INFO& seg = g_lstRecSchemeInfo.front()->lstRecTime.front();
    EXPECT_EQ(seg.TimeDuration, 3);
    EXPECT_EQ(seg.DayOfWeek, REC_EVERY_DAY);
    EXPECT_EQ(seg.StartTime.nStatus, 1);
    EXPECT_EQ(FormatTimeOfDay(seg.EndTime), "00:00:00");
}

} // namespace
