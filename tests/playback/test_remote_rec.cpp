// Device card and recorder searches and card downloads of the record search
// page, against the device simulator on loopback: request texts, page
// chaining, day maps, hostile answers, and downloads that never leave a
// half file under the final name or a file outside the download folder.
#include "PlaybackTestSupport.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/CTravikEvents.h"
#include "playback/CPlayBackAtl.h"
#include "media/ReadAviFile.h"
#include "sdk/cadmor/CCadmorPlayer.h"
#include "sdk/cadmor/CCadmorToolbar.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/CSearchRecDlg.h"
#include "playback/RemoteRecSearch.h"
#include "sdk/travik/TravikControl.h"
#include "sdk/travik/TravikProtocol.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "tools/devsim/DevSim.h"

#include <QByteArray>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ texts

TEST(RemoteRecTexts, RequestBodiesAreExact)
{
    CCardQuery q;
    q.nRecType = 1;
    q.strStart = "20261201 00:00:00";
    q.strEnd = "20261201 23:59:59";
    q.nMedia = 1;
    q.nStream = 2;
    q.nMinSize = -1;
    q.nMaxSize = 5000;
    q.nPage = 2;
    EXPECT_EQ(BuildCardSearchBody(q),
              "<REQUEST_PARAM\t\t\t\t     RecordMode=\"SCHEDULE\"\t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t "
              "EndTime=\"20261201 23:59:59\"\t\t\t\t\t MediaType=\"AUDIOVIDEO\"\t\t\t\t\t StreamIndex=\"2\"\t\t\t\t\t "
              "MinSize=\"-1\"\t\t\t\t\t MaxSize=\"5000\"\t\t\t\t\t Page=\"2\"\t\t            />");
    CCardQuery all;
    all.strStart = "20261201 00:00:00";
    all.strEnd = "20261201 00:00:01";
    EXPECT_EQ(BuildCardSearchBody(all),
              "<REQUEST_PARAM\t\t\t\t     \t\t\t\t\t StartTime=\"20261201 00:00:00\"\t\t\t\t\t EndTime=\"20261201 "
              "00:00:01\"\t\t\t\t\t MediaType=\"VIDEO\"\t\t\t\t\t \t\t\t\t\t MinSize=\"-1\"\t\t\t\t\t "
              "MaxSize=\"-1\"\t\t\t\t\t Page=\"0\"\t\t            />");
    EXPECT_EQ(BuildNvrDayBody(3, 2026, 12, 1),
              "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"3\"\t\t\t\t\t  Time=\"20261201\"\t\t\t\t\t  />");
}

TEST(RemoteRecTexts, PackedListsAndProgress)
{
    std::string strPacked;
    ASSERT_TRUE(PackRecFileList({{"/a/1.avi", "1024"}, {"/a/2.avi", "2048"}}, &strPacked));
    EXPECT_EQ(strPacked, "/a/1.avi?1024|/a/2.avi?2048|");
    EXPECT_FALSE(PackRecFileList({{"/a/b|c.avi", "1"}}, &strPacked)) << "a path that would split the list";
    const auto files = ParseRecFileList("/a/1.avi?1024|/a/2.avi?2048|/tail?9");
    ASSERT_EQ(files.size(), 2u) << "text after the last '|' is no entry";
    EXPECT_EQ(files[1].FilePath, "/a/2.avi");
    EXPECT_EQ(files[1].FileLength, "2048");
    EXPECT_TRUE(ParseRecFileList(nullptr).empty());

    struct {
        const char* pszText;
        bool bParsed;
        int nPercent;
    } cases[] = {
        {"<RESPONSE_PARAM start=\"512\" filesize=\"1024\"/>", true, 50},
        {"<RESPONSE_PARAM start=\"512\" filesize=\"0\"/>", true, 0},
        {"<RESPONSE_PARAM start=\"512\"/>", true, 0},
        {"<RESPONSE_PARAM start=\"9000\" filesize=\"1024\"/>", true, 100},
        {"<RESPONSE_PARAM start=\"x\" filesize=\"1024\"/>", true, 0},
        {"not xml", false, 0},
    };
    for (const auto& c : cases) {
        int n = -1;
        EXPECT_EQ(ParseDownloadProgress(c.pszText, &n), c.bParsed) << c.pszText;
        EXPECT_EQ(n, c.nPercent) << c.pszText;
    }
}

TEST(RemoteRecTexts, AnswersOutsideTheirFieldsAreRefused)
{
    struct {
        std::string strText;
        bool bParsed;
        int nCount;
        size_t nFiles;
    } cards[] = {
        {"<RESPONSE_PARAM FileCount=\"2\"><RECORD_FILE FilePath=\"/a\" FileLength=\"1\"/>"
         "<RECORD_FILE FilePath=\"/a\" FileLength=\"1\"/><RECORD_FILE FilePath=\"/b\" FileLength=\"2\"/></RESPONSE_PARAM>",
         true, 2, 2},
        {"<RESPONSE_PARAM FileCount=\"zz9\"><RECORD_FILE FilePath=\"/a\" FileLength=\"1\"/></RESPONSE_PARAM>", true, 0, 1},
        {"<RESPONSE_PARAM FileCount=\"-4\"/>", true, 0, 0},
        {"<RESPONSE_PARAM FileCount=\"99999999999999999999\"/>", true, 0, 0},
        {"<RESPONSE_PARAM FileCount=\"1\"><RECORD_FILE FilePath=\"/" + std::string(1100, 'p') +
             "\" FileLength=\"1\"/></RESPONSE_PARAM>",
         true, 1, 0},
        {"<RESPONSE_PARAM FileCount=\"1\"><RECORD_FILE FilePath=\"/a\" FileLength=\"1e9\"/></RESPONSE_PARAM>", true, 1,
         0},
        {"garbage", false, 0, 0},
    };
    for (const auto& c : cards) {
        CCardAnswer a;
        EXPECT_EQ(ParseCardAnswer(c.strText, &a), c.bParsed) << c.strText.substr(0, 80);
        EXPECT_EQ(a.nFileCount, c.nCount) << c.strText.substr(0, 80);
        EXPECT_EQ(a.files.size(), c.nFiles) << c.strText.substr(0, 80);
    }
    CNvrDayAnswer day;
    EXPECT_TRUE(ParseNvrDayAnswer("<RESPONSE_PARAM ChannelId=\"2\" Stream=\"" + std::string(1440, 'A') + "\"/>", &day));
    EXPECT_EQ(day.nChannel, 2);
    EXPECT_EQ(day.strMap.size(), 1440u);
    EXPECT_FALSE(ParseNvrDayAnswer("<RESPONSE_PARAM ChannelId=\"2\" Stream=\"" + std::string(1441, 'A') + "\"/>", &day))
        << "a map longer than the day";
}

