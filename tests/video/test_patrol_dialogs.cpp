// The tour page and the add-tour dialog, offscreen: tree clicks into pane
// fields, the dialog's refusals, the rows it writes, and the page's lists,
// tabs and save (found again after a restart).
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "devices/tree/CDevTree.h"
#include "foundation/DevInfo.h"
#include "support/TestSupport.h"
#include "video/CAddPatrolDlg.h"
#include "video/CConfigPatrol.h"
#include "video/CVideoModule.h"
#include "video/PatrolInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Without strId the name also serves as the device id. The recorder and its channel CH02 are given
// the same id and address, and the channel number, 0 or 2, tells them apart.
_DEV_INFO Dev(const std::string& strName, int nType, const std::string& strIp = "", int nChannel = 0,
              const std::string& strId = "")
{
    _DEV_INFO d;
    d.DevName = strName;
    d.DevType = nType;
    d.IPAddr = strIp;
    d.CurNVRChannel = nChannel;
    d.DevId = strId.empty() ? strName : strId;
    d.Online = 1;
    return d;
}

// m_list takes the place of the page's point list: the dialogs under test read and write its rows
// directly, so their results can be checked without a page.
class PatrolDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PatrolList().clear();
        // An empty list marked as loaded gives the dialog tests a start without saved tours.
        // NewPage clears the mark again when the page has to read the file.
        SetPatrolListLoaded(true);
        std::lock_guard lock(g_csDevInfo);
        // Five cameras are one more than a four-pane layout holds, which the wrap-around check
        // needs. The two decoders differ in type, matching the two decoder kinds of the dialog.
        g_lstDevInfo = {Dev("cam1", DEV_TYPE_CAMERA), Dev("cam2", DEV_TYPE_CAMERA), Dev("cam3", DEV_TYPE_CAMERA),
                        Dev("cam4", DEV_TYPE_CAMERA), Dev("cam5", DEV_TYPE_CAMERA),
                        Dev("nvr", DEV_TYPE_NVR, "10.0.0.5", 0, "nvr"), Dev("CH02", DEV_TYPE_NVR, "10.0.0.5", 2, "nvr"),
                        Dev("Wall A", DEV_TYPE_DECODER), Dev("Wall B", DEV_TYPE_DECODER2)};
        // Eighteen columns: layout, stay time, then sixteen panes, so pane k sits in column k + 1
        // and pane 16 in column 17. A pane tour uses just the first two, for device and stay time.
        m_list.SetColumnHeader("m,50;s,50;1,50;2,50;3,50;4,50;5,50;6,50;7,50;8,50;9,50;10,50;11,50;12,50;13,50;14,"
                               "50;15,50;16,50");
    }
    void TearDown() override
    {
        // Device and tour lists are global, so they are emptied here and the loaded mark is taken
        // back; otherwise the next test would find these devices and tours.
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        PatrolList().clear();
        SetPatrolListLoaded(false);
    }
    // nKind is 0 for a pane tour or one of the decoder types. With bModify set, nRow is the row of
    // m_list being changed. OnInitDialog is called by hand because these dialogs are mostly used
    // without being run.
    std::unique_ptr<CAddPatrolDlg> Dialog(int nKind, bool bModify = false, int nRow = 0)
    {
        auto p = std::make_unique<CAddPatrolDlg>(nKind, bModify, nRow, &m_list, nullptr);
        p->OnInitDialog();
        return p;
    }
    // Walks the whole tree, not just its top level, and compares the first column exactly. Gives
    // null when nothing matches.
    static QTreeWidgetItem* Item(QTreeWidget* pTree, const QString& strText)
    {
        for (QTreeWidgetItemIterator it(pTree); *it; ++it)
            if ((*it)->text(0) == strText)
                return *it;
        return nullptr;
    }
    // A smaller nCols compares just the leading columns, for rows whose remaining cells are not of
    // interest.
    std::vector<QString> Row(int nRow, int nCols = 18) const
    {
        std::vector<QString> v;
        for (int c = 0; c < nCols; ++c)
            v.push_back(m_list.GetItemText(nRow, c));
        return v;
    }

    CTestProgramDir m_dir;
    CReportCtrl m_list;
};

