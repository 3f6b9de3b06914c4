// The video toolbar: which buttons show, and where, per mode, page and
// login; the clock by screen width; record-all at start; the stop-all
// question and the record-all right.
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "support/TestSupport.h"
#include "video/CVideoToolbarDlg.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using T = CVideoToolbarDlg;

// id -> x of every visible button, as the operator sees the bar.
using Layout = std::map<int, int>;

// The buttons after the full-screen one stand 33 pixels apart from x = 233. A cloud login lacks
// CIFD1, SPEAK and BROADCAST and the rest close up: the snapshot button moves from 266 to 233, and
// the last one ends at 530 instead of 629. The second separator keeps its place at 663 in both
// cases.
Layout LiveLayout(bool bCloud)
{
    Layout l = {{T::IDC_BTN_POINTER, 50},  {T::IDC_BTN_MOVE, 77},       {T::IDC_BTN_ZOOMIN, 104},
                {T::IDC_BTN_ZOOMOUT, 131}, {T::IDC_SEPARATOR1, 175},    {T::IDC_BTN_FULLSCREEN, 200},
                {T::IDC_SEPARATOR2, 663}};
    if (bCloud) {
        const std::vector<std::pair<int, int>> v = {
            {T::IDC_BTN_SNAPSHOT, 233}, {T::IDC_BTN_SOUND, 266}, {T::IDC_BTN_LOCALREC, 299},
            {T::IDC_BTN_PATROL, 332},   {T::IDC_BTN_ALARMLINK, 365}, {T::IDC_BTN_FILL, 398},
            {T::IDC_BTN_LOCK, 431},     {T::IDC_BTN_STOP, 464},      {T::IDC_BTN_STOPALL, 497},
            {T::IDC_BTN_DEFAULTREC, 530}};
        l.insert(v.begin(), v.end());
    } else {
        const std::vector<std::pair<int, int>> v = {
            {T::IDC_BTN_CIFD1, 233},    {T::IDC_BTN_SNAPSHOT, 266},  {T::IDC_BTN_SPEAK, 299},
            {T::IDC_BTN_SOUND, 332},    {T::IDC_BTN_BROADCAST, 365}, {T::IDC_BTN_LOCALREC, 398},
            {T::IDC_BTN_PATROL, 431},   {T::IDC_BTN_ALARMLINK, 464}, {T::IDC_BTN_FILL, 497},
            {T::IDC_BTN_LOCK, 530},     {T::IDC_BTN_STOP, 563},      {T::IDC_BTN_STOPALL, 596},
            {T::IDC_BTN_DEFAULTREC, 629}};
        l.insert(v.begin(), v.end());
    }
    // The layout buttons come from the bar's own table, 25 pixels apart: 683, 708, 733 and so on.
    // A layout added to that table is expected here without a change.
    for (size_t i = 0; i < T::s_aLayouts.size(); ++i)
        l[T::s_aLayouts[i].first] = 683 + 25 * static_cast<int>(i);
    return l;
}

// Shared by the main bar on the record page and the bar made in mode 3, which must look the same.
// The TV-wall and map layouts below are used for two bars in the same way.
const Layout RECORD_LAYOUT = {{T::IDC_BTN_POINTER, 50},  {T::IDC_BTN_MOVE, 77},     {T::IDC_BTN_ZOOMIN, 104},
                              {T::IDC_BTN_ZOOMOUT, 131}, {T::IDC_SEPARATOR1, 175},  {T::IDC_BTN_FULLSCREEN, 200},
                              {T::IDC_BTN_FILL, 233},    {T::IDC_BTN_HIDESHOW, 266}, {T::IDC_SEPARATOR2, 299},
                              {T::IDC_BTN_PLAY1, 332},   {T::IDC_BTN_PLAY2, 365},   {T::IDC_BTN_PLAY4, 398},
                              {T::IDC_BTN_PLAY9, 431},   {T::IDC_BTN_PLAY16, 464},  {T::IDC_BTN_STOPPLAY, 497}};
