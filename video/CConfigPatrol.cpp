/*
 * Builds the tour page and moves tours between m_lstPatrolInfo and the point table. m_szDecodeName
 * joins the parts: choosing a tab, a screen button or a list entry sets it, AppendTourRows shows
 * the points stored under it, and SavePatrolInfo stores the rows under it. The current tab decides
 * what the columns mean, both when rows are shown and when they are read back, so those two
 * methods must change together. The constructor only makes the widgets; OnInitDialog must follow
 * to set the texts, load the tours and record the list's place.
 */
#include "video/CConfigPatrol.h"

#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "controls/TextFit.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "shell/CQuelvinDlg.h"
#include "video/CAddPatrolDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

namespace {

constexpr int PANE_NAME_COUNT = 100;
// Height of the two rows of screen buttons, 20 pixels each. With them hidden the decoder list
// starts at 102 - 40 = 62 and its bottom edge stays, so it grows from 290 to 330.
constexpr int DECODER_LIST_RAISE = 40;
constexpr int DECODER_ENTRY_COLUMN_WIDTH = 90;

// Row i of the table belongs to m_aScreen[i]. The format also makes the name a tour is stored
// under, so a changed prefix would no longer match tours saved before.
struct SScreenButton {
    int nId;
    unsigned nText;
    const char* pszFormat;
};
constexpr SScreenButton SCREEN_BUTTONS[] = {
    {CConfigPatrol::IDC_SCREEN, 1429, "Player-%d"},
    {CConfigPatrol::IDC_SCREEN_EX1, 1426, "PlayerEx1-%d"},
    {CConfigPatrol::IDC_SCREEN_EX2, 1427, "PlayerEx2-%d"},
    {CConfigPatrol::IDC_SCREEN_EX3, 1428, "PlayerEx3-%d"},
};

} // namespace

CConfigPatrol::CConfigPatrol(QWidget* pParent) : QDialog(pParent), m_lstPatrolInfo(PatrolList())
{
    setObjectName(QString::number(IDD));
    // A QDialog is a window of its own by default; this flag makes it a plain child that sits
    // inside the settings dialog.
    setWindowFlags(Qt::Widget);

    m_tabPatrol = new QTabBar(this);
    m_tabPatrol->setObjectName(QString::number(IDC_TAB));
    m_tabPatrol->setGeometry(10, 4, 300, 26);
    connect(m_tabPatrol, &QTabBar::currentChanged, this, [this] {
        if (!m_tabPatrol->signalsBlocked())
            OnTcnSelchangeTab();
    });

    m_pListLabel = new QLabel(this);
    m_pListLabel->setObjectName(QString::number(IDC_LIST_LABEL));
    m_pListLabel->setGeometry(10, 36, 200, 20);

    for (size_t i = 0; i < m_aScreen.size(); ++i) {
        m_aScreen[i] = new QRadioButton(this);
        m_aScreen[i]->setObjectName(QString::number(SCREEN_BUTTONS[i].nId));
        // Two buttons to a row: i = 3 lands at x = 10 + 80 = 90 and y = 58 + 20 = 78.
        m_aScreen[i]->setGeometry(10 + int(i % 2) * 80, 58 + int(i / 2) * 20, 80, 20);
        const char* pszFormat = SCREEN_BUTTONS[i].pszFormat;
        connect(m_aScreen[i], &QRadioButton::clicked, this, [this, pszFormat] { OnScreenButton(pszFormat); });
    }

    m_listDecoder = new QListWidget(this);
    m_listDecoder->setObjectName(QString::number(IDC_DECODER_LIST));
    m_listDecoder->setGeometry(10, 102, 160, 290);
    // The row is -1 when the list has no current entry; there is no name to show then.
    connect(m_listDecoder, &QListWidget::currentRowChanged, this, [this](int nRow) {
        if (nRow >= 0 && !signalsBlocked())
            OnLbnSelchangeDecoderList();
    });

    m_listPoint = new CReportCtrl(this);
    const QRect rcPoints(180, 36, 430, 356);
    m_listPoint->Create(this, IDC_POINT_LIST, &rcPoints);
    // Both signals may report the same click. The handler only reads the selection and sets the
    // two buttons, so running it twice does no harm.
    connect(m_listPoint, &CReportCtrl::ItemStateChanged, this, [this] { OnNMClickPointList(); });
    connect(m_listPoint, &QTableWidget::itemSelectionChanged, this, [this] { OnNMClickPointList(); });

    const std::tuple<int, unsigned, void (CConfigPatrol::*)()> aButtons[] = {
        {IDC_ADD, 884, &CConfigPatrol::OnBnClickedAdd},
        {IDC_DELETE, 885, &CConfigPatrol::OnBnClickedDelete},
        {IDC_MODIFY, 886, &CConfigPatrol::OnBnClickedModify},
        {IDC_SAVE, 887, &CConfigPatrol::OnBnClickedSave},
    };
    int x = 180;
    for (const auto& [nId, nText, pfn] : aButtons) {
        auto* p = new QPushButton(ResText(nText), this);
        p->setObjectName(QString::number(nId));
        p->setAutoDefault(false);
        p->setGeometry(x, 400, 90, 26);
        x += 100;
        // The init capture copies the member pointer, because the loop's binding is gone by the
        // time the button is clicked.
        connect(p, &QPushButton::clicked, this, [this, pfn = pfn] { (this->*pfn)(); });
        if (nId == IDC_DELETE)
            m_pDelete = p;
        if (nId == IDC_MODIFY)
            m_pModify = p;
    }
    // Nothing is selected yet, so there is nothing to delete or modify. Both pointers were set in
    // the loop above, which relies on the two ids staying in the button table.
    m_pDelete->setEnabled(false);
    m_pModify->setEnabled(false);

    m_fnRunDialog = [](CAddPatrolDlg& dlg) { dlg.exec(); };
    resize(620, 440);
}

