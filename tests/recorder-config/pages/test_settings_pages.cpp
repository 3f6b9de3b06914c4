// The general, network, storage and time pages against the simulator.
#include "PageFixture.h"

#include "recorder-config/CStorageDevConfigDlg.h"
#include "recorder-config/CTimeConfigDlg.h"

#include "controls/CReportCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

namespace {

// Checks the general, network, storage and time pages in both directions: how a scripted reply
// fills the controls, and what text a store sends back. Replies are set on the simulator by
// request code before a page is selected, and leaving a page and returning makes it ask again.
// Stores are compared byte for byte, and the message box has to show the recorder's verdict or the
// page's own refusal. Table tests keep one window open, so values that a reply leaves out carry
// over from the row before. The last test calls the week rule parser without a window.
TEST_F(PageTest, GeneralStoreBeforeAnyReplySendsTheDefaults)
{
    // Set before Open because the general page sends its request as soon as the window opens.
    m_sim.SilenceCode(2500);
    Open();
    // Waits until the request has arrived, so the store below runs with a question pending and no
    // answer, and has to take its values from the controls' initial state.
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2500) == 1; }));
    Click(2121);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2520) == 1; }));
    // The last attribute ends with a bare \n, unlike the \r\n after the others; the comparison is
    // exact, so this matters.
    EXPECT_EQ(m_sim.LastText(2520), "<GeneralConfig\r\nLanguage=\"0\"\r\nTransparency=\"0\"\r\nDevID=\"\"\r\n"
                                    "Resolution=\"1024*768\"\r\nGuideEnable=\"0\"\n/>");
    EXPECT_EQ(AwaitMessage(), "常规设置设置成功！");
}

TEST_F(PageTest, GeneralReplyValuesAndTheirFallbacks)
{
    struct SCase {
        const char* pszReply;
        int nLanguage, nTransparency, nResolution, nGuide;
        const char* pszDevId;
    };
    // The row order matters. Row 2 decodes a&amp;b to a&b, and row 3 has no DevID and still shows
    // it. Language 7 becomes index 2 and GuideEnable 2 becomes index 0.
    const SCase cases[] = {
        {"<G Language=\"1\" Transparency=\"2\" DevID=\"8\" Resolution=\"1280*1024\" GuideEnable=\"1\"/>", 1, 2, 1, 1, "8"},
        {"<G Language=\"7\" Transparency=\"x\" DevID=\"a&amp;b\" Resolution=\"800*600\" GuideEnable=\"2\"/>", 2, 2, 1, 0,
         "a&b"},
        {"<G Language=\"0\" Transparency=\"1\" Resolution=\"1024*768\" GuideEnable=\"0\"/>", 0, 1, 0, 0, "a&b"},
        {"<G Language=\"1\"><Child/></G>", 0, 1, 0, 0, "a&b"}, // an element with children changes nothing
        {"not xml", 0, 1, 0, 0, "a&b"},
    };
    Open();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszReply);
        m_sim.OverrideReply(2500, c.pszReply);
        const int nBefore = m_pDlg->m_pPages[0]->HandledReplies();
        Select(PAGE_USERS);
        Select(PAGE_GENERAL);
        // A reply that cannot be parsed is counted as handled too, so this wait also ends for the
        // rows that change nothing.
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_pPages[0]->HandledReplies() > nBefore; }));
        EXPECT_EQ(Find<QComboBox>(2043)->currentIndex(), c.nLanguage);
        EXPECT_EQ(Find<QComboBox>(2047)->currentIndex(), c.nTransparency);
        EXPECT_EQ(Find<QComboBox>(2054)->currentIndex(), c.nResolution);
        EXPECT_EQ(Find<QComboBox>(2020)->currentIndex(), c.nGuide);
        EXPECT_EQ(Find<QLineEdit>(2051)->text().toStdString(), c.pszDevId);
    }
}

