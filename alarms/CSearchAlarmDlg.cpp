/*
 * Searches the alarm logs under the program directory by device, time span and alarm kind, and
 * lists what it finds. SetDevice and SetPlatformDevice fill the device field and drop the old
 * results. The search button runs SearchAlarmLogs, which checks the input and fills m_lstResult,
 * and then FillResultList, which copies that into the table. KIND_IDS, KIND_STRINGS, KIND_CODES,
 * m_aKind and m_nTypeFilter share one index, so a change in the order of one must be made in all
 * of them. When the page loses its parent it shows a device tree of its own and moves everything
 * else right.
 */
#include "alarms/CSearchAlarmDlg.h"

#include "alarms/AlarmTables.h"
#include "compat/ModuleDir.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/tree/CDeviceListDlg.h"
#include "foundation/DevInfo.h"
#include "sdk/wz/WZ.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

namespace {

// The string id of each kind box, in KIND_IDS order.
constexpr std::array<unsigned, CSearchAlarmDlg::KIND_COUNT> KIND_STRINGS{406, 405, 403, 408, 407, 404, 410,
                                                                         409, 414, 415, 416, 419, 417, 418};

const QColor PAGE_COLOUR(230, 229, 227);

// The type column reads the code by the table of the device's own kind, so
// a recorder's "Disk Full" never shows as a camera's code 1; the logged
// text serves when the code has no row or the device is gone.
std::string TypeText(const SAlarmLogItem& it)
{
    // Stays false when no listed device has the logged name; the code is then looked up as that of
    // a device which is not a recorder.
    bool bRecorder = false;
    {
        // The lock covers only the walk through the device list; the inner block releases it
        // before the texts are looked up.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.DevName == it.DevName) {
                bRecorder = d.DevType == DEV_TYPE_NVR;
                break;
            }
        }
    }
    SAlarmCodeText code;
    // An address conflict skips the lookup, so its logged text is always what the type column
    // shows.
    if (it.Type == ALARM_IP_CONFLICT || !LookupAlarmCode(bRecorder, it.Type, 1, &code))
        return it.AlarmInfo;
    return LoadResString(code.nStringId);
}

} // namespace

