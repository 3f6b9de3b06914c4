/*
 * Shows records in a table widget and adds check boxes, cell images and colours, an in-place edit
 * box, fitted columns and sorting. A row's number and check state live on its vertical header
 * item; the box in column 0 is only drawn from them, so SortItems moves header items and cells
 * together. The open edit is remembered by row and column number, so methods that add, remove or
 * reorder rows or columns close it first through EndCellEdit. New rows and changed texts also call
 * ForgetSort, which makes the next header click start ascending.
 */
#include "controls/CReportCtrl.h"

#include "controls/ReportSort.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace {

// On the row record (the vertical header item).
constexpr int ROLE_DATA = Qt::UserRole + 1;
// The check state that counts. The box in column 0 is a copy of it and is absent while boxes are
// hidden.
constexpr int ROLE_CHECKED = Qt::UserRole + 2;
// On a cell: its image index.
constexpr int ROLE_IMAGE = Qt::UserRole + 3;
// On a column's header item: its format.
constexpr int ROLE_FORMAT = Qt::UserRole + 4;

// Gives the horizontal part only; callers add Qt::AlignVCenter. An unknown format is treated as
// left.
Qt::Alignment AlignmentOfFormat(int nFormat)
{
    switch (nFormat) {
    case LVCFMT_CENTER: return Qt::AlignHCenter;
    case LVCFMT_RIGHT: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// The leading decimal number of a text, as the column specification reads
// widths and formats; 0 when there is none.
int LeadingInt(const QString& str)
{
    const QString s = str.trimmed();
    int n = 0;
    // A sign is accepted only as the first character: "80px" gives 80, "-5" gives -5 and "5-3"
    // gives 5.
    while (n < s.size() && (s[n].isDigit() || (n == 0 && (s[n] == '-' || s[n] == '+'))))
        ++n;
    bool bOk = false;
    // An empty text, a lone sign or a number too large for int fails here and ends as 0.
    const int v = s.left(n).toInt(&bOk);
    return bOk ? v : 0;
}

// Turns a Qt button and the kind of click into the window message number that ItemStateChanged
// carries. Any button but right and middle counts as left.
unsigned MouseMessage(Qt::MouseButton eButton, bool bDouble)
{
    switch (eButton) {
    case Qt::RightButton: return bDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
    case Qt::MiddleButton: return bDouble ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
    default: return bDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    }
}

} // namespace

CReportCtrl::CReportCtrl(QWidget* pParent) : QTableWidget(pParent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // only the cell box edits
    setSortingEnabled(false); // sorting is ours: it must keep records with their rows
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    // Hidden from view, but its items must stay: they hold each row's number and check state.
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6); // list rows, not form rows
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CReportCtrl::OnColumnClick);
}

CReportCtrl::~CReportCtrl() = default;

// Returns the full text only when the column is too narrow for it, measured in the cell's own
// font. An empty result means that no tooltip is shown.
QString CReportCtrl::CellToolTip(int nRow, int nCol) const
{
    const QTableWidgetItem* p = item(nRow, nCol);
    if (!p || p->text().isEmpty())
        return {};
    // The text with the cell's margins must fit the column.
    const int nNeed = QFontMetrics(p->font()).horizontalAdvance(p->text()) + 2 * CELL_TEXT_MARGIN;
    return nNeed > columnWidth(nCol) ? p->text() : QString();
}

bool CReportCtrl::viewportEvent(QEvent* pEvent)
{
    // A scroll bar that comes or goes with the rows changes the room.
    if (pEvent->type() == QEvent::Resize)
        ApplyColumnFit();
    if (pEvent->type() == QEvent::ToolTip) {
        auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex idx = indexAt(pHelp->pos());
        const QString strTip = idx.isValid() ? CellToolTip(idx.row(), idx.column()) : QString();
        if (strTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), strTip, viewport(), visualRect(idx));
        // Consumed in both cases, so the base class does not go on to show a tooltip of its own.
        return true;
    }
    return QTableWidget::viewportEvent(pEvent);
}

// Attaches an already constructed control to its parent. Without pRect it covers the parent's
// whole rectangle, and nId becomes the object name in decimal, so 1001 is found as "1001".
bool CReportCtrl::Create(QWidget* pParent, int nId, const QRect* pRect)
{
    if (!pParent)
        return false;
    setParent(pParent);
    setObjectName(QString::number(nId));
    setGeometry(pRect ? *pRect : pParent->rect());
    show();
    return true;
}

// ---------------------------------------------------------------- columns