TEST_F(PageTest, NetworkReplyDhcpStoreAndEscapedValues)
{
    m_sim.OverrideReply(2005, "<LANConfig\r\nDHCP=\"1\"\r\nIPAddress=\"192.0.2.7\"\r\nNetmask=\"255.255.255.0\"\r\n"
                              "Gateway=\"192.0.2.1\"\r\nMacAddress=\"00:11\"\r\nDNS1=\"192.0.2.53\"\r\nDNS2=\"\"\r\n"
                              "Login=\"1\"\r\nCloundID=\"ZL&quot;9\"\r\n/>");
    Open();
    Select(PAGE_ETHERNET);
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2070)->text() == "192.0.2.7"; }));
    EXPECT_EQ(Find<QComboBox>(2066)->currentIndex(), 1);
    // With DHCP on, all of these edits are locked, the DNS and cloud ID ones included, though they
    // still show the values received.
    for (int nId : {2070, 2074, 2078, 2082, 2085, 2086, 2124, 2090})
        EXPECT_FALSE(Find<QLineEdit>(nId)->isEnabled()) << nId;
    // The entity is decoded for display and written again as &quot; by the store below, so a quote
    // in a value survives the round trip.
    EXPECT_EQ(Find<QLineEdit>(2124)->text(), "ZL\"9");

    // The store sends what the edits hold, with DHCP on, values escaped.
    Click(2123);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2025) == 1; }));
    EXPECT_EQ(m_sim.LastText(2025),
              "<LANConfig\r\nDHCP=\"1\"\r\nIPAddress=\"192.0.2.7\"\r\nNetmask=\"255.255.255.0\"\r\nGateway=\"192.0.2.1\"\r\n"
              "MacAddress=\"00:11\"\r\nDNS1=\"192.0.2.53\"\r\nDNS2=\"\"\r\nLogin=\"1\"\r\nCloundID=\"ZL&quot;9\"\n/>");
    EXPECT_EQ(AwaitMessage(), "以太网设置设置成功！");
    EXPECT_FALSE(Find<QLineEdit>(2070)->isEnabled());

    // DHCP off: the edits come back only with the recorder's success.
    HideMessage();
    Find<QComboBox>(2066)->setCurrentIndex(0);
    // Changing the box is not enough to unlock the edits; they follow what the recorder has
    // accepted, so a failed store leaves them locked too.
    EXPECT_FALSE(Find<QLineEdit>(2070)->isEnabled());
    m_sim.FailCode(2025);
    Click(2123);
    EXPECT_EQ(AwaitMessage(), "以太网设置设置失败！");
    EXPECT_FALSE(Find<QLineEdit>(2070)->isEnabled());
    HideMessage();
    m_sim.ClearScripts();
    Click(2123);
    EXPECT_EQ(AwaitMessage(), "以太网设置设置成功！");
    EXPECT_TRUE(Find<QLineEdit>(2070)->isEnabled());

    // No login: nothing is sent.
    HideMessage();
    // A handle below zero means no login, so the page refuses before it sends.
    m_pDlg->m_nLoginHandle = -3;
    Click(2123);
    EXPECT_EQ(Message(), "请先登录该设备");
    PumpUntil([] { return false; }, 100);
    // Three stores went out before this one: with DHCP on, the failed one and the successful one.
    // The refused click adds none.
    EXPECT_EQ(m_sim.RequestCount(2025), 3);
}

