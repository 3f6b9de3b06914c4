// The playback pane's own toolbar: each button steers a local file and
// reaches the page as a toolbar command.
#include "PlaybackTestSupport.h"

#include "sdk/cadmor/CCadmorPlayer.h"
#include "sdk/cadmor/CCadmorToolbar.h"
#include "support/PumpUntil.h"

#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Two tests drive a player pane through its toolbar, finding each button by its object name. In
// the first, a sink registered on the pane collects the command and value pairs that clicks raise,
// while the pane's own speed, state and position are checked beside them, so the order of the
// clicks fixes the list expected later. The second opens no file and judges the buttons by the
// pixels they paint.
class CSink : public ICadmorEvents {
public:
    std::vector<std::pair<long, long>> commands;
    long OnMouseEvent(long, long, long, long) override { return 0; }
    long OnPlayEvent(long, long, const std::string&) override { return 0; }
    long OnStateEvent(long, long) override { return 0; }
    long OnToolbarCommand(long nId, long c, long v) override
    {
        // The id given to the pane's constructor must come back with each command.
        EXPECT_EQ(nId, 10005);
        commands.emplace_back(c, v);
        return 0;
    }
};

TEST(PaneToolbar, ButtonsSteerTheFileAndRaiseCommands)
{
    QTemporaryDir dir;
    const std::string strFile = dir.path().toStdString() + "/a.mp4";
    ASSERT_TRUE(WriteMp4OfSeconds(strFile, 30, false));
    CSink sink;
    CCadmorPlayer pane(nullptr, 10005);
    pane.SetEvents(&sink);
    pane.resize(352, 288);
    pane.show();
    ASSERT_TRUE(pane.Toolbar()->isVisible());
    ASSERT_EQ(pane.OpenFile(strFile), 0);
    // click() emits its signals before it returns, so the speed and state checks need no event
    // loop in between.
    auto click = [&](const char* pszName) { pane.Toolbar()->findChild<QToolButton*>(pszName)->click(); };
    click(CCadmorToolbar::NAME_FASTER);
    click(CCadmorToolbar::NAME_FASTER);
    EXPECT_DOUBLE_EQ(pane.Speed(), 4.0);
    click(CCadmorToolbar::NAME_SLOWER);
    click(CCadmorToolbar::NAME_SLOWER);
    click(CCadmorToolbar::NAME_SLOWER);
    EXPECT_DOUBLE_EQ(pane.Speed(), 0.5);
    click(CCadmorToolbar::NAME_PAUSE);
    EXPECT_EQ(pane.GetPlayState(), CADMOR_STATE_PAUSED);
    click(CCadmorToolbar::NAME_PLAY);
    EXPECT_EQ(pane.GetPlayState(), CADMOR_STATE_PLAYING);
    click(CCadmorToolbar::NAME_STOP);
    EXPECT_EQ(pane.GetPlayState(), CADMOR_STATE_IDLE);
    // Command 4 carries the factor and 8 the divisor, with 12 for normal speed: 1 to 2 to 4 gives
    // {4,2}, {4,4}, then 4 to 2 to 1 to 0.5 gives {4,2}, {12,0}, {8,2}.
    EXPECT_EQ(sink.commands, (std::vector<std::pair<long, long>>{{4, 2}, {4, 4}, {4, 2}, {12, 0}, {8, 2}, {2, 0},
                                                                  {1, 0}, {3, 0}}));
    // The progress bar follows the position and seeks when let go.
    ASSERT_EQ(pane.OpenFile(strFile), 0);
    ASSERT_TRUE(PumpUntil([&] { return pane.Toolbar()->Progress()->maximum() > 0; }, 10000));
    EXPECT_EQ(pane.Toolbar()->Progress()->maximum(), 30);
    // Without this the eight earlier commands would fail the one-entry comparison below.
    sink.commands.clear();
    pane.Toolbar()->Progress()->setValue(20);
    // setValue() does not emit sliderReleased, so the test raises the release itself.
    emit pane.Toolbar()->Progress()->sliderReleased();
    EXPECT_EQ(sink.commands, (std::vector<std::pair<long, long>>{{9, 20}}));
    ASSERT_TRUE(PumpUntil([&] { return pane.Position() >= 19.0; }, 10000));
    // A small pane has no room for the bar.
    pane.resize(120, 60);
    EXPECT_FALSE(pane.Toolbar()->isVisible());
}

} // namespace

namespace {

// Under the pointer a button keeps its white symbol on a dark face: the
// hovered button is no blank light square.
TEST(PaneToolbar, HoveredButtonsKeepTheirSymbol)
{
    CCadmorPlayer pane(nullptr, 10005);
    pane.resize(352, 288);
    pane.show();
    ASSERT_TRUE(pane.Toolbar()->isVisible());
    for (const char* pszName : {CCadmorToolbar::NAME_PLAY, CCadmorToolbar::NAME_STOP, CCadmorToolbar::NAME_NEXT}) {
        auto* p = pane.Toolbar()->findChild<QToolButton*>(QString::fromLatin1(pszName));
        ASSERT_NE(p, nullptr) << pszName;
        // Qt styles take the hover state from this attribute, so no real pointer is needed.
        p->setAttribute(Qt::WA_UnderMouse, true);
        const QImage img = p->grab().toImage();
        p->setAttribute(Qt::WA_UnderMouse, false);
        int nDark = 0, nLight = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // Greys from 128 to 199, such as blended symbol edges, count as neither dark nor
                // light.
                const int v = qGray(img.pixel(x, y));
                nDark += v < 128;
                nLight += v >= 200;
            }
        EXPECT_GT(nDark, img.width() * img.height() / 2) << pszName << ": a dark face";
        EXPECT_GT(nLight, 0) << pszName << ": the white symbol shows";
    }
}

} // namespace