TEST(RemoteRecTexts, DownloadNamesStayInTheFolder)
{
    struct {
        const char* pszRemote;
        const char* pszName; // "" refused
    } cases[] = {
        {"/mnt/sd1/record/20261201/080000.avi", "080000.avi"},
        {"/x.jpg", "x.jpg"},
        {"..", ""},
        {"a/../../x", ""},
        {"\\", ""},
        {"/mnt/sd1/record/../../../etc/passwd", ""},
        {"/mnt/sd1/record/..", ""},
        {"/mnt/sd1/record/", ""},
        {"/mnt/a\\..\\..\\b.avi", ""},
        {"/mnt/a\nb.avi", ""},
        {"C:/x.avi", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardFileBaseName(c.pszRemote), c.pszName) << c.pszRemote;

    CTempDir dir;
    const std::string strDir = dir.Path();
    EXPECT_EQ(UniqueDownloadTarget(strDir, "a.avi"), strDir + "a.avi");
    WriteFileText(strDir + "a.avi", "old");
    WriteFileText(strDir + "a (1).avi.part", "someone's partial file");
    EXPECT_EQ(UniqueDownloadTarget(strDir, "a.avi"), strDir + "a (2).avi") << "taken names and their companions skipped";
    EXPECT_EQ(UniqueDownloadTarget(strDir, ".."), "");
    EXPECT_EQ(UniqueDownloadTarget(strDir, "x/y"), "");
    // A link of the name (even a dangling one) is a taken name: nothing is
    // written through it.
    fs::create_symlink(strDir + "nowhere/b.avi", strDir + "b.avi");
    EXPECT_EQ(UniqueDownloadTarget(strDir, "b.avi"), strDir + "b (1).avi");
}

TEST(RemoteRecTexts, ReplayArithmetic)
{
    int64_t nPos = 0;
    int nBlock = 0;
    RecorderFrameBlock(3725500, &nPos, &nBlock);
    EXPECT_EQ(nPos, 125500);
    EXPECT_EQ(nBlock, 3600);
    RecorderFrameBlock(599999, &nPos, &nBlock);
    EXPECT_EQ(nPos, 599999);
    EXPECT_EQ(nBlock, 0);
    EXPECT_EQ(DaySecondText(2026, 12, 1, 37050), "20261201101730");
    EXPECT_EQ(DaySecondText(2026, 12, 1, 37200), "20261201102000");

    struct {
        int nCommand, nValue, nLevel;
    } levels[] = {{4, 2, 2}, {4, 4, 3}, {4, 32, 6}, {4, 3, 1}, {8, 2, 7}, {8, 4, 8}, {8, 32, 11}, {8, 5, 1}, {12, 0, 0}};
    for (const auto& c : levels)
        EXPECT_EQ(PlatformSpeedLevel(c.nCommand, c.nValue), c.nLevel) << c.nCommand << " " << c.nValue;

    const std::string strBlock536 = QByteArray(536, 'v').toBase64().toStdString();
    EXPECT_TRUE(IsParamBlockText(strBlock536, 536));
    EXPECT_FALSE(IsParamBlockText(strBlock536, 276));
    EXPECT_FALSE(IsParamBlockText(QByteArray(535, 'v').toBase64().toStdString(), 536));
    EXPECT_FALSE(IsParamBlockText(std::string(716, 'A') + "!!!!", 536)) << "not base64";
}

// ------------------------------------------------------------ the page with devices

// A camera whose card holds real AVI files and a recorder with recordings,
// both in the simulator, and the page attached to a control of its own.
class RemoteRecPage : public ::testing::Test {
protected:
    static constexpr int CARD_FILES = 45;

    void SetUp() override
    {
        LoadStringTable(LANGUAGE_ENGLISH);
        g_nLanguage = LANGUAGE_ENGLISH;
        g_nLoginType = 0;
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        g_nLayoutHeight = 768;
        // The card: 44 recordings of 1 to 3 s on one day, and one file of
        // several transfer chunks.
        for (int i = 0; i < CARD_FILES; ++i) {
            char sz[64];
            snprintf(sz, sizeof sz, "20261201/%02d%02d00.avi", 8 + i / 20, (i % 20) * 2);
            if (i == CARD_FILES - 1)
                WriteSizedFile(m_card.File(sz), 300000);
            else
                WriteAviOfSeconds(m_card.File(sz), 1 + i % 3);
        }
        // The recorder's channel 1: real H.264 from 10:00:00 for 124 s, from
        // 10:17:00 for 60 s and from 10:20:00 for 30 s, and an alarm record
        // at 12:30:00.
        fs::create_directories(m_nvr.File("1/20261201"));
        WriteH264Avi(m_nvr.File("1/20261201/100000.avi"), 124);
        WriteH264Avi(m_nvr.File("1/20261201/101700.avi"), 60);
        WriteH264Avi(m_nvr.File("1/20261201/102000.avi"), 30);
        WriteAviOfSeconds(m_nvr.File("1/20261201/123000-B.avi"), 30);

        SDevSimOptions opt;
        opt.nCameras = 2;
        opt.nRecorders = 1;
        opt.nRecorderChannels = 2;
        opt.nSearchPort = -1;
        m_pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(m_pSim->Start(&strError)) << strError;
        ASSERT_TRUE(m_pSim->SetCardFolder(0, m_card.Path()));
        ASSERT_TRUE(m_pSim->SetCardFolder(1, m_card.Path()));
        ASSERT_TRUE(m_pSim->SetRecorderFolder(2, m_nvr.Path()));

        m_pCtrl = new CTravikCtrl();
        m_pCtrl->Control().SetRetryInterval(200);
        m_pEvents = new CTravikEvents();
        m_pCtrl->Advise(m_pEvents);
        g_pTravikEvents = m_pEvents;
        for (int i = 0; i < 3; ++i) {
            m_lId[i] = m_pCtrl->AddDevice(m_pSim->IpAddr(i), m_pSim->XmlPort(i), "admin", "admin");
            ASSERT_GT(m_lId[i], 0);
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(static_cast<int32_t>(m_lId[i])); }));

        m_cam = MakeDev("Cam 1", m_pSim->IpAddr(0), DEV_TYPE_CAMERA, "cam-1");
        m_cam.lTravikId = static_cast<int32_t>(m_lId[0]);
        m_cam.pTravikCtrl = m_pCtrl;
        m_nvrChannel = MakeDev("NVR-1", m_pSim->IpAddr(2), DEV_TYPE_NVR, "nvr-1", 1);
        m_nvrChannel.lTravikId = static_cast<int32_t>(m_lId[2]);
        m_nvrChannel.pTravikCtrl = m_pCtrl;
        {
            std::lock_guard lock(g_csDevInfo);
            g_lstDevInfo.push_back(m_cam);
            g_lstDevInfo.push_back(m_nvrChannel);
        }
        AddScheme(m_tree.Root(), {m_cam});

        main.resize(1024, 768);
        main.show();
        page = new CSearchRecDlg(QRect(235, 91, 781, 667), &main);
        page->OnInitDialog();
        page->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        delete page;
        g_pTravikEvents = nullptr;
        if (m_pCtrl)
            m_pCtrl->Unadvise(m_pEvents);
        delete m_pCtrl;
        delete m_pEvents;
        m_pSim.reset();
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
    }

    void ChooseCardOf(const _DEV_INFO& dev)
    {
        page->SetSearchDevInfo(&dev);
        auto* pSource = page->findChild<QComboBox*>(QString::number(CSearchRecDlg::IDC_SOURCE));
        pSource->setCurrentIndex(1);
        page->OnCbnSelchangeSource();
        auto* pStart = page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_START));
        auto* pEnd = page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_END));
        pStart->setDateTime(QDateTime(QDate(2026, 12, 1), QTime(0, 0, 0)));
        pEnd->setDateTime(QDateTime(QDate(2026, 12, 1), QTime(23, 59, 59)));
    }
    void Click(int nId)
    {
        auto* p = qobject_cast<QPushButton*>(page->Control(nId));
        ASSERT_NE(p, nullptr) << nId;
        ASSERT_TRUE(p->isEnabled()) << nId;
        p->click();
    }
    QString Message() const
    {
        QLabel* p = page->MsgBox()->findChild<QLabel*>(QStringLiteral("1284"));
        return page->MsgBox()->isVisible() && p ? p->text() : QString();
    }
    std::vector<std::string> ReplayRequests(int nDev, int nCode)
    {
        std::vector<std::string> out;
        for (const auto& m : m_pSim->Received(nDev))
            if (m.strType == travik::MSG_REPLAY && m.nCode == nCode)
                out.push_back(m.strBody);
        return out;
    }
    // A recorder media packet as the device sends it: 20-byte head with the
    // kind at offset 14, then the payload; the frame time in the 16-byte header.
    void SendMedia(int nDev, int nKind, size_t nPayload, double fTimeMs, size_t nHead = 20)
    {
        std::vector<uint8_t> packet(nHead + nPayload, 0x11);
        if (packet.size() > 14)
            packet[14] = static_cast<uint8_t>(nKind);
        uint8_t header[16] = {};
        memcpy(header + 8, &fTimeMs, sizeof fTimeMs);
        SendRaw(nDev, travik::MSG_MEDIA_DATA, 4,
                "<MEDIA_DATA Header=\"" + travik::Base64Encode(header, 16) + "\">" +
                    travik::Base64Encode(packet.data(), packet.size()) + "</MEDIA_DATA>");
    }
    std::vector<std::string> Received(int nDev, int nCode)
    {
        std::vector<std::string> out;
        for (const auto& m : m_pSim->Received(nDev))
            if (m.nCode == nCode && (m.strType == "SYSTEM_CONTROL_MESSAGE" || m.strType == "NVR_REPLAY_MESSAGE"))
                out.push_back(m.strBody);
        return out;
    }
    void SendRaw(int nDev, const std::string& strType, int nCode, const std::string& strBody)
    {
        ASSERT_TRUE(m_pSim->SendRawBytes(nDev, travik::EncodeFrame({strType, nCode, 0, strBody})));
    }
    CReportCtrl* List() const { return page->List(); }
    // Every regular file under a folder, by path.
    static std::vector<std::string> FilesUnder(const std::string& strDir)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                out.push_back(it->path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void ListCard()
    {
        ChooseCardOf(m_cam);
        Click(CSearchRecDlg::IDC_QUERY);
        ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == CARD_FILES; }));
    }
    int RowOf(const std::string& strRemote)
    {
        for (int i = 0; i < List()->GetItemCount(); ++i)
            if (List()->GetItemText(i, 0).toStdString() == strRemote)
                return i;
        return -1;
    }

    CTempDir m_card;
    CTempDir m_nvr;
    CRecTreeFixture m_tree;
    std::unique_ptr<CDevSim> m_pSim;
    CTravikCtrl* m_pCtrl = nullptr;
    CTravikEvents* m_pEvents = nullptr;
    long m_lId[3] = {};
    _DEV_INFO m_cam;
    _DEV_INFO m_nvrChannel;
    QWidget main;
    CSearchRecDlg* page = nullptr;
};