TEST_F(PageTest, StorageListsDisksNumbersRowsAndShowsOddStatesEmpty)
{
    m_sim.OverrideReply(3500, "<DiskInfo>\r\n"
                              "<Disk DevName=\"sda\" Used=\"1\" Total=\"10\" Status=\"0\" Mounted=\"1\" DevIndex=\"4\" VerifyMark=\"7\"/>\r\n"
                              "<Disk DevName=\"sdx\"><Part/></Disk>\r\n"
                              "<Disk DevName=\"sdb\" Used=\"2\" Total=\"20\" Status=\"4\" Mounted=\"2\" DevIndex=\"5\" VerifyMark=\"8\"/>\r\n"
                              "<Disk DevName=\"sdc\" Used=\"3\" Total=\"30\" Status=\"2\" Mounted=\"0\" DevIndex=\"6\" VerifyMark=\"9\"/>\r\n"
                              "</DiskInfo>");
    m_sim.OverrideReply(3502, "<StrategyConfig StoragePolicy=\"1\"/>");
    Open();
    Select(PAGE_STORAGE);
    auto* pList = Find<CReportCtrl>(2118);
    // Disks and policy come in two separate replies, in no order the test relies on, so it waits
    // for both.
    ASSERT_TRUE(PumpUntil([&] { return pList->GetItemCount() == 3 && Find<QComboBox>(2019)->currentIndex() == 1; }));
    // sdx has a child element and is left out, and rows are numbered without a gap, so sdb becomes
    // 2. Status 0 and 2 have a text and 4 does not; Mounted 1 and 0 have one and 2 does not, so
    // sdb ends with two empty columns.
    const char* const rows[3][6] = {
        {"1", "sda", "1", "10", "正常", "是"},
        {"2", "sdb", "2", "20", "", ""},
        {"3", "sdc", "3", "30", "异常", "否"},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(pList->GetItemText(r, c).toStdString(), rows[r][c]) << r << "," << c;
}

TEST_F(PageTest, StoragePolicyStoreShowsTheRecordersVerdict)
{
    Open();
    Select(PAGE_STORAGE);
    ASSERT_TRUE(PumpUntil([&] { return Find<CReportCtrl>(2118)->GetItemCount() == 2; }));
    // Both replies have to be in first, or a late policy reply could set the box back after the
    // test has changed it.
    PumpUntil([&] { return m_pDlg->m_pPages[PAGE_STORAGE]->HandledReplies() >= 2; });
    // There is no store button for the policy: changing the box sends the request by itself, and
    // its code is already set when the call returns.
    Find<QComboBox>(2019)->setCurrentIndex(1);
    EXPECT_EQ(m_pDlg->m_nReqCode, 3503);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3503) == 1; }));
    EXPECT_EQ(m_sim.LastText(3503), "<StrategyConfig\r\nStoragePolicy=\"1\"\r\n/>");
    EXPECT_EQ(AwaitMessage(), "外设设置成功！");
    EXPECT_NE(m_sim.Document(3502).find("StoragePolicy=\"1\""), std::string::npos);

    HideMessage();
    m_sim.FailCode(3503);
    // Has to differ from the current index 1, because a combo box emits no change for the same
    // index and nothing would be sent.
    Find<QComboBox>(2019)->setCurrentIndex(0);
    EXPECT_EQ(AwaitMessage(), "外设设置失败！");
}

TEST_F(PageTest, FormatAsksAwaitsTheVerdictAndReadsTheDisksAgain)
{
    Open();
    Select(PAGE_STORAGE);
    auto* pList = Find<CReportCtrl>(2118);
    ASSERT_TRUE(PumpUntil([&] { return pList->GetItemCount() == 2; }));
    // Nothing selected.
    Click(2120);
    EXPECT_EQ(Message(), "请选择一个设备！");
    HideMessage();

    pList->SetItemStates(1, ROW_SELECTED);
    {
        // Cancel is tried in its own block so that this answerer is gone before the confirming one
        // starts.
        CQuestionAnswerer no(false);
        Click(2120);
        EXPECT_EQ(no.Asked(), 1);
        EXPECT_TRUE(no.Text().contains("sdb"));
    }
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(m_sim.RequestCount(3501), 0);

    // Counted before the format so that the check for one more request shows the list being read
    // again after success.
    const int nDiskRequests = m_sim.RequestCount(3500);
    CQuestionAnswerer yes(true);
    Click(2120);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3501) == 1; }));
    // The disk is named by DevIndex and VerifyMark, not by the device name shown in the question.
    EXPECT_EQ(m_sim.LastText(3501), "<FORMAT_PARAM\r\nDevIndex=\"1\"\r\nVerifyMark=\"29\"\r\n/>");
    EXPECT_EQ(AwaitMessage(), "外设设置成功！");
    EXPECT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3500) == nDiskRequests + 1; }));

    HideMessage();
    m_sim.FailCode(3501);
    ASSERT_TRUE(PumpUntil([&] { return pList->GetItemCount() == 2; }));
    pList->SetItemStates(0, ROW_SELECTED);
    // The confirming answerer is still in scope and takes this question as well.
    Click(2120);
    EXPECT_EQ(AwaitMessage(), "外设设置失败！");
}

