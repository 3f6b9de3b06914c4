// The record schedule page: marking, the plan text, one request per channel.
#include "PageFixture.h"

#include "recorder-config/CRecordSettingConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QtTest/QTest>

#include <set>

namespace {

// Checks how the record schedule grid is marked and how its plan is stored. The grid holds 7 rows
// of 48 cells, in columns 1 to 48, and its plan is one character per cell, 336 in all. A reply
// fills the grid, the mouse changes it, and a store sends the whole plan once for each checked
// channel, spread over the event loop. The first test calls the hit test alone; the others open
// the window, and their scripted replies have to be set before the page is selected.
TEST(ScheduleHitTest, DragRectangleAgainstCells)
{
    struct SCase {
        int x0, y0, x1, y1;
        bool bHit;
    };
    // The cell (40,30)-(60,60).
    const SCase cases[] = {
        {45, 35, 45, 35, true},   // a click inside
        {10, 10, 70, 70, true},   // around it
        {70, 70, 10, 10, true},   // the same, dragged backwards
        {0, 0, 40, 30, true},     // touching its corner
        {0, 0, 38, 28, false},    // short of it
        {61, 30, 90, 60, false},  // right of it
        {50, 0, 52, 29, false},   // just above
        {50, 0, 52, 30, true},    // reaching its top edge
    };
    // Edges count as touching: a drag ending at y 30 meets the top edge and one ending at 29 does
    // not, and x 61 is past the right edge at 60. The drag corners may come in either order.
    for (const SCase& c : cases)
        EXPECT_EQ(CellTouchesDrag(40, 30, 60, 60, c.x0, c.y0, c.x1, c.y1), c.bHit)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
}

class RecordPageTest : public PageTest {
protected:
    void OpenRecord()
    {
        Open();
        Select(PAGE_RECORD);
        m_pPage = static_cast<CRecordSettingConfigDlg*>(m_pDlg->m_pPages[PAGE_RECORD]);
        ASSERT_TRUE(PumpUntil([&] { return m_pPage->HandledReplies() >= 1; }));
    }
    CRecordSettingConfigDlg* m_pPage = nullptr;
};

TEST_F(RecordPageTest, PlanGoesToEachCheckedChannelWithItsIndex)
{
    // 48 + 48 + 240 = 336 characters, so the second block is exactly row 1: characters 48 to 95
    // land in its columns 1 to 48.
    std::string strPlan = std::string(48, '0') + std::string(48, '1') + std::string(240, '0');
    m_sim.OverrideReply(3600, "<RecordConfig>ChannelNum=\"2\"<ChannelDetail ID=\"0\" Schedule=\"" + strPlan +
                                  "\"/><ChannelDetail ID=\"1\" Schedule=\"2\"/></RecordConfig>");
    OpenRecord();
    CColorListCtrl* pGrid = m_pPage->Grid();
    EXPECT_EQ(pGrid->CellMode(0, 1), 0);
    EXPECT_EQ(pGrid->CellMode(1, 48), 1);
    EXPECT_EQ(pGrid->ModeColor(pGrid->CellMode(1, 1)), QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(pGrid->GetSchedule(), strPlan);
    // The second channel's plan is one character: only the first cell changes.
    Find<QComboBox>(2164)->setCurrentIndex(1);
    EXPECT_EQ(pGrid->CellMode(0, 1), 2);
    // Row 1 still shows the first channel's marks: a short plan does not clear the cells it says
    // nothing about.
    EXPECT_EQ(pGrid->CellMode(1, 1), 1);
    EXPECT_TRUE(m_pPage->CopyBox(1)->isChecked());
    EXPECT_FALSE(m_pPage->CopyBox(0)->isChecked());
    // Going back applies the first channel's full plan again and moves the automatic check mark
    // back to channel 0, so the box checked below makes two channels, not three.
    Find<QComboBox>(2164)->setCurrentIndex(0);
    EXPECT_EQ(pGrid->GetSchedule(), strPlan);

    // Channels 1 and 3.
    m_pPage->CopyBox(2)->setChecked(true);
    Click(2027);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3601) == 2; }));
    const std::vector<std::string> texts = m_sim.Texts(3601);
    ASSERT_EQ(texts.size(), 2u);
    // The IDs count from 0, so the loop expects 0 * 2 = 0 and 1 * 2 = 2 in that order. ChannelNum
    // stays 1 because a request carries a single channel.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(texts[i], "<RecordConfig>\r\nChannelNum=\"1\"\r\n<ChannelDetail\r\nID=\"" + std::to_string(i * 2) +
                                "\"\r\nSchedule=\"" + strPlan + "\"\r\n/>\r\n</RecordConfig>");
    // One message once both verdicts are in (the recorder knows ID 0 and 2 of its 8).
    EXPECT_EQ(AwaitMessage(), "录像计划设置成功！");
}