TEST_F(RemoteRecPage, CardSearchFetchesEveryPageOnce)
{
    ChooseCardOf(m_cam);
    auto* pMin = page->findChild<QLineEdit*>(QString::number(CSearchRecDlg::IDC_MINSIZE));
    // Operator text never reaches the request: it must be a number.
    pMin->setText(QStringLiteral("1\" Page=\"9"));
    Click(CSearchRecDlg::IDC_QUERY);
    EXPECT_FALSE(Message().isEmpty());
    page->MsgBox()->hide();
    pMin->setText(QStringLiteral("-1"));

    Click(CSearchRecDlg::IDC_QUERY);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == CARD_FILES; }));
    // Let a fourth request (there must be none) arrive if it were sent.
    PumpUntil([] { return false; }, 300);
    const auto bodies = Received(0, 1021);
    ASSERT_EQ(bodies.size(), 3u);
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NE(bodies[i].find("Page=\"" + std::to_string(i) + "\""), std::string::npos) << bodies[i];
        EXPECT_NE(bodies[i].find("MinSize=\"-1\""), std::string::npos);
    }
    EXPECT_EQ(page->Results().size(), 5u) << "the list keeps every page, the results the last one";
    EXPECT_EQ(List()->GetItemText(0, 0), QStringLiteral("/mnt/sd1/record/20261201/080000.avi"));
    EXPECT_EQ(List()->GetItemText(0, 1).toULongLong(), fs::file_size(m_card.File("20261201/080000.avi")));

    // A size filter narrowing the card to at most one page asks once more, once.
    auto* pMax = page->findChild<QLineEdit*>(QString::number(CSearchRecDlg::IDC_MAXSIZE));
    pMax->setText(QString::number(fs::file_size(m_card.File("20261201/080000.avi"))));
    Click(CSearchRecDlg::IDC_QUERY);
    ASSERT_TRUE(PumpUntil([&] { return Received(0, 1021).size() == 4u && List()->GetItemCount() > 0; }));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Received(0, 1021).size(), 4u);
    EXPECT_EQ(List()->GetItemCount(), 15) << "the 1 s recordings";
}

TEST_F(RemoteRecPage, HostileCardAnswersChangeNothing)
{
    ChooseCardOf(m_cam);
    Click(CSearchRecDlg::IDC_QUERY);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == CARD_FILES; }));
    const int nRequests = static_cast<int>(Received(0, 1021).size());

    // Another device's answer is not the chosen card's.
    SendRaw(1, "SYSTEM_CONTROL_MESSAGE", 1021,
            "<RESPONSE_PARAM FileCount=\"1\"><RECORD_FILE FilePath=\"/other/1.avi\" FileLength=\"5\"/></RESPONSE_PARAM>");
    // A garbage count is no count.
    SendRaw(0, "SYSTEM_CONTROL_MESSAGE", 1021,
            "<RESPONSE_PARAM FileCount=\"lots\"><RECORD_FILE FilePath=\"/x/1.avi\" FileLength=\"5\"/></RESPONSE_PARAM>");
    ASSERT_TRUE(PumpUntil([&] { return !Message().isEmpty(); }));
    EXPECT_EQ(Message(), ResText(489));
    EXPECT_EQ(List()->GetItemCount(), CARD_FILES);
    EXPECT_EQ(RowOf("/other/1.avi"), -1);
    EXPECT_EQ(RowOf("/x/1.avi"), -1);
    EXPECT_EQ(static_cast<int>(Received(0, 1021).size()), nRequests) << "no page chained off a hostile answer";
}

TEST_F(RemoteRecPage, ForwardedPlatformSearchesTakeOnlyTheirCardsAnswer)
{
    ChooseCardOf(m_cam);
    _WZ_REPLAY_SEARCH_REQ req{};
    req.nMedia = 3;
    // A search forwarded to the second camera waits for that camera alone.
    page->AddPlatformSearchReq(m_lId[1], req, 7, 0, 60000);
    Click(CSearchRecDlg::IDC_QUERY);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == CARD_FILES; }));
    EXPECT_EQ(page->PendingPlatformSearches(), 1u) << "the first camera's answers are the page's";
    SendRaw(1, "SYSTEM_CONTROL_MESSAGE", 1021,
            "<RESPONSE_PARAM FileCount=\"1\"><RECORD_FILE FilePath=\"/b/1.avi\" FileLength=\"5\"/></RESPONSE_PARAM>");
    ASSERT_TRUE(PumpUntil([&] { return page->PendingPlatformSearches() == 0; }));
    EXPECT_EQ(RowOf("/b/1.avi"), -1) << "the platform's answer stays off the page";
    EXPECT_EQ(List()->GetItemCount(), CARD_FILES);

    // A card that never answers: the platform gets an empty answer in time.
    page->AddPlatformSearchReq(m_lId[1], req, 8, 0, 100);
    ASSERT_TRUE(PumpUntil([&] { return page->PendingPlatformSearches() == 0; }));
}

// A recorder channel has no card list: the by-file search says where its
// records are found instead of an empty result, and asks the device nothing.
TEST_F(RemoteRecPage, RecorderByFileSearchPointsToTheDayView)
{
    ChooseCardOf(m_nvrChannel);
    Click(CSearchRecDlg::IDC_QUERY);
    EXPECT_EQ(Message(), ResText(CSearchRecDlg::IDS_RECORDER_BY_DAY));
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Received(2, 1021).empty());
}

TEST_F(RemoteRecPage, RecorderDayMapPaintsItsRowOnly)
{
    page->OnBnClickedBtnTimePlayback();
    auto* pDay = page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY));
    pDay->setDate(QDate(2026, 12, 1));
    page->SetSearchDevInfo(&m_nvrChannel);
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).stDay.szMap[600] == 'A'; }));
    const auto bodies = Received(2, 3001);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], BuildNvrDayBody(1, 2026, 12, 1));
    const std::string& strMap = page->PBStatus(0).stDay.szMap;
    ASSERT_EQ(strMap.size(), 1440u);
    EXPECT_EQ(strMap.substr(600, 3), "AAA") << "10:00 to 10:02:05";
    EXPECT_EQ(strMap[603], '0');
    EXPECT_EQ(strMap[599], '0');
    EXPECT_EQ(strMap[750], 'B');

    // A map for a channel no row asked for, and one longer than the day,
    // change nothing.
    const std::string strBefore = strMap;
    SendRaw(2, "NVR_REPLAY_MESSAGE", 3001, "<RESPONSE_PARAM ChannelId=\"2\" Stream=\"" + std::string(1440, 'A') + "\"/>");
    SendRaw(2, "NVR_REPLAY_MESSAGE", 3001, "<RESPONSE_PARAM ChannelId=\"1\" Stream=\"" + std::string(1500, 'B') + "\"/>");
    SendRaw(2, "NVR_REPLAY_MESSAGE", 3001, "<RESPONSE_PARAM ChannelId=\"1\" Stream=\"BBB\"/>");
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).stDay.szMap[0] == 'B'; }));
    EXPECT_EQ(page->PBStatus(0).stDay.szMap.substr(0, 4), "BBBC") << "a short map ends the day's records";
    EXPECT_EQ(page->PBStatus(0).stDay.szMap.size(), 1440u);
}

