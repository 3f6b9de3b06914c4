// The day time line: palette images, rows, the three scales, hit tests and
// what it posts to its owner.
#include "playback/CPlayBackTollBar.h"

#include "compat/Post.h"
#include "controls/CSkinSlider.h"
#include "support/PumpUntil.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects what the time line posts.
class COwner : public QObject {
public:
    COwner() { RegisterPostTarget(this); }
    struct Msg {
        unsigned n;
        intptr_t w, l;
    };
    std::vector<Msg> msgs;
    bool event(QEvent* e) override
    {
        if (e->type() != CPostedEvent::EventType())
            return QObject::event(e);
        auto* p = static_cast<CPostedEvent*>(e);
        msgs.push_back({p->Message(), p->WParam(), p->LParam()});
        return true;
    }
    std::vector<Msg> Plays() const
    {
        std::vector<Msg> v;
        for (const Msg& m : msgs)
            if (m.n == WM_TIMELINE_PLAY)
                v.push_back(m);
        return v;
    }
};

class Timeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page's main layout: 494 px high; map width 1000.
        tl.resize(1084, 494);
        tl.show();
        QCoreApplication::processEvents();
    }
    void Flush() { QCoreApplication::processEvents(); }
    // The window's pixel at a point of the row area.
    QRgb At(int x, int y) const { return tl.Picture().pixel(x, y); }
    COwner owner;
    CPlayBackTollBar tl{&owner};
};

TEST(TimelineImages, FillImageRectClampsSwapsAndOutlines)
{
    QImage img = MakeTimelineImage(10, 8);
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);
    EXPECT_EQ(img.color(TL_BACK), qRgb(248, 255, 248));
    EXPECT_EQ(img.color(TL_MARKER), qRgb(255, 0, 0));
    FillImageRect(img, 12, 6, 8, -3, TL_RED, true); // swapped, beyond the edges
    EXPECT_EQ(img.pixelIndex(8, 0), TL_RED);
    EXPECT_EQ(img.pixelIndex(9, 6), TL_RED);
    EXPECT_EQ(img.pixelIndex(7, 0), TL_BACK);
    EXPECT_EQ(img.pixelIndex(9, 7), TL_BACK);
    QImage box = MakeTimelineImage(10, 10);
    FillImageRect(box, 2, 2, 6, 6, TL_BLACK, false);
    EXPECT_EQ(box.pixelIndex(2, 4), TL_BLACK);
    EXPECT_EQ(box.pixelIndex(6, 6), TL_BLACK);
    EXPECT_EQ(box.pixelIndex(4, 4), TL_BACK);
}

TEST_F(Timeline, RowCountAndRowChecks)
{
    EXPECT_EQ(tl.RowCount(), 18);
    EXPECT_EQ(tl.MapWidth(), 1000);
    EXPECT_EQ(tl.Scale(), 1);
    EXPECT_EQ(tl.SetRowData(nullptr, nullptr, -1), -1);
    EXPECT_EQ(tl.SetRowData(nullptr, nullptr, 18), -2) << "row 18 starts below the rows image";
    CPlayBackTollBar small(&owner);
    small.resize(1084, 254); // an extension screen's time line
    small.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(small.RowCount(), 8);
    small.resize(1084, 260); // room for a ninth strip, but not for a ninth row
    QCoreApplication::processEvents();
    EXPECT_EQ(small.RowCount(), 8);
    EXPECT_EQ(small.SetRowData(nullptr, nullptr, 8), -3);
    EXPECT_EQ(tl.ClearRow(5), 0);
    EXPECT_EQ(tl.SetRowPlayPos(5, 10), -2);
    EXPECT_EQ(tl.GetRowPlayPos(5), 0);
}