bool CReportCtrl::SetColumnHeader(const QString& strSpec)
{
    // Dropped, not committed: the rows go next, and a commit would emit CellEdited for a row about
    // to vanish.
    EndCellEdit(false);
    setRowCount(0);
    setColumnCount(0);
    ForgetSort();
    // Blanks are kept: the dialogs' "a,80; b,90" gives the heading " b".
    const QStringList lstParts = strSpec.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& strPart : lstParts) {
        // Empty pieces are skipped before they are counted, so "a,,90" means heading a with width
        // 90. "Name,120;Size" gives Name 120 pixels and Size the default 100, both left-aligned.
        const QStringList lstPieces = strPart.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (lstPieces.isEmpty())
            continue;
        const int nWidth = lstPieces.size() > 1 ? LeadingInt(lstPieces[1]) : 100;
        const int nFormat = lstPieces.size() > 2 ? LeadingInt(lstPieces[2]) : LVCFMT_LEFT;
        InsertColumn(columnCount(), lstPieces[0], nFormat, nWidth);
    }
    // The former rows and columns are gone even when the specification yields no column and the
    // result is false.
    return columnCount() > 0;
}

// The least width that shows the heading uncut, with room for the sort arrow if it is shown. A
// text of 40 pixels, a margin of 4 and an arrow of 12 give 40 + 8 + 2 = 50, then 50 + 12 + 4 = 66.
int CReportCtrl::HeadingWidth(int nColumn) const
{
    const QTableWidgetItem* p = horizontalHeaderItem(nColumn);
    if (!p)
        return 0;
    const QHeaderView* pHeader = horizontalHeader();
    const int nMargin = pHeader->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader);
    int nWidth = pHeader->fontMetrics().horizontalAdvance(p->text()) + 2 * nMargin + 2;
    if (pHeader->isSortIndicatorShown())
        nWidth += pHeader->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, pHeader) + nMargin;
    return nWidth;
}

// Remembers the request so that viewportEvent can repeat the fit at each resize. A negative nFill
// switches the fitting off and leaves the widths as they are.
void CReportCtrl::FitColumns(int nFill, const std::vector<int>& vecWidth)
{
    m_nFitFill = nFill;
    m_vecFitWidth = vecWidth;
    ApplyColumnFit();
}

// Gives the other columns their widths first and the fill column what is left. The widths go by
// column number, so the list has a place for the fill column too, which is ignored; columns past
// its end get 100.
void CReportCtrl::ApplyColumnFit()
{
    if (m_nFitFill < 0)
        return;
    const int nFill = m_nFitFill;
    const std::vector<int>& vecWidth = m_vecFitWidth;
    // The frame's inside less the scroll bar when it is shown (the
    // viewport itself follows a new geometry only later).
    int nClient = contentsRect().width();
    if (verticalScrollBar()->isVisible())
        nClient -= verticalScrollBar()->width();
    int nUsed = 0;
    for (int c = 0; c < columnCount(); ++c) {
        if (c == nFill)
            continue;
        const int nGiven = static_cast<size_t>(c) < vecWidth.size() ? vecWidth[static_cast<size_t>(c)] : 100;
        setColumnWidth(c, std::max(nGiven, HeadingWidth(c)));
        // Read back instead of adding the requested width, because the header can impose limits of
        // its own.
        nUsed += columnWidth(c);
    }
    // With 500 pixels inside, fill column 1 and widths 100 and 80 for columns 0 and 2, column 1
    // gets 320. If the others use up the room it still keeps its heading width, and the table
    // scrolls sideways.
    if (nFill >= 0 && nFill < columnCount())
        setColumnWidth(nFill, std::max(nClient - nUsed, HeadingWidth(nFill)));
}

int CReportCtrl::InsertColumn(int nIndex, const QString& strHeading, int nFormat, int nWidth, int nSubItem)
{
    EndCellEdit(true);
    if (nIndex < 0)
        return -1;
    // An index past the end appends: 9 in a table of three columns becomes 3, which is also the
    // value returned.
    nIndex = std::min(nIndex, columnCount());
    insertColumn(nIndex);
    auto* pHeader = new QTableWidgetItem(strHeading);
    pHeader->setData(ROLE_FORMAT, nFormat);
    pHeader->setTextAlignment(AlignmentOfFormat(nFormat) | Qt::AlignVCenter);
    // The header item must be in place before the cells are made, since MakeCell reads the
    // column's format from it.
    setHorizontalHeaderItem(nIndex, pHeader);
    setColumnWidth(nIndex, std::max(0, nWidth));
    for (int r = 0; r < rowCount(); ++r)
        setItem(r, nIndex, MakeCell(nIndex));
    if (nIndex == 0) {
        // The former first column loses its boxes to the new one.
        for (int r = 0; r < rowCount() && columnCount() > 1; ++r)
            if (QTableWidgetItem* p = item(r, 1))
                p->setData(Qt::CheckStateRole, QVariant());
        // Draws the boxes in the new first column from the row records.
        SyncCheckMarks();
    }
    return nIndex;
}

bool CReportCtrl::DeleteColumn(int nIndex)
{
    EndCellEdit(true);
    if (nIndex < 0 || nIndex >= columnCount())
        return false;
    removeColumn(nIndex);
    // The next column has become the first and needs the boxes. The check states themselves were
    // on the row records, so they survive the deletion.
    if (nIndex == 0)
        SyncCheckMarks();
    return true;
}

