/*
 * Drives a report list through its calls and through simulated mouse and key events, then checks
 * its cells, row states, colours, cell edits and signals. The fixture gives each test a new,
 * visible list with seven columns, and its helpers fill rows, click cells and read the list back
 * as containers that compare in one step. Click positions are taken from the list's own geometry,
 * so the list has to be shown and the rows added before a click. A signal spy counts only what
 * happens after it is created, so its place in a test decides what is counted.
 */
#include "controls/CReportCtrl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

class ReportCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seven columns of 100 need 700 pixels, so at a width of 900 the last column can be
        // clicked without scrolling.
        m_list.resize(900, 400);
        m_list.SetColumnHeader("C0,100;C1,100;C2,100;C3,100;C4,100;C5,100;C6,100");
        m_list.show();
    }
    // Appends one row for each text. Columns 0 and 6 get the row's number at insertion, such as
    // "row2" and "v2" for the third row, so a row can still be recognised after a sort or a
    // deletion. Columns 2 to 5 stay empty.
    void AddRows(std::initializer_list<const char*> lstColumn1)
    {
        for (const char* psz : lstColumn1) {
            int nRow = m_list.InsertItem(m_list.GetItemCount(), QStringLiteral("row%1").arg(m_list.GetItemCount()));
            m_list.SetItemText(nRow, 1, psz);
            m_list.SetItemText(nRow, 6, QStringLiteral("v%1").arg(nRow));
        }
    }
    QPoint CellCentre(int nRow, int nColumn) const
    {
        return m_list.visualRect(m_list.model()->index(nRow, nColumn)).center();
    }
    void Click(int nRow, int nColumn)
    {
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the list itself.
        QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, CellCentre(nRow, nColumn));
    }
    void ClickBox(int nRow)
    {
        // Needs a check box mode that shows boxes; in mode 0 the rectangle is empty and there is
        // nothing to aim at.
        QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, m_list.CheckBoxRect(nRow).center());
    }
    std::vector<QString> Column(int nColumn) const
    {
        std::vector<QString> v;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            v.push_back(m_list.GetItemText(r, nColumn));
        return v;
    }
    std::set<int> Rows(unsigned nStates) const
    {
        std::set<int> s;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            if (m_list.ExamItemStates(r, nStates))
                s.insert(r);
        return s;
    }

    CReportCtrl m_list;
};