TEST_F(RemoteRecPage, RecorderReplayFollowsTheLineAndItsCommands)
{
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2026, 12, 1));
    page->SetSearchDevInfo(&m_nvrChannel);
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).stDay.szMap[600] == 'A'; }));
    CPlayBackTollBar* pLine = page->TimeLine();
    ASSERT_NE(pLine, nullptr);
    const auto decoded = [&](int nPane) {
        CPlayBackAtl* p = page->GetPane(nPane);
        return p && p->Player() ? p->Player()->DecodedPictures() : 0;
    };
    const auto toolbar = [&](int nPane, long nCommand, long nValue, size_t nRequests) {
        page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nPane, nCommand, nValue);
        EXPECT_TRUE(PumpUntil([&] { return ReplayRequests(2, 12).size() == nRequests; })) << nCommand;
        return ReplayRequests(2, 12).empty() ? std::string() : ReplayRequests(2, 12).back();
    };

    // A double click at 10:17:30 plays the channel from there: the
    // recorder streams its recording from that second, the pane shows it
    // and the marker follows the frames' times.
    page->OnTimelineDblClk(0, 37050);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(2, 11).size() == 1; }));
    EXPECT_NE(ReplayRequests(2, 11)[0].find("20261201101730"), std::string::npos) << ReplayRequests(2, 11)[0];
    EXPECT_NE(ReplayRequests(2, 11)[0].find("Channel=\"1\""), std::string::npos);
    const int nPane = page->PBStatus(0).pane;
    ASSERT_GE(nPane, 0);
    EXPECT_EQ(page->PBStatus(0).playing, 1);
    EXPECT_EQ(page->PBStatus(0).nStartSec, 36600);
    EXPECT_EQ(page->NvrReplayPane(m_lId[2]), nPane);
    ASSERT_TRUE(PumpUntil([&] { return decoded(nPane) >= 10 && pLine->GetRowPlayPos(0) > 37050; }));
    EXPECT_LT(pLine->GetRowPlayPos(0), 37080) << "within the recording of 10:17";
    EXPECT_EQ(page->PBStatus(0).nStartSec, 36600);

    // Paused, the recorder sends nothing more; what it sent before the
    // pause is in order before anything that follows.
    EXPECT_NE(toolbar(nPane, 2, 0, 1).find("Command=\"2\""), std::string::npos);

    // Media for the pane: a parameter block of the wrong size is refused,
    // short packets are no packets, a frame of 01:02:05.5 moves the row to
    // the block of 01:00:00.
    SendRaw(2, travik::MSG_MEDIA_PARAM, 4,
            "<MEDIA_PARAM VideoParam=\"" + QByteArray(535, 'v').toBase64().toStdString() + "\"/>");
    SendMedia(2, 2, 0, 3725500.0, 10);
    SendMedia(2, 2, 0, 3725500.0, 20);
    SendMedia(2, 3, 100, 3725500.0);
    SendMedia(2, 2, 100, 3725500.0);
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).nStartSec == 3600; }));

    // Double click again while it plays: the recorder seeks, the pane
    // stays, and after continue the frames come from 10:17:30 again.
    page->OnTimelineDblClk(0, 37050);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(2, 12).size() == 2; }));
    EXPECT_NE(ReplayRequests(2, 12)[1].find("Command=\"9\""), std::string::npos);
    EXPECT_NE(ReplayRequests(2, 12)[1].find("Value=\"37050\""), std::string::npos);
    EXPECT_NE(ReplayRequests(2, 12)[1].find("20261201101730"), std::string::npos);
    EXPECT_EQ(page->PBStatus(0).nStartSec, 36600) << "paused: no frame moved it since";
    EXPECT_EQ(page->PBStatus(0).pane, nPane);
    EXPECT_NE(toolbar(nPane, 1, 0, 3).find("Command=\"1\""), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).nStartSec == 36600 && pLine->GetRowPlayPos(0) >= 37050; }));

    // Next: the block after the marker's, 10:20:00; the recorder goes there.
    const uint64_t nBeforeNext = decoded(nPane);
    page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nPane, 7, 0);
    EXPECT_EQ(page->PBStatus(0).nStartSec, 37200);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(2, 12).size() == 4; }));
    EXPECT_NE(ReplayRequests(2, 12)[3].find("20261201102000"), std::string::npos) << ReplayRequests(2, 12)[3];
    EXPECT_NE(ReplayRequests(2, 12)[3].find("Value=\"600\""), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] {
        return page->PBStatus(0).nStartSec == 37200 && pLine->GetRowPlayPos(0) > 37200 && decoded(nPane) > nBeforeNext;
    }));
    EXPECT_LT(pLine->GetRowPlayPos(0), 37230) << "within the recording of 10:20";

    // Paused, then faster by 4, slower by 4, normal: the recorder takes each.
    struct {
        long nCommand, nValue;
        const char* pszSent;
    } const commands[] = {{2, 0, "Command=\"2\""}, {4, 4, "Command=\"4\""}, {8, 4, "Command=\"8\""}, {12, 0, "Command=\"12\""}};
    size_t nSent = 4;
    for (const auto& c : commands) {
        const std::string strSent = toolbar(nPane, c.nCommand, c.nValue, ++nSent);
        EXPECT_NE(strSent.find(c.pszSent), std::string::npos) << strSent;
        EXPECT_NE(strSent.find("Value=\"" + std::to_string(c.nValue) + "\""), std::string::npos) << strSent;
    }

    // Stop: the recorder is told, the pane is free for the next replay.
    EXPECT_NE(toolbar(nPane, 3, 0, ++nSent).find("Command=\"7\""), std::string::npos);
    EXPECT_EQ(page->NvrReplayPane(m_lId[2]), -1);
    EXPECT_EQ(page->PBStatus(0).playing, 0);
    const int nBefore = page->PBStatus(0).nStartSec;
    SendMedia(2, 2, 100, 7200000.0);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(page->PBStatus(0).nStartSec, nBefore) << "frames after the stop reach no row";

    // Played again (its parameters open the pane anew, though it played
    // before), the recorder's end report frees the row.
    page->OnTimelineDblClk(0, 36000);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(2, 11).size() == 2; }));
    ASSERT_EQ(page->PBStatus(0).playing, 1);
    const int nAgain = page->PBStatus(0).pane;
    EXPECT_EQ(nAgain, nPane);
    const uint64_t nBeforeAgain = decoded(nAgain);
    ASSERT_TRUE(PumpUntil([&] { return decoded(nAgain) >= nBeforeAgain + 10; }));
    EXPECT_GE(pLine->GetRowPlayPos(0), 36000);
    EXPECT_LT(pLine->GetRowPlayPos(0), 36124);
    SendRaw(2, travik::MSG_REPLAY_EVENT, 7, "<EVENT Value=\"1\"/>");
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).playing == 0; }));
    EXPECT_EQ(page->NvrReplayPane(m_lId[2]), -1);
    EXPECT_EQ(pLine->GetRowPlayPos(0), 0) << "the marker leaves with the replay";
}

// A recorder that has nothing to play where its day map shows a record ends
// the replay at once: the row and the pane are free again and the recorder
// is not held as replaying. Where it has recordings their pictures are drawn
// in the pane, and after a stop a download by time is taken.
TEST_F(RemoteRecPage, RecorderReplayShowsItsPicturesOrEndsAndLeavesTheRecorderFree)
{
    CTestProgramDir dir;
    ASSERT_TRUE(m_pSim->SetRecorderFolder(2, ""));
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2026, 12, 1));
    page->SetSearchDevInfo(&m_nvrChannel);
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).stDay.szMap[510] == 'A'; })) << "08:30 shown as recorded";
    page->OnTimelineDblClk(0, 30600);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(2, 11).size() == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return page->PBStatus(0).playing == 0 && page->NvrReplayPane(m_lId[2]) == -1; }))
        << "a replay without pictures ended";

    // Lit pixels of a pane: colour bars, not the black of an empty pane.
    const auto lit = [&](int nPane) {
        const QImage img = page->GetPane(nPane)->GetWindow()->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) > 60;
        return n * 5 > img.width() * img.height();
    };
    ASSERT_TRUE(m_pSim->SetRecorderFolder(2, m_nvr.Path()));
    page->OnTimelineDblClk(0, 36005);
    const int nPane = page->PBStatus(0).pane;
    ASSERT_GE(nPane, 0);
    EXPECT_FALSE(lit(nPane));
    EXPECT_TRUE(PumpUntil([&] { return lit(nPane); })) << "the recording's pictures are drawn in the pane";

    page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nPane, 3, 0);
    EXPECT_EQ(page->NvrReplayPane(m_lId[2]), -1);
    page->findChild<QTimeEdit*>(QStringLiteral("1402"))->setTime(QTime(10, 0, 10));
    page->findChild<QTimeEdit*>(QStringLiteral("1403"))->setTime(QTime(10, 0, 40));
    Click(1425);
    EXPECT_EQ(Message(), QString()) << "not refused as replaying";
    auto* pProgress = page->findChild<QLabel*>(QStringLiteral("1375"));
    ASSERT_NE(pProgress, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return pProgress->text() == ResText(494); })) << pProgress->text().toStdString();
}