// ------------------------------------------------------------------- rows

QTableWidgetItem* CReportCtrl::Cell(int nRow, int nColumn) const
{
    // Outside the table the result is null; inside it a missing cell is created, so callers need
    // to test for null only when their indexes may be out of range. Getters use item() instead and
    // create nothing.
    if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
        return nullptr;
    QTableWidgetItem* p = item(nRow, nColumn);
    if (!p) {
        // A row added through the plain table calls: give it its cells.
        p = MakeCell(nColumn);
        const_cast<CReportCtrl*>(this)->setItem(nRow, nColumn, p);
    }
    return p;
}

// The new cell belongs to the caller until setItem hands it to the table. Without a header item
// for the column the text is left-aligned.
QTableWidgetItem* CReportCtrl::MakeCell(int nColumn) const
{
    auto* p = new QTableWidgetItem;
    p->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled); // boxes are toggled by our own click handling
    int nFormat = LVCFMT_LEFT;
    if (QTableWidgetItem* pHeader = horizontalHeaderItem(nColumn))
        nFormat = pHeader->data(ROLE_FORMAT).toInt();
    p->setTextAlignment(AlignmentOfFormat(nFormat) | Qt::AlignVCenter);
    return p;
}

// A row needs this record to hold a number or a check: SetItemData and SetCheck return false for a
// row that has none. It starts with 0 and unchecked.
void CReportCtrl::MakeRowRecord(int nRow)
{
    auto* pRecord = new QTableWidgetItem;
    pRecord->setData(ROLE_DATA, QVariant::fromValue<qulonglong>(0));
    pRecord->setData(ROLE_CHECKED, false);
    setVerticalHeaderItem(nRow, pRecord);
}

// Forgets only the remembered column and direction; the rows stay where they are. As no column
// equals -1, OnColumnClick then sorts ascending whichever heading is clicked.
void CReportCtrl::ForgetSort()
{
    m_sortColumn = -1;
    m_sortAscending = true;
}

int CReportCtrl::InsertItem(int nIndex, const QString& strText)
{
    // Closed before the insertion, since a row added above the edited one would leave the
    // remembered row number pointing at the wrong record.
    EndCellEdit(true);
    ForgetSort();
    if (nIndex < 0)
        return -1;
    // An index past the end appends, so 99 in a list of three rows becomes row 3.
    nIndex = std::min(nIndex, rowCount());
    insertRow(nIndex);
    MakeRowRecord(nIndex);
    for (int c = 0; c < columnCount(); ++c)
        setItem(nIndex, c, MakeCell(c));
    if (columnCount() > 0) {
        item(nIndex, 0)->setText(strText);
        if (m_bShowChecks)
            item(nIndex, 0)->setCheckState(Qt::Unchecked);
    }
    return nIndex;
}

int CReportCtrl::InsertItemImage(int nIndex, const QString& strText, int nImage)
{
    int nRow = InsertItem(nIndex, strText);
    if (nRow >= 0)
        SetItemImage(nRow, 0, nImage);
    return nRow;
}

bool CReportCtrl::SetItemText(int nRow, int nColumn, const QString& strText)
{
    // Comes before the new text is written: if the open edit is on this very cell, the typed text
    // is committed first and then replaced by strText.
    EndCellEdit(true);
    ForgetSort();
    QTableWidgetItem* p = Cell(nRow, nColumn);
    if (!p)
        return false;
    p->setText(strText);
    return true;
}

QString CReportCtrl::GetItemText(int nRow, int nColumn) const
{
    if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
        return {};
    const QTableWidgetItem* p = item(nRow, nColumn);
    return p ? p->text() : QString();
}

bool CReportCtrl::DeleteItem(int nRow, bool bSelectNext)
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    EndCellEdit(m_editRow != nRow); // an edit of the row that goes is dropped
    // Selected while it still has its old number; after the removal it sits at nRow. It is added
    // to the selection, so other selected rows stay selected.
    if (bSelectNext && nRow + 1 < rowCount())
        SetItemStates(nRow + 1, ROW_SELECTED);
    removeRow(nRow);
    return true;
}

int CReportCtrl::DeleteAllItems(unsigned nStates)
{
    EndCellEdit(false);
    // The former setting is restored at the end, so a caller that had already stopped repainting
    // finds it still stopped.
    const bool bUpdates = updatesEnabled();
    setUpdatesEnabled(false);
    int nDeleted = 0;
    if (nStates & ROW_ALL) {
        nDeleted = rowCount();
        setRowCount(0);
    } else {
        // Goes from the last row up, so that a removal does not renumber the rows still to be
        // examined.
        for (int r = rowCount() - 1; r >= 0; --r) {
            if (ExamItemStates(r, nStates)) {
                DeleteItem(r, false);
                ++nDeleted;
            }
        }
    }
    setUpdatesEnabled(bUpdates);
    return nDeleted;
}