TEST_F(ReportCtrlTest, ColumnSpecification)
{
    // Semicolons separate columns and commas separate heading, width and alignment. "A;;B,30,1;"
    // gives two columns: A with the default width of 100 and B with 30, the empty parts being
    // skipped. Blanks after a semicolon stay in the heading, and a text without any heading
    // returns false and leaves no columns.
    struct {
        const char* pszSpec;
        bool bResult;
        std::vector<QString> headings;
        std::vector<int> widths;
    } cases[] = {
        {"Name,80; IP,120; Port,60", true, {"Name", " IP", " Port"}, {80, 120, 60}},
        {"A;;B,30,1;", true, {"A", "B"}, {100, 30}},
        {",,;;", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const auto& c : cases) {
        // The extra row shows that setting the header empties the list, even when the
        // specification is refused.
        m_list.InsertItem(0, "gone");
        EXPECT_EQ(m_list.SetColumnHeader(c.pszSpec), c.bResult) << c.pszSpec;
        EXPECT_EQ(m_list.GetItemCount(), 0);
        ASSERT_EQ(m_list.GetColumnCount(), static_cast<int>(c.headings.size())) << c.pszSpec;
        for (size_t i = 0; i < c.headings.size(); ++i) {
            EXPECT_EQ(m_list.horizontalHeaderItem(int(i))->text(), c.headings[i]);
            EXPECT_EQ(m_list.columnWidth(int(i)), c.widths[i]);
        }
    }
    m_list.SetColumnHeader("L,50;C,50,1;R,50,2");
    // The alignment value may carry vertical bits too, so only the horizontal ones are compared.
    EXPECT_EQ(m_list.horizontalHeaderItem(1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(m_list.horizontalHeaderItem(2)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(ReportCtrlTest, SortCarriesRecordsColoursChecksAndSelection)
{
    AddRows({"10", "9", "100", "-5"});
    for (int r = 0; r < 4; ++r)
        m_list.SetItemData(r, 1000 + r);
    m_list.SetCheckboxes(1);
    m_list.SetItemTextColor(1, 1, RGB(255, 0, 0)); // "9"
    m_list.SetCheck(2, true); // "100"
    m_list.SetItemStates(0, ROW_SELECTED | ROW_FOCUSED); // "10"
    QSignalSpy spySorted(&m_list, &CReportCtrl::Sorted);

    // The column is ordered by number; as plain text "10" and "100" would come before "9".
    // Original rows 3, 1, 0, 2 become rows 0 to 3, so the record of row 0 is now 1003, the tick
    // moves from row 2 to row 3, and selection and focus move from row 0 to row 2.
    m_list.SortItems(1, true);
    EXPECT_EQ(Column(1), (std::vector<QString>{"-5", "9", "10", "100"}));
    EXPECT_EQ(Column(0), (std::vector<QString>{"row3", "row1", "row0", "row2"}));
    EXPECT_EQ(m_list.GetItemData(0), 1003u);
    EXPECT_EQ(m_list.GetItemData(3), 1002u);
    EXPECT_EQ(m_list.GetItemTextColor(1, 1), RGB(255, 0, 0));
    EXPECT_NE(m_list.GetItemTextColor(2, 1), RGB(255, 0, 0));
    EXPECT_EQ(Rows(ROW_CHECKED), std::set<int>{3});
    EXPECT_EQ(Rows(ROW_SELECTED | ROW_FOCUSED), std::set<int>{2});
    ASSERT_EQ(spySorted.count(), 1);
    EXPECT_EQ(spySorted[0][0].toInt(), 1);
    EXPECT_TRUE(spySorted[0][1].toBool());

    m_list.SortItems(1, false);
    EXPECT_EQ(Column(1), (std::vector<QString>{"100", "10", "9", "-5"}));

    // No such column: nothing moves and nothing is reported.
    m_list.SortItems(7, true);
    m_list.SortItems(-1, true);
    // Still the two signals of the two real sorts above.
    EXPECT_EQ(spySorted.count(), 2);
    EXPECT_EQ(m_list.GetSortColumn(), 1);
    m_list.InsertItem(0, "new");
    // A new row can break the order, so the list no longer names a sorted column.
    EXPECT_EQ(m_list.GetSortColumn(), -1);
}

TEST_F(ReportCtrlTest, HeaderClicksSortAndReverse)
{
    AddRows({"b", "c", "a"});
    QHeaderView* pHeader = m_list.horizontalHeader();
    auto clickHeader = [&](int nColumn) {
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {},
                          QPoint(pHeader->sectionViewportPosition(nColumn) + 5, pHeader->height() / 2));
    };
    QSignalSpy spySorted(&m_list, &CReportCtrl::Sorted);
    clickHeader(1);
    EXPECT_EQ(spySorted.count(), 0); // sorting on click is off by default

    m_list.m_sortOnHeaderClick = true;
    // A click on another column starts ascending and a repeated click reverses. The last step
    // returns to column 1 and starts ascending again, whatever order it had before.
    const std::pair<int, bool> steps[] = {{1, true}, {1, false}, {1, true}, {0, true}, {1, true}};
    for (const auto& [nColumn, bAscending] : steps) {
        clickHeader(nColumn);
        EXPECT_EQ(m_list.GetSortColumn(), nColumn);
        EXPECT_EQ(m_list.IsSortAscending(), bAscending);
    }
    EXPECT_EQ(Column(1), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(spySorted.count(), 5);
}

TEST_F(ReportCtrlTest, CheckBoxModes)
{
    // Mode 1 ticks rows independently, mode 2 lets one tick replace another, and mode 3 ignores
    // clicks on the box although SetCheck still works.
    struct {
        int nMode;
        std::set<int> ticked; // after clicking the box of row 2 (row 1 was ticked)
        bool bReported;
    } cases[] = {
        {1, {1, 2}, true},
        {2, {2}, true},
        {3, {1}, false},
    };
    for (const auto& c : cases) {
        m_list.DeleteAllItems();
        AddRows({"a", "b", "c"});
        m_list.SetCheckboxes(c.nMode);
        m_list.SetCheck(1, true);
        // Row 0 is selected first so that the checks below can show the click on a box moving the
        // selection to row 2.
        m_list.SetItemStates(0, ROW_SELECTED);
        // Created after the calls that prepare the rows, so that only the click is counted.
        QSignalSpy spyState(&m_list, &CReportCtrl::ItemStateChanged);
        ClickBox(2);
        EXPECT_EQ(Rows(ROW_CHECKED), c.ticked) << c.nMode;
        ASSERT_EQ(spyState.count(), c.bReported ? 1 : 0) << c.nMode;
        if (c.bReported) {
            EXPECT_EQ(spyState[0][0].toInt(), 2);
            EXPECT_EQ(spyState[0][1].toUInt(), WM_LBUTTONDOWN);
            EXPECT_EQ(Rows(ROW_SELECTED), std::set<int>{2});
            EXPECT_EQ(Rows(ROW_FOCUSED), std::set<int>{2});
        }
        // A click beside the box and the space bar change no box.
        Click(1, 1);
        m_list.setFocus();
        QTest::keyClick(&m_list, Qt::Key_Space);
        EXPECT_EQ(Rows(ROW_CHECKED), c.ticked) << c.nMode;
        EXPECT_EQ(spyState.count(), c.bReported ? 1 : 0);
    }

    // Switching to single mode keeps the first ticked row only; mode 0 hides.
    m_list.SetCheckboxes(1);
    m_list.SetCheck(0, true);
    m_list.SetCheck(2, true);
    // Rows 0 and 2 are both ticked at this point, and the lower row number wins.
    m_list.SetCheckboxes(2);
    EXPECT_EQ(Rows(ROW_CHECKED), std::set<int>{0});
    m_list.SetCheckboxes(0);
    EXPECT_TRUE(m_list.CheckBoxRect(0).isEmpty());
    EXPECT_FALSE(m_list.SetCheck(5, true));
}

TEST_F(ReportCtrlTest, DeletesByStateAndKeepsRecords)
{
    AddRows({"a", "b", "c", "d", "e"});
    m_list.SetCheckboxes(1);
    m_list.SetCheck(1, true);
    m_list.SetCheck(3, true);
    m_list.SetItemData(4, 77);
    EXPECT_EQ(m_list.GetItemCount(ROW_CHECKED), 2);
    // Combined flags must all hold for the same row: two rows are ticked but none is selected, so
    // the count is 0. An empty mask also counts nothing rather than everything.
    EXPECT_EQ(m_list.GetItemCount(ROW_CHECKED | ROW_SELECTED), 0);
    EXPECT_EQ(m_list.GetItemCount(0), 0);
    EXPECT_EQ(m_list.DeleteAllItems(ROW_CHECKED), 2);
    EXPECT_EQ(Column(1), (std::vector<QString>{"a", "c", "e"}));
    // With rows 1 and 3 gone, "e" moves from row 4 to row 2 and takes its record along.
    EXPECT_EQ(m_list.GetItemData(2), 77u);
    // A row that doesn't exist reads as 0, the same as a stored 0, so the value alone doesn't tell
    // whether the row is there.
    EXPECT_EQ(m_list.GetItemData(9), 0u);
    EXPECT_FALSE(m_list.SetItemData(9, 1));

    // With true, the row that moves up into the deleted place becomes selected.
    EXPECT_TRUE(m_list.DeleteItem(0, true));
    EXPECT_EQ(Rows(ROW_SELECTED), std::set<int>{0});
    EXPECT_FALSE(m_list.DeleteItem(5));
    // Of the two rows left only one is selected, so ROW_ALL takes rows whatever their state.
    EXPECT_EQ(m_list.DeleteAllItems(ROW_ALL), 2);
}

TEST_F(ReportCtrlTest, ColoursOfCellsColumnsRowsAndAll)
{
    AddRows({"a", "b", "c"});
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF normal = m_list.GetItemTextColor(0, 0);
    // A row of -1 means every row, and a column past the last one, such as 99, means the whole
    // row.
    struct {
        int nRow, nColumn;
        std::set<std::pair<int, int>> coloured;
    } cases[] = {
        {1, 2, {{1, 2}}},
        {-1, 2, {{0, 2}, {1, 2}, {2, 2}}},
        {1, 99, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
    };
    for (const auto& c : cases) {
        // A colour of -1 removes the cell's own colour. Without this reset the cells coloured by
        // the previous case would fail the comparison with the normal colour.
        m_list.SetItemTextColor(-1, -1, -1);
        m_list.SetItemTextColor(c.nRow, c.nColumn, red);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 7; ++col)
                EXPECT_EQ(m_list.GetItemTextColor(r, col), c.coloured.count({r, col}) ? red : normal)
                    << c.nRow << "," << c.nColumn << " cell " << r << "," << col;
    }
    m_list.SetItemTextColor(-1, -1, red);
    m_list.SetItemBkColor(-1, -1, RGB(0, 0, 255));
    EXPECT_EQ(m_list.GetItemTextColor(2, 6), red);
    EXPECT_EQ(m_list.GetItemBkColor(0, 3), RGB(0, 0, 255));
}

TEST_F(ReportCtrlTest, CellEditKeepsTheOperatorsText)
{
    AddRows({"a", "b", "c"});
    m_list.SetEditable(true);
    QSignalSpy spyEdited(&m_list, &CReportCtrl::CellEdited);

    Click(1, 6); // not yet selected: only selects
    EXPECT_FALSE(m_list.IsCellEditOpen());
    Click(1, 5); // other columns never open the box
    EXPECT_FALSE(m_list.IsCellEditOpen());
    // The second click on the last column opens the box, because the row is selected by now.
    Click(1, 6);
    ASSERT_TRUE(m_list.IsCellEditOpen());
    QLineEdit* pEdit = m_list.CellEdit();
    EXPECT_EQ(pEdit->text(), "v1");
    // The whole text is selected when the box opens, so typing replaces it and the result is
    // "new", not "v1new".
    EXPECT_EQ(pEdit->selectedText(), "v1");

    QTest::keyClicks(pEdit, "new");
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_FALSE(m_list.IsCellEditOpen());
    EXPECT_EQ(m_list.GetItemText(1, 6), "new");
    ASSERT_EQ(spyEdited.count(), 1);
    EXPECT_EQ(spyEdited[0][0].toInt(), 1);
    EXPECT_EQ(spyEdited[0][1].toInt(), 6);
    EXPECT_EQ(spyEdited[0][2].toString(), "new");

    // Esc drops the edit.
    ASSERT_TRUE(m_list.StartCellEdit(2, 3));
    QTest::keyClicks(m_list.CellEdit(), "zzz");
    QTest::keyClick(m_list.CellEdit(), Qt::Key_Escape);
    // AddRows leaves column 3 empty, so an empty text is the untouched state.
    EXPECT_EQ(m_list.GetItemText(2, 3), "");
    EXPECT_EQ(spyEdited.count(), 1);

    // An unchanged text reports nothing.
    m_list.StartCellEdit(0, 6);
    // True asks for a commit, but the result tells whether the text changed, so it is false here.
    EXPECT_FALSE(m_list.EndCellEdit(true));
    EXPECT_EQ(spyEdited.count(), 1);
}

TEST_F(ReportCtrlTest, CellEditKeysMoveTheBox)
{
    AddRows({"a", "b", "c"});
    m_list.SetEditable(true);
    // Tab goes from the last column to the first of the same row, not to the next row. Up on the
    // first row and Down on the last leave the box where it is, and Enter closes it.
    struct {
        int nRow, nColumn;
        Qt::Key eKey;
        int nToRow, nToColumn; // -1: closed
    } cases[] = {
        {1, 6, Qt::Key_Tab, 1, 0}, {1, 2, Qt::Key_Tab, 1, 3},  {1, 2, Qt::Key_Up, 0, 2},
        {1, 2, Qt::Key_Down, 2, 2}, {0, 2, Qt::Key_Up, 0, 2},   {2, 2, Qt::Key_Down, 2, 2},
        {1, 2, Qt::Key_Enter, -1, -1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_list.StartCellEdit(c.nRow, c.nColumn));
        QTest::keyClicks(m_list.CellEdit(), "x");
        QTest::keyClick(m_list.CellEdit(), c.eKey);
        EXPECT_EQ(m_list.EditRow(), c.nToRow) << c.nRow << "," << c.nColumn << " key " << c.eKey;
        EXPECT_EQ(m_list.EditColumn(), c.nToColumn) << c.nRow << "," << c.nColumn << " key " << c.eKey;
        if (c.nToRow != c.nRow || c.nToColumn != c.nColumn) {
            EXPECT_EQ(m_list.GetItemText(c.nRow, c.nColumn), "x"); // moving commits
        }
        // Closes a box that is still open and drops its text, so the next case starts without one.
        m_list.EndCellEdit(false);
    }
    m_list.SetEditable(false);
    EXPECT_FALSE(m_list.StartCellEdit(0, 0));
}

TEST_F(ReportCtrlTest, EditBoxLeavesRoomForASubItemImage)
{
    AddRows({"a"});
    QPixmap pix(16, 16);
    pix.fill(Qt::red);
    m_list.SetImageList({QIcon(pix)});
    m_list.SetItemImage(0, 2, 0);
    m_list.SetEditable(true);
    // The 16 pixel image in column 2 moves the left edge of the box by 16, while column 3 has no
    // image and no shift. The right edge stays, so the box gets narrower instead of running into
    // the next cell.
    const std::pair<int, int> cases[] = {{2, 16}, {3, 0}};
    for (const auto& [nColumn, nShift] : cases) {
        ASSERT_TRUE(m_list.StartCellEdit(0, nColumn));
        const QRect rcCell = m_list.visualRect(m_list.model()->index(0, nColumn));
        EXPECT_EQ(m_list.CellEdit()->geometry().left(), rcCell.left() + nShift) << nColumn;
        EXPECT_EQ(m_list.CellEdit()->geometry().right(), rcCell.right()) << nColumn;
    }
    EXPECT_EQ(m_list.GetItemImage(0, 2), 0);
    // -1 stands for no image, because 0 is a valid index into the image list.
    EXPECT_EQ(m_list.GetItemImage(0, 3), -1);
}

TEST_F(ReportCtrlTest, ChangingRowsClosesTheBoxFirst)
{
    AddRows({"a", "b", "c"});
    m_list.SetEditable(true);
    QSignalSpy spyEdited(&m_list, &CReportCtrl::CellEdited);

    m_list.StartCellEdit(1, 2);
    QTest::keyClicks(m_list.CellEdit(), "kept");
    // The call changes another row, yet the open edit is committed and reported before it returns.
    m_list.SetItemText(0, 1, "other"); // commits first
    EXPECT_EQ(m_list.GetItemText(1, 2), "kept");
    EXPECT_EQ(spyEdited.count(), 1);

    m_list.StartCellEdit(1, 2);
    QTest::keyClicks(m_list.CellEdit(), "dropped");
    m_list.DeleteItem(1); // the edited row goes: its edit goes too
    EXPECT_FALSE(m_list.IsCellEditOpen());
    // The count stays at 1 because a dropped edit sends no signal.
    EXPECT_EQ(spyEdited.count(), 1);
    EXPECT_EQ(Column(1), (std::vector<QString>{"other", "c"}));
}

} // namespace
