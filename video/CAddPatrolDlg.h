// CAddPatrolDlg: composes one tour point (dialog 237): a stay time and the
// device entries of its panes, picked from the device tree or typed.
//
// Device kind 0 is a pane tour (one pane, no stream word); kind 2 and 5 are
// decoders (one or four panes for kind 2, up to sixteen for kind 5, each
// entry with ":MainStream" or ":SubStream"). The dialog writes the point
// straight into the tour page's point list as a row: add mode appends and
// stays open for the next point, modify mode rewrites its row and closes.
//
// UI thread only.
#pragma once

#include <QDialog>

#include <array>
#include <string>

class CReportCtrl;
class CResMsgDlg;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class CAddPatrolDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 237 };
    enum {
        IDC_TREE = 1318,
        IDC_LAYOUT1 = 1408,
        IDC_LAYOUT4 = 1415,
        IDC_LAYOUT9 = 1416,
        IDC_LAYOUT16 = 1417,
        IDC_STAY_LABEL = 1297,
        IDC_STAY = 1048,
        IDC_PANE1 = 1049, // .. 1064
        IDC_ACCEPT = 1144,
        IDC_CANCEL = 1001,
    };
    static constexpr int PANE_COUNT = 16;
    static constexpr int CHOICE_COUNT = 9;
    static constexpr std::array<int, PANE_COUNT> LABEL_IDS = {1409, 1410, 1411, 1412, 1413, 1414, 1312, 1313,
                                                             1314, 1315, 1316, 1317, 1321, 1322, 1323, 1324};
    static constexpr std::array<int, CHOICE_COUNT> CHOICE_IDS = {1420, 1421, 1422, 1117, 1118, 1119, 1120, 1121, 1122};
    enum : unsigned {
        IDS_STAY_EMPTY = 907,
        IDS_STAY_SHORT = 912,
        IDS_NAME_EMPTY = 908,
        IDS_TWICE = 1467,
        IDS_ALREADY_TOURING = 893,
    };
    static constexpr int MIN_STAY_SECONDS = 10;

    // nDevType: 0 pane tour, else the decoder's kind. pList: the page's point
    // list (not owned).
    CAddPatrolDlg(int nDevType, bool bModify, int nItem, CReportCtrl* pList, QWidget* pParent);

    bool OnInitDialog();
    void SetLayout(int n);
    void OnBnClickedLayout(int n);
    void OnBnClickedAdd();
    void OnNMClickDevTree(QTreeWidgetItem* pItem);
    void WriteRow(int nRow);

    // ---- read by the tests
    QTreeWidget* Tree() const { return m_treeDev; }
    QLineEdit* PaneEdit(int nPane) const { return m_aPane[static_cast<size_t>(nPane - 1)]; }
    QComboBox* Choice(int nPane) const { return m_aChoice[static_cast<size_t>(nPane - 1)]; }
    QLineEdit* StayEdit() const { return m_pStay; }
    QRadioButton* LayoutButton(int n) const;
    int FocusPane() const { return m_nFocusPane; }
    unsigned LastMessage() const { return m_nLastMsg; }
    const QString& LastMessageText() const { return m_strLastMsg; }
    // The dialog's own message box (null before the first refusal).
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    int CheckedPaneCount() const;
    void ShowRowPanes(int n);
    void Refuse(unsigned nMsg, const QString& strPrefix = QString());

    int m_nNextPane = 0;
    bool m_bModify = false;
    int m_nItem = 0;
    CReportCtrl* m_pListPoint = nullptr;
    int m_nFocusPane = 0;
    int m_nDevType = 0;
    std::array<QString, PANE_COUNT> m_strPane;
    QTreeWidget* m_treeDev = nullptr;

    std::array<QRadioButton*, 4> m_aLayout{};
    QLineEdit* m_pStay = nullptr;
    std::array<QLineEdit*, PANE_COUNT> m_aPane{};
    std::array<QComboBox*, CHOICE_COUNT> m_aChoice{};
    QWidget* m_pAccept = nullptr;
    unsigned m_nLastMsg = 0;
    QString m_strLastMsg;
    CResMsgDlg* m_pMsgDlg = nullptr;
};
