// The configuration window's request cycle, reply routing and status events
// against the recorder simulator on loopback.
#include "recorder-config/CGeneralConfigDlg.h"
#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/ZoltConfigApp.h"
#include "tools/zoltsim/CZoltSim.h"

#include "support/PumpUntil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Drives a real configuration dialog against a simulated recorder that the fixture starts afresh
// for every test. A test typically logs in, tells the simulator how to misbehave, creates the
// window, pumps the event loop until a widget or timer reaches the awaited state, and then checks
// dialog and simulator. Misbehaviour for the first page has to be set before Create, because
// creating the window already sends request 2500. The reply queue lives in the global theApp and
// outlasts the fixture, so it is emptied on both sides of a test.
class HarlixDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the dialog is built; the final 1 replaces a value inherited from the shell.
        setenv("ZOLT_REQUEST_TICK_MS", "40", 1);
        // A failure here leaves m_pDlg null and skips the test body, but TearDown still runs,
        // where resetting a null pointer does no harm.
        ASSERT_TRUE(m_sim.Start());
        theApp.m_sdkEventQueue.Clear();
        m_pDlg = std::make_unique<CHarlixDlg>();
        m_parent.resize(1000, 700);
    }
    void TearDown() override
    {
        // The dialog goes first, while the simulator and the parent widget it was given still
        // exist.
        m_pDlg.reset();
        m_sim.Stop();
        theApp.m_sdkEventQueue.Clear();
    }
    int Login(const char* pszPassword = "123456")
    {
        // A positive result is the login handle; the tests treat zero or less as a refusal.
        return m_pDlg->LoginDevice("127.0.0.1", m_sim.Port(), "admin", pszPassword);
    }
    void Create()
    {
        m_pDlg->Create(&m_parent);
        m_pDlg->ShowAt(0, 0, 0, 0);
    }
    template <class T>
    T* Find(int nId)
    {
        // Controls are found by object name, which is the decimal control id. A wrong id or a
        // mismatched T yields null, not an error.
        return m_pDlg->findChild<T*>(QString::number(nId));
    }
    QString MessageText() { return Find<QLabel>(2326) ? Find<QLabel>(2326)->text() : QString(); }
    bool MessageShown() { return m_pDlg->m_pMsgDlg && m_pDlg->m_pMsgDlg->isVisible(); }

    CZoltSim m_sim;
    QWidget m_parent;
    std::unique_ptr<CHarlixDlg> m_pDlg;
};

TEST_F(HarlixDlgTest, ChannelEventsRightAfterLoginReachTheRecordsBeforeTheWindowExists)
{
    struct SCase {
        const char* pszCount;
        int nRecords; // channel records kept
    };
    for (const SCase& c : {SCase{"8", 8}, SCase{"63", 63}, SCase{"64", 63}, SCase{"4000000", 63}, SCase{"abc", 0},
                           SCase{"-3", 0}, SCase{"0", 0}}) {
        SCOPED_TRACE(c.pszCount);
        // Without this reset the new dialog would be constructed while the old one was still
        // alive, since the assignment destroys the old one last.
        m_pDlg.reset();
        m_pDlg = std::make_unique<CHarlixDlg>();
        m_sim.SetChannelCountText(c.pszCount);
        ASSERT_GT(Login(), 0);
        CDevInfo* pDev = m_pDlg->m_pCurDevInfo;
        if (c.nRecords > 0) {
            // Login returns before the channel events have been handled, so the records are
            // awaited. Create is not called anywhere in this test.
            ASSERT_TRUE(PumpUntil([&] {
                int nOnline = 0;
                for (auto& [k, p] : m_pDlg->m_mapDevInfo)
                    nOnline += p->nKind == 2 && p->nOnline == 1;
                return nOnline == c.nRecords;
            }));
        } else {
            // Nothing observable marks a rejected count, so the predicate stays false and the loop
            // simply runs out its time, giving a wrong record the chance to appear.
            PumpUntil([] { return false; }, 300);
        }
        EXPECT_EQ(pDev->nChannelCount, c.nRecords);
        // The extra entry is the recorder itself: a count of "64" is cut to 63 channels and gives
        // 64 entries.
        EXPECT_EQ(static_cast<int>(m_pDlg->m_mapDevInfo.size()), 1 + c.nRecords);
        EXPECT_LE(pDev->szChannelOnline.size(), 63u);
    }
    // A second channel count changes nothing; later flags still apply.
    m_pDlg.reset();
    m_pDlg = std::make_unique<CHarlixDlg>();
    m_sim.SetChannelCountText("8");
    ASSERT_GT(Login(), 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_pCurDevInfo->nChannelCount == 8; }));
    m_sim.SendStatus(50, "12");
    // Alternating flags make neighbours differ, so an update applied to all channels alike would
    // be caught. Sent after the count, they also show when it has been dealt with.
    m_sim.SendStatus(51, "10101010");
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->m_mapDevInfo.at("127.0.0.1:Channel_01")->nOnline == 0; }));
    EXPECT_EQ(m_pDlg->m_pCurDevInfo->nChannelCount, 8);
    EXPECT_EQ(m_pDlg->m_mapDevInfo.size(), 9u);
    EXPECT_EQ(m_pDlg->m_mapDevInfo.at("127.0.0.1:Channel_02")->nOnline, 1);
}

