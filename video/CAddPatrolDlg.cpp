/*
 * Builds one tour point from a stay time and up to sixteen pane entries and writes it as a row of
 * the caller's list control. OnInitDialog has to run after the constructor: it fills the tree,
 * texts and stream boxes and sets the first layout. From then on the checked layout button decides
 * how many panes count, a tree click fills the pane last focused or the next in turn, and
 * OnBnClickedAdd checks the input before a cell is touched. Refusals go through Refuse and leave
 * the dialog open with its input intact.
 */
#include "video/CAddPatrolDlg.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "foundation/DevInfo.h"
#include "shell/CQuelvinDlg.h"
#include "video/CPatrolRunner.h"
#include "video/PatrolInfo.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

namespace {

// LAYOUT_PANES, LAYOUT_IDS, LAYOUT_TEXTS and m_aLayout run in parallel: the same index means the
// same layout in all four, so a change of order has to be made in each.
constexpr std::array<int, 4> LAYOUT_PANES = {1, 4, 9, 16};
constexpr std::array<int, 4> LAYOUT_IDS = {CAddPatrolDlg::IDC_LAYOUT1, CAddPatrolDlg::IDC_LAYOUT4,
                                           CAddPatrolDlg::IDC_LAYOUT9, CAddPatrolDlg::IDC_LAYOUT16};
constexpr std::array<unsigned, 4> LAYOUT_TEXTS = {901, 902, 1446, 1447};

bool IsDecoderKind(int nKind)
{
    return nKind != 0;
}

} // namespace