// Creates the child widgets first and sets the geometry last, because Layout uses the group box,
// time fields and list without testing them for null.
CSearchAlarmDlg::CSearchAlarmDlg(const QRect& rcPage, QWidget* pParent, std::string strProgramDir)
    : QWidget(pParent), m_strProgramDir(std::move(strProgramDir)), m_rcPage(rcPage)
{
    setObjectName(QString::number(IDD));
    m_pGroup = new QGroupBox(ResText(520), this);
    m_pGroup->setObjectName("1223");
    const struct {
        int nId;
        unsigned nString;
    } labels[7] = {{1126, 521}, {1224, 523}, {1243, 524}, {1194, 525}, {1195, 535}, {1196, 536}, {1197, 537}};
    for (size_t i = 0; i < std::size(labels); ++i) {
        m_aLabel[i] = new QLabel(ResText(labels[i].nString), this);
        m_aLabel[i]->setObjectName(QString::number(labels[i].nId));
    }
    // This text stands for "no device chosen": the search compares the field with the same string
    // and refuses to run while it is there.
    m_pDevice = new QLineEdit(ResText(522), this);
    m_pDevice->setObjectName(QString::number(IDC_DEVICE));
    m_pDevice->setReadOnly(true);
    m_pDevice->setMaxLength(259);
    const QDate today = QDate::currentDate();
    // The span starts out as the whole of today, from 00:00:00 to 23:59:59.
    m_pStart = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_pEnd = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    for (QDateTimeEdit* p : {m_pStart, m_pEnd}) {
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd    HH:mm:ss"));
        p->setCalendarPopup(true);
    }
    m_pStart->setObjectName(QString::number(IDC_START));
    m_pEnd->setObjectName(QString::number(IDC_END));
    m_pAll = new QCheckBox(ResText(526), this);
    m_pAll->setObjectName(QString::number(IDC_ALL));
    // The boxes use clicked, which setChecked does not emit. With toggled, the box for all kinds
    // and the single boxes would set off each other's handlers.
    connect(m_pAll, &QCheckBox::clicked, this, [this] { OnBnClickedAll(); });
    for (size_t i = 0; i < KIND_IDS.size(); ++i) {
        auto* p = new QCheckBox(ResText(KIND_STRINGS[i]), this);
        p->setObjectName(QString::number(KIND_IDS[i]));
        const int nId = KIND_IDS[i];
        connect(p, &QCheckBox::clicked, this, [this, nId] { OnBnClickedKind(nId); });
        m_aKind[i] = p;
    }
    m_pBtnSearch = new QPushButton(ResText(527), this);
    m_pBtnSearch->setObjectName(QString::number(IDC_SEARCH));
    connect(m_pBtnSearch, &QPushButton::clicked, this, [this] { OnBnClickedBtnSearch(); });
    // Every result is shown in one list: the page buttons stay hidden.
    for (const auto& b : {std::pair{IDC_PREV, 528u}, std::pair{IDC_NEXT, 529u}}) {
        auto* p = new QPushButton(ResText(b.second), this);
        p->setObjectName(QString::number(b.first));
        p->hide();
    }
    m_pList = new CReportCtrl(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    // The widths of 180 are only a start; Layout later shares the list's width equally among the
    // four columns. Their order (device, type, time, logged text) is the one FillResultList
    // writes.
    m_pList->SetColumnHeader(QStringLiteral("%1,%2; %3,%4; %5,%6; %7,%8")
                                 .arg(ResText(521))
                                 .arg(180)
                                 .arg(ResText(401))
                                 .arg(180)
                                 .arg(ResText(402))
                                 .arg(180)
                                 .arg(ResText(531))
                                 .arg(180));
    m_pList->SetGridLines(true);
    m_pMsgDlg = new CResMsgDlg(this);
    // The page's own device tree, shown only on an extension monitor; its
    // clicks reach the page through the main window like the main tree's.
    m_pDevListDlg = new CDeviceListDlg(this);
    m_pDevListDlg->hide();
    setGeometry(rcPage);
    Layout();
}

// Turns the page's own device tree on or off. Repeated calls with the same state return early, so
// the tree is not refilled and the layout not redone.
void CSearchAlarmDlg::SetPageShown(int bShown)
{
    const int bOn = bShown ? 1 : 0;
    if (bOn == m_bOnExtraScreen)
        return;
    m_bOnExtraScreen = bOn;
    if (bOn) {
        m_pDevListDlg->OnBnClickedBtnOriginal(); // filled from the current lists
        m_pDevListDlg->show();
    } else {
        m_pDevListDlg->hide();
    }
    Layout();
}

// Moving the page to another parent is what switches the mode: without a parent it is a window by
// itself and needs its own tree; with one, the tree is hidden.
void CSearchAlarmDlg::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    if (pEvent->type() == QEvent::ParentChange)
        SetPageShown(parentWidget() == nullptr ? 1 : 0);
}

// Finds a kind box by its control id; an id not in KIND_IDS gives null, which the callers test
// for.
QCheckBox* CSearchAlarmDlg::Kind(int nId) const
{
    for (size_t i = 0; i < KIND_IDS.size(); ++i)
        if (KIND_IDS[i] == nId)
            return m_aKind[i];
    return nullptr;
}