TEST_F(HarlixDlgTest, FailedSecondLoginKeepsTheRecorderLoggedInBefore)
{
    const int h = Login();
    ASSERT_GT(h, 0);
    CDevInfo* pBefore = m_pDlg->m_pCurDevInfo;
    EXPECT_LE(Login("wrong"), 0);
    EXPECT_EQ(m_pDlg->m_nLoginHandle, h);
    EXPECT_EQ(m_pDlg->m_pCurDevInfo, pBefore);
    EXPECT_EQ(pBefore->nLoginHandle, h);
    // Over-long fields are refused, not cut.
    EXPECT_LE(m_pDlg->LoginDevice("127.0.0.1", m_sim.Port(), "admin", std::string(40, 'p').c_str()), 0);
    EXPECT_EQ(m_pDlg->m_nLoginHandle, h);
    // A successful second login replaces the first one.
    const int h2 = Login();
    ASSERT_GT(h2, 0);
    EXPECT_NE(h2, h);
    EXPECT_EQ(m_pDlg->m_nLoginHandle, h2);
    // The simulator notices the end of the replaced session in its own time, hence the wait.
    EXPECT_TRUE(PumpUntil([&] { return m_sim.SessionCount() == 1; }));
}

TEST_F(HarlixDlgTest, WindowShowsGroupsAndFillsTheGeneralPage)
{
    ASSERT_GT(Login(), 0);
    Create();
    auto* pTree = Find<QTreeWidget>(2016);
    ASSERT_NE(pTree, nullptr);
    QStringList lstGroups;
    for (int i = 0; i < pTree->topLevelItemCount(); ++i)
        lstGroups << pTree->topLevelItem(i)->text(0);
    EXPECT_EQ(lstGroups, QStringList({"常规", "网络", "录像", "系统", "外设"}));
    EXPECT_EQ(m_pDlg->m_nCurPage, 0);
    // The combo boxes below are read without a further wait, so the reply that fills this field
    // must fill them too.
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051)->text() == "8"; }));
    EXPECT_EQ(Find<QComboBox>(2047)->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>(2020)->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>(2054)->currentIndex(), 1);
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_TIMEOUT));

    // A group item only expands.
    pTree->setCurrentItem(pTree->topLevelItem(3));
    EXPECT_EQ(m_pDlg->m_nCurPage, 0);
    EXPECT_EQ(m_pDlg->m_nReqCode, 2500);
    // A leaf requests its page: system information is asked as a control.
    pTree->setCurrentItem(pTree->topLevelItem(3)->child(1));
    // Nothing is pumped after the selection, so the page change and the control request must both
    // be complete when setCurrentItem returns.
    EXPECT_EQ(m_pDlg->m_nCurPage, 11);
    EXPECT_EQ(m_sim.ControlCount(3000), 1);
}