CAddPatrolDlg::CAddPatrolDlg(int nDevType, bool bModify, int nItem, CReportCtrl* pList, QWidget* pParent)
    : QDialog(pParent), m_bModify(bModify), m_nItem(nItem), m_pListPoint(pList), m_nDevType(nDevType)
{
    setObjectName(QString::number(IDD));
    setModal(true);

    m_treeDev = new QTreeWidget(this);
    m_treeDev->setObjectName(QString::number(IDC_TREE));
    m_treeDev->setHeaderHidden(true);
    m_treeDev->setGeometry(10, 10, 220, 380);
    connect(m_treeDev, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* p) { OnNMClickDevTree(p); });

    auto* pGroup = new QButtonGroup(this);
    for (size_t i = 0; i < m_aLayout.size(); ++i) {
        m_aLayout[i] = new QRadioButton(this);
        m_aLayout[i]->setObjectName(QString::number(LAYOUT_IDS[i]));
        m_aLayout[i]->setGeometry(245 + int(i) * 150, 10, 145, 22);
        pGroup->addButton(m_aLayout[i]);
        const int n = LAYOUT_PANES[i];
        connect(m_aLayout[i], &QRadioButton::clicked, this, [this, n] { OnBnClickedLayout(n); });
    }

    auto* pStayLabel = new QLabel(this);
    pStayLabel->setObjectName(QString::number(IDC_STAY_LABEL));
    pStayLabel->setGeometry(245, 42, 130, 22);
    pStayLabel->setText(ResText(903));
    m_pStay = new QLineEdit(this);
    m_pStay->setObjectName(QString::number(IDC_STAY));
    m_pStay->setGeometry(380, 42, 80, 22);
    // At most nine digits can be typed, which keeps the number well inside the range of
    // toLongLong.
    m_pStay->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), m_pStay));

    for (int k = 0; k < PANE_COUNT; ++k) {
        // Panes fill two columns of eight, top to bottom: k = 9 (pane 10) lands at x 595, y 78 + 1
        // * 34 = 112.
        const int x = k < 8 ? 245 : 595;
        const int y = 78 + (k % 8) * 34;
        auto* pLabel = new QLabel(ResText(1448 + static_cast<unsigned>(k)), this);
        pLabel->setObjectName(QString::number(LABEL_IDS[static_cast<size_t>(k)]));
        pLabel->setGeometry(x, y, 55, 24);
        auto* pEdit = new QLineEdit(this);
        pEdit->setObjectName(QString::number(IDC_PANE1 + k));
        pEdit->setGeometry(x + 58, y, 170, 24);
        // The filter is how the dialog learns which pane the user was last in.
        pEdit->installEventFilter(this);
        m_aPane[static_cast<size_t>(k)] = pEdit;
        // Just the first nine panes get a stream box; index m_aChoice with k below CHOICE_COUNT.
        if (k < CHOICE_COUNT) {
            auto* pChoice = new QComboBox(this);
            pChoice->setObjectName(QString::number(CHOICE_IDS[static_cast<size_t>(k)]));
            pChoice->setGeometry(x + 232, y, 100, 24);
            m_aChoice[static_cast<size_t>(k)] = pChoice;
        }
    }

    auto* pAccept = new QPushButton(this);
    pAccept->setObjectName(QString::number(IDC_ACCEPT));
    // Without this, Return on the focused button would press it before keyPressEvent of the dialog
    // could swallow the key.
    pAccept->setAutoDefault(false);
    pAccept->setGeometry(595, 362, 110, 28);
    connect(pAccept, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    m_pAccept = pAccept;
    auto* pCancel = new QPushButton(ResText(906), this);
    pCancel->setObjectName(QString::number(IDC_CANCEL));
    pCancel->setAutoDefault(false);
    pCancel->setGeometry(715, 362, 110, 28);
    connect(pCancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(940, 400);
}

// Gives null for a pane count other than 1, 4, 9 or 16; OnInitDialog uses the result unchecked and
// so passes just those.
QRadioButton* CAddPatrolDlg::LayoutButton(int n) const
{
    for (size_t i = 0; i < LAYOUT_PANES.size(); ++i)
        if (LAYOUT_PANES[i] == n)
            return m_aLayout[i];
    return nullptr;
}

bool CAddPatrolDlg::OnInitDialog()
{
    CDevTree::GetInstance()->InitPatrolDevTree(m_treeDev);
    // With the focus on the tree, m_nFocusPane stays 0 and tree clicks fill the panes in turn
    // until the user enters one.
    m_treeDev->setFocus();
    if (QTreeWidgetItem* pRoot = CDevTree::RootItem(m_treeDev))
        m_treeDev->setCurrentItem(pRoot);

    setWindowTitle(ResText(m_bModify ? 909 : 900));
    static_cast<QPushButton*>(m_pAccept)->setText(ResText(m_bModify ? 910 : 905));
    for (size_t i = 0; i < m_aLayout.size(); ++i)
        m_aLayout[i]->setText(ResText(LAYOUT_TEXTS[i]));
    // The boxes need their two items before SetLayout runs, because setCurrentIndex(1) on an empty
    // box selects nothing. Index 0 is the main stream, index 1 the sub stream.
    for (QComboBox* p : m_aChoice) {
        p->clear();
        p->addItem(ResText(482));
        p->addItem(ResText(483));
        p->setCurrentIndex(0);
    }

    if (IsDecoderKind(m_nDevType)) {
        m_aLayout[0]->setEnabled(true);
        m_aLayout[1]->setEnabled(true);
        m_aLayout[2]->setEnabled(m_nDevType == DEV_TYPE_DECODER2);
        m_aLayout[3]->setEnabled(m_nDevType == DEV_TYPE_DECODER2);
        if (m_bModify && m_pListPoint) {
            m_pStay->setText(m_pListPoint->GetItemText(m_nItem, 1));
            const int nCode = m_pListPoint->GetItemText(m_nItem, 0).left(9).toInt();
            // Reverses the code of WriteRow: 1 stands for four panes, 9 and 16 for themselves, and
            // 0 or anything unreadable for one pane.
            const int n = nCode == 1 ? 4 : nCode == 9 ? 9 : nCode == 16 ? 16 : 1;
            LayoutButton(n)->setChecked(true);
            // setChecked does not emit clicked, so the layout has to be applied by hand.
            // ShowRowPanes comes after it so that the streams stored in the row replace those
            // SetLayout preselects.
            OnBnClickedLayout(n);
            ShowRowPanes(n);
        } else {
            LayoutButton(4)->setChecked(true);
            OnBnClickedLayout(4);
            m_pStay->setText("10");
        }
    } else {
        m_aLayout[0]->setEnabled(true);
        m_aLayout[0]->setChecked(true);
        SetLayout(1);
        // SetLayout(1) has just enabled this box, so it is disabled afterwards; a pane tour stores
        // no stream.
        m_aChoice[0]->setEnabled(false);
        for (QRadioButton* p : m_aLayout)
            p->setEnabled(false);
        if (m_bModify && m_pListPoint)
            m_aPane[0]->setText(m_pListPoint->GetItemText(m_nItem, 0));
        else
            m_pStay->setText("10");
    }
    return true;
}

// Splits the cells of row m_nItem back into name and stream, the reverse of WriteRow. Pane k is
// read from column k + 1, since columns 0 and 1 hold the layout code and the stay time.
void CAddPatrolDlg::ShowRowPanes(int n)
{
    for (int k = 1; k <= n; ++k) {
        std::string strName;
        int nType = 0;
        const std::string strCell = m_pListPoint->GetItemText(m_nItem, k + 1).left(255).toStdString();
        ParsePatrolDevName(strCell.c_str(), &strName, &nType);
        m_aPane[static_cast<size_t>(k - 1)]->setText(QString::fromStdString(strName));
        if (k <= CHOICE_COUNT)
            m_aChoice[static_cast<size_t>(k - 1)]->setCurrentIndex(nType == 0 ? 0 : 1);
    }
}

// Enables the first n panes and sets which stream boxes may be changed. Text in disabled panes is
// kept, so going from 16 panes to 4 and back loses nothing; checks and WriteRow look at the first
// n panes alone.
void CAddPatrolDlg::SetLayout(int n)
{
    for (int k = 0; k < PANE_COUNT; ++k)
        m_aPane[static_cast<size_t>(k)]->setEnabled(k < n);
    auto choice = [this](int nPane) { return m_aChoice[static_cast<size_t>(nPane - 1)]; };
    switch (n) {
    case 1:
        choice(1)->setEnabled(true);
        for (int k = 2; k <= CHOICE_COUNT; ++k)
            choice(k)->setEnabled(false);
        break;
    case 4:
        for (int k = 1; k <= 4; ++k) {
            // DEV_TYPE_DECODER is held to the sub stream with four panes, while DEV_TYPE_DECODER2
            // may choose. The forced index stays selected if the user then goes back to one pane,
            // where the first box is open again.
            if (m_nDevType == DEV_TYPE_DECODER)
                choice(k)->setCurrentIndex(1);
            choice(k)->setEnabled(m_nDevType == DEV_TYPE_DECODER2);
        }
        for (int k = 5; k <= CHOICE_COUNT; ++k)
            choice(k)->setEnabled(false);
        break;
    case 9:
        for (int k = 1; k <= CHOICE_COUNT; ++k)
            choice(k)->setEnabled(true);
        break;
    case 16:
        // All boxes are set to the sub stream to match WriteRow, which uses it for each of the
        // sixteen panes without asking the boxes.
        for (int k = 1; k <= CHOICE_COUNT; ++k) {
            choice(k)->setCurrentIndex(1);
            choice(k)->setEnabled(false);
        }
        break;
    default:
        break;
    }
}

void CAddPatrolDlg::OnBnClickedLayout(int n)
{
    SetLayout(n);
    // Keeps the target of tree clicks on an enabled pane: with pane 9 last focused, a change to
    // four panes moves it to pane 4. The value 0, no pane yet, stays 0.
    if (m_nFocusPane > n)
        m_nFocusPane = n;
}

int CAddPatrolDlg::CheckedPaneCount() const
{
    for (size_t i = 0; i < m_aLayout.size(); ++i)
        if (m_aLayout[i]->isChecked())
            return LAYOUT_PANES[i];
    // Falls back to 1 rather than 0, because OnNMClickDevTree divides by the result.
    return 1;
}

// Remembers the pane, counted from 1, when its edit gains focus. Focus loss is ignored on purpose:
// clicking the tree takes the focus away, yet the click must still reach that pane. The event is
// passed on, so the edit behaves as usual.
bool CAddPatrolDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::FocusIn)
        for (int k = 0; k < PANE_COUNT; ++k)
            if (pWatched == m_aPane[static_cast<size_t>(k)])
                m_nFocusPane = k + 1;
    return QDialog::eventFilter(pWatched, pEvent);
}