// A card file of real H.264 (2 s at 25 fps) on 2026-12-02, listed alone.
class CardReplayPage : public RemoteRecPage {
protected:
    void SetUp() override
    {
        RemoteRecPage::SetUp();
        fs::create_directories(m_card.File("20261202"));
        WriteH264Avi(m_card.File("20261202/120000.avi"), 2);
        ChooseCardOf(m_cam);
        page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_START))
            ->setDateTime(QDateTime(QDate(2026, 12, 2), QTime(0, 0, 0)));
        page->findChild<QDateTimeEdit*>(QString::number(CSearchRecDlg::IDC_END))
            ->setDateTime(QDateTime(QDate(2026, 12, 2), QTime(23, 59, 59)));
        Click(CSearchRecDlg::IDC_QUERY);
        ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == 1; }));
    }
    CCadmorPlayer* Pane(int n) const { return page->GetPane(n)->Player(); }
    uint64_t Decoded(int n) const { return Pane(n) ? Pane(n)->DecodedPictures() : 0; }
    // The replay's media parameter text as the camera would send it.
    std::string ParamText(size_t nVideoBytes) const
    {
        CReadAviFile r;
        EXPECT_EQ(r.Open(m_card.File("20261202/120000.avi").c_str()), 1);
        _VIDEO_PARAM v{};
        r.GetMediaParam(nullptr, &v, nullptr);
        QByteArray block(reinterpret_cast<const char*>(&v), sizeof v);
        block.resize(static_cast<qsizetype>(nVideoBytes));
        return "<MEDIA_PARAM PlayParam=\"1\" VideoParam=\"" + block.toBase64().toStdString() +
               "\" VideoSeconds=\"2\"/>";
    }
    static constexpr const char* FILE_PATH = "/mnt/sd1/record/20261202/120000.avi";
};

TEST_F(CardReplayPage, PlaysEveryFrameTheCameraSendsAndEndsWithTheFile)
{
    // Where a local file of 100 s left the panes' progress bars.
    for (int i = 0; i < 4; ++i)
        Pane(i)->Toolbar()->SetProgress(37, 100);
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(0, 1).size() == 1; }));
    EXPECT_NE(ReplayRequests(0, 1)[0].find(std::string("File=\"") + FILE_PATH + "\""), std::string::npos);
    const int nPane = page->CardReplayPane(m_lId[0]);
    ASSERT_GE(nPane, 0);
    EXPECT_EQ(page->PaneListRow(nPane), 0);
    EXPECT_EQ(page->PaneFile(nPane), FILE_PATH);
    ASSERT_TRUE(PumpUntil([&] { return Pane(nPane)->IsPlaying() != 0; }));
    EXPECT_EQ(Pane(nPane)->Length(), 2.0) << "the file's length from the camera";
    // The camera's end report comes after its last frame: every frame was
    // shown; the progress bar started over for the card file and followed it.
    ASSERT_TRUE(ProgressFollowsReplay(*Pane(nPane), 2, [&] { return page->CardReplayPane(m_lId[0]) == -1; }));
    EXPECT_EQ(Decoded(nPane), 50u);
    EXPECT_FALSE(Pane(nPane)->IsPlaying());
    EXPECT_TRUE(List()->GetItemText(0, 3).isEmpty());
}

// A listed file the camera cannot play (gone from its card meanwhile): the
// replay ends at once and the operator is told; a file that played and ended
// gives no box.
TEST_F(CardReplayPage, AFileTheCameraCannotPlayIsReported)
{
    fs::remove(m_card.File("20261202/120000.avi"));
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return !Message().isEmpty(); }));
    EXPECT_EQ(Message(), ResText(CSearchRecDlg::IDS_CARD_CANNOT_PLAY));
    EXPECT_EQ(page->CardReplayPane(m_lId[0]), -1);
    page->MsgBox()->hide();
    WriteH264Avi(m_card.File("20261202/120000.avi"), 2);
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return page->CardReplayPane(m_lId[0]) >= 0; }));
    ASSERT_TRUE(PumpUntil([&] { return page->CardReplayPane(m_lId[0]) == -1; }));
    EXPECT_EQ(Message(), QString());
}

TEST_F(CardReplayPage, PaneCommandsReachTheCameraAndAReplacedReplayKeepsPlaying)
{
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return page->CardReplayPane(m_lId[0]) >= 0; }));
    const int nFirst = page->CardReplayPane(m_lId[0]);
    ASSERT_TRUE(PumpUntil([&] { return Decoded(nFirst) >= 5; }));
    struct {
        long nCommand, nValue;
        const char* pszSent; // the device command, "" none
    } const cases[] = {
        {2, 0, "Command=\"2\""}, {4, 4, "Command=\"4\" Value=\"4\""}, {8, 2, "Command=\"8\" Value=\"2\""},
        {12, 0, "Command=\"12\""}, {9, 1, "Command=\"9\" Value=\"1\""}, {9, -5, ""}, {6, 0, ""},
        {1, 0, "Command=\"1\""}, {4, 0, "Command=\"4\" Value=\"0\""}, // paused again: the replay lasts
    };
    for (const auto& c : cases) {
        const size_t nBefore = ReplayRequests(0, 2).size();
        page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nFirst, c.nCommand, c.nValue);
        if (!*c.pszSent) {
            PumpUntil([] { return false; }, 200);
            EXPECT_EQ(ReplayRequests(0, 2).size(), nBefore) << c.nCommand << " " << c.nValue;
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(0, 2).size() == nBefore + 1; })) << c.nCommand;
        EXPECT_NE(ReplayRequests(0, 2).back().find(c.pszSent), std::string::npos) << ReplayRequests(0, 2).back();
    }

    // The same file again while it plays: the camera is told to stop the
    // first; its end report does not end the second.
    page->OnMouseEvent(CSearchRecDlg::PANE_ID_BASE + 1, 0x0202, 0, 0);
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(0, 1).size() == 2; }));
    EXPECT_NE(ReplayRequests(0, 2).back().find("Command=\"7\""), std::string::npos);
    const int nSecond = page->CardReplayPane(m_lId[0]);
    ASSERT_GE(nSecond, 0);
    EXPECT_NE(nSecond, nFirst);
    EXPECT_FALSE(Pane(nFirst)->IsPlaying());
    ASSERT_TRUE(PumpUntil([&] { return Decoded(nSecond) >= 5; }));
    EXPECT_EQ(page->CardReplayPane(m_lId[0]), nSecond);

    // Stop from the pane: the camera stops, the pane is free at once.
    const size_t nBefore = ReplayRequests(0, 2).size();
    page->OnToolbarCommand(CSearchRecDlg::PANE_ID_BASE + nSecond, 3, 0);
    EXPECT_EQ(page->CardReplayPane(m_lId[0]), -1);
    EXPECT_FALSE(Pane(nSecond)->IsPlaying());
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(0, 2).size() == nBefore + 1; }));
    EXPECT_NE(ReplayRequests(0, 2).back().find("Command=\"7\""), std::string::npos);
}