TEST_F(PatrolDialogTest, PaneTourAddAppendsRowsAndRefusesASavedDevice)
{
    auto pDlg = Dialog(0);
    EXPECT_EQ(pDlg->StayEdit()->text(), "10");
    // A pane tour has one device per row, so neither a layout nor a stream can be chosen.
    for (int n : {1, 4, 9, 16})
        EXPECT_FALSE(pDlg->LayoutButton(n)->isEnabled());
    EXPECT_FALSE(pDlg->Choice(1)->isEnabled());
    QTreeWidgetItem* pCam = Item(pDlg->Tree(), "cam1");
    ASSERT_TRUE(pCam);
    pDlg->OnNMClickDevTree(pCam);
    EXPECT_EQ(pDlg->PaneEdit(1)->text(), "cam1");
    auto* pAccept = pDlg->findChild<QPushButton*>(QString::number(CAddPatrolDlg::IDC_ACCEPT));
    pAccept->click();
    ASSERT_EQ(m_list.GetItemCount(), 1);
    // The dialog opened with a stay time of 10, and no test step changed it, so that value lands
    // in the second column.
    EXPECT_EQ(Row(0, 2), (std::vector<QString>{"cam1", "10"}));
    // Pressed again: the point is in the list already and is refused.
    pAccept->click();
    EXPECT_EQ(pDlg->LastMessage(), CAddPatrolDlg::IDS_ALREADY_TOURING);
    ASSERT_EQ(m_list.GetItemCount(), 1);
    pDlg->OnNMClickDevTree(Item(pDlg->Tree(), "cam2"));
    pAccept->click();
    ASSERT_EQ(m_list.GetItemCount(), 2);
    // Modifying a row into another row's device is refused too; keeping
    // its own device is not.
    auto pModify = Dialog(0, true, 1);
    // A pane tour's modify opens with an empty stay time. Without a value here, the refusal would
    // be about the stay time and the check for a repeated device would not show.
    pModify->StayEdit()->setText("20");
    // Row 1 holds cam2 and row 0 holds cam1, so this entry collides with another row, while cam2
    // afterwards collides with nothing but the row being changed.
    pModify->PaneEdit(1)->setText("cam1");
    pModify->OnBnClickedAdd();
    EXPECT_EQ(pModify->LastMessage(), CAddPatrolDlg::IDS_ALREADY_TOURING);
    pModify->PaneEdit(1)->setText("cam2");
    pModify->OnBnClickedAdd();
    EXPECT_EQ(Row(1, 2), (std::vector<QString>{"cam2", "20"}));
    m_list.DeleteItem(1);

    // A saved tour of another screen, put straight into the global list. The point list is emptied
    // below, so only this saved tour can cause the refusal of cam1.
    _PATROL_INFO info{"PlayerEx2-9", {}};
    _PATROL_POINT pt;
    pt.szStayTime = "10";
    pt.szDevName[0] = "cam1";
    info.lstPoint.push_back(pt);
    PatrolList().push_back(info);
    m_list.DeleteAllItems();
    pDlg->OnNMClickDevTree(pCam);
    pAccept->click();
    EXPECT_EQ(pDlg->LastMessage(), CAddPatrolDlg::IDS_ALREADY_TOURING);
    EXPECT_EQ(m_list.GetItemCount(), 0);

    // A recorder channel enters as IP:name; the recorder's own item does nothing.
    pDlg->OnNMClickDevTree(Item(pDlg->Tree(), "CH02"));
    EXPECT_EQ(pDlg->PaneEdit(1)->text(), "10.0.0.5:CH02");
    // The field still holds the channel from the click before, which shows that the recorder's
    // item leaves it alone instead of clearing it.
    pDlg->OnNMClickDevTree(Item(pDlg->Tree(), "nvr"));
    EXPECT_EQ(pDlg->PaneEdit(1)->text(), "10.0.0.5:CH02");
}

