/*
 * Drives a message box through its real buttons, keys and close request, then checks what is
 * visible and which action ran. Each test gets a fresh owner window and box, with English texts
 * and a title supplied by the host. The exit and stop-all actions are set on the class rather than
 * on one box, so the fixture installs counting versions and clears them afterwards. Showing a
 * message replaces text, size, buttons and pending type together; a click on OK hides the box and
 * runs the action of that type, if one is installed.
 */
#include "controls/CResMsgDlg.h"
#include "controls/ControlsHost.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ResMsgDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is loaded before the box is built, because the tests expect the buttons to
        // carry this language from the start.
        LoadStringTable(LANGUAGE_ENGLISH);
        m_owner.resize(800, 600);
        m_owner.show();
        // The host gives the caption of every box.
        SetControlsHost([] { return std::string("Host title"); }, nullptr);
        m_pDlg = new CResMsgDlg(&m_owner);
        // Both lambdas hold a raw pointer to this fixture and write its counters, so they must not
        // outlive the test.
        CResMsgDlg::SetExitProgramAction([this] { ++m_nExits; });
        CResMsgDlg::SetStopAllWatchAction([this] { ++m_nStops; });
    }
    void TearDown() override
    {
        // GoogleTest destroys the fixture after TearDown. An action left installed would write
        // through a dangling pointer as soon as a later test confirmed type 8 or 9.
        CResMsgDlg::SetExitProgramAction({});
        CResMsgDlg::SetStopAllWatchAction({});
        // The string table is shared by the whole process, so the English one must not leak into
        // the tests that follow.
        LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
    }
    // The children carry their numeric ids as object names. findChild gives null for an unknown
    // name, and the callers use the result unchecked.
    QPushButton* Button(const char* pszId) { return m_pDlg->findChild<QPushButton*>(pszId); }
    QLabel* Text() { return m_pDlg->findChild<QLabel*>("1284"); }

    QWidget m_owner;
    CResMsgDlg* m_pDlg = nullptr; // owned by m_owner
    int m_nExits = 0;
    int m_nStops = 0;
};