TEST_F(CardReplayPage, HostileMediaOfTheCameraIsRefused)
{
    // The camera takes the request and answers nothing: what it sends is
    // whatever the test sends.
    ASSERT_TRUE(m_pSim->SetSilent(0, true));
    page->OnNMDblclkListRecFile(0);
    ASSERT_TRUE(PumpUntil([&] { return ReplayRequests(0, 1).size() == 1; }));
    const int nPane = page->CardReplayPane(m_lId[0]);
    ASSERT_GE(nPane, 0);
    const std::string strGood = ParamText(536);
    struct {
        const char* pszWhat;
        int nType; // 0 parameters, 1 media packet
        int nKind;
        std::string strBody;
        size_t nHead; // media: bytes before the payload
    } const cases[] = {
        {"a video block one byte short", 0, 1, ParamText(535), 0},
        {"a video block one byte long", 0, 1, ParamText(537), 0},
        {"recorder parameters", 0, 4, strGood, 0},
        {"no XML", 0, 1, "VideoParam=", 0},
    };
    for (const auto& c : cases) {
        SendRaw(0, travik::MSG_MEDIA_PARAM, c.nKind, c.strBody);
        PumpUntil([] { return false; }, 200);
        EXPECT_FALSE(Pane(nPane)->IsPlaying()) << c.pszWhat;
    }
    SendRaw(0, travik::MSG_MEDIA_PARAM, 1, strGood);
    ASSERT_TRUE(PumpUntil([&] { return Pane(nPane)->IsPlaying() != 0; }));
    // Packets too short for their head, and recorder packets, are not the
    // card's frames; none reaches the decoder.
    SendMedia(0, 0, 0, 0.0, 10);
    SendMedia(0, 0, 0, 0.0, 20);
    SendMedia(0, 2, 100, 0.0);
    SendMedia(0, 3, 100, 0.0);
    SendRaw(0, travik::MSG_REPLAY_EVENT, 5, "<EVENT Value=\"0\"/>");
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Decoded(nPane), 0u);
    EXPECT_TRUE(Pane(nPane)->IsPlaying());
    EXPECT_EQ(page->CardReplayPane(m_lId[0]), nPane);
    // Another camera's end report ends nothing here; this camera's does.
    SendRaw(1, travik::MSG_REPLAY_EVENT, 7, "<EVENT Value=\"0\"/>");
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(page->CardReplayPane(m_lId[0]), nPane);
    SendRaw(0, travik::MSG_REPLAY_EVENT, 7, "<EVENT Value=\"0\"/>");
    ASSERT_TRUE(PumpUntil([&] { return page->CardReplayPane(m_lId[0]) == -1; }));
    EXPECT_FALSE(Pane(nPane)->IsPlaying());
}

TEST_F(RemoteRecPage, TickedCardFilesLandWholeUnderFreeNames)
{
    ListCard();
    const std::string strDir = page->DownloadDir();
    ASSERT_FALSE(strDir.empty());
    ASSERT_EQ(strDir.compare(0, m_tree.Root().size(), m_tree.Root()), 0) << strDir;
    // A file of the first name is there already and stays as it is.
    fs::create_directories(strDir);
    WriteFileText(strDir + "080000.avi", "kept");
    const int r1 = RowOf("/mnt/sd1/record/20261201/080000.avi");
    const int r2 = RowOf("/mnt/sd1/record/20261201/090200.avi");
    ASSERT_GE(r1, 0);
    ASSERT_GE(r2, 0);
    List()->SetCheck(r1, true);
    List()->SetCheck(r2, true);
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    EXPECT_TRUE(page->IsDownloading());
    EXPECT_FALSE(page->Control(CSearchRecDlg::IDC_QUERY)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    EXPECT_EQ(List()->GetItemText(r1, 2), ResText(494));
    EXPECT_EQ(List()->GetItemText(r2, 2), ResText(494));
    EXPECT_EQ(ReadFileText(strDir + "080000.avi"), "kept");
    EXPECT_EQ(ReadFileText(strDir + "080000 (1).avi"), ReadFileText(m_card.File("20261201/080000.avi")));
    EXPECT_EQ(ReadFileText(strDir + "090200.avi"), ReadFileText(m_card.File("20261201/090200.avi")));
    EXPECT_EQ(FilesUnder(strDir), (std::vector<std::string>{strDir + "080000 (1).avi", strDir + "080000.avi",
                                                            strDir + "090200.avi"}))
        << "no partial file left";
    EXPECT_TRUE(page->Control(CSearchRecDlg::IDC_QUERY)->isEnabled());
}

TEST_F(RemoteRecPage, InterruptedDownloadsLeaveNoFileUnderTheName)
{
    ListCard();
    const std::string strDir = page->DownloadDir();
    const int nRow = RowOf("/mnt/sd1/record/20261201/100800.avi");
    ASSERT_GE(nRow, 0);
    List()->SetCheck(nRow, true);
    const std::string strFinal = strDir + "100800.avi";

    // The device claims completion with bytes missing.
    ASSERT_TRUE(m_pSim->SetDownloadMode(0, CDevSim::DOWNLOAD_SHORT));
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    EXPECT_EQ(List()->GetItemText(nRow, 2), ResText(506));
    EXPECT_TRUE(FilesUnder(strDir).empty());

    // The operator stops a stalled download.
    ASSERT_TRUE(m_pSim->SetDownloadMode(0, CDevSim::DOWNLOAD_STALL));
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(strFinal + ".part") && fs::file_size(strFinal + ".part") > 0; }));
    EXPECT_FALSE(fs::exists(strFinal));
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    EXPECT_FALSE(page->IsDownloading());
    EXPECT_EQ(List()->GetItemText(nRow, 2), ResText(464));
    EXPECT_TRUE(FilesUnder(strDir).empty());

    // The device goes away in the middle.
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(strFinal + ".part"); }));
    ASSERT_TRUE(m_pSim->SetOnline(0, false));
    ASSERT_TRUE(PumpUntil([&] { return !page->IsDownloading(); }));
    EXPECT_EQ(List()->GetItemText(nRow, 2), ResText(506));
    EXPECT_TRUE(FilesUnder(strDir).empty());

    // The page closes in the middle.
    ASSERT_TRUE(m_pSim->SetOnline(0, true));
    ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(static_cast<int32_t>(m_lId[0])); }));
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(strFinal + ".part"); }));
    delete page;
    page = nullptr;
    EXPECT_TRUE(FilesUnder(strDir).empty());
}

// The length of a media file as ffprobe measures it (seconds), -1 when it
// refuses the file.
double ProbeSeconds(const std::string& strPath)
{
    const std::string strCmd =
        "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + strPath + "' 2>/dev/null";
    FILE* p = popen(strCmd.c_str(), "r");
    if (!p)
        return -1;
    char sz[64] = {};
    const bool bRead = fgets(sz, sizeof sz, p) != nullptr;
    const int nStatus = pclose(p);
    char* pEnd = nullptr;
    const double f = bRead ? strtod(sz, &pEnd) : -1;
    return nStatus == 0 && bRead && pEnd != sz ? f : -1;
}