TEST_F(Timeline, StripColoursMinutesByKind)
{
    std::string map = "AAB" + std::string(1437, 'C');
    ASSERT_EQ(tl.SetRowData(map.c_str(), "Gate", 0), 0);
    const QImage& rows = tl.RowsImage();
    EXPECT_EQ(rows.pixelIndex(0, 2 + 3), TL_GREEN);
    EXPECT_EQ(rows.pixelIndex(1, 2 + 14), TL_GREEN);
    EXPECT_EQ(rows.pixelIndex(2, 2 + 8), TL_RED);
    EXPECT_EQ(rows.pixelIndex(3, 2 + 8), TL_GREY);
    EXPECT_EQ(rows.pixelIndex(1439, 2 + 8), TL_GREY);
    EXPECT_EQ(rows.pixelIndex(0, 2 + 2), TL_BACK) << "the band runs from y 3 to 14 of the strip";
    // A row without a map stays in the background colour.
    ASSERT_EQ(tl.SetRowData(nullptr, nullptr, 1), 0);
    EXPECT_EQ(rows.pixelIndex(700, 24 + 2 + 8), TL_BACK);
    EXPECT_EQ(tl.Row(1)->label, "video1");
    // Hour scale on the window: a whole-green day is green across the map.
    ASSERT_EQ(tl.SetRowData(std::string(1440, 'A').c_str(), "Yard", 2), 0);
    EXPECT_EQ(At(84 + 500, 28 + 48 + 2 + 8), qRgb(0, 220, 0));
    // The marker of a row without a play position sits at the left edge.
    EXPECT_EQ(At(84, 28 + 48 + 2 + 8), qRgb(255, 0, 0));
    ASSERT_EQ(tl.SetRowPlayPos(2, 43200), 0);
    EXPECT_EQ(At(84 + 500, 28 + 48 + 2 + 8), qRgb(255, 0, 0));
    EXPECT_EQ(At(84, 28 + 48 + 2 + 8), qRgb(0, 220, 0));
    EXPECT_EQ(tl.SetRowPlayPos(2, 86401), -1);
    EXPECT_EQ(tl.ClearRow(2), 0);
    EXPECT_EQ(tl.Row(2), nullptr);
    EXPECT_EQ(tl.GetRowPlayPos(2), 0);
}

// At the whole-day scale a minute is under one pixel: each record, however
// short, still shows, alarm over scheduled, scheduled over nothing.
TEST_F(Timeline, ShortRecordsKeepAPixelAtTheDayScale)
{
    tl.resize(84 + 685, 494); // the map of the 1024x768 page: 0.48 px a minute
    Flush();
    const int W = 685;
    struct Case {
        int nMinute;
        std::string strRun;
        std::string strFill;
        QRgb rgb;
    } const cases[] = {
        {601, "B", "C", qRgb(220, 0, 0)},   // a one-minute alarm among nothing
        {3, "B", "A", qRgb(220, 0, 0)},     // among scheduled recording
        {977, "A", "C", qRgb(0, 220, 0)},   // a one-minute scheduled record
        {1439, "B", "C", qRgb(220, 0, 0)},  // the day's last minute
    };
    int nRow = 0;
    for (const Case& c : cases) {
        std::string map(1440, c.strFill[0]);
        map.replace(static_cast<size_t>(c.nMinute), 1, c.strRun);
        ASSERT_EQ(tl.SetRowData(map.c_str(), "Gate", nRow), 0);
        ASSERT_EQ(tl.SetRowPlayPos(nRow, 43200), 0); // the marker out of the way
        const int y = 28 + 24 * nRow + 2 + 8;
        int nHits = 0;
        for (int x = 84; x < 84 + W; ++x)
            nHits += At(x, y) == c.rgb ? 1 : 0;
        if (c.strFill == "C")
            EXPECT_GE(nHits, 1) << "minute " << c.nMinute;
        else
            EXPECT_EQ(At(84 + c.nMinute * W / 1440, y), c.rgb) << "minute " << c.nMinute;
        ++nRow;
    }
}

// A label longer than its column is read whole, with the row's date, as
// the row's tooltip.
TEST_F(Timeline, RowToolTipGivesTheWholeLabel)
{
    ASSERT_EQ(tl.SetRowData(std::string(1440, 'A').c_str(), "127.0.1.8_Channel 12", 1), 0);
    ASSERT_EQ(tl.SetRowDate(1, 2026, 12, 1), 0);
    EXPECT_EQ(tl.RowToolTip(QPoint(20, 28 + 24 + 10)), "127.0.1.8_Channel 12 2026-12-01");
    EXPECT_EQ(tl.RowToolTip(QPoint(500, 28 + 24 + 10)), "127.0.1.8_Channel 12 2026-12-01");
    EXPECT_EQ(tl.RowToolTip(QPoint(20, 28 + 10)), "") << "row 0 holds nothing";
    EXPECT_EQ(tl.RowToolTip(QPoint(20, 10)), "") << "the ruler";
}