TEST_F(ResMsgDlgTest, CreatedHiddenWithTextsOfTheLanguage)
{
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->objectName(), "209");
    EXPECT_TRUE(m_pDlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(m_pDlg->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(Button("1000")->text(), "OK");
    EXPECT_EQ(Button("1001")->text(), "Cancel");
    EXPECT_EQ(m_pDlg->windowTitle().toStdString(), "Host title");

    LoadStringTable(LANGUAGE_SIMPLIFIED_CHINESE);
    CResMsgDlg dlgChinese(&m_owner);
    EXPECT_EQ(dlgChinese.findChild<QPushButton*>("1000")->text(), QStringLiteral("确定"));
    EXPECT_EQ(dlgChinese.findChild<QPushButton*>("1001")->text(), QStringLiteral("取消"));
}

TEST_F(ResMsgDlgTest, ButtonsAndActionsByType)
{
    // Types 5 to 9 offer Cancel; among the listed types only 8 runs the exit action and only 9 the
    // stop-all action.
    struct {
        int nType;
        bool bCancel;
        int nExits, nStops;
    } cases[] = {
        {2, false, 0, 0}, {0, false, 0, 0}, {10, false, 0, 0}, {5, true, 0, 0},
        {6, true, 0, 0},  {7, true, 0, 0},  {8, true, 1, 0},   {9, true, 0, 1},
    };
    for (const auto& c : cases) {
        // Reset for each case, so the expected counts stand for one click and not for a running
        // total.
        m_nExits = m_nStops = 0;
        m_pDlg->ShowMessage(QStringLiteral("Are you sure?"), c.nType, 0);
        ASSERT_TRUE(m_pDlg->isVisible()) << c.nType;
        EXPECT_EQ(Button("1001")->isVisible(), c.bCancel) << c.nType;
        const int nCentre = m_pDlg->width() / 2;
        const QRect rcOk = Button("1000")->geometry();
        if (c.bCancel) {
            // Two 50-pixel buttons stand 10 pixels apart around the centre. In a box 130 wide the
            // centre is 65, so OK covers 10 to 59 and Cancel 70 to 119; a lone OK is 60 wide and
            // would cover 35 to 94.
            EXPECT_EQ(rcOk, QRect(nCentre - 55, rcOk.y(), 50, 23)) << c.nType;
            EXPECT_EQ(Button("1001")->geometry(), QRect(nCentre + 5, rcOk.y(), 50, 23)) << c.nType;
        } else {
            EXPECT_EQ(rcOk, QRect(nCentre - 30, rcOk.y(), 60, 23)) << c.nType;
        }
        QTest::mouseClick(Button("1000"), Qt::LeftButton);
        EXPECT_FALSE(m_pDlg->isVisible()) << c.nType;
        EXPECT_EQ(m_nExits, c.nExits) << c.nType;
        EXPECT_EQ(m_nStops, c.nStops) << c.nType;
    }
}

TEST_F(ResMsgDlgTest, OnlyOkRunsTheConfirmation)
{
    // Cancel, Esc, Enter and the close button hide the box and do nothing.
    const std::function<void()> dismissals[] = {
        [&] { QTest::mouseClick(Button("1001"), Qt::LeftButton); },
        [&] { QTest::keyClick(m_pDlg, Qt::Key_Escape); },
        [&] { QTest::keyClick(m_pDlg, Qt::Key_Return); },
        [&] { QTest::keyClick(m_pDlg, Qt::Key_Enter); },
        [&] { m_pDlg->close(); },
    };
    for (const auto& dismiss : dismissals) {
        for (int nType : {8, 9}) {
            m_pDlg->ShowMessage(QStringLiteral("Sure?"), nType);
            // Focus on OK is the hard case for Enter: in a stock QDialog a focused auto-default
            // button is the one that Enter presses.
            Button("1000")->setFocus();
            dismiss();
            EXPECT_FALSE(m_pDlg->isVisible());
        }
    }
    // The counters are not reset between rounds, so these zeros cover all ten: five dismissals for
    // each of two types.
    EXPECT_EQ(m_nExits, 0);
    EXPECT_EQ(m_nStops, 0);
}

TEST_F(ResMsgDlgTest, ANoticeReplacesAPendingConfirmation)
{
    m_pDlg->ShowMessage(LoadResString(319).c_str(), CResMsgDlg::MSG_STOP_ALL_WATCH);
    EXPECT_TRUE(m_pDlg->IsAnswerPending(9));
    // The question is still unanswered here. The notice must replace the pending type as well as
    // the text, or the click on OK below would run the stop-all action.
    m_pDlg->ShowMessageA("Capture failure!", CResMsgDlg::MSG_NOTICE);
    EXPECT_FALSE(m_pDlg->IsAnswerPending(9));
    EXPECT_FALSE(Button("1001")->isVisible());
    EXPECT_EQ(Button("1000")->x(), m_pDlg->width() / 2 - 30);
    EXPECT_EQ(Text()->text(), "Capture failure!");
    QTest::mouseClick(Button("1000"), Qt::LeftButton);
    EXPECT_EQ(m_nStops, 0);

    // Without an installed action (no video toolbar) OK only hides.
    CResMsgDlg::SetStopAllWatchAction({});
    m_pDlg->ShowMessage(QStringLiteral("Sure?"), 9);
    QTest::mouseClick(Button("1000"), Qt::LeftButton);
    EXPECT_FALSE(m_pDlg->isVisible());
}

// A result holds the program until answered, and the boxes of two windows
// never stand on the screen together: the newer takes the older's place.
TEST_F(ResMsgDlgTest, OneModalBoxAtATime)
{
    QWidget other;
    other.resize(300, 200);
    other.show();
    CResMsgDlg* pOther = new CResMsgDlg(&other);
    m_pDlg->ShowMessageA("Device deleted!", CResMsgDlg::MSG_NOTICE);
    ASSERT_TRUE(m_pDlg->isVisible());
    EXPECT_TRUE(m_pDlg->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), m_pDlg);
    pOther->ShowMessageA("Upgrade finished.", CResMsgDlg::MSG_NOTICE);
    EXPECT_TRUE(pOther->isVisible());
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), pOther);
    QTest::mouseClick(pOther->findChild<QPushButton*>("1000"), Qt::LeftButton);
    EXPECT_FALSE(pOther->isVisible());
    // Answering the newer box does not bring the displaced one back; no modal window is left to
    // block the program.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ResMsgDlgTest, SizesItselfToTheWidestLine)
{
    const QFontMetrics fm(Text()->font());
    const int nLine = fm.height();
    struct {
        QString strText;
        QString strWidest;
        int nLines;
    } cases[] = {
        {"short", "short", 1},
        {"a\nmuch longer line\nb", "much longer line", 3},
        {"first\nsecond\n", "second", 2},
        {"中文提示信息比较长的一行\nx", "中文提示信息比较长的一行", 2},
        {"<b>not markup</b>", "<b>not markup</b>", 1},
    };
    for (const auto& c : cases) {
        m_pDlg->ShowMessage(c.strText, 2);
        const int w = std::max(60, fm.horizontalAdvance(c.strWidest)); // room for the buttons
        EXPECT_EQ(m_pDlg->width(), w + 70) << c.strText.toStdString();
        // The label starts at 10 and is 10 pixels taller than its lines; OK follows 5 pixels below
        // it, hence the 25. A trailing line break adds no line, so "first\nsecond\n" counts as 2.
        EXPECT_EQ(Text()->geometry(), QRect(10, 10, w + 50, nLine * c.nLines + 10)) << c.strText.toStdString();
        EXPECT_EQ(Button("1000")->y(), nLine * c.nLines + 25) << c.strText.toStdString();
        EXPECT_EQ(Text()->text(), c.strText);
        EXPECT_EQ(Text()->textFormat(), Qt::PlainText);
    }
    // A one-letter question still shows both buttons inside the box.
    m_pDlg->ShowMessage(QStringLiteral("?"), 9);
    EXPECT_GE(Button("1000")->x(), 0);
    EXPECT_LE(Button("1001")->geometry().right(), m_pDlg->width() - 1);
    // A single "?" is narrower than the minimum of 60, so the width is 60 + 70.
    EXPECT_EQ(m_pDlg->width(), 130);

    // Centred over its owner.
    EXPECT_LE((m_pDlg->frameGeometry().center() - m_owner.frameGeometry().center()).manhattanLength(), 4);
}