// Counts the rows that have all the requested states at once. Zero flags count nothing, because
// ExamItemStates refuses them.
int CReportCtrl::GetItemCount(unsigned nStates) const
{
    if (nStates & ROW_ALL)
        return rowCount();
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        n += ExamItemStates(r, nStates) ? 1 : 0;
    return n;
}

bool CReportCtrl::SetItemData(int nRow, uintptr_t nData)
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    QTableWidgetItem* pRecord = verticalHeaderItem(nRow);
    if (!pRecord)
        return false;
    pRecord->setData(ROLE_DATA, QVariant::fromValue<qulonglong>(nData));
    return true;
}

// Also returns 0 for a row that does not exist or has no record, so 0 cannot be told apart from a
// stored 0.
uintptr_t CReportCtrl::GetItemData(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount())
        return 0;
    const QTableWidgetItem* pRecord = verticalHeaderItem(nRow);
    return pRecord ? static_cast<uintptr_t>(pRecord->data(ROLE_DATA).toULongLong()) : 0;
}

// ----------------------------------------------------------------- states

bool CReportCtrl::IsRowFocused(int nRow) const
{
    const QModelIndex idx = currentIndex();
    return idx.isValid() && idx.row() == nRow;
}

// A valid row gets one flag from each pair, selected or not, checked or not, focused or not; 0
// stands for a row out of range.
unsigned CReportCtrl::GetItemStates(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount())
        return 0;
    unsigned n = 0;
    n |= selectionModel()->isRowSelected(nRow, QModelIndex()) ? ROW_SELECTED : ROW_UNSELECTED;
    n |= GetCheck(nRow) ? ROW_CHECKED : ROW_UNCHECKED;
    n |= IsRowFocused(nRow) ? ROW_FOCUSED : ROW_UNFOCUSED;
    return n;
}

bool CReportCtrl::ExamItemStates(int nRow, unsigned nStates) const
{
    if (nStates == 0 || nRow < 0 || nRow >= rowCount())
        return false;
    if (nStates & ROW_ALL)
        return true;
    // The requested states must hold together: ROW_SELECTED | ROW_CHECKED matches a row only when
    // it is both.
    return (GetItemStates(nRow) & nStates) == nStates;
}