TEST_F(RecordPageTest, UnmarkedCellsSendZeroAndMouseMarksCells)
{
    m_sim.OverrideReply(3600, "<RecordConfig></RecordConfig>");
    OpenRecord();
    CColorListCtrl* pGrid = m_pPage->Grid();
    EXPECT_EQ(pGrid->CellMode(3, 5), -1);
    // A cell without a mode reads -1 but is sent as '0', so the text keeps its full length of 7 *
    // 48.
    EXPECT_EQ(pGrid->GetSchedule(), std::string(336, '0'));

    // Timed mode; a click marks one cell, a backwards drag a block.
    Find<QRadioButton>(2184)->click();
    QWidget* pView = pGrid->viewport();
    const QRect rcCell = pGrid->CellRect(2, 3);
    QTest::mouseClick(pView, Qt::LeftButton, {}, rcCell.center());
    EXPECT_EQ(pGrid->CellMode(2, 3), 1);
    EXPECT_EQ(pGrid->CellMode(2, 4), -1);
    const QPoint ptTo = pGrid->CellRect(4, 7).center();
    const QPoint ptFrom = pGrid->CellRect(5, 9).center();
    QTest::mousePress(pView, Qt::LeftButton, {}, ptFrom);
    // QTest::mouseMove takes no button argument, so the move is built by hand: no button changes,
    // but the left one is reported as held.
    QMouseEvent move(QEvent::MouseMove, ptTo, pView->mapToGlobal(ptTo), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pView, &move);
    QTest::mouseRelease(pView, Qt::LeftButton, {}, ptTo);
    int nMarked = 0;
    for (int r = 0; r < 7; ++r)
        for (int c = 1; c <= 48; ++c)
            nMarked += pGrid->CellMode(r, c) == 1;
    // One cell from the click, plus rows 4 and 5 times columns 7 to 9 from the drag: 1 + 2 * 3 =
    // 7. Counting the whole grid also catches marks outside the block.
    EXPECT_EQ(nMarked, 1 + 2 * 3);
    EXPECT_EQ(pGrid->CellMode(4, 7), 1);
    EXPECT_EQ(pGrid->CellMode(5, 9), 1);
    EXPECT_EQ(pGrid->CellMode(3, 10), -1);
    // Column 0 never takes a mode.
    QTest::mouseClick(pView, Qt::LeftButton, {}, pGrid->visualRect(pGrid->model()->index(1, 0)).center());
    EXPECT_EQ(pGrid->CellMode(1, 0), -1);
}

TEST_F(RecordPageTest, FortyEightChannelsKeepTheWindowAnswering)
{
    // Has to come before OpenRecord, because the channel count is taken over at login.
    m_sim.SetChannelCountText("48");
    OpenRecord();
    EXPECT_TRUE(m_pPage->CopyBox(47)->isVisible());
    Find<QCheckBox>(2304)->click();
    Click(2027);
    // The click returns at once; the channels go out 50 ms apart while the
    // event loop keeps running between them.
    EXPECT_TRUE(m_pPage->IsSending());
    // Collects the distinct request counts seen every 10 ms. A blocked event loop would let the
    // timer see only a few of them; asking for more than 24 of the possible 49 leaves room for a
    // slow machine.
    std::set<int> setSeen;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { setSeen.insert(m_sim.RequestCount(3601)); });
    tick.start(10);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.RequestCount(3601) == 48; }, 20000));
    EXPECT_GT(setSeen.size(), 24u);
    EXPECT_EQ(AwaitMessage(), "录像计划设置成功！");
    const auto texts = m_sim.Texts(3601);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_NE(texts[i].find("ID=\"" + std::to_string(i) + "\""), std::string::npos);
}

TEST_F(RecordPageTest, NarrowingTheGridTwiceAndBack)
{
    OpenRecord();
    const int w = m_pPage->Grid()->width();
    m_pDlg->ResizeRecordPage(1);
    m_pDlg->ResizeRecordPage(1);
    EXPECT_EQ(m_pPage->Grid()->width(), w - 200);
    m_pDlg->ResizeRecordPage(0);
    EXPECT_EQ(m_pPage->Grid()->width(), w - 100);
    m_pDlg->ResizeRecordPage(0);
    // Narrowing adds up, 100 per call, but widening does not: the first call gives back 100 and
    // the second changes nothing, so the grid ends 100 narrower than it began.
    EXPECT_EQ(m_pPage->Grid()->width(), w - 100);
}

} // namespace