// The plugin variant has its own child ids, and its captions stay Chinese although the fixture
// loaded the English table. Its title does not come from the host either.
TEST_F(ResMsgDlgTest, PluginCopyKeepsItsTemplateAndActsOnNothing)
{
    CResMsgDlg dlg(&m_owner, CResMsgDlg::EVariant::Plugin);
    auto* pOk = dlg.findChild<QPushButton*>("2324");
    ASSERT_NE(pOk, nullptr);
    EXPECT_EQ(pOk->text(), QStringLiteral("确定"));
    EXPECT_EQ(dlg.findChild<QPushButton*>("2325")->text(), QStringLiteral("取消"));
    EXPECT_NE(dlg.findChild<QLabel*>("2326"), nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ZOLT.0远程配置"));
    for (int nType : {8, 9}) {
        dlg.ShowMessage(QStringLiteral("x"), nType);
        QTest::mouseClick(pOk, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(m_nExits + m_nStops, 0);
}

TEST_F(ResMsgDlgTest, AnActionMayShowTheNextMessage)
{
    // The stop-all action reports through the same box; its notice must
    // stay up and must not inherit the answered confirmation.
    CResMsgDlg::SetStopAllWatchAction([this] {
        ++m_nStops;
        m_pDlg->ShowMessage(QStringLiteral("Stopped"), 2);
    });
    m_pDlg->ShowMessage(QStringLiteral("Stop all?"), 9);
    // This works only if the box hides and forgets the question before it calls the action. Hiding
    // afterwards would close the new notice, and a type still pending would count a second stop at
    // the next OK.
    QTest::mouseClick(Button("1000"), Qt::LeftButton);
    EXPECT_EQ(m_nStops, 1);
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_EQ(Text()->text(), "Stopped");
    QTest::mouseClick(Button("1000"), Qt::LeftButton);
    EXPECT_EQ(m_nStops, 1);
    EXPECT_FALSE(m_pDlg->isVisible());
}

} // namespace