bool CConfigPatrol::OnInitDialog()
{
    setWindowTitle(ResText(880));
    for (size_t i = 0; i < m_aScreen.size(); ++i) {
        m_aScreen[i]->setText(ResText(SCREEN_BUTTONS[i].nText));
        // The screens' names in English are wider than their places.
        FitText(m_aScreen[i]);
    }
    // QTabBar reports a current tab as soon as the first one is added. Unblocked, that would fill
    // the table before the tours are loaded.
    m_tabPatrol->blockSignals(true);
    while (m_tabPatrol->count())
        m_tabPatrol->removeTab(0);
    m_tabPatrol->addTab(ResText(890));
    m_tabPatrol->addTab(ResText(891));
    m_tabPatrol->blockSignals(false);

    LoadPatrolInfo();
    // Must be taken before ShowPlayerList, which puts the list back to this rectangle; an empty
    // one would shrink the list to nothing.
    m_rcDecoderList = m_listDecoder->geometry();
    ShowPlayerList();
    m_aScreen[0]->setChecked(true);
    return true;
}

int CConfigPatrol::LoadPatrolInfo()
{
    // The list is marked as loaded even when r tells of a failure. OnInitDialog does not look at
    // r, and the page goes on with whatever the list holds.
    const int r = LoadPatrolInfoFile(m_lstPatrolInfo);
    SetPatrolListLoaded(true);
    return r;
}

// Reads the table back by the layout AppendTourRows writes. On the decoder tab column 0 is the
// display mode, column 1 the stay time and column k + 2 device k, so device 3 comes from column 5.
// On the pane tab column 0 is the device and column 1 the stay time. An empty table hands over a
// tour without points.
int CConfigPatrol::SavePatrolInfo()
{
    const bool bDecoder = m_tabPatrol->currentIndex() == 1;
    std::vector<_PATROL_POINT> vecPoints;
    for (int nRow = 0; nRow < m_listPoint->GetItemCount(); ++nRow) {
        _PATROL_POINT pt;
        auto cell = [&](int nCol) { return m_listPoint->GetItemText(nRow, nCol).toStdString(); };
        if (bDecoder) {
            pt.szDispMode = cell(0);
            pt.szStayTime = cell(1);
            for (size_t k = 0; k < PATROL_ENTRY_COUNT; ++k)
                pt.szDevName[k] = cell(static_cast<int>(k) + 2);
        } else {
            pt.szDevName[0] = cell(0);
            pt.szStayTime = cell(1);
        }
        vecPoints.push_back(std::move(pt));
    }
    return SavePatrolTour(m_lstPatrolInfo, m_szDecodeName, vecPoints);
}

void CConfigPatrol::Tell(unsigned nMsg)
{
    // Recorded first, so the message number is known even when there is no main window to show it.
    m_nLastMsg = nMsg;
    if (g_pMainDlg && g_pMainDlg->MessageBox())
        g_pMainDlg->MessageBox()->ShowMessage(ResText(nMsg), CResMsgDlg::MSG_NOTICE);
}

// ---- the left list and the points ------------------------------------------------------