TEST_F(RemoteRecPage, DownloadByTimeLandsWholeOrNotAtAll)
{
    CTestProgramDir dir;
    page->OnBnClickedBtnTimePlayback();
    page->findChild<QDateEdit*>(QString::number(CSearchRecDlg::IDC_QUERY_DAY))->setDate(QDate(2026, 12, 1));
    page->SetSearchDevInfo(&m_nvrChannel);
    for (int nId : {1425, 1427, 1402, 1403, 1375}) {
        EXPECT_TRUE(page->Control(nId)->isVisible()) << nId << ": offered in the by-time view";
        EXPECT_TRUE(page->Control(nId)->isEnabled()) << nId;
    }
    const std::string strDir = dir.Path() + "data/Record/nvr-1_NVR-1/Remotion/";
    auto* pStart = page->findChild<QTimeEdit*>(QStringLiteral("1402"));
    auto* pEnd = page->findChild<QTimeEdit*>(QStringLiteral("1403"));
    auto* pProgress = page->findChild<QLabel*>(QStringLiteral("1375"));
    ASSERT_TRUE(pStart && pEnd && pProgress);
    auto period = [&](QTime a, QTime b) {
        pStart->setTime(a);
        pEnd->setTime(b);
    };

    // An empty period is refused before anything is sent.
    period(QTime(10, 0, 0), QTime(10, 0, 0));
    Click(1425);
    EXPECT_EQ(Message(), ResText(1479));
    page->MsgBox()->hide();
    EXPECT_TRUE(ReplayRequests(2, 21).empty());

    // 10:00:10 to 10:00:40 lands whole: an MP4 of the period's 30 s, no
    // partial file beside it. The operator types the times: a click into
    // the field, then the digits.
    auto type = [](QTimeEdit* p, const char* pszDigits) {
        // The click lands on the text inside; the keys go to the field,
        // which has the focus.
        QLineEdit* pText = p->findChild<QLineEdit*>();
        QTest::mouseClick(pText, Qt::LeftButton, Qt::NoModifier, QPoint(4, pText->height() / 2));
        QTest::keyClicks(p, QString::fromLatin1(pszDigits));
        QTest::keyClick(p, Qt::Key_Tab);
    };
    page->window()->activateWindow();
    type(pStart, "100010");
    type(pEnd, "100040");
    EXPECT_EQ(pStart->time().toString().toStdString(), "10:00:10");
    EXPECT_EQ(pEnd->time().toString().toStdString(), "10:00:40");
    period(QTime(10, 0, 10), QTime(10, 0, 40));
    Click(1425);
    const std::string strFirst = page->TimeDownloadTarget();
    EXPECT_EQ(strFirst, strDir + "20261201_100010-100040.mp4");
    // The progress reads as a percentage on the way and in words at the end.
    std::set<QString> progress;
    ASSERT_TRUE(PumpUntil([&] {
        progress.insert(pProgress->text());
        return pProgress->text() == ResText(494);
    })) << pProgress->text().toStdString();
    for (const QString& s : progress)
        EXPECT_TRUE(s == ResText(494) || QRegularExpression(QStringLiteral("^\\d{1,2}%$")).match(s).hasMatch())
            << s.toStdString();
    EXPECT_EQ(Message(), QString()) << "a whole download needs no box";
    ASSERT_EQ(ReplayRequests(2, 21).size(), 1u);
    EXPECT_NE(ReplayRequests(2, 21)[0].find("Channel=\"1\""), std::string::npos);
    EXPECT_NE(ReplayRequests(2, 21)[0].find("Start=\"20261201100010\""), std::string::npos);
    EXPECT_NE(ReplayRequests(2, 21)[0].find("End=\"20261201100040\""), std::string::npos);
    EXPECT_NEAR(ProbeSeconds(strFirst), 30.0, 0.1);
    EXPECT_EQ(FilesUnder(strDir), std::vector<std::string>{strFirst});
    const std::string strFirstBytes = ReadFileText(strFirst);

    // The same period again takes a free name; the first stays as it was.
    Click(1425);
    const std::string strSecond = page->TimeDownloadTarget();
    EXPECT_EQ(strSecond, strDir + "20261201_100010-100040 (1).mp4");
    ASSERT_TRUE(PumpUntil([&] { return pProgress->text() == ResText(494) && fs::exists(strSecond); }));
    EXPECT_NEAR(ProbeSeconds(strSecond), 30.0, 0.1);
    EXPECT_EQ(ReadFileText(strFirst), strFirstBytes);

    // Interrupted ones leave no file under their names and no partial file.
    enum class EBreak { Short, NoRecordings, StopButton, PeerGone };
    const struct {
        EBreak eBreak;
        int nMode;
        QTime tStart, tEnd;
    } cases[] = {
        {EBreak::Short, CDevSim::DOWNLOAD_SHORT, QTime(10, 0, 0), QTime(10, 1, 0)},
        {EBreak::NoRecordings, CDevSim::DOWNLOAD_WHOLE, QTime(5, 0, 0), QTime(5, 1, 0)},
        {EBreak::StopButton, CDevSim::DOWNLOAD_STALL, QTime(10, 17, 0), QTime(10, 17, 30)},
        {EBreak::PeerGone, CDevSim::DOWNLOAD_STALL, QTime(10, 20, 0), QTime(10, 20, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eBreak));
        ASSERT_TRUE(m_pSim->SetDownloadMode(2, c.nMode));
        ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(static_cast<int32_t>(m_lId[2])); }));
        period(c.tStart, c.tEnd);
        Click(1425);
        const std::string strTarget = page->TimeDownloadTarget();
        ASSERT_NE(strTarget, strSecond);
        switch (c.eBreak) {
        case EBreak::Short:
        case EBreak::NoRecordings:
            // The row says it failed, a box says why.
            ASSERT_TRUE(PumpUntil([&] { return pProgress->text() == ResText(506); }));
            EXPECT_EQ(Message(), ResText(c.eBreak == EBreak::Short ? CSearchRecDlg::IDS_TIME_DLOAD_BROKEN
                                                                    : CSearchRecDlg::IDS_TIME_DLOAD_NO_RECORD));
            page->MsgBox()->hide();
            break;
        case EBreak::StopButton:
            ASSERT_TRUE(PumpUntil([&] { return fs::exists(strTarget + ".part"); }));
            Click(1427);
            ASSERT_TRUE(PumpUntil([&] { return !ReplayRequests(2, 22).empty(); }));
            break;
        case EBreak::PeerGone:
            ASSERT_TRUE(PumpUntil([&] { return fs::exists(strTarget + ".part"); }));
            ASSERT_TRUE(m_pSim->SetOnline(2, false));
            ASSERT_TRUE(PumpUntil([&] { return pProgress->text() == ResText(506); }));
            EXPECT_EQ(Message(), ResText(CSearchRecDlg::IDS_TIME_DLOAD_BROKEN));
            page->MsgBox()->hide();
            ASSERT_TRUE(m_pSim->SetOnline(2, true));
            break;
        }
        EXPECT_EQ(FilesUnder(strDir), (std::vector<std::string>{strSecond, strFirst}));
    }

    // While the channel replays the recorder is busy: the operator is told.
    ASSERT_TRUE(m_pSim->SetDownloadMode(2, CDevSim::DOWNLOAD_WHOLE));
    ASSERT_TRUE(PumpUntil([&] { return m_pCtrl->Control().IsLoggedIn(static_cast<int32_t>(m_lId[2])); }));
    ASSERT_TRUE(PumpUntil([&] { return page->PBStatus(0).stDay.szMap[600] == 'A'; }));
    page->OnTimelineDblClk(0, 36000);
    ASSERT_EQ(page->PBStatus(0).playing, 1);
    const size_t nAsked = ReplayRequests(2, 21).size();
    period(QTime(10, 0, 0), QTime(10, 0, 30));
    Click(1425);
    EXPECT_EQ(Message(), ResText(1480));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(ReplayRequests(2, 21).size(), nAsked);
}

TEST_F(RemoteRecPage, HostileFileNamesAreNotDownloaded)
{
    ChooseCardOf(m_cam);
    Click(CSearchRecDlg::IDC_QUERY);
    ASSERT_TRUE(PumpUntil([&] { return List()->GetItemCount() == CARD_FILES; }));
    // The device answers with names that climb out of the folder.
    SendRaw(0, "SYSTEM_CONTROL_MESSAGE", 1021,
            "<RESPONSE_PARAM FileCount=\"4\"><RECORD_FILE FilePath=\"..\" FileLength=\"1\"/>"
            "<RECORD_FILE FilePath=\"a/../../x\" FileLength=\"1\"/><RECORD_FILE FilePath=\"\\\" FileLength=\"1\"/>"
            "<RECORD_FILE FilePath=\"/mnt/sd1/record/../../../../x.avi\" FileLength=\"1\"/></RESPONSE_PARAM>");
    ASSERT_TRUE(PumpUntil([&] { return RowOf("..") >= 0; }));
    for (const char* psz : {"..", "a/../../x", "\\", "/mnt/sd1/record/../../../../x.avi"}) {
        ASSERT_GE(RowOf(psz), 0) << psz;
        List()->SetCheck(RowOf(psz), true);
    }
    const auto before = FilesUnder(m_tree.Root());
    Click(CSearchRecDlg::IDC_DOWNLOAD);
    EXPECT_FALSE(page->IsDownloading()) << "nothing could be started";
    for (const char* psz : {"..", "a/../../x", "\\", "/mnt/sd1/record/../../../../x.avi"})
        EXPECT_EQ(List()->GetItemText(RowOf(psz), 2), ResText(1750)) << psz;
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(FilesUnder(m_tree.Root()), before);
    for (const auto& m : m_pSim->Received(0))
        EXPECT_FALSE(m.strType == travik::MSG_FILE && m.nCode == travik::FILE_DOWNLOAD_REQUEST) << m.strBody;
}

// ------------------------------------------------------------ the control alone