TEST_F(PatrolDialogTest, ARefusalWhileTheDialogRunsModallyCanBeClosed)
{
    // The dialog runs modally as the page runs it; its refusal must open
    // over it and take the operator's click and keys (a box of any other
    // window is blocked by the dialog and can never be closed).
    auto pDlg = Dialog(0);
    // A stay time of 5 is below the smallest accepted value, 10, so pressing accept is certain to
    // bring up the refusal box.
    pDlg->StayEdit()->setText("5");
    pDlg->PaneEdit(1)->setText("cam1");
    // All three start as false and are set inside the timer's function, so leaving that function
    // early also fails the test.
    bool bClosedByClick = false, bClosedByKey = false, bDialogBlocked = false;
    // exec() below does not return until the dialog closes, so the steps are queued first and run
    // once its event loop turns. Each way out of the function must call reject(), or the test
    // would hang.
    QTimer::singleShot(0, pDlg.get(), [&] {
        pDlg->findChild<QPushButton*>(QString::number(CAddPatrolDlg::IDC_ACCEPT))->click();
        CResMsgDlg* pBox = pDlg->MsgDlg();
        if (!pBox || !pBox->isVisible()) {
            pDlg->reject();
            return;
        }
        EXPECT_TRUE(pBox->findChild<QLabel*>(QString::number(CResMsgDlg::IDC_TEXT))->text() == ResText(912));
        // While the box is up, the dialog itself takes no click.
        bDialogBlocked = QApplication::activeModalWidget() == pBox;
        auto* pOk = pBox->findChild<QPushButton*>(QString::number(CResMsgDlg::IDC_OK));
        // The click goes to the box's native window, so that window has to be on screen first.
        if (!QTest::qWaitForWindowExposed(pBox)) {
            ADD_FAILURE() << "the box never showed";
            pDlg->reject();
            return;
        }
        // Sent to the window rather than to the button: this way the event passes Qt's check for
        // modal blocking, as an operator's click would. An event sent straight to the widget would
        // get past that check and prove nothing.
        QTest::mouseClick(pBox->windowHandle(), Qt::LeftButton, {}, pOk->geometry().center());
        bClosedByClick = !pBox->isVisible();
        // The first box is closed by now, so the same refusal is caused again to try the keyboard
        // on it.
        pDlg->findChild<QPushButton*>(QString::number(CAddPatrolDlg::IDC_ACCEPT))->click();
        QTest::keyClick(pBox->windowHandle(), Qt::Key_Escape);
        bClosedByKey = !pBox->isVisible();
        // Hidden even if neither click nor key worked, so that a failure ends in the checks below
        // and not in a box left over the dialog.
        pBox->hide();
        pDlg->reject();
    });
    pDlg->exec();
    EXPECT_TRUE(bClosedByClick);
    EXPECT_TRUE(bClosedByKey);
    EXPECT_TRUE(bDialogBlocked);
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

TEST_F(PatrolDialogTest, Refusals)
{
    // A case with fewer than four pane texts leaves the other fields as the dialog opened them.
    // strPrefix is the device name that the message is expected to begin with.
    struct Case {
        const char* pszStay;
        std::vector<QString> vecPanes; // panes 1..4
        unsigned nMsg;
        QString strPrefix;
    } const cases[] = {
        {"", {"cam1"}, CAddPatrolDlg::IDS_STAY_EMPTY, ""},
        {"9", {"cam1"}, CAddPatrolDlg::IDS_STAY_SHORT, ""},
        {"10", {"", "", "", ""}, CAddPatrolDlg::IDS_NAME_EMPTY, ""},
        {"10", {"  ", "", "\t", ""}, CAddPatrolDlg::IDS_NAME_EMPTY, ""},
        {"10", {"", "cam2", "", "cam2"}, CAddPatrolDlg::IDS_TWICE, "cam2"},
        {"10", {"cam3", "cam2 ", "x", "cam2"}, CAddPatrolDlg::IDS_TWICE, "cam2"}, // trimmed
        {"10", {"cam2", "cam3", "cam3", "cam2"}, CAddPatrolDlg::IDS_TWICE, "cam2"}, // pane 1's pair first
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so that LastMessage cannot be left over from the one before.
        // The decoder kind is used because a pane tour has no second pane to repeat a device in.
        auto pDlg = Dialog(DEV_TYPE_DECODER2);
        pDlg->StayEdit()->setText(c.pszStay);
        for (size_t k = 0; k < c.vecPanes.size(); ++k)
            pDlg->PaneEdit(int(k) + 1)->setText(c.vecPanes[k]);
        pDlg->OnBnClickedAdd();
        EXPECT_EQ(pDlg->LastMessage(), c.nMsg) << c.pszStay;
        // For panes cam3, "cam2 ", x, cam2 the second entry is trimmed and equals the fourth, so
        // the text is "cam2" followed by the message.
        EXPECT_EQ(pDlg->LastMessageText(), c.strPrefix + ResText(c.nMsg));
        EXPECT_EQ(m_list.GetItemCount(), 0);
    }
    // 10 itself is accepted.
    auto pDlg = Dialog(DEV_TYPE_DECODER2);
    // The stay time is not set here, so this also shows that the dialog's own starting value
    // passes the check.
    pDlg->PaneEdit(1)->setText("cam1");
    pDlg->OnBnClickedAdd();
    // Zero means that no refusal was given.
    EXPECT_EQ(pDlg->LastMessage(), 0u);
    EXPECT_EQ(m_list.GetItemCount(), 1);
    // A pane tour's modify shows the entry and an empty stay time.
    auto pModify = Dialog(0, true, 0);
    // The row was written by a decoder dialog, so its first column holds a layout number. The pane
    // tour's modify shows that cell as it is, without checking that it names a device.
    EXPECT_EQ(pModify->PaneEdit(1)->text(), m_list.GetItemText(0, 0));
    pModify->OnBnClickedAdd();
    EXPECT_EQ(pModify->LastMessage(), CAddPatrolDlg::IDS_STAY_EMPTY);
}

TEST_F(PatrolDialogTest, DecoderRowsByLayout)
{
    // Kind 2: four panes, every choice on the sub stream and disabled; clicks
    // without a focused field fill panes 1..4 and then pane 1 again.
    auto pDlg = Dialog(DEV_TYPE_DECODER);
    EXPECT_TRUE(pDlg->LayoutButton(4)->isChecked());
    EXPECT_FALSE(pDlg->LayoutButton(9)->isEnabled());
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(pDlg->Choice(k)->currentIndex(), 1);
        EXPECT_FALSE(pDlg->Choice(k)->isEnabled());
    }
    // Five clicks for four panes: cam1 to cam4 fill them in order, and cam5 starts again at pane 1
    // and replaces cam1.
    for (const char* psz : {"cam1", "cam2", "cam3", "cam4", "cam5"})
        pDlg->OnNMClickDevTree(Item(pDlg->Tree(), psz));
    EXPECT_EQ(pDlg->PaneEdit(1)->text(), "cam5");
    EXPECT_EQ(pDlg->PaneEdit(4)->text(), "cam4");
    pDlg->PaneEdit(2)->clear();
    pDlg->OnBnClickedAdd();
    ASSERT_EQ(m_list.GetItemCount(), 1);
    // The cleared pane 2 keeps an empty cell, so panes 3 and 4 stay in their own columns. The
    // four-pane layout is written as 1, whereas nine and sixteen panes are written as 9 and 16.
    EXPECT_EQ(Row(0, 6), (std::vector<QString>{"1", "10", "cam5:SubStream", "", "cam3:SubStream", "cam4:SubStream"}));

    // Kind 5, nine panes: each pane its own word; sixteen panes: all sub.
    auto p5 = Dialog(DEV_TYPE_DECODER2);
    p5->LayoutButton(9)->click();
    p5->PaneEdit(1)->setText("cam1");
    p5->PaneEdit(9)->setText("cam2");
    // Index 1 is the sub stream and 0 the main stream. Pane 1 is left untouched and comes out as
    // MainStream, so this kind starts on the main stream.
    p5->Choice(9)->setCurrentIndex(1);
    p5->OnBnClickedAdd();
    EXPECT_EQ(Row(1, 3), (std::vector<QString>{"9", "10", "cam1:MainStream"}));
    // Pane 9 is found in column 10, after the layout and stay time columns.
    EXPECT_EQ(m_list.GetItemText(1, 10), "cam2:SubStream");
    // The same dialog goes on with its fields kept: cam1 needs no second entry. Its stream changes
    // from MainStream in the nine-pane row to SubStream in this one.
    p5->LayoutButton(16)->click();
    p5->PaneEdit(16)->setText("cam3");
    p5->OnBnClickedAdd();
    EXPECT_EQ(Row(2, 3), (std::vector<QString>{"16", "10", "cam1:SubStream"}));
    EXPECT_EQ(m_list.GetItemText(2, 17), "cam3:SubStream");

    // A focused field takes the click; the layout lowers the focus.
    auto pFocus = Dialog(DEV_TYPE_DECODER2);
    // A widget takes the keyboard focus only once its window is shown, so this dialog is shown,
    // and the events are processed before FocusPane is asked.
    pFocus->show();
    pFocus->PaneEdit(3)->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(pFocus->FocusPane(), 3);
    pFocus->OnNMClickDevTree(Item(pFocus->Tree(), "CH02"));
    EXPECT_EQ(pFocus->PaneEdit(3)->text(), "10.0.0.5:CH02");
    // The layout with one pane has no pane 3, so the focus moves down to pane 1 and the next tree
    // click cannot fill a field outside the layout.
    pFocus->LayoutButton(1)->click();
    EXPECT_EQ(pFocus->FocusPane(), 1);

    // Modify of the sixteen-pane row: layout, device parts and stored words.
    m_list.SetItemText(2, 3, "cam4:MainStream");
    auto pMod = Dialog(DEV_TYPE_DECODER2, true, 2);
    EXPECT_TRUE(pMod->LayoutButton(16)->isChecked());
    EXPECT_EQ(pMod->PaneEdit(1)->text(), "cam1");
    EXPECT_EQ(pMod->PaneEdit(2)->text(), "cam4");
    EXPECT_EQ(pMod->Choice(2)->currentIndex(), 0);
    EXPECT_EQ(pMod->PaneEdit(16)->text(), "cam3");
    pMod->StayEdit()->setText("30");
    pMod->OnBnClickedAdd();
    // A successful modify closes the dialog as accepted.
    EXPECT_EQ(pMod->result(), QDialog::Accepted);
    // The main stream read for pane 2 is written back as SubStream, since sixteen panes allow no
    // other stream. The row is replaced in place, which is why the count below stays at three.
    EXPECT_EQ(Row(2, 4), (std::vector<QString>{"16", "30", "cam1:SubStream", "cam4:SubStream"}));
    EXPECT_EQ(m_list.GetItemCount(), 3);
}

