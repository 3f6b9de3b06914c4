// The report list of every dialog: rows and columns with a header, a text
// and a background colour per cell, caller data per row, four check-box
// modes, sorting on a header click that orders numbers as numbers, dates as
// dates and texts as texts (ReportSort.h), and a small edit box over a cell.
//
// Each row carries a record (the vertical header item, hidden): the caller
// data. Colours live in the cells, so colours, caller data, check boxes,
// selection and focus travel with their rows when the list sorts.
//
// The parent learns of a check-box click (ItemStateChanged), of every sort
// (Sorted) and of every committed cell edit (CellEdited: the edited text is
// written into the cell first). UI thread only.
#pragma once

#include "controls/ControlTypes.h"

#include <QIcon>
#include <QTableWidget>

#include <cstdint>
#include <vector>

class QLineEdit;

// Message numbers of the notices to the parent, as the signals stand for.
constexpr unsigned WM_APP = 0x8000;
constexpr unsigned WM_REPORT_ITEM_STATE = WM_APP + 10000; // 0xA710
constexpr unsigned WM_REPORT_SORTED = WM_APP + 10001; // 0xA711

// Row-state flags: select rows and set states.
enum : unsigned {
    ROW_ALL = 0x01,
    ROW_SELECTED = 0x02,
    ROW_UNSELECTED = 0x04,
    ROW_CHECKED = 0x08,
    ROW_UNCHECKED = 0x10,
    ROW_FOCUSED = 0x20,
    ROW_UNFOCUSED = 0x40,
};

// Extended styles the list understands.
constexpr unsigned LVS_EX_GRIDLINES = 0x01;
constexpr unsigned LVS_EX_SUBITEMIMAGES = 0x02;
constexpr unsigned LVS_EX_CHECKBOXES = 0x04;
constexpr unsigned LVS_EX_FULLROWSELECT = 0x20;

// Column formats.
enum { LVCFMT_LEFT = 0, LVCFMT_CENTER = 1, LVCFMT_RIGHT = 2 };

class CReportCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CReportCtrl(QWidget* pParent = nullptr);
    // Room the style leaves on each side of a cell's text.
    static constexpr int CELL_TEXT_MARGIN = 4;
    ~CReportCtrl() override;

    // Places the list in the parent with the control id as objectName, over
    // rc or, when rc is null, the parent's whole client area.
    bool Create(QWidget* pParent, int nId, const QRect* pRect = nullptr);

    // Columns. The specification text is "heading,width[,format];..."; a
    // missing width is 100, a missing format left. Rows and columns are
    // removed first. True when at least one column was added.
    bool SetColumnHeader(const QString& strSpec);
    int InsertColumn(int nIndex, const QString& strHeading, int nFormat = LVCFMT_LEFT, int nWidth = 100,
                     int nSubItem = -1);
    bool DeleteColumn(int nIndex);
    int GetColumnCount() const { return columnCount(); }
    // The width a column needs to show its heading whole.
    int HeadingWidth(int nColumn) const;
    // Column widths from the list's client width: every column but nFill
    // gets its entry of vecWidth but at least its heading's width, and nFill
    // takes what is left (at least its heading's width); cells too narrow
    // for their texts show them as tooltips (CellToolTip). Kept and done
    // again whenever the rows' room changes (a scroll bar comes or goes).
    void FitColumns(int nFill, const std::vector<int>& vecWidth);

    // Rows.
    int InsertItem(int nIndex, const QString& strText);
    int InsertItemImage(int nIndex, const QString& strText, int nImage);
    bool SetItemText(int nRow, int nColumn, const QString& strText);
    QString GetItemText(int nRow, int nColumn) const;
    bool DeleteItem(int nRow, bool bSelectNext = false);
    int DeleteAllItems(unsigned nStates = ROW_ALL);
    int GetItemCount(unsigned nStates = ROW_ALL) const;
    bool SetItemData(int nRow, uintptr_t nData);
    uintptr_t GetItemData(int nRow) const;

    // Row states (ROW_* flags).
    unsigned GetItemStates(int nRow) const;
    bool ExamItemStates(int nRow, unsigned nStates) const;
    bool SetItemStates(int nRow, unsigned nStates);
    // The next selected row after nAfter (-1: from the top), or -1.
    int GetNextSelectedItem(int nAfter = -1) const;

    // Colours; -1 restores the system colour. A row outside the list means
    // every row, a column outside it every column. Shown at the next repaint.
    void SetItemTextColor(int nRow, int nColumn, int64_t nColor);
    void SetItemBkColor(int nRow, int nColumn, int64_t nColor);
    COLORREF GetItemTextColor(int nRow, int nColumn) const;
    COLORREF GetItemBkColor(int nRow, int nColumn) const;

    // Images of column 0 (and of sub-items, with LVS_EX_SUBITEMIMAGES).
    void SetImageList(const std::vector<QIcon>& vecImages);
    bool SetItemImage(int nRow, int nColumn, int nImage);
    int GetItemImage(int nRow, int nColumn) const;

    // Check boxes: mode 0 hides them; 1 a click toggles and reports; 2 as 1
    // but only one row may be ticked; 3 a click changes nothing.
    void SetCheckboxes(int nMode);
    int GetCheckboxes() const { return m_checkMode; }
    bool SetCheck(int nRow, bool bCheck);
    bool GetCheck(int nRow) const;
    bool AreCheckboxesShown() const { return m_bShowChecks; }
    // Where a row's box is drawn (viewport coordinates); empty when hidden.
    QRect CheckBoxRect(int nRow) const;

    void SetGridLines(bool bShow);
    void SetExtendedStyle(unsigned nStyle);
    unsigned GetExtendedStyle() const { return m_nExStyle; }

    // Editing and sorting.
    void SetEditable(bool bEditable);
    bool IsEditable() const { return m_editable; }
    bool StartCellEdit(int nRow, int nColumn);
    // Closes the edit box. With bCommit and a changed text, the text is
    // written into the cell and CellEdited is sent; the result says so.
    bool EndCellEdit(bool bCommit);
    bool IsCellEditOpen() const;
    int EditRow() const { return m_editRow; }
    int EditColumn() const { return m_editColumn; }
    QLineEdit* CellEdit() const { return m_pCellEdit; }

    void SortItems(int nColumn, bool bAscending);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_sortAscending; }

    // The one column whose cells a click opens for editing.
    static constexpr int EDIT_CLICK_COLUMN = 6;

    bool m_sortOnHeaderClick = false;

    // The whole text of a cell whose column is too narrow for it (shown as
    // the cell's tooltip); empty when the text fits.
    QString CellToolTip(int nRow, int nCol) const;

signals:
    void ItemStateChanged(int nRow, unsigned nMouseMessage); // WM_REPORT_ITEM_STATE
    void Sorted(int nColumn, bool bAscending); // WM_REPORT_SORTED
    void CellEdited(int nRow, int nColumn, const QString& strText);

protected:
    bool viewportEvent(QEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ApplyColumnFit();
    void OnColumnClick(int nColumn);
    void HandleMouse(QMouseEvent* pEvent, bool bDouble);
    bool HandleEditKey(int nKey);
    void ForgetSort();
    QTableWidgetItem* Cell(int nRow, int nColumn) const;
    QTableWidgetItem* MakeCell(int nColumn) const;
    void MakeRowRecord(int nRow);
    void SetRowChecked(int nRow, bool bCheck);
    void SyncCheckMarks();
    void SelectOnly(int nRow);
    void ApplyImage(QTableWidgetItem* pItem) const;
    bool IsRowFocused(int nRow) const;
    template <class F>
    void ForCells(int nRow, int nColumn, F fn);

    QLineEdit* m_pCellEdit = nullptr; // the cell box; a child of the viewport
    bool m_editable = false;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_checkMode = 1;
    int m_editAlign = 0;
    int m_sortColumn = -1;
    // FitColumns' column that takes the rest (-1: no fit) and the others' widths.
    int m_nFitFill = -1;
    std::vector<int> m_vecFitWidth;
    bool m_sortAscending = true;
    bool m_bShowChecks = false;
    unsigned m_nExStyle = LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;
    std::vector<QIcon> m_vecImages;
};