// The control's end of a download by time, with the recorder sending as
// fast as the connection takes: the file is written on a thread of its
// own, so the frames handed to it must all land before the name is given,
// and a stop or a removed device in the middle must leave no file.
class CTimeSink : public travik::ITravikControlSink {
public:
    void OnStatus(int32_t, int32_t, const std::string&) override {}
    void OnPtzResponse(int32_t, int32_t, const std::string&) override {}
    void OnAuxResponse(int32_t, int32_t, const std::string&) override {}
    void OnAlarm(int32_t, const travik::SAlarm&) override {}
    void OnMediaData(int32_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, int32_t) override {}
    void OnMediaParam(int32_t, const std::string&, int32_t) override
    {
        std::lock_guard lock(m_mtx);
        ++m_nParams;
    }
    void OnReplayEvent(int32_t, int32_t nKind, int32_t) override
    {
        std::lock_guard lock(m_mtx);
        if (nKind == 7)
            ++m_nEnds;
    }
    void OnDownloadPos(int32_t, int32_t nValue) override
    {
        std::lock_guard lock(m_mtx);
        m_vecPos.push_back(nValue);
    }
    std::vector<int32_t> Positions()
    {
        std::lock_guard lock(m_mtx);
        return m_vecPos;
    }
    // Replay parameters and end reports so far, read together.
    std::pair<int, int> ParamsAndEnds()
    {
        std::lock_guard lock(m_mtx);
        return {m_nParams, m_nEnds};
    }

private:
    std::mutex m_mtx;
    std::vector<int32_t> m_vecPos;
    int m_nParams = 0;
    int m_nEnds = 0;
};

// The video packets of a file as ffprobe counts them, -1 when it refuses it.
long ProbeFrames(const std::string& strPath)
{
    const std::string strCmd = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                               "stream=nb_read_packets -of csv=p=0 '" + strPath + "' 2>/dev/null";
    FILE* p = popen(strCmd.c_str(), "r");
    if (!p)
        return -1;
    char sz[64] = {};
    const bool bRead = fgets(sz, sizeof sz, p) != nullptr;
    return pclose(p) == 0 && bRead ? atol(sz) : -1;
}

// A recorder on loopback whose channel 1 holds one-minute recordings, and
// the auxiliary control logged in to it.
class RemoteRecControl : public ::testing::Test {
protected:
    void StartRecorder(std::initializer_list<const char*> recordings)
    {
        fs::create_directories(nvr.File("1/20261201"));
        for (const char* pszName : recordings)
            WriteH264Avi(nvr.File(std::string("1/20261201/") + pszName), 60);
        SDevSimOptions opt;
        opt.nCameras = 0;
        opt.nRecorders = 1;
        opt.nRecorderChannels = 1;
        opt.nSearchPort = -1;
        pSim = std::make_unique<CDevSim>(opt);
        std::string strError;
        ASSERT_TRUE(pSim->Start(&strError)) << strError;
        ASSERT_TRUE(pSim->SetRecorderFolder(0, nvr.Path()));
        pControl = std::make_unique<travik::CTravikControl>(&sink);
        pControl->SetRetryInterval(200);
        lId = pControl->AddDevice(pSim->IpAddr(0), pSim->XmlPort(0), "admin", "admin");
        ASSERT_TRUE(PumpUntil([&] { return pControl->IsLoggedIn(lId); }));
    }
    void TearDown() override { pControl.reset(); }

    CTempDir nvr, out;
    std::unique_ptr<CDevSim> pSim;
    CTimeSink sink;
    std::unique_ptr<travik::CTravikControl> pControl;
    int32_t lId = 0;
};

TEST_F(RemoteRecControl, DownloadByTimeLandsEveryFrameOrNothing)
{
    // Two recordings back to back: 10:00:00 and 10:01:00, a minute each.
    ASSERT_NO_FATAL_FAILURE(StartRecorder({"100000.avi", "100100.avi"}));
    CDevSim& sim = *pSim;

    // A period across both recordings lands whole: every frame of its
    // 80 s at 25 a second, and its length.
    const std::string strWhole = out.File("whole.mp4");
    ASSERT_EQ(pControl->DownloadByTime(lId, 1, "20261201100020", "20261201100140", strWhole), travik::RESULT_OK);
    ASSERT_TRUE(PumpUntil([&] {
        const auto v = sink.Positions();
        return !v.empty() && (v.back() == 100 || v.back() == -1);
    }));
    ASSERT_EQ(sink.Positions().back(), 100);
    EXPECT_EQ(ProbeFrames(strWhole), 80 * 25);
    EXPECT_NEAR(ProbeSeconds(strWhole), 80.0, 0.1);
    EXPECT_FALSE(fs::exists(strWhole + ".part"));

    // Broken off in the middle (the recorder sends the first minute of two
    // as fast as it can, then nothing): nothing under the name, no partial
    // file.
    enum class EBreak { Stop, DeviceRemoved };
    for (const EBreak eBreak : {EBreak::Stop, EBreak::DeviceRemoved}) {
        SCOPED_TRACE(static_cast<int>(eBreak));
        ASSERT_TRUE(sim.SetDownloadMode(0, CDevSim::DOWNLOAD_STALL));
        ASSERT_TRUE(sim.SetDownloadBreakFrames(0, 60 * 25));
        const size_t nBefore = sink.Positions().size();
        const std::string strTarget = out.File(eBreak == EBreak::Stop ? "stopped.mp4" : "removed.mp4");
        ASSERT_EQ(pControl->DownloadByTime(lId, 1, "20261201100000", "20261201100200", strTarget), travik::RESULT_OK);
        ASSERT_TRUE(PumpUntil([&] {
            const auto v = sink.Positions();
            return v.size() > nBefore && v.back() >= 10;
        })) << "no progress";
        if (eBreak == EBreak::Stop) {
            pControl->StopDownloadByTime(lId, 1);
        } else {
            pControl->DelDevice(lId);
            lId = 0;
        }
        EXPECT_FALSE(fs::exists(strTarget + ".part"));
        EXPECT_FALSE(fs::exists(strTarget));
        // A stop that was asked for is no failure; the recorder may still
        // send what it had queued, which changes nothing.
        PumpUntil([] { return false; }, 300);
        EXPECT_FALSE(fs::exists(strTarget));
        EXPECT_FALSE(fs::exists(strTarget + ".part"));
        for (size_t i = nBefore; i < sink.Positions().size(); ++i)
            EXPECT_NE(sink.Positions()[i], -1) << i;
        if (eBreak == EBreak::Stop) {
            // The device takes a new download after the stop.
            ASSERT_TRUE(sim.SetDownloadMode(0, CDevSim::DOWNLOAD_WHOLE));
            EXPECT_EQ(pControl->DownloadByTime(lId, 1, "20261201100000", "20261201100005", out.File("again.mp4")),
                      travik::RESULT_OK);
            ASSERT_TRUE(PumpUntil([&] { return sink.Positions().back() == 100; }));
            EXPECT_EQ(ProbeFrames(out.File("again.mp4")), 5 * 25);
        }
    }
    const size_t nAfterDelete = sink.Positions().size();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(sink.Positions().size(), nAfterDelete) << "no event after the device was removed";
    pControl.reset();
}

TEST_F(RemoteRecControl, ADownloadByTimeWaitsForTheReplayThatReplacedAnother)
{
    ASSERT_NO_FATAL_FAILURE(StartRecorder({"100000.avi"}));
    const std::string strTarget = out.File("period.mp4");
    auto download = [&] { return pControl->DownloadByTime(lId, 1, "20261201100000", "20261201100005", strTarget); };

    ASSERT_EQ(pControl->StartNvrReplay(lId, 1, "20261201100000"), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.ParamsAndEnds().first == 1; }));
    EXPECT_EQ(download(), travik::RESULT_BUSY);

    // The operator plays another second: the first replay is stopped and
    // a new one started. The device's answer to the stop arrives after the
    // new start and must not count as the new replay's end.
    ASSERT_EQ(pControl->NvrReplayControl(lId, 1, 7, 0, ""), 0);
    ASSERT_EQ(pControl->StartNvrReplay(lId, 1, "20261201100010"), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.ParamsAndEnds() == std::pair(2, 1); }));
    EXPECT_EQ(download(), travik::RESULT_BUSY) << "the new replay still runs";
    EXPECT_FALSE(fs::exists(strTarget));
    EXPECT_FALSE(fs::exists(strTarget + ".part"));

    // Once it is stopped too, the download goes ahead.
    ASSERT_EQ(pControl->NvrReplayControl(lId, 1, 7, 0, ""), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink.ParamsAndEnds().second == 2; }));
    ASSERT_EQ(download(), travik::RESULT_OK);
    ASSERT_TRUE(PumpUntil([&] {
        const auto v = sink.Positions();
        return !v.empty() && (v.back() == 100 || v.back() == -1);
    }));
    EXPECT_EQ(sink.Positions().back(), 100);
    EXPECT_EQ(ProbeFrames(strTarget), 5 * 25);
    pControl.reset();
}

} // namespace