// Changes only the states named. The steps run in this order, so if both flags of a pair are given
// the later one wins: ROW_SELECTED | ROW_UNSELECTED ends deselected. Checks go through SetCheck
// and so respect the single-check mode.
bool CReportCtrl::SetItemStates(int nRow, unsigned nStates)
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    const QModelIndex idx = model()->index(nRow, 0);
    if (nStates & ROW_SELECTED)
        selectionModel()->select(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (nStates & ROW_UNSELECTED)
        selectionModel()->select(idx, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (nStates & ROW_CHECKED)
        SetCheck(nRow, true);
    if (nStates & ROW_UNCHECKED)
        SetCheck(nRow, false);
    // NoUpdate moves the focus and leaves the selection as it is.
    if (nStates & ROW_FOCUSED)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    if ((nStates & ROW_UNFOCUSED) && IsRowFocused(nRow))
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return true;
}

// Start with -1 and pass each result back in to walk the selection: with rows 1 and 4 selected,
// the calls give 1, 4 and then -1.
int CReportCtrl::GetNextSelectedItem(int nAfter) const
{
    for (int r = std::max(0, nAfter + 1); r < rowCount(); ++r)
        if (selectionModel()->isRowSelected(r, QModelIndex()))
            return r;
    return -1;
}

void CReportCtrl::SelectOnly(int nRow)
{
    selectionModel()->setCurrentIndex(model()->index(nRow, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- colours

template <class F>
void CReportCtrl::ForCells(int nRow, int nColumn, F fn)
{
    // An index out of range on either side means all: row -1 with column 2 visits column 2 in each
    // row. The loops stay inside the table, so fn gets a real cell, created if it was missing, and
    // an empty table calls it not at all.
    const bool bAllRows = nRow < 0 || nRow >= rowCount();
    const bool bAllColumns = nColumn < 0 || nColumn >= columnCount();
    for (int r = bAllRows ? 0 : nRow; r < (bAllRows ? rowCount() : nRow + 1); ++r)
        for (int c = bAllColumns ? 0 : nColumn; c < (bAllColumns ? columnCount() : nColumn + 1); ++c)
            fn(Cell(r, c));
}

// A negative nColor removes the cell's own colour and brings back the default one. The 64-bit
// parameter leaves room for that beside the full range of COLORREF.
void CReportCtrl::SetItemTextColor(int nRow, int nColumn, int64_t nColor)
{
    ForCells(nRow, nColumn, [&](QTableWidgetItem* p) {
        p->setData(Qt::ForegroundRole, nColor < 0 ? QVariant() : QVariant(QBrush(ColorFromRef(COLORREF(nColor)))));
    });
}

void CReportCtrl::SetItemBkColor(int nRow, int nColumn, int64_t nColor)
{
    ForCells(nRow, nColumn, [&](QTableWidgetItem* p) {
        p->setData(Qt::BackgroundRole, nColor < 0 ? QVariant() : QVariant(QBrush(ColorFromRef(COLORREF(nColor)))));
    });
}

// A cell without a colour of its own reports the palette's text colour, as does a cell that does
// not exist.
COLORREF CReportCtrl::GetItemTextColor(int nRow, int nColumn) const
{
    const QTableWidgetItem* p = (nRow >= 0 && nRow < rowCount()) ? item(nRow, nColumn) : nullptr;
    const QVariant v = p ? p->data(Qt::ForegroundRole) : QVariant();
    return RefFromColor(v.isValid() ? v.value<QBrush>().color() : palette().color(QPalette::Text));
}

COLORREF CReportCtrl::GetItemBkColor(int nRow, int nColumn) const
{
    const QTableWidgetItem* p = (nRow >= 0 && nRow < rowCount()) ? item(nRow, nColumn) : nullptr;
    const QVariant v = p ? p->data(Qt::BackgroundRole) : QVariant();
    return RefFromColor(v.isValid() ? v.value<QBrush>().color() : palette().color(QPalette::Base));
}

// ----------------------------------------------------------------- images

void CReportCtrl::ApplyImage(QTableWidgetItem* pItem) const
{
    // The index stays on the cell even when the list has no such picture; the icon is then empty.
    const QVariant v = pItem->data(ROLE_IMAGE);
    const int n = v.isValid() ? v.toInt() : -1;
    pItem->setIcon(n >= 0 && n < static_cast<int>(m_vecImages.size()) ? m_vecImages[n] : QIcon());
}

// Cells keep their indexes and only their icons are looked up again, so images may be assigned
// before the list is set.
void CReportCtrl::SetImageList(const std::vector<QIcon>& vecImages)
{
    m_vecImages = vecImages;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* p = item(r, c))
                ApplyImage(p);
}

bool CReportCtrl::SetItemImage(int nRow, int nColumn, int nImage)
{
    QTableWidgetItem* p = Cell(nRow, nColumn);
    if (!p)
        return false;
    p->setData(ROLE_IMAGE, nImage);
    ApplyImage(p);
    return true;
}

int CReportCtrl::GetItemImage(int nRow, int nColumn) const
{
    const QTableWidgetItem* p = (nRow >= 0 && nRow < rowCount()) ? item(nRow, nColumn) : nullptr;
    const QVariant v = p ? p->data(ROLE_IMAGE) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// ------------------------------------------------------------ check boxes

void CReportCtrl::SetRowChecked(int nRow, bool bCheck)
{
    // Writes the record and, if boxes are shown, the box of this one row. It neither clears other
    // rows nor emits ItemStateChanged; the callers do that where it is needed.
    if (QTableWidgetItem* pRecord = verticalHeaderItem(nRow))
        pRecord->setData(ROLE_CHECKED, bCheck);
    if (m_bShowChecks)
        if (QTableWidgetItem* p = Cell(nRow, 0))
            p->setCheckState(bCheck ? Qt::Checked : Qt::Unchecked);
}

// Redraws the boxes of column 0 from the records. An empty value removes a box altogether, whereas
// Qt::Unchecked would leave an empty one standing.
void CReportCtrl::SyncCheckMarks()
{
    if (columnCount() == 0)
        return;
    for (int r = 0; r < rowCount(); ++r) {
        QTableWidgetItem* p = Cell(r, 0);
        if (m_bShowChecks)
            p->setCheckState(GetCheck(r) ? Qt::Checked : Qt::Unchecked);
        else
            p->setData(Qt::CheckStateRole, QVariant());
    }
}

// Mode 0 hides the boxes, 2 allows one checked row, 3 makes HandleMouse undo the operator's
// clicks, and other values leave the rows independent. Hiding keeps the checks in the records, so
// they reappear when boxes are shown again.
void CReportCtrl::SetCheckboxes(int nMode)
{
    m_checkMode = nMode;
    EndCellEdit(true);
    if (nMode != 0) {
        if (nMode == 2) {
            // Keeps the first checked row and clears the rest: of checks on rows 1, 3 and 5 only
            // row 1 stays.
            bool bFirst = true;
            for (int r = 0; r < rowCount(); ++r) {
                if (GetCheck(r)) {
                    if (!bFirst)
                        SetRowChecked(r, false);
                    bFirst = false;
                }
            }
        }
        m_nExStyle |= LVS_EX_CHECKBOXES;
    } else {
        m_nExStyle &= ~LVS_EX_CHECKBOXES;
    }
    m_bShowChecks = nMode != 0;
    SyncCheckMarks();
}

bool CReportCtrl::SetCheck(int nRow, bool bCheck)
{
    if (nRow < 0 || nRow >= rowCount() || !verticalHeaderItem(nRow))
        return false;
    SetRowChecked(nRow, bCheck);
    // In mode 2 the new check displaces the others. Unchecking touches no other row, so the list
    // may end with none checked.
    if (bCheck && m_checkMode == 2)
        for (int r = 0; r < rowCount(); ++r)
            if (r != nRow && GetCheck(r))
                SetRowChecked(r, false);
    return true;
}

bool CReportCtrl::GetCheck(int nRow) const
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    const QTableWidgetItem* pRecord = verticalHeaderItem(nRow);
    return pRecord && pRecord->data(ROLE_CHECKED).toBool();
}

// Asks the style for the box's place, so that HandleMouse tests clicks against the current look
// and scroll position. The rectangle is empty when boxes are hidden, and an empty one contains no
// point.
QRect CReportCtrl::CheckBoxRect(int nRow) const
{
    if (!m_bShowChecks || nRow < 0 || nRow >= rowCount() || columnCount() == 0)
        return {};
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(model()->index(nRow, 0));
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    opt.checkState = GetCheck(nRow) ? Qt::Checked : Qt::Unchecked;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

// ----------------------------------------------------------------- styles

void CReportCtrl::SetGridLines(bool bShow)
{
    setShowGrid(bShow);
    if (bShow)
        m_nExStyle |= LVS_EX_GRIDLINES;
    else
        m_nExStyle &= ~LVS_EX_GRIDLINES;
}

// Replaces all the style bits except the two that are forced on. The cells are visited only if the
// checkbox bit really changes what is shown.
void CReportCtrl::SetExtendedStyle(unsigned nStyle)
{
    m_nExStyle = nStyle | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;
    setShowGrid((m_nExStyle & LVS_EX_GRIDLINES) != 0);
    const bool bShow = (m_nExStyle & LVS_EX_CHECKBOXES) != 0;
    if (bShow != m_bShowChecks) {
        m_bShowChecks = bShow;
        SyncCheckMarks();
    }
}

// ---------------------------------------------------------------- editing

void CReportCtrl::SetEditable(bool bEditable)
{
    // Must come before the flag is cleared: IsCellEditOpen is false once m_editable is, and the
    // typed text would then be lost.
    if (!bEditable)
        EndCellEdit(true);
    m_editable = bEditable;
}

// Checks the remembered cell against the present size of the table, so an edit whose row or column
// has gone counts as closed.
bool CReportCtrl::IsCellEditOpen() const
{
    return m_editable && m_pCellEdit && m_editRow >= 0 && m_editRow < rowCount() && m_editColumn >= 0 &&
           m_editColumn < columnCount();
}

bool CReportCtrl::StartCellEdit(int nRow, int nColumn)
{
    if (!m_editable || nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
        return false;
    // Already open on this cell: what has been typed so far is kept instead of being loaded
    // afresh.
    if (IsCellEditOpen() && m_editRow == nRow && m_editColumn == nColumn)
        return true;
    // Commits the previous cell. The new position is stored only afterwards, because EndCellEdit
    // resets both numbers to -1.
    EndCellEdit(true);
    m_editRow = nRow;
    m_editColumn = nColumn;
    SelectOnly(nRow);

    int nFormat = LVCFMT_LEFT;
    if (QTableWidgetItem* pHeader = horizontalHeaderItem(nColumn))
        nFormat = pHeader->data(ROLE_FORMAT).toInt();
    const int nAlign = static_cast<int>(AlignmentOfFormat(nFormat));
    if (nAlign != m_editAlign || !m_pCellEdit) {
        m_editAlign = nAlign;
        delete m_pCellEdit;
        m_pCellEdit = new QLineEdit(viewport());
        m_pCellEdit->setObjectName(QStringLiteral("0"));
        m_pCellEdit->setAlignment(AlignmentOfFormat(nFormat) | Qt::AlignVCenter);
        // Lets eventFilter see the keys before the box does.
        m_pCellEdit->installEventFilter(this);
    }
    m_pCellEdit->setFont(font());
    // Scrolled into view first, since visualRect depends on the scroll position.
    scrollToItem(Cell(nRow, nColumn));
    QRect rc = visualRect(model()->index(nRow, nColumn));
    // Outside column 0 the box leaves room for the cell's image: a cell starting at x = 100 gets
    // its box at 116.
    if (nColumn != 0 && !m_vecImages.empty() && GetItemImage(nRow, nColumn) >= 0)
        rc.setLeft(rc.left() + 16);
    m_pCellEdit->setGeometry(rc);
    m_pCellEdit->setText(GetItemText(nRow, nColumn));
    m_pCellEdit->show();
    m_pCellEdit->selectAll();
    m_pCellEdit->setFocus();
    return true;
}

// Closes the edit and returns true only if a changed text was stored. Text equal to the cell's is
// no change, so it emits no CellEdited and leaves the remembered sort alone.
bool CReportCtrl::EndCellEdit(bool bCommit)
{
    if (!IsCellEditOpen()) {
        m_editRow = m_editColumn = -1;
        if (m_pCellEdit)
            m_pCellEdit->hide();
        return false;
    }
    const int nRow = m_editRow;
    const int nColumn = m_editColumn;
    const QString strText = m_pCellEdit->text();
    const bool bChanged = bCommit && strText != GetItemText(nRow, nColumn);
    // Read before the box is hidden, because hiding a focused widget takes its focus away. The
    // table gets the focus back only if the box had it.
    const bool bHadFocus = m_pCellEdit->hasFocus();
    // Reset before the hiding and the signal, so that a call back into this method from either
    // finds no open edit and cannot commit twice.
    m_editRow = m_editColumn = -1;
    m_pCellEdit->hide();
    if (bHadFocus)
        setFocus();
    if (bChanged) {
        // The operator's edit is kept and the parent told, so it can be saved.
        Cell(nRow, nColumn)->setText(strText);
        ForgetSort();
        emit CellEdited(nRow, nColumn, strText);
    }
    return bChanged;
}

bool CReportCtrl::HandleEditKey(int nKey)
{
    // Copied first, since EndCellEdit resets both members before the next cell is opened.
    const int nRow = m_editRow;
    const int nColumn = m_editColumn;
    switch (nKey) {
    case Qt::Key_Tab:
        EndCellEdit(true);
        // Moves right and wraps within the row: from column 3 of four it goes to column 0.
        // StartCellEdit checks the range again, which matters if a CellEdited handler has removed
        // rows.
        StartCellEdit(nRow, nColumn + 1 < columnCount() ? nColumn + 1 : 0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndCellEdit(true);
        return true;
    case Qt::Key_Escape:
        EndCellEdit(false);
        return true;
    case Qt::Key_Up:
        // In the first row the key is not used and the edit stays open; Down does the same in the
        // last row.
        if (nRow <= 0)
            return false;
        EndCellEdit(true);
        StartCellEdit(nRow - 1, nColumn);
        return true;
    case Qt::Key_Down:
        if (nRow + 1 >= rowCount())
            return false;
        EndCellEdit(true);
        StartCellEdit(nRow + 1, nColumn);
        return true;
    default:
        return false;
    }
}

bool CReportCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A key that HandleEditKey uses is kept from the box. Any other key goes on to it as ordinary
    // typing.
    if (pWatched == m_pCellEdit && pEvent->type() == QEvent::KeyPress && IsCellEditOpen())
        if (HandleEditKey(static_cast<QKeyEvent*>(pEvent)->key()))
            return true;
    return QTableWidget::eventFilter(pWatched, pEvent);
}

void CReportCtrl::keyPressEvent(QKeyEvent* pEvent)
{
    // The same keys work while the table, not the box, has the focus.
    if (IsCellEditOpen() && HandleEditKey(pEvent->key()))
        return;
    if (pEvent->key() == Qt::Key_Space) {
        pEvent->accept(); // the keyboard never toggles a box
        return;
    }
    QTableWidget::keyPressEvent(pEvent);
}

// ------------------------------------------------------------------ mouse

void CReportCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    HandleMouse(pEvent, false);
}

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    HandleMouse(pEvent, true);
}

void CReportCtrl::HandleMouse(QMouseEvent* pEvent, bool bDouble)
{
    const QPoint pt = pEvent->position().toPoint();
    const QModelIndex idx = indexAt(pt);
    const int nRow = idx.isValid() ? idx.row() : -1;
    const int nColumn = idx.isValid() ? idx.column() : -1;
    const bool bLeft = pEvent->button() == Qt::LeftButton;

    // This and the next flag record the state before the click; EndCellEdit and the standard
    // handling below change what they describe.
    const bool bWasChecked = nRow >= 0 && GetCheck(nRow);
    const bool bEditWasOpen = IsCellEditOpen();
    EndCellEdit(true);
    // Taken before the standard handling, which selects and focuses the row and would make a first
    // click look like a second.
    const bool bWasSelectedFocused =
        bLeft && nRow >= 0 && selectionModel()->isRowSelected(nRow, QModelIndex()) && IsRowFocused(nRow);

    // The standard handling: a left click on a box toggles it, any other
    // click selects.
    if (bLeft && nRow >= 0 && nColumn == 0 && CheckBoxRect(nRow).contains(pt))
        SetRowChecked(nRow, !bWasChecked);
    else if (bDouble)
        QTableWidget::mouseDoubleClickEvent(pEvent);
    else
        QTableWidget::mousePressEvent(pEvent);

    bool bHandled = false;
    if (nRow >= 0 && m_checkMode != 0 && GetCheck(nRow) != bWasChecked) {
        // Mode 3 is read-only for the mouse: the toggle is undone and no signal is sent. SetCheck
        // can still change the row.
        if (m_checkMode == 3) {
            SetRowChecked(nRow, bWasChecked);
            return;
        }
        // Applies the single-check rule here because the toggle above went through SetRowChecked,
        // not SetCheck.
        if (m_checkMode == 2 && GetCheck(nRow))
            for (int r = 0; r < rowCount(); ++r)
                SetRowChecked(r, r == nRow);
        SelectOnly(nRow);
        emit ItemStateChanged(nRow, MouseMessage(pEvent->button(), bDouble));
        bHandled = true;
    }
    // Editing opens on a click in a row that was already selected and focused, so the first click
    // only selects. A click that has just closed another edit does not open a new one.
    if (bLeft && !bHandled && m_editable && !bEditWasOpen && bWasSelectedFocused && nColumn == EDIT_CLICK_COLUMN)
        StartCellEdit(nRow, nColumn);
}

// ---------------------------------------------------------------- sorting

void CReportCtrl::OnColumnClick(int nColumn)
{
    if (!m_sortOnHeaderClick)
        return;
    // Ascending unless this column is already sorted ascending, so repeated clicks on one heading
    // alternate between the two directions.
    SortItems(nColumn, !(nColumn == m_sortColumn && m_sortAscending));
}

void CReportCtrl::SortItems(int nColumn, bool bAscending)
{
    EndCellEdit(true);
    // A hidden or unclickable header refuses the sort for calls from code too; the remembered sort
    // is then untouched and Sorted is not emitted.
    if (nColumn < 0 || nColumn >= columnCount() || horizontalHeader()->isHidden() ||
        !horizontalHeader()->sectionsClickable())
        return;
    m_sortColumn = nColumn;
    m_sortAscending = bAscending;

    const int nRows = rowCount();
    if (nRows >= 2) {
        // Each text is read once; rows are rewritten once, at the end.
        std::vector<CReportSortKey> vecKeys(nRows);
        for (int r = 0; r < nRows; ++r)
            vecKeys[r] = MakeReportSortKey(GetItemText(r, nColumn));
        std::vector<int> vecOrder(nRows);
        std::iota(vecOrder.begin(), vecOrder.end(), 0);
        // The order holds old row numbers: keys ranking 3, 1, 2 give 1, 2, 0 ascending. Descending
        // flips the test instead of reversing the result, so equal keys keep their present order
        // either way.
        std::stable_sort(vecOrder.begin(), vecOrder.end(), [&](int a, int b) {
            const int c = CompareReportSortKeys(vecKeys[a], vecKeys[b]);
            return bAscending ? c < 0 : c > 0;
        });

        // If the order is already right, the items, selection and focus are left untouched.
        bool bMoved = false;
        for (int r = 0; r < nRows && !bMoved; ++r)
            bMoved = vecOrder[r] != r;
        if (bMoved) {
            const bool bUpdates = updatesEnabled();
            setUpdatesEnabled(false);
            const QModelIndex idxCurrent = currentIndex();
            // Selection belongs to positions, not to items, so it is noted by old row number and
            // set again at the new places.
            std::vector<char> vecSelected(nRows);
            for (int r = 0; r < nRows; ++r)
                vecSelected[r] = selectionModel()->isRowSelected(r, QModelIndex());
            const int nColumns = columnCount();
            std::vector<QTableWidgetItem*> vecRecords(nRows);
            // One flat array, row after row: with three columns, row 2 column 1 is at 2 * 3 + 1 =
            // 7.
            std::vector<QTableWidgetItem*> vecCells(static_cast<size_t>(nRows) * nColumns);
            for (int r = 0; r < nRows; ++r) {
                // Everything is taken out before anything is put back. Taking an item releases it
                // from the table, whereas setting one over another would delete the item being
                // replaced.
                vecRecords[r] = takeVerticalHeaderItem(r);
                for (int c = 0; c < nColumns; ++c)
                    vecCells[static_cast<size_t>(r) * nColumns + c] = takeItem(r, c);
            }
            selectionModel()->clearSelection();
            int nNewCurrent = -1;
            for (int r = 0; r < nRows; ++r) {
                // New row r receives what was in old row nOld, its record and cells together, so
                // number and check state stay with their texts.
                const int nOld = vecOrder[r];
                setVerticalHeaderItem(r, vecRecords[nOld]);
                for (int c = 0; c < nColumns; ++c)
                    setItem(r, c, vecCells[static_cast<size_t>(nOld) * nColumns + c]);
                if (vecSelected[nOld])
                    selectionModel()->select(model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
                if (idxCurrent.isValid() && idxCurrent.row() == nOld)
                    nNewCurrent = r;
            }
            // The focus follows its record and keeps its column; NoUpdate protects the selection
            // just restored.
            if (nNewCurrent >= 0)
                selectionModel()->setCurrentIndex(model()->index(nNewCurrent, idxCurrent.column()),
                                                  QItemSelectionModel::NoUpdate);
            setUpdatesEnabled(bUpdates);
        }
    }
    // Sent even when no row moved or there are fewer than two, since the remembered column and
    // direction have been set.
    emit Sorted(nColumn, bAscending);
}