class PatrolPageTest : public PatrolDialogTest {
protected:
    std::unique_ptr<CConfigPatrol> NewPage()
    {
        // Imitates a restart of the program: memory holds no tours and the list is marked as not
        // loaded, so whatever the new page shows must have come from the file.
        SetPatrolListLoaded(false);
        PatrolList().clear();
        auto p = std::make_unique<CConfigPatrol>();
        p->OnInitDialog();
        return p;
    }
    // Works for push buttons and radio buttons alike. nId must belong to a button on the page,
    // because the result of the search is used without a check.
    static void Click(QWidget* pPage, int nId)
    {
        pPage->findChild<QAbstractButton*>(QString::number(nId))->click();
    }
};

// Goes over the page without saving: the first tab lists the players of a screen, the second the
// decoders, and DecodeName follows tab, screen and selected row.
TEST_F(PatrolPageTest, ListsTabsAndScreens)
{
    auto pPage = NewPage();
    EXPECT_EQ(pPage->TabCtrl()->currentIndex(), 0);
    EXPECT_EQ(pPage->DecodeName(), "Player-1");
    EXPECT_EQ(pPage->DecoderList()->count(), 100);
    EXPECT_TRUE(pPage->findChild<QRadioButton*>(QString::number(CConfigPatrol::IDC_SCREEN))->isChecked());
    EXPECT_EQ(pPage->PointList()->GetColumnCount(), 2);
    EXPECT_EQ(pPage->PointList()->GetItemCount(), 0);
    // The headers as their form "%s,%d; %s,%d" gives them: the blank after
    // ';' stays in the heading.
    auto headers = [&] {
        QStringList l;
        for (int i = 0; i < pPage->PointList()->columnCount(); ++i)
            l << pPage->PointList()->horizontalHeaderItem(i)->text();
        return l;
    };
    EXPECT_EQ(headers(), (QStringList{ResText(883), " " + ResText(882)}));

    pPage->TabCtrl()->setCurrentIndex(1);
    // Of the nine devices in the fixture, just the two decoders are listed, and switching the tab
    // selects the first of them.
    ASSERT_EQ(pPage->DecoderList()->count(), 2);
    EXPECT_EQ(pPage->DecoderList()->item(1)->text(), "Wall B");
    EXPECT_EQ(pPage->DecodeName(), "Wall A");
    // Moving the top edge by -40 while the bottom stays makes the list 40 pixels taller on the
    // decoder tab. Going back to the first tab must restore the plain rectangle.
    EXPECT_EQ(pPage->DecoderList()->geometry(), pPage->DecoderListRect().adjusted(0, -40, 0, 0));
    EXPECT_EQ(pPage->PointList()->GetColumnCount(), 18);
    const QStringList lstDecoder = headers();
    // The blank after ';' stays in the headings of columns 2 and 3 but is absent from pane 2 on,
    // so the expected texts differ in just that blank.
    EXPECT_EQ(lstDecoder.mid(0, 4),
              (QStringList{ResText(881), " " + ResText(882), " " + ResText(883) + "1", ResText(883) + "2"}));
    EXPECT_EQ(lstDecoder.last(), ResText(883) + "16");
    pPage->TabCtrl()->setCurrentIndex(0);
    EXPECT_EQ(pPage->DecoderList()->geometry(), pPage->DecoderListRect());

    // The screens' names show whole (English here).
    for (int nId : {CConfigPatrol::IDC_SCREEN, CConfigPatrol::IDC_SCREEN_EX1, CConfigPatrol::IDC_SCREEN_EX2,
                    CConfigPatrol::IDC_SCREEN_EX3}) {
        // The width of the text in the button's own font is compared with the room the button has
        // for it, so a longer translation or a bigger font would show here.
        auto* p = pPage->findChild<QRadioButton*>(QString::number(nId));
        EXPECT_LE(QFontMetrics(p->font()).horizontalAdvance(p->text()), TextRoom(p)) << p->text().toStdString();
    }
    Click(pPage.get(), CConfigPatrol::IDC_SCREEN_EX2);
    EXPECT_EQ(pPage->DecodeName(), "PlayerEx2-1");
    // List rows count from 0 and player names from 1, so row 6 is PlayerEx2-7.
    pPage->DecoderList()->setCurrentRow(6);
    EXPECT_EQ(pPage->DecodeName(), "PlayerEx2-7");
}