TEST_F(HarlixDlgTest, StoreEscapesTheTypedValueAndShowsTheRecordersVerdict)
{
    ASSERT_GT(Login(), 0);
    Create();
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051)->text() == "8"; }));
    // The typed quote would close the DevID attribute and start a second one if it were written
    // out unescaped.
    const QString strTyped = "9\" LocalAuthority=\"1";
    Find<QLineEdit>(2051)->setText(strTyped);
    Find<QPushButton>(2121)->click();
    ASSERT_TRUE(PumpUntil([&] { return MessageShown(); }));
    // The text is the page name 常规设置 followed by the outcome 设置成功！, which is why 设置 appears twice.
    EXPECT_EQ(MessageText(), "常规设置设置成功！");
    EXPECT_NE(m_sim.LastText(2520).find("DevID=\"9&quot; LocalAuthority=&quot;1\""), std::string::npos)
        << m_sim.LastText(2520);
    EXPECT_EQ(m_sim.Document(2500).find("LocalAuthority=\"1\""), std::string::npos);

    // Hidden so that the next wait sees the new message; otherwise it would end at once on the old
    // text.
    m_pDlg->m_pMsgDlg->hide();
    m_sim.FailCode(2520);
    Find<QPushButton>(2121)->click();
    ASSERT_TRUE(PumpUntil([&] { return MessageShown(); }));
    EXPECT_EQ(MessageText(), "常规设置设置失败！");
}

TEST_F(HarlixDlgTest, RetryStopsOnceSentKeepsItsKindAndReportsLastingFailure)
{
    ASSERT_GT(Login(), 0);
    m_sim.RefuseCode(2500, 2);
    Create();
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051)->text() == "8"; }));
    EXPECT_EQ(m_sim.RequestCount(2500), 3); // two refused, one sent
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_RETRY));
    EXPECT_FALSE(MessageShown());

    // A page asked by control is retried by control.
    m_sim.RefuseCode(3020, 1);
    auto* pTree = Find<QTreeWidget>(2016);
    pTree->setCurrentItem(pTree->topLevelItem(3)->child(0));
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3020) == 2; }));
    EXPECT_EQ(m_sim.ControlCount(3020), 2);
    // The timer also stops on failure, so the missing message below is what proves that a reply
    // came.
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_TIMEOUT); }));
    EXPECT_FALSE(MessageShown());

    // Refused for good: the page name and the failure after the 15th tick.
    m_sim.RefuseCode(2505, -1);
    pTree->setCurrentItem(pTree->topLevelItem(0)->child(2));
    // At the fixture's 40 ms tick, 15 ticks take about 600 ms, which this wait has to outlast.
    ASSERT_TRUE(PumpUntil([&] { return MessageShown(); }));
    EXPECT_EQ(MessageText(), "时间设置获取参数配置失败！");
    // Sent again at the ticks the event loop served (a loaded machine merges
    // some), so more than once; the device counts what has reached it.
    EXPECT_TRUE(PumpUntil([&] { return m_sim.RequestCount(2505) >= 2; }));
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_RETRY));
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_TIMEOUT));
}

TEST_F(HarlixDlgTest, SilenceEndsWithTheFailureMessage)
{
    ASSERT_GT(Login(), 0);
    m_sim.SilenceCode(2500);
    Create();
    // Silence is not a refusal: the request was accepted, so the message may come only after the
    // waiting time has run out.
    EXPECT_FALSE(MessageShown());
    ASSERT_TRUE(PumpUntil([&] { return MessageShown(); }));
    EXPECT_EQ(MessageText(), "常规设置获取参数配置失败！");
    EXPECT_EQ(m_sim.RequestCount(2500), 1); // sent once, then awaited
}

TEST_F(HarlixDlgTest, NotLoggedInShowsTheNoticeAtOnce)
{
    EXPECT_LE(Login("wrong"), 0);
    Create();
    // Checked without pumping, so Create itself has to show the notice.
    EXPECT_TRUE(MessageShown());
    EXPECT_EQ(MessageText(), "请先登录该设备");
    EXPECT_FALSE(m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_TIMEOUT));
}