void CAddPatrolDlg::OnNMClickDevTree(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    bool bPlatform = false;
    // The walk starts at the parent, so an item counts as a platform entry only below a node with
    // the text VSS, at whatever depth.
    for (QTreeWidgetItem* p = pItem->parent(); p; p = p->parent())
        if (p->text(0) == "VSS")
            bPlatform = true;
    if (bPlatform) {
        // Platform entries are taken just from leaves and just for a pane tour, which has a single
        // pane; hence the fixed m_aPane[0].
        if (pItem->childCount() > 0 || IsDecoderKind(m_nDevType))
            return;
        if (const _WZ_DEVICE_ITEM* pEntry = CDevTree::ItemVssEntry(pItem))
            m_aPane[0]->setText(QString::fromStdString(PatrolEntryOf(*pEntry)));
        return;
    }
    const _DEV_INFO* pDev = CDevTree::ItemDevInfo(pItem);
    if (!pDev)
        return;
    // A recorder's own record has channel 0 and no picture to tour; its channels can be picked.
    if (pDev->DevType == DEV_TYPE_NVR && pDev->CurNVRChannel == 0)
        return;
    const QString strEntry = QString::fromStdString(PatrolEntryOf(*pDev));
    int nPane = m_nFocusPane;
    if (nPane <= 0) {
        // Goes round the panes of the current layout: with four panes 1, 2, 3, 4, then 1 again.
        // The modulo also brings an old position back in range after a layout change, as 6 with
        // four panes gives 6 % 4 + 1 = 3.
        m_nNextPane = (m_nNextPane % CheckedPaneCount()) + 1;
        nPane = m_nNextPane;
    }
    m_aPane[static_cast<size_t>(nPane - 1)]->setText(strEntry);
}