void CConfigPatrol::FillNames(const char* pszFormat)
{
    // Blocked so that clear() and setCurrentRow(0) do not run the selection handler, which would
    // fill the table early; m_szDecodeName is therefore set by hand below. The format must take
    // exactly one int: "PlayerEx1-%d" gives "PlayerEx1-1" to "PlayerEx1-100".
    m_listDecoder->blockSignals(true);
    m_listDecoder->clear();
    for (int n = 1; n <= PANE_NAME_COUNT; ++n)
        m_listDecoder->addItem(QString::asprintf(pszFormat, n));
    m_listDecoder->setCurrentRow(0);
    m_listDecoder->blockSignals(false);
    m_szDecodeName = m_listDecoder->item(0)->text().toStdString();
}

void CConfigPatrol::ShowPlayerList()
{
    m_tabPatrol->blockSignals(true);
    m_tabPatrol->setCurrentIndex(0);
    m_tabPatrol->blockSignals(false);
    m_pListLabel->setText(ResText(892));
    FillNames("Player-%d");
    for (QRadioButton* p : m_aScreen)
        p->show();
    m_listDecoder->setGeometry(m_rcDecoderList);
    FillPlayerPoints();
}

void CConfigPatrol::ShowDecoderList()
{
    m_pListLabel->setText(ResText(889));
    m_listDecoder->blockSignals(true);
    m_listDecoder->clear();
    for (const _DEV_INFO& dev : g_lstDevInfo)
        if (dev.DevType == DEV_TYPE_DECODER || dev.DevType == DEV_TYPE_DECODER2)
            m_listDecoder->addItem(QString::fromStdString(dev.DevName));
    // Cleared first, so that without a decoder no pane name stays behind. OnBnClickedSave does
    // nothing while the name is empty.
    m_szDecodeName.clear();
    if (m_listDecoder->count() > 0) {
        m_listDecoder->setCurrentRow(0);
        m_szDecodeName = m_listDecoder->item(0)->text().toStdString();
    }
    m_listDecoder->blockSignals(false);
    for (QRadioButton* p : m_aScreen)
        p->hide();
    m_listDecoder->setGeometry(m_rcDecoderList.adjusted(0, -DECODER_LIST_RAISE, 0, 0));
    FillDecoderPoints();
}

// Only adds rows and removes none. If several tours carry the current name, the points of each are
// shown, one tour after the other.
void CConfigPatrol::AppendTourRows()
{
    const bool bDecoder = m_tabPatrol->currentIndex() == 1;
    for (const _PATROL_INFO& info : m_lstPatrolInfo) {
        if (info.szDecodeName != m_szDecodeName)
            continue;
        for (const _PATROL_POINT& pt : info.lstPoint) {
            const int nRow = m_listPoint->InsertItem(m_listPoint->GetItemCount(),
                                                     QString::fromStdString(bDecoder ? pt.szDispMode : pt.szDevName[0]));
            m_listPoint->SetItemText(nRow, 1, QString::fromStdString(pt.szStayTime));
            if (bDecoder)
                for (size_t k = 0; k < PATROL_ENTRY_COUNT; ++k)
                    m_listPoint->SetItemText(nRow, static_cast<int>(k) + 2, QString::fromStdString(pt.szDevName[k]));
        }
    }
}

void CConfigPatrol::FillPlayerPoints()
{
    // The header text is a list of "title,width" parts. For a table 430 wide each of the two
    // columns gets 215.
    const int w = m_listPoint->width();
    // The header form with a blank after each ';' (kept in the headings),
    // as the device page's headers are made.
    m_listPoint->SetColumnHeader(QString("%1,%2; %3,%4").arg(ResText(883)).arg(w / 2).arg(ResText(882)).arg(w / 2));
    m_listPoint->SetGridLines(true);
    AppendTourRows();
}

void CConfigPatrol::FillDecoderPoints()
{
    // For a table 430 wide the mode and time columns get 430 / 6 = 71 each; the device columns are
    // fixed at 90 and share one title with the numbers 1, 2 and so on added.
    const int w = m_listPoint->width();
    QString strSpec = QString("%1,%2; %3,%4").arg(ResText(881)).arg(w / 6).arg(ResText(882)).arg(w / 6);
    // A blank before the first device column only, as the form has it.
    for (int k = 1; k <= static_cast<int>(PATROL_ENTRY_COUNT); ++k)
        strSpec += QString(k == 1 ? "; %1%2,%3" : ";%1%2,%3").arg(ResText(883)).arg(k).arg(DECODER_ENTRY_COLUMN_WIDTH);
    m_listPoint->SetColumnHeader(strSpec);
    m_listPoint->SetGridLines(true);
    AppendTourRows();
}

