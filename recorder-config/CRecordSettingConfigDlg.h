// The record schedule page (dialog 2012, page 8): a week of 7 days by 48
// half-hours per channel, marked with the mouse, and copy boxes through
// which one plan goes to several channels.
#pragma once

#include "recorder-config/CConfigPage.h"

#include <QColor>
#include <QHeaderView>
#include <QTableWidget>

#include <array>
#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QRubberBand;
class QTimer;

// The header of the schedule grid: a vertical gradient per item and the
// headings aligned by their codes ('0' left, '1' centre, '2' right).
class CHeaderCtrlCl : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlCl(QWidget* pParent = nullptr);

    QStringList m_HChar; // headings, one per column
    QString m_Format; // alignment codes, one per column
    int m_R = 255, m_G = 255, m_B = 255;
    int m_Gradient = 0;
    float m_fHeight = 1.0f;
    int m_fontHeight = 15;
    int m_fontWith = 0;
    QColor m_color{0, 0, 0};

protected:
    void paintSection(QPainter* pPainter, const QRect& rc, int nSection) const override;
    QSize sizeHint() const override;
};

// Whether a cell (left, top, right, bottom; right and bottom exclusive)
// touches or overlaps the rectangle dragged from start to end.
bool CellTouchesDrag(int L, int T, int R, int B, int xStart, int yStart, int xEnd, int yEnd);

// The schedule grid: row = day (Sunday first), column 0 the day name,
// columns 1..48 the half-hours; each cell holds a mode (-1 none, 0, 1, 2).
class CColorListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum { DAYS = 7, SLOTS = 48 };
    explicit CColorListCtrl(QWidget* pParent = nullptr);

    void SetRowHeight(int nHeight);
    // Modes from the digits of the text, cell by cell; a short text leaves
    // the remaining cells as they are.
    void SetSchedule(const char* pszText);
    // The 336-character plan; a cell without a mode counts as '0'.
    std::string GetSchedule() const;
    int InsertColumn(int nCol, const QString& strHeading, int nFormat, int nWidth, int nSubItem = -1);
    int CellMode(int nDay, int nSlot) const { return m_nModes[nDay][nSlot]; }
    void SetCellMode(int nDay, int nSlot, int nMode) { m_nModes[nDay][nSlot] = nMode; }
    QColor ModeColor(int nMode) const;
    // The rectangle of a half-hour cell in viewport coordinates.
    QRect CellRect(int nDay, int nSlot) const;

    int m_nCurMode = 0; // the marking mode
    std::array<QColor, 3> m_clrModes;
    CHeaderCtrlCl* m_pHeader;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void Mark(const QPoint& ptStart, const QPoint& ptEnd);

    int m_nRowHeight = 0;
    QPoint m_ptStart, m_ptEnd;
    bool m_bDragging = false;
    QRubberBand* m_pRubber = nullptr;
    int m_nModes[DAYS][SLOTS + 1];
};

struct _RecordInfo {
    int nChannelId = 0;
    std::string szSchedule; // at most 399 characters
};

class CRecordSettingConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2012,
        IDC_GRID = 2160,
        IDC_CHANNEL = 2164,
        IDC_MODE_NONE = 2182,
        IDC_MODE_TIMED = 2184,
        IDC_MODE_MOTION = 2186,
        IDC_ALL = 2304,
        IDC_APPLY = 2027,
        MAX_CHANNELS = 48,
        SEND_SPACING_MS = 50,
    };

    explicit CRecordSettingConfigDlg(CHarlixDlg* pOwner);

    void RefreshChannels();
    void ResizeScheduleGrid(int nNarrow);
    void OnBnClickedApply();
    void OnCbnSelchangeChannel(int nIndex);
    void OnBnClickedAll();
    void OnModeClicked();
    // The copy box of channel index i (0..47).
    QCheckBox* CopyBox(int i) const { return m_vecCopy[static_cast<size_t>(i)]; }
    CColorListCtrl* Grid() const { return m_grid; }
    bool IsSending() const { return !m_vecToSend.empty(); }
    const std::map<int, std::unique_ptr<_RecordInfo>>& Records() const { return m_mapRecords; }

protected:
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void SendNext();
    void FinishApply();
    void LoadChannel(int nChannel);

    CColorListCtrl* m_grid;
    QComboBox* m_cmbChannel;
    QRadioButton* m_aModes[3];
    QCheckBox* m_chkAll;
    std::vector<QCheckBox*> m_vecCopy;
    int m_nChannelCount = 0;
    int m_nLastChannel = 0;
    std::map<int, std::unique_ptr<_RecordInfo>> m_mapRecords; // by position in the last reply
    bool m_bNarrowed = false;
    // The apply that runs: channels still to send, the plan, the verdicts.
    std::vector<int> m_vecToSend;
    std::string m_strPlan;
    int m_nSendHandle = 0;
    int m_nSent = 0;
    int m_nAnswered = 0;
    bool m_bAnyFailed = false;
    bool m_bApplying = false;
    QTimer* m_pSendTimer;
};