TEST_F(PatrolPageTest, SavedToursComeBackAfterARestart)
{
    auto pPage = NewPage();
    std::vector<QString> vecPick = {"cam1", "cam2", "10.0.0.5:CH02"};
    // The runner takes the place of running the dialog modally. The page prepares the dialog and
    // passes it on, and one press of Add then appends three rows because the runner accepts three
    // times.
    pPage->SetDialogRunner([&](CAddPatrolDlg& dlg) {
        for (const QString& s : vecPick) {
            dlg.PaneEdit(1)->setText(s);
            dlg.OnBnClickedAdd();
        }
    });
    Click(pPage.get(), CConfigPatrol::IDC_ADD);
    ASSERT_EQ(pPage->PointList()->GetItemCount(), 3);
    Click(pPage.get(), CConfigPatrol::IDC_SAVE);
    EXPECT_EQ(pPage->LastMessage(), CConfigPatrol::IDS_SAVE_SUCCESS);

    // A decoder tour on tab 1.
    pPage->TabCtrl()->setCurrentIndex(1);
    // Row 1 is Wall B, the decoder of the second type, whose stream can be chosen for each pane.
    pPage->DecoderList()->setCurrentRow(1);
    pPage->SetDialogRunner([](CAddPatrolDlg& dlg) {
        dlg.LayoutButton(4)->click();
        dlg.PaneEdit(1)->setText("cam1");
        dlg.Choice(1)->setCurrentIndex(0);
        dlg.OnBnClickedAdd();
    });
    Click(pPage.get(), CConfigPatrol::IDC_ADD);
    Click(pPage.get(), CConfigPatrol::IDC_SAVE);

    // Unsaved rows go when another name is chosen.
    pPage->TabCtrl()->setCurrentIndex(0);
    pPage->DecoderList()->setCurrentRow(1);
    Click(pPage.get(), CConfigPatrol::IDC_ADD);
    // Choosing another row and coming back is needed, as setting the row that is already current
    // would signal no change and refresh nothing.
    pPage->DecoderList()->setCurrentRow(0);
    pPage->DecoderList()->setCurrentRow(1);
    EXPECT_EQ(pPage->PointList()->GetItemCount(), 0);

    // The first page is destroyed before the next is created, so no widget can hand rows over.
    pPage.reset();
    auto pAgain = NewPage();
    ASSERT_EQ(pAgain->PointList()->GetItemCount(), 3);
    EXPECT_EQ(pAgain->PointList()->GetItemText(2, 0), "10.0.0.5:CH02");
    EXPECT_EQ(pAgain->PointList()->GetItemText(2, 1), "10");
    pAgain->TabCtrl()->setCurrentIndex(1);
    pAgain->DecoderList()->setCurrentRow(1);
    ASSERT_EQ(pAgain->PointList()->GetItemCount(), 1);
    // The four-pane layout chosen above is stored as 1 and must come back from the file as the
    // same word, together with the chosen main stream.
    EXPECT_EQ(pAgain->PointList()->GetItemText(0, 0), "1");
    EXPECT_EQ(pAgain->PointList()->GetItemText(0, 2), "cam1:MainStream");

    // Deleting every row and saving removes the tour.
    pAgain->PointList()->SetItemStates(0, ROW_SELECTED);
    Click(pAgain.get(), CConfigPatrol::IDC_DELETE);
    EXPECT_EQ(pAgain->PointList()->GetItemCount(), 0);
    Click(pAgain.get(), CConfigPatrol::IDC_SAVE);
    EXPECT_EQ(pAgain->LastMessage(), CConfigPatrol::IDS_SAVE_SUCCESS);
    // Read straight from the file into a separate list, past the page. One tour is left: the
    // decoder's was dropped altogether and not kept with zero points.
    std::list<_PATROL_INFO> lst;
    LoadPatrolInfoFile(lst);
    ASSERT_EQ(lst.size(), 1u);
    EXPECT_EQ(lst.front().szDecodeName, "Player-1");
}