void CConfigPatrol::RefreshDecoderList()
{
    // Painting is held back while the rows go, so the table does not redraw for each of them.
    m_listPoint->setUpdatesEnabled(false);
    m_listPoint->DeleteAllItems();
    m_listPoint->setUpdatesEnabled(true);
    if (m_tabPatrol->currentIndex() == 1)
        ShowDecoderList();
    else
        ShowPlayerList();
}

void CConfigPatrol::OnSettingDialogShown()
{
    RefreshDecoderList();
}

void CConfigPatrol::OnTcnSelchangeTab()
{
    RefreshDecoderList();
}

void CConfigPatrol::OnScreenButton(const char* pszFormat)
{
    // Were the tab to change unblocked, OnTcnSelchangeTab would first fill in the "Player-N" names
    // and their points, whatever screen was chosen.
    m_tabPatrol->blockSignals(true);
    m_tabPatrol->setCurrentIndex(0);
    m_tabPatrol->blockSignals(false);
    FillNames(pszFormat);
    FillPlayerPoints();
}

void CConfigPatrol::OnLbnSelchangeDecoderList()
{
    // Only the rows are replaced. The columns depend on the tab and not on the name, so the header
    // can stay.
    while (m_listPoint->GetItemCount() > 0)
        m_listPoint->DeleteItem(0);
    if (QListWidgetItem* p = m_listDecoder->currentItem())
        m_szDecodeName = p->text().toStdString();
    AppendTourRows();
}

// ---- buttons --------------------------------------------------------------------------

int CConfigPatrol::DecoderKind() const
{
    // The list is locked while it is searched, and the type leaves as a plain number. A name that
    // no device has falls back to DEV_TYPE_DECODER, so the dialog still gets a decoder kind.
    std::lock_guard lock(g_csDevInfo);
    for (const _DEV_INFO& dev : g_lstDevInfo)
        if (dev.DevName == m_szDecodeName)
            return dev.DevType;
    return DEV_TYPE_DECODER;
}

// The dialog lives only for this call and must be initialised before it runs. It is given the
// point table itself, so no result is read back here.
void CConfigPatrol::RunDialog(int nKind, bool bModify, int nRow)
{
    CAddPatrolDlg dlg(nKind, bModify, nRow, m_listPoint, nullptr);
    dlg.OnInitDialog();
    if (m_fnRunDialog)
        m_fnRunDialog(dlg);
}

void CConfigPatrol::OnBnClickedAdd()
{
    // Kind 0 stands for a pane tour; a decoder tour passes the type of its device.
    RunDialog(m_tabPatrol->currentIndex() == 1 ? DecoderKind() : 0, false, 0);
}

void CConfigPatrol::OnBnClickedModify()
{
    const int nRow = m_listPoint->GetNextSelectedItem();
    if (nRow < 0)
        return;
    RunDialog(m_tabPatrol->currentIndex() == 1 ? DecoderKind() : 0, true, nRow);
}

void CConfigPatrol::OnBnClickedDelete()
{
    const int nRow = m_listPoint->GetNextSelectedItem();
    if (nRow < 0)
        return;
    m_listPoint->DeleteItem(nRow, false);
    // The first remaining row is selected, wherever the removed one stood, so the buttons have a
    // row to act on.
    if (m_listPoint->GetItemCount() > 0)
        m_listPoint->SetItemStates(0, ROW_SELECTED | ROW_FOCUSED);
    m_listPoint->setFocus();
}

void CConfigPatrol::OnNMClickPointList()
{
    const int nRow = m_listPoint->GetNextSelectedItem();
    m_pDelete->setEnabled(nRow >= 0);
    m_pModify->setEnabled(nRow >= 0);
}

void CConfigPatrol::OnBnClickedSave()
{
    // There is no name on the decoder tab when the device list holds no decoder; nothing is stored
    // and no message appears.
    if (m_szDecodeName.empty())
        return;
    if (SavePatrolInfo() == 0)
        Tell(IDS_SAVE_SUCCESS);
    else
        Tell(IDS_SAVE_FAILED);
}

void CConfigPatrol::keyPressEvent(QKeyEvent* pEvent)
{
    const int nKey = pEvent->key();
    // QDialog would close on Escape and press a default button on Enter, and the page would vanish
    // from the settings dialog around it. Accepting the key also keeps it from the parent.
    if (nKey == Qt::Key_Escape || nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