const Layout TVWALL_LAYOUT = {{T::IDC_BTN_PATROL, 200}, {T::IDC_BTN_TVWALL, 233}};
const Layout MAP_LAYOUT = {
    {T::IDC_BTN_POINTER, 50}, {T::IDC_BTN_MOVE, 77}, {T::IDC_BTN_ZOOMIN, 104}, {T::IDC_BTN_ZOOMOUT, 131}};

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The strings are loaded before a bar is made, as its tooltips and messages are compared
        // with ResText.
        LoadStringTable(1);
        m_pParent = std::make_unique<QWidget>();
        m_pParent->resize(1366, 100);
        g_nScreenWidth = 1366;
        g_nMainPage = PAGE_LIVE;
        g_nLoginType = 0;
    }
    void TearDown() override
    {
        // The bar is a child of m_pParent. If the parent went first, Qt would delete the bar with
        // it and m_pBar would then delete it a second time.
        m_pBar.reset();
        m_pParent.reset();
        g_nMainPage = PAGE_LIVE;
        g_nLoginType = 0;
        g_nScreenWidth = 1024;
        g_stUserRights = {};
        std::lock_guard lock(g_csDevInfo);
        g_lstRecSchemeInfo.clear();
        g_lstDevInfo.clear();
    }
    T& Make(int nMode)
    {
        // Replaces the bar of an earlier call, so references to that one end here. Login type,
        // page and screen width must be set before the call, because the new bar takes them up
        // while it is built.
        m_pBar = std::make_unique<T>(m_pParent.get(), nMode);
        m_pBar->setGeometry(10, 40, 1348, 40);
        m_pBar->OnInitDialog();
        m_pParent->show();
        return *m_pBar;
    }
    Layout Visible() const
    {
        Layout l;
        // isHidden tells the button's own state, whatever its parents show. The object name holds
        // the control number, which becomes the key.
        for (CGdipButton* p : m_pBar->findChildren<CGdipButton*>())
            if (!p->isHidden())
                l[p->objectName().toInt()] = p->x();
        return l;
    }
    void Page(int nPage)
    {
        // The global is set before the bar is told, so that code reading either one sees the same
        // page.
        g_nMainPage = nPage;
        m_pBar->OnMainPageChanged(nPage);
    }

    CTestProgramDir m_dir;
    std::unique_ptr<QWidget> m_pParent;
    std::unique_ptr<T> m_pBar;
};