TEST_F(PatrolPageTest, TheVideoModuleInstallsThePageOnThePatrolTab)
{
    CVideoModule video;
    video.Install();
    QWidget parent;
    // Install must have put a factory into the slot of this tab. The settings dialog is not
    // needed: the test calls the factory itself and checks which page class it makes.
    const SysSettingPageFactory& fn = GetSysSettingPageFactory(ESysSettingTab::Patrol);
    ASSERT_TRUE(fn);
    auto* pPage = dynamic_cast<CConfigPatrol*>(fn(&parent));
    ASSERT_NE(pPage, nullptr);
    EXPECT_EQ(pPage->objectName(), "236");
    EXPECT_EQ(pPage->DecodeName(), "Player-1");
    // Every show of the settings dialog rebuilds the lists.
    pPage->DecoderList()->setCurrentRow(4);
    // Row 4 was Player-5, so finding Player-1 again shows that the selection starts over at the
    // first row.
    pPage->OnSettingDialogShown();
    EXPECT_EQ(pPage->DecodeName(), "Player-1");
    video.Uninstall();
    // After Uninstall the slot must be empty again, so that no factory of a module that has gone
    // can be called.
    EXPECT_FALSE(GetSysSettingPageFactory(ESysSettingTab::Patrol));
}

} // namespace