TEST_F(PageTest, SummerTimeStoreSendsTheRulesAndTheSignedOffset)
{
    m_sim.OverrideReply(2505, "<TimeConfig Enable=\"1\" Timezone=\"13\" Format=\"3\" Time=\"2024-05-01 08:30:00\">"
                              "<SummerTime Enable=\"1\" OffSet=\"60\" WeekStartTime=\"03:05:07:02:00\" "
                              "WeekEndTime=\"10:05:07:03:00\"/></TimeConfig>");
    Open();
    Select(PAGE_TIME);
    ASSERT_TRUE(PumpUntil([&] { return Find<QComboBox>(2061)->currentIndex() == 13; }));
    // The '%' marks where each round puts its offset; everything else has to come back exactly as
    // it was received.
    const std::string strExpected =
        "<TimeConfig\r\nEnable=\"1\"\r\nTimezone=\"13\"\r\nFormat=\"3\"\r\nTime=\"2024-05-01 08:30:00\"\r\n>\r\n"
        "<SummerTime\r\nEnable=\"1\"\r\nOffSet=\"%\"\r\nWeekStartTime=\"03:05:07:02:00\"\r\n"
        "WeekEndTime=\"10:05:07:03:00\"\r\n/>\r\n</TimeConfig>";
    for (const char* pszOffset : {"60", "-60"}) {
        SCOPED_TRACE(pszOffset);
        // The edit holds only the amount, 60, and the direction box supplies the sign: index 0
        // sends 60 and index 1 sends -60.
        Find<QComboBox>(2191)->setCurrentIndex(pszOffset[0] == '-' ? 1 : 0);
        const int nBefore = m_sim.RequestCount(2525);
        Click(2122);
        ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2525) == nBefore + 1; }));
        std::string strWant = strExpected;
        strWant.replace(strWant.find('%'), 1, pszOffset);
        EXPECT_EQ(m_sim.LastText(2525), strWant);
        EXPECT_EQ(AwaitMessage(), "时间设置设置成功！");
        HideMessage();
    }
}