TEST_F(HarlixDlgTest, DrainFreesOnlyStaleRepliesOfItsOwnPage)
{
    ASSERT_GT(Login(), 0);
    // Keeps the simulator's own answer away, leaving the replies pushed below as the only ones.
    m_sim.SilenceCode(2500);
    Create();
    const int h = m_pDlg->m_nLoginHandle;
    auto Make = [](int nHandle, int nCode, const char* psz) {
        auto p = std::make_unique<CSDKEvent>();
        p->nHandle = nHandle;
        p->nCode = nCode;
        p->strData = psz;
        return p;
    };
    theApp.m_sdkEventQueue.Push(Make(h, 2510, "<UserConfig/>")); // the users page's
    theApp.m_sdkEventQueue.Push(Make(h + 100, 2500, "<GeneralConfig DevID=\"1\"/>")); // an old login's
    theApp.m_sdkEventQueue.Push(Make(h, 2500, "<GeneralConfig DevID=\"2\"/>")); // awaited
    // The foreign reply sits at the head of the queue, so the drain must look past it. Of the
    // three, the old login's is freed, the awaited one is shown as "2", and the users page's
    // stays, leaving a size of 1.
    PostToWindow(m_pDlg->m_pPages[PAGE_GENERAL], WM_CFG_GENERAL_REPLY, static_cast<intptr_t>(h), intptr_t{2500});
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051)->text() == "2"; }));
    EXPECT_EQ(theApp.m_sdkEventQueue.Size(), 1u);
    EXPECT_EQ(ReplyCode(theApp.m_sdkEventQueue.Pop()->nCode), 2510);
}

TEST_F(HarlixDlgTest, HostileRepliesChangeNothing)
{
    ASSERT_GT(Login(), 0);
    Create();
    ASSERT_TRUE(PumpUntil([&] { return Find<QLineEdit>(2051)->text() == "8"; }));
    auto* pTree = Find<QTreeWidget>(2016);
    for (const std::string& strHostile :
         {std::string("not xml <<<"), std::string("<GeneralConfig DevID=\"5\"><x/></GeneralConfig>"),
          std::string("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><GeneralConfig DevID=\"&e;\"/>"),
          std::string(""), std::string(200000, '<'), "<GeneralConfig DevID=\"" + std::string(100000, 'z')}) {
        m_sim.OverrideReply(2500, strHostile);
        const int nBefore = m_sim.RequestCount(2500);
        // Qt signals a current item only when it changes, so the test leaves the page and returns
        // to make it ask again.
        pTree->setCurrentItem(pTree->topLevelItem(1)->child(0));
        pTree->setCurrentItem(pTree->topLevelItem(0)->child(0));
        // The count shows that a new request arrived and the stopped timer that its cycle ended,
        // whether by a reply or by failure.
        ASSERT_TRUE(PumpUntil([&] {
            return m_sim.RequestCount(2500) > nBefore &&
                   !m_pDlg->Timers().IsActive(CHarlixDlg::TIMER_CFG_REQUEST_TIMEOUT);
        }));
        // "root:" would appear if the external entity had been expanded into the field; "5" would
        // appear if the reply with a nested element had been accepted.
        EXPECT_FALSE(Find<QLineEdit>(2051)->text().contains("root:"));
        EXPECT_NE(Find<QLineEdit>(2051)->text(), "5");
    }
}

TEST_F(HarlixDlgTest, QueueHoldsAtMost1001Replies)
{
    CSDKEventQueue q;
    for (int i = 0; i < 1002; ++i) {
        auto p = std::make_unique<CSDKEvent>();
        p->nCode = i;
        q.Push(std::move(p));
    }
    // Codes 0 to 1001 were pushed, so the oldest, 0, was dropped and 1 comes out first. That
    // leaves 1000, and the null push adds nothing.
    EXPECT_EQ(q.Size(), 1001u);
    EXPECT_EQ(q.Pop()->nCode, 1);
    q.Push(nullptr);
    EXPECT_EQ(q.Size(), 1000u);
}

} // namespace