void CSearchAlarmDlg::Layout()
{
    // The tree takes 5 + 220 pixels, so on an extra screen all other controls start 225 further
    // right; place() adds this offset.
    const int a = m_bOnExtraScreen ? 225 : 0;
    const int w = width();
    const int h = height();
    if (m_pDevListDlg && m_bOnExtraScreen)
        m_pDevListDlg->setGeometry(5, 5, 220, std::max(0, h - 5));
    // Sizes that depend on the window are held at 0 or more, since a very small window would make
    // these differences negative.
    m_pGroup->setGeometry(a + 3, 0, std::max(0, w - a - 13), std::max(0, h - 10));
    auto place = [&](QWidget* p, int x, int y, int cx, int cy) {
        if (p)
            p->setGeometry(a + x, y, cx, cy);
    };
    place(m_aLabel[0], 14, 21, 120, 25);
    place(m_pDevice, 134, 21, 300, 25);
    place(m_aLabel[1], 14, 49, 120, 25);
    // The time fields are as wide as their text needs (at least 160), the
    // "to" label and the end field moving right with them.
    const int cxTime = std::max(160, m_pStart->sizeHint().width());
    // At the minimum width of 160 the "to" label stands at 299 and the end field at 324; if the
    // text needs 190, they move to 329 and 354.
    place(m_pStart, 134, 49, cxTime, 23);
    place(m_aLabel[2], 134 + cxTime + 5, 49, 20, 25);
    place(m_pEnd, 134 + cxTime + 30, 49, cxTime, 23);
    place(m_aLabel[3], 14, 77, 120, 28);
    place(m_pAll, 134, 77, 105, 23);
    place(m_aLabel[4], 14, 105, 120, 28);
    place(m_aLabel[5], 14, 133, 120, 28);
    place(m_aLabel[6], 14, 161, 120, 28);
    // The kind boxes in four columns of at least 110, 130, 130 and 130
    // pixels; a column widens to its longest text (the English ones).
    struct SKindPlace {
        int nId, nRow, nCol, cx;
    };
    static constexpr SKindPlace KIND_PLACES[] = {
        {1229, 0, 0, 110}, {1217, 0, 1, 130}, {1228, 0, 2, 130}, {1210, 0, 3, 130},
        {1211, 1, 0, 110}, {1213, 1, 1, 130}, {1216, 1, 2, 105},
        {1227, 2, 0, 110}, {1230, 2, 1, 130}, {1212, 2, 2, 105}, {1231, 2, 3, 105},
        {1226, 3, 0, 110}, {1215, 3, 1, 130}, {1214, 3, 2, 130},
    };
    // Two passes are needed: the widest box of each column must be known before any box to its
    // right can be placed. At the minimum widths the fourth column starts at 134 + 110 + 130 + 130
    // = 504; if a text in the third needs 150, it starts at 524.
    std::array<int, 4> aColumn = {110, 130, 130, 130};
    for (const SKindPlace& k : KIND_PLACES)
        if (QCheckBox* p = Kind(k.nId))
            aColumn[size_t(k.nCol)] = std::max(aColumn[size_t(k.nCol)], p->sizeHint().width());
    for (const SKindPlace& k : KIND_PLACES) {
        int x = 134;
        for (int c = 0; c < k.nCol; ++c)
            x += aColumn[size_t(c)];
        const QCheckBox* p = Kind(k.nId);
        const int cx = std::max(k.cx, p ? p->sizeHint().width() : 0);
        // Rows are 28 pixels apart, so the four lie at 105, 133, 161 and 189; the last ends at
        // 212, just above the search button at 217.
        place(Kind(k.nId), x, 105 + 28 * k.nRow, cx, 23);
    }
    place(m_pBtnSearch, 14, 217, 57, 28);
    const int cxList = std::max(0, w - a - 34);
    place(m_pList, 14, 252, cxList, std::max(0, h - 272));
    // Whole-number shares: a window 1000 wide without the tree gives a list of 966 and columns of
    // 241, with 2 pixels left over. A list without width keeps its old columns.
    for (int c = 0; c < 4 && cxList > 0; ++c)
        m_pList->setColumnWidth(c, cxList / 4);
}

void CSearchAlarmDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    Layout();
}

void CSearchAlarmDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap bk(QString::fromStdString(GetModuleDir() + "Images/Pagebk.jpg"));
    if (!bk.isNull())
        painter.drawPixmap(rect(), bk);
    else
        painter.fillRect(rect(), PAGE_COLOUR);
}

// Enter, Escape and Alt+F4 are accepted here so that they do not climb to a parent widget.
void CSearchAlarmDlg::keyPressEvent(QKeyEvent* pEvent)
{
    const int k = pEvent->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
        (k == Qt::Key_F4 && (pEvent->modifiers() & Qt::AltModifier))) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void CSearchAlarmDlg::ResizeForScreen(bool bFullScreen, int nScreenWidth, int nScreenHeight, int nLayoutHeight)
{
    // The same arithmetic as the map page's: a layout height of 768 puts the top at 91, and the
    // normal page is then 781 by 667 pixels, both corner points being included.
    const int nTop = nLayoutHeight * 52 / 768 + 39;
    m_rcPage = bFullScreen ? QRect(QPoint(235, nTop), QPoint(nScreenWidth - 8 - 1, nScreenHeight - 10 - 1))
                           : QRect(QPoint(235, nTop), QPoint(1016 - 1, 758 - 1));
    setGeometry(m_rcPage);
}

// Empties the result vector and the table together, so neither shows records the other has lost.
// Updates are off meanwhile to save repaints.
void CSearchAlarmDlg::ClearResults()
{
    m_lstResult.clear();
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    m_pList->setUpdatesEnabled(true);
}

// Rows found for the previous device would mislead under a new name, so the results go with the
// change. A null device leaves both the field and the results as they are.
void CSearchAlarmDlg::SetDevice(const _DEV_INFO* pDev)
{
    if (!pDev)
        return;
    m_pDevice->setText(QString::fromStdString(pDev->DevName));
    ClearResults();
}