void CAddPatrolDlg::Refuse(unsigned nMsg, const QString& strPrefix)
{
    m_nLastMsg = nMsg;
    m_strLastMsg = strPrefix + ResText(nMsg);
    // The dialog runs modally: a box of another window would be blocked
    // by it and could never be closed. The dialog's own box opens over it
    // and holds the dialog until it is closed.
    if (!m_pMsgDlg) {
        // Created at the first refusal and reused later; the dialog is its parent and deletes it.
        m_pMsgDlg = new CResMsgDlg(this);
        m_pMsgDlg->setWindowModality(Qt::WindowModal);
    }
    m_pMsgDlg->ShowMessage(m_strLastMsg, CResMsgDlg::MSG_NOTICE);
}

// Writes a decoder point from m_strPane, so OnBnClickedAdd has to fill that array first. Empty
// panes are skipped and their cells left as they are, which is why the row must be new or cleared
// beforehand. Pane 3 with "Door" on the main stream puts "Door:MainStream" in column 4.
void CAddPatrolDlg::WriteRow(int nRow)
{
    const int n = CheckedPaneCount();
    const char* pszCode = n == 4 ? "1" : n == 9 ? "9" : n == 16 ? "16" : "0";
    for (int k = 1; k <= n; ++k) {
        const QString& strText = m_strPane[static_cast<size_t>(k - 1)];
        if (strText.isEmpty())
            continue;
        bool bSub = true;
        // Panes beyond the ninth have no box, so the sixteen-pane layout keeps bSub true
        // throughout.
        if (n <= CHOICE_COUNT)
            bSub = m_aChoice[static_cast<size_t>(k - 1)]->currentIndex() != 0;
        m_pListPoint->SetItemText(nRow, k + 1, strText + ":" + (bSub ? PATROL_SUB_STREAM : PATROL_MAIN_STREAM));
    }
    m_pListPoint->SetItemText(nRow, 0, pszCode);
    m_pListPoint->SetItemText(nRow, 1, m_pStay->text());
}