TEST_F(PageTest, TimeRepliesOffsetsRulesAndBadValues)
{
    struct SCase {
        const char* pszSummer; // attributes of SummerTime
        const char* pszRoot; // attributes of TimeConfig
        int nDirection;
        const char* pszOffset;
        int nZone;
        QTime tmStart;
        QDateTime dtClock;
    };
    const QDateTime dtGood(QDate(2024, 5, 1), QTime(8, 30, 0));
    // The offset is split into direction and amount: -60 gives index 1 and 60, 30 gives index 0,
    // and 0 also gives index 1. Zone 40 is not in the list and leaves -1. The start time is 00:00
    // until row 3 sets 01:30, which stays when row 4 brings hour 25; the clock likewise keeps its
    // last valid value.
    const SCase cases[] = {
        {"OffSet=\"-60\"", "Timezone=\"13\" Time=\"2024-05-01 08:30:00\"", 1, "60", 13, QTime(0, 0), dtGood},
        {"OffSet=\"30\"", "Timezone=\"2\"", 0, "30", 2, QTime(0, 0), dtGood},
        {"OffSet=\"0\" WeekStartTime=\"00:00:00:01:30\"", "Timezone=\"40\"", 1, "0", -1, QTime(1, 30), dtGood},
        // A clock and a rule time that no calendar holds are left out; the rest applies.
        {"OffSet=\"45\" WeekStartTime=\"04:02:03:25:10\"", "Timezone=\"5\" Time=\"2024-13-40 99:00:00\"", 0, "45", 5,
         QTime(1, 30), dtGood},
        {"OffSet=\"15\"", "Timezone=\"6\" Time=\"no colon\"", 0, "15", 6, QTime(1, 30), dtGood},
    };
    Open();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszSummer);
        m_sim.OverrideReply(2505, std::string("<TimeConfig ") + c.pszRoot + "><SummerTime Enable=\"1\" " + c.pszSummer +
                                      "/></TimeConfig>");
        const int nBefore = m_pDlg->m_pPages[PAGE_TIME]->HandledReplies();
        Select(PAGE_GENERAL);
        Select(PAGE_TIME);
        ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_pPages[PAGE_TIME]->HandledReplies() > nBefore; }));
        EXPECT_EQ(Find<QComboBox>(2191)->currentIndex(), c.nDirection);
        EXPECT_EQ(Find<QLineEdit>(2193)->text().toStdString(), c.pszOffset);
        EXPECT_EQ(Find<QComboBox>(2061)->currentIndex(), c.nZone);
        EXPECT_EQ(Find<QTimeEdit>(2301)->time(), c.tmStart);
        EXPECT_EQ(Find<QDateTimeEdit>(2028)->dateTime(), c.dtClock);
    }
    // The 00:00:00 rule chose the first entry of each list.
    m_sim.OverrideReply(2505, "<TimeConfig Timezone=\"40\"><SummerTime Enable=\"0\" WeekStartTime=\"00:00:00:01:30\"/></TimeConfig>");
    Select(PAGE_GENERAL);
    Select(PAGE_TIME);
    // Enable 0 locks the rule lists, and the rows above all had it on, so the lock shows that this
    // reply has been applied.
    ASSERT_TRUE(PumpUntil([&] { return !Find<QComboBox>(2170)->isEnabled(); }));
    EXPECT_EQ(Find<QComboBox>(2170)->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>(2174)->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>(2177)->currentIndex(), 0);
    EXPECT_FALSE(Find<QCheckBox>(2063)->isChecked());
    // Ticking the box unlocks the lists at once, without a store or a reply.
    Find<QCheckBox>(2063)->click();
    EXPECT_TRUE(Find<QComboBox>(2170)->isEnabled());

    // Zone 40 left no zone: the store is refused, nothing goes out.
    const int nStores = m_sim.RequestCount(2525);
    Click(2122);
    EXPECT_EQ(Message(), "请选择时区！");
    HideMessage();
    // The zone is checked first, so it has to be valid before the offset check can be reached.
    Find<QComboBox>(2061)->setCurrentIndex(13);
    Find<QLineEdit>(2193)->setText("6\"0");
    Click(2122);
    EXPECT_EQ(Message(), "时钟调整须为0到180之间的整数分钟！");
    PumpUntil([] { return false; }, 100);
    // Neither refused click sent anything, so the count is the one taken before both.
    EXPECT_EQ(m_sim.RequestCount(2525), nStores);
}

TEST(WeekRule, PartsAndTheirFallbacks)
{
    struct SCase {
        const char* pszRule;
        int nMonth, nWeek, nDay;
        bool bTime;
        int nHour, nMinute;
    };
    // A date part of 00 or a missing one becomes 1, and single digits are accepted. The time is
    // all or nothing: hour 24, a missing minute or a letter clears bTime, while month, week and
    // day are still used.
    const SCase cases[] = {
        {"03:05:07:02:00", 3, 5, 7, true, 2, 0},  {"00:00:00:01:30", 1, 1, 1, true, 1, 30},
        {"10:05:07:24:00", 10, 5, 7, false, 0, 0}, {"10:05:07:23", 10, 5, 7, false, 0, 0},
        {"", 1, 1, 1, false, 0, 0},               {"12:1:2:x:10", 12, 1, 2, false, 0, 0},
    };
    for (const SCase& c : cases) {
        const SWeekRule r = ParseWeekRule(c.pszRule);
        EXPECT_EQ(r.nMonth, c.nMonth) << c.pszRule;
        EXPECT_EQ(r.nWeek, c.nWeek) << c.pszRule;
        EXPECT_EQ(r.nWeekday, c.nDay) << c.pszRule;
        EXPECT_EQ(r.bTime, c.bTime) << c.pszRule;
        // Without a valid time the zeros in the table are only placeholders, so hour and minute
        // are not compared.
        if (c.bTime) {
            EXPECT_EQ(r.nHour, c.nHour);
            EXPECT_EQ(r.nMinute, c.nMinute);
        }
    }
}

} // namespace