void CSearchAlarmDlg::SetPlatformDevice(const _WZ_DEVICE_ITEM* pItem)
{
    if (!pItem)
        return;
    // Joined with an underscore, so "M1" and "Lobby" give "M1_Lobby"; the search passes this text
    // on as the device name. The cut at 259 matches the field's maximum length.
    const std::string s = std::string(pItem->szMac) + "_" + pItem->szAddress;
    m_pDevice->setText(QString::fromStdString(s.substr(0, 259)));
    ClearResults();
}

void CSearchAlarmDlg::OnBnClickedAll()
{
    const bool b = m_pAll->isChecked();
    for (QCheckBox* p : m_aKind)
        p->setChecked(b);
}

// Only unticking matters. With all kinds on, unticking one clears the box for all and leaves the
// other 13 ticked, so the search then goes by those. Ticking the last missing kind does not set
// the box for all again.
void CSearchAlarmDlg::OnBnClickedKind(int nId)
{
    if (QCheckBox* p = Kind(nId); p && !p->isChecked())
        m_pAll->setChecked(false);
}

// Returns -1 after telling the operator why the input was refused, and 0 when the search ran, even
// if it found nothing. m_lstResult is written only in the second case.
int CSearchAlarmDlg::SearchAlarmLogs()
{
    const QString strDev = m_pDevice->text().left(259);
    if (strDev.isEmpty() || strDev == ResText(522)) {
        m_pMsgDlg->ShowMessage(ResText(534), CResMsgDlg::MSG_NOTICE);
        return -1;
    }
    // 0 marks a kind that is not chosen, and the loop that builds the query skips it. With the box
    // for all ticked every slot stays 0 and q.bAll carries the choice instead.
    m_nTypeFilter.fill(0);
    if (!m_pAll->isChecked())
        for (size_t i = 0; i < KIND_IDS.size(); ++i)
            if (m_aKind[i]->isChecked())
                m_nTypeFilter[i] = KIND_CODES[i];
    const QDateTime tStart = m_pStart->dateTime();
    const QDateTime tEnd = m_pEnd->dateTime();
    // Equal times pass and ask for a single second; only an end before the start is refused.
    if (tEnd < tStart) {
        m_pMsgDlg->ShowMessage(ResText(491), CResMsgDlg::MSG_NOTICE);
        return -1;
    }
    SAlarmLogQuery q;
    q.strDevice = strDev.toStdString();
    q.tStart = static_cast<std::time_t>(tStart.toSecsSinceEpoch());
    q.tEnd = static_cast<std::time_t>(tEnd.toSecsSinceEpoch());
    q.bAll = m_pAll->isChecked();
    for (int n : m_nTypeFilter)
        if (n != 0)
            q.vecTypes.push_back(n);
    m_lstResult = SearchAlarmLogFiles(m_strProgramDir, q);
    return 0;
}

void CSearchAlarmDlg::OnBnClickedBtnSearch()
{
    const QString strDev = m_pDevice->text();
    if (strDev.isEmpty() || strDev == ResText(522)) {
        m_pMsgDlg->ShowMessage(ResText(534), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // A refusal leaves the previous list as it was.
    std::vector<SAlarmLogItem> old;
    // The old results are set aside so that a refused search can put them back, in step with the
    // table, which has not been touched yet. After a successful search they go when this function
    // returns.
    old.swap(m_lstResult);
    if (SearchAlarmLogs() != 0) {
        m_lstResult.swap(old);
        return;
    }
    FillResultList();
    // Also shown when nothing was found, with a count of 0 above an empty table.
    m_pMsgDlg->ShowMessage(
        QStringLiteral("%1 %2 %3").arg(ResText(532)).arg(static_cast<int>(m_lstResult.size())).arg(ResText(533)),
        CResMsgDlg::MSG_NOTICE);
}

// Rebuilds the table from m_lstResult, one row per record in the same order, with repainting off
// until the last row is in. Where TypeText falls back on the logged text, the second and fourth
// columns read the same.
void CSearchAlarmDlg::FillResultList()
{
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    int nRow = 0;
    for (const SAlarmLogItem& it : m_lstResult) {
        m_pList->InsertItem(nRow, QString::fromStdString(it.DevName));
        m_pList->SetItemText(nRow, 1, QString::fromStdString(TypeText(it)));
        // Converted to local time, as the start and end fields are, so the listed times can be
        // compared directly with the span asked for.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(it.DateTime);
        m_pList->SetItemText(nRow, 2, t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        m_pList->SetItemText(nRow, 3, QString::fromStdString(it.AlarmInfo));
        ++nRow;
    }
    m_pList->setUpdatesEnabled(true);
}