void CAddPatrolDlg::OnBnClickedAdd()
{
    if (!m_pListPoint)
        return;
    const QString strStay = m_pStay->text();
    if (strStay.isEmpty()) {
        Refuse(IDS_STAY_EMPTY);
        return;
    }
    // Text that is no number converts to 0 and is refused here too; exactly 10 seconds passes.
    if (strStay.toLongLong() < MIN_STAY_SECONDS) {
        Refuse(IDS_STAY_SHORT);
        return;
    }
    if (IsDecoderKind(m_nDevType)) {
        for (int k = 0; k < PANE_COUNT; ++k)
            m_strPane[static_cast<size_t>(k)] = m_aPane[static_cast<size_t>(k)]->text().trimmed();
        const int n = CheckedPaneCount();
        bool bAny = false;
        for (int k = 0; k < n; ++k)
            bAny = bAny || !m_strPane[static_cast<size_t>(k)].isEmpty();
        if (!bAny) {
            Refuse(IDS_NAME_EMPTY);
            return;
        }
        // Compares each filled pane with the later ones. Names are compared without the stream
        // word, so one device on both main and sub stream still counts as twice.
        for (int i = 0; i < n; ++i) {
            const QString& a = m_strPane[static_cast<size_t>(i)];
            if (a.isEmpty())
                continue;
            for (int j = i + 1; j < n; ++j) {
                if (a == m_strPane[static_cast<size_t>(j)]) {
                    Refuse(IDS_TWICE, a);
                    return;
                }
            }
        }
        if (m_bModify) {
            // Empties columns 2 to 17 first; otherwise a point cut from nine panes to four would
            // keep its old entries in columns 6 to 10.
            for (int c = 2; c < 2 + PANE_COUNT; ++c)
                m_pListPoint->SetItemText(m_nItem, c, QString());
            WriteRow(m_nItem);
            accept();
        } else {
            const int nRow = m_pListPoint->InsertItem(m_pListPoint->GetItemCount(), QString());
            WriteRow(nRow);
        }
        return;
    }
    const QString strEntry = m_aPane[0]->text();
    if (strEntry.isEmpty()) {
        Refuse(IDS_NAME_EMPTY);
        return;
    }
    // An unchanged entry skips the search, or a point of a saved tour would collide with itself
    // when just its stay time is edited.
    if (!m_bModify || strEntry != m_pListPoint->GetItemText(m_nItem, 0)) {
        // A point already in the list being composed counts as much as
        // one of a saved tour: the same pane never shows it twice in a row.
        for (int r = 0; r < m_pListPoint->GetItemCount(); ++r) {
            // In modify mode the row being edited is no duplicate of itself.
            if ((!m_bModify || r != m_nItem) && m_pListPoint->GetItemText(r, 0) == strEntry) {
                Refuse(IDS_ALREADY_TOURING);
                return;
            }
        }
        const std::string strKey = strEntry.toStdString();
        for (const _PATROL_INFO& info : PatrolList()) {
            for (const _PATROL_POINT& pt : info.lstPoint) {
                // Points with a display mode do not count, so a device in such a point can still
                // be used here.
                if (pt.szDevName[0] == strKey && pt.szDispMode.empty()) {
                    Refuse(IDS_ALREADY_TOURING);
                    return;
                }
            }
        }
    }
    if (m_bModify) {
        m_pListPoint->SetItemText(m_nItem, 0, strEntry);
        m_pListPoint->SetItemText(m_nItem, 1, strStay);
        accept();
    } else {
        const int nRow = m_pListPoint->InsertItem(m_pListPoint->GetItemCount(), strEntry);
        m_pListPoint->SetItemText(nRow, 1, strStay);
    }
}

void CAddPatrolDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would close on Escape and press a default button on Return; both are swallowed so
    // that a stray key cannot drop a half-entered point.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