// Each case builds a new bar and then visits its pages in order. The cases that come back to the
// live page catch buttons that another page hid, showed or moved and that were not put back. The
// whole map is compared, so a button too many fails as well as a missing one.
TEST_F(ToolbarTest, VisibleButtonsPerModePageAndLogin)
{
    struct Case {
        const char* pszName;
        int nMode;
        int nLogin;
        std::vector<int> vecPages; // visited in order (mode 0 only)
        Layout expected;
    };
    const std::vector<Case> cases = {
        {"main bar, live page", 0, 0, {}, LiveLayout(false)},
        {"main bar, cloud login at start", 0, 1, {}, LiveLayout(true)},
        {"main bar, cloud login after another page", 0, 1, {PAGE_MAP, PAGE_LIVE}, LiveLayout(true)},
        {"main bar, record page", 0, 0, {PAGE_RECORD}, RECORD_LAYOUT},
        {"main bar, back from the record page", 0, 0, {PAGE_RECORD, PAGE_LIVE}, LiveLayout(false)},
        {"main bar, TV-wall page", 0, 0, {PAGE_TVWALL}, TVWALL_LAYOUT},
        {"main bar, back from the TV wall", 0, 0, {PAGE_TVWALL, PAGE_LIVE}, LiveLayout(false)},
        {"main bar, e-map page", 0, 0, {PAGE_MAP}, MAP_LAYOUT},
        {"TV-wall page's bar", 1, 0, {}, TVWALL_LAYOUT},
        {"e-map page's bar", 2, 0, {}, MAP_LAYOUT},
        {"record page's bar", 3, 0, {}, RECORD_LAYOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_nLoginType = c.nLogin;
        g_nMainPage = PAGE_LIVE;
        Make(c.nMode);
        for (int nPage : c.vecPages)
            Page(nPage);
        EXPECT_EQ(Visible(), c.expected);
        // Every button is 22 pixels high at y = 10; the separators 7 wide.
        for (CGdipButton* p : m_pBar->findChildren<CGdipButton*>()) {
            // Hidden buttons are passed over: their place and size do not matter to the operator.
            if (p->isHidden())
                continue;
            EXPECT_EQ(p->y(), 10);
            const int nId = p->objectName().toInt();
            EXPECT_EQ(p->width(), nId == T::IDC_SEPARATOR1 || nId == T::IDC_SEPARATOR2 ? 7 : 22) << nId;
        }
    }
}

// 1151 and 1152 are the two sides of the limit. The loop ends on 1152, so the steps after it begin
// with a bar whose clock runs.
TEST_F(ToolbarTest, ClockFromTheWidthOf1152)
{
    for (int nWidth : {1151, 1152}) {
        g_nScreenWidth = nWidth;
        T& bar = Make(0);
        EXPECT_EQ(bar.IsClockRunning(), nWidth >= 1152) << nWidth;
    }
    // Restored to the 1024 x 768 window, the clock stops; maximized again
    // it runs.
    m_pBar->AdjustLayout(0);
    // The screen is still 1152 wide here: the restored window alone stops the clock.
    EXPECT_FALSE(m_pBar->IsClockRunning());
    EXPECT_EQ(m_pBar->geometry(), QRect(10, 51, 1006, 40));
    m_pBar->AdjustLayout(1);
    EXPECT_TRUE(m_pBar->IsClockRunning());
    EXPECT_EQ(m_pBar->ClockText().size(), 19);
}

// No scheme at all counts as off, and so does a single scheme that is off, whether it is the first
// or the last. Looking at one end of the list would therefore fail one of the two mixed cases.
TEST_F(ToolbarTest, RecordAllAtStartIsOnOnlyWhileEverySchemeIsOn)
{
    struct Case {
        std::vector<int> vecOnOff;
        bool bOn;
    };
    for (const Case& c : std::vector<Case>{{{}, false}, {{1, 0}, false}, {{0, 1}, false}, {{1, 1}, true}}) {
        {
            // The inner block releases the lock before Make builds a bar from these lists.
            std::lock_guard lock(g_csDevInfo);
            g_lstRecSchemeInfo.clear();
            g_lstDevInfo.assign(1, _DEV_INFO{});
            for (int n : c.vecOnOff) {
                auto p = std::make_unique<_REC_SCHEME_INFO>();
                p->OnOff = n;
                g_lstRecSchemeInfo.push_back(std::move(p));
            }
        }
        T& bar = Make(0);
        // Picture 330 with string 332 is the "on" state, 331 with 318 the "off" state. Both are
        // checked, as they could drift apart.
        EXPECT_EQ(bar.ImageOf(T::IDC_BTN_DEFAULTREC), c.bOn ? 330u : 331u) << c.vecOnOff.size();
        EXPECT_EQ(bar.Button(T::IDC_BTN_DEFAULTREC)->ToolTipTextShown(), ResText(c.bOn ? 332 : 318));
    }
}

TEST_F(ToolbarTest, RefusalsChangeNothing)
{
    T& bar = Make(0);
    // Record-all without the record right.
    g_stUserRights = {};
    bar.Button(T::IDC_BTN_DEFAULTREC)->click();
    // The label stays the same for the rest of the test; each refusal only changes its text.
    auto* pText = bar.MsgBox()->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT));
    ASSERT_NE(pText, nullptr);
    EXPECT_EQ(pText->text(), ResText(285));
    EXPECT_EQ(bar.ImageOf(T::IDC_BTN_DEFAULTREC), 331u);
    // Talk and sound while a broadcast runs.
    bar.m_bBroadcast = 1;
    bar.MsgBox()->hide();
    bar.Button(T::IDC_BTN_SPEAK)->click();
    EXPECT_EQ(pText->text(), ResText(1079));
    // An unchanged picture number shows that the click did not switch the button on.
    EXPECT_EQ(bar.ImageOf(T::IDC_BTN_SPEAK), 177u);
    bar.Button(T::IDC_BTN_SOUND)->click();
    EXPECT_EQ(bar.ImageOf(T::IDC_BTN_SOUND), 176u);
    // Stop all with nothing playing asks nothing.
    bar.MsgBox()->hide();
    // The box was hidden just before, so if it is visible now, this click opened it.
    bar.Button(T::IDC_BTN_STOPALL)->click();
    EXPECT_FALSE(bar.MsgBox()->isVisible());
}

} // namespace