TEST_F(Timeline, MinuteScaleCentresOnTheLastClick)
{
    tl.SetRowData(std::string(1440, 'A').c_str(), "Gate", 0);
    // A click at 12:00:00 in the hour scale (x' = 500 of 1000).
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(84 + 500, 28 + 10));
    EXPECT_EQ(tl.LastClickSec(), 43200);
    // The minute label.
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(31, 20));
    EXPECT_EQ(tl.Scale(), 2);
    EXPECT_EQ(tl.ViewStart(), 43200 - 7500);
    EXPECT_EQ(tl.Slider()->maximum(), 71400);
    EXPECT_TRUE(tl.Slider()->IsThumbShown());
    // A click 10 px into the map: 150 s later; a double click there: 120 s.
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(84 + 10, 28 + 10));
    EXPECT_EQ(tl.LastClickSec(), 35700 + 150);
    int nRow = -1;
    EXPECT_EQ(tl.DoubleClickSecond(QPoint(84 + 10, 28 + 10), &nRow), 35700 + 120);
    // Back to the hour scale, then the second scale around 00:01:00.
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(13, 20));
    EXPECT_EQ(tl.Scale(), 1);
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(84 + 1000 * 60 / 86400 + 1, 28 + 10));
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(31, 20));
    EXPECT_EQ(tl.ViewStart(), 0) << "a click near midnight starts the view at 0";
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(49, 20));
    EXPECT_EQ(tl.Scale(), 3);
    EXPECT_EQ(tl.Slider()->maximum(), 86400 - 500);
    // The second ruler (drawn on first use) shows its base line and its
    // 00:00:30 tick (60 px in) in black.
    const QImage shot = tl.grab().toImage();
    EXPECT_LT(qGray(shot.pixel(84 + 5, 27)), 64);
    EXPECT_LT(qGray(shot.pixel(84 + 60, 22)), 64);
}

TEST_F(Timeline, DoubleClicksPostPlayOrStop)
{
    tl.SetRowData(std::string(1440, 'A').c_str(), "Gate", 1);
    QTest::mouseDClick(&tl, Qt::LeftButton, {}, QPoint(84 + 250, 28 + 24 + 10));
    QTest::mouseDClick(&tl, Qt::LeftButton, {}, QPoint(40, 28 + 24 + 10)); // the label
    QTest::mouseDClick(&tl, Qt::LeftButton, {}, QPoint(84 + 250, 28 + 24 + 20)); // just below the band
    Flush();
    const auto plays = owner.Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].w, 1);
    EXPECT_EQ(plays[0].l, 21600);
    EXPECT_EQ(plays[1].l, TIMELINE_STOP_ROW);
    // Every left release tells the owner something changed.
    const size_t nBefore = owner.msgs.size();
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(5, 5));
    Flush();
    ASSERT_GT(owner.msgs.size(), nBefore);
    EXPECT_EQ(owner.msgs.back().n, WM_TIMELINE_CHANGED);
}

TEST_F(Timeline, SliderScrollsOnlyOnItsMoves)
{
    QTest::mouseClick(&tl, Qt::LeftButton, {}, QPoint(31, 20)); // minute scale
    Flush();
    owner.msgs.clear();
    tl.Slider()->setSliderPosition(3725); // a thumb track
    Flush();
    EXPECT_EQ(tl.ViewStart(), 3720) << "the minute scale keeps whole minutes";
    ASSERT_EQ(owner.msgs.size(), 1u);
    owner.msgs.clear();
    tl.Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    Flush();
    EXPECT_EQ(tl.ViewStart(), 3720);
    EXPECT_TRUE(owner.msgs.empty());
}

} // namespace
