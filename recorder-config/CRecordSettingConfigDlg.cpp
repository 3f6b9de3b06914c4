/*
 * Edits the weekly recording plan of a channel in a grid of days by time slots and sends it to
 * chosen channels. CColorListCtrl holds the mode of each cell, changed by mouse and converted to
 * and from a text of one digit per cell; a delegate and a custom header paint it. The page keeps
 * the plans from 3600 replies in m_mapRecords and loads the selected channel into the grid. Apply
 * fixes the plan and a channel list, SendNext sends one channel per timer step, and OnReplyEvent
 * counts the verdicts until FinishApply can give one message.
 */
#include "recorder-config/CRecordSettingConfigDlg.h"

#include "recorder-config/CHarlixDlg.h"
#include "recorder-config/PageUi.h"
#include "recorder-config/ZoltStrings.h"
#include "recorder-config/ZoltTrace.h"
#include "sdk/pondel/PondelNet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

#include <tinyxml.h>

#include <cstdlib>

// ------------------------------------------------------------ the header

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* pParent) : QHeaderView(Qt::Horizontal, pParent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
}

void CHeaderCtrlCl::paintSection(QPainter* p, const QRect& rc, int nSection) const
{
    p->save();
    int r = m_R, g = m_G, b = m_B;
    // Each pixel row is darker than the one above by m_Gradient: 200 with a step of 2 gives 200,
    // 198, 196. The lower bound of 0 keeps the colour valid in a tall header.
    for (int y = rc.top(); y <= rc.bottom(); ++y) {
        p->fillRect(QRect(rc.left() + 1, y, rc.width() - 1, 1), QColor(r, g, b));
        r = std::max(0, r - m_Gradient);
        g = std::max(0, g - m_Gradient);
        b = std::max(0, b - m_Gradient);
    }
    p->setPen(QColor(160, 160, 160));
    p->drawLine(rc.topRight(), rc.bottomRight());
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(m_fontHeight);
    p->setFont(font);
    p->setPen(m_color);
    // Alignment comes from one character per column, written by InsertColumn: '0' is left, '2' is
    // right, anything else or none is centred.
    const QChar code = nSection < m_Format.size() ? m_Format[nSection] : QChar('1');
    QRect rcText = rc;
    int nAlign = Qt::AlignVCenter;
    if (code == '0') {
        rcText.setLeft(rcText.left() + 3);
        nAlign |= Qt::AlignLeft;
    } else if (code == '2') {
        rcText.setRight(rcText.right() - 3);
        nAlign |= Qt::AlignRight;
    } else {
        nAlign |= Qt::AlignHCenter;
    }
    p->drawText(rcText, nAlign, nSection < m_HChar.size() ? m_HChar[nSection] : QString());
    p->restore();
}

QSize CHeaderCtrlCl::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(static_cast<int>(s.height() * m_fHeight));
    return s;
}

// --------------------------------------------------------------- the grid

bool CellTouchesDrag(int L, int T, int R, int B, int xStart, int yStart, int xEnd, int yEnd)
{
    // Two spans meet when their centres are no further apart than half their summed widths. For a
    // cell from 40 to 60 and a drag from 60 to 100 the centres are 50 and 80, and 30 <= (20 + 40)
    // / 2 holds, so a shared border counts. Absolute sizes make the direction of the drag
    // irrelevant.
    const int w = std::abs(xEnd - xStart);
    const int h = std::abs(yEnd - yStart);
    return std::abs((xStart + xEnd) / 2 - (L + R) / 2) <= ((R - L) + w) / 2 &&
           std::abs((yStart + yEnd) / 2 - (T + B) / 2) <= ((B - T) + h) / 2;
}

namespace {

// Fills each cell with the colour of its mode and draws its text.
class CScheduleDelegate : public QStyledItemDelegate {
public:
    explicit CScheduleDelegate(CColorListCtrl* pGrid) : QStyledItemDelegate(pGrid), m_pGrid(pGrid) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        // Column 0 holds the day name and has no mode; -1 makes ModeColor give it the highlight
        // colour.
        const int nMode = index.column() == 0 ? -1 : m_pGrid->CellMode(index.row(), index.column());
        QRect rc = opt.rect;
        if (index.column() == 0)
            rc.setLeft(rc.left() - 2);
        p->fillRect(rc, m_pGrid->ModeColor(nMode));
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(12);
        p->setFont(font);
        p->setPen(Qt::black);
        const int nAlign = index.column() == 0 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
        p->drawText(opt.rect, nAlign, index.data().toString());
    }

private:
    CColorListCtrl* m_pGrid;
};

} // namespace

CColorListCtrl::CColorListCtrl(QWidget* pParent) : QTableWidget(pParent)
{
    for (auto& row : m_nModes)
        for (int& n : row)
            n = -1;
    const QColor clrHighlight = QApplication::palette().color(QPalette::Highlight);
    m_clrModes = {QColor(255, 255, 255), clrHighlight, QColor(255, 255, 0)};
    m_pHeader = new CHeaderCtrlCl(this);
    setHorizontalHeader(m_pHeader);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new CScheduleDelegate(this));
    setShowGrid(true);
    // The band is a child of the viewport, so it takes mouse positions as they come.
    m_pRubber = new QRubberBand(QRubberBand::Rectangle, viewport());
}

QColor CColorListCtrl::ModeColor(int nMode) const
{
    if (nMode >= 0 && nMode <= 2)
        return m_clrModes[static_cast<size_t>(nMode)];
    return m_clrModes[1]; // no mode yet: the highlight colour
}

void CColorListCtrl::SetRowHeight(int nHeight)
{
    m_nRowHeight = nHeight;
    if (nHeight > 0) {
        // Qt does not go below the minimum section size, so that is lowered first. The default
        // height serves rows added later, the loop those already there.
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setDefaultSectionSize(nHeight);
        for (int r = 0; r < rowCount(); ++r)
            setRowHeight(r, nHeight);
    }
}

int CColorListCtrl::InsertColumn(int nCol, const QString& strHeading, int nFormat, int nWidth, int)
{
    // Heading and alignment live in the header's own lists, where paintSection looks them up by
    // section, so both must grow with each column. A position past the end of a list is added at
    // its end.
    m_pHeader->m_HChar.insert(std::min<int>(nCol, static_cast<int>(m_pHeader->m_HChar.size())), strHeading);
    const QChar code = nFormat == 0 ? '0' : nFormat == 2 ? '2' : '1';
    m_pHeader->m_Format.insert(std::min<int>(nCol, static_cast<int>(m_pHeader->m_Format.size())), code);
    insertColumn(nCol);
    setColumnWidth(nCol, nWidth);
    return nCol;
}

// One digit per cell, day after day: cell (r, c) is character r * SLOTS + c - 1, since column 0 is
// the day name. A null or short text leaves the remaining cells as they are.
void CColorListCtrl::SetSchedule(const char* pszText)
{
    const char* p = pszText ? pszText : "";
    for (int r = 0; r < DAYS; ++r)
        for (int c = 1; c <= SLOTS; ++c)
            if (*p)
                m_nModes[r][c] = *p++ - '0';
    viewport()->update();
}

// Writes the cells in the order SetSchedule reads them, always DAYS * SLOTS characters.
std::string CColorListCtrl::GetSchedule() const
{
    std::string s;
    s.reserve(DAYS * SLOTS);
    for (int r = 0; r < DAYS; ++r)
        for (int c = 1; c <= SLOTS; ++c) {
            const int n = m_nModes[r][c];
            // A cell never marked records nothing: '0'.
            s += static_cast<char>('0' + (n >= 0 && n <= 2 ? n : 0));
        }
    return s;
}

QRect CColorListCtrl::CellRect(int nDay, int nSlot) const
{
    return visualRect(model()->index(nDay, nSlot));
}

void CColorListCtrl::Mark(const QPoint& ptStart, const QPoint& ptEnd)
{
    // Modes 0 and 1 are taken as they are and any other value becomes 2, so a marked cell always
    // holds a mode with a colour.
    const int nMode = m_nCurMode == 0 || m_nCurMode == 1 ? m_nCurMode : 2;
    for (int r = 0; r < DAYS && r < rowCount(); ++r)
        for (int c = 1; c <= SLOTS && c < columnCount(); ++c) {
            // QRect::right() is left + width - 1, so the edges are built from the width and
            // height: left 35 and width 20 give 55, not 54. Rectangles and mouse points are both
            // in viewport coordinates, so this holds in a scrolled grid too.
            const QRect rc = CellRect(r, c);
            if (CellTouchesDrag(rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height(), ptStart.x(),
                                ptStart.y(), ptEnd.x(), ptEnd.y()))
                m_nModes[r][c] = nMode;
        }
    viewport()->update();
}

void CColorListCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    m_ptStart = m_ptEnd = pEvent->position().toPoint();
    m_bDragging = true;
    m_pRubber->setGeometry(QRect(m_ptStart, QSize()));
    m_pRubber->show();
}

void CColorListCtrl::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!m_bDragging)
        return;
    m_ptEnd = pEvent->position().toPoint();
    // A drag up or to the left gives a rectangle of negative size; normalized() swaps its corners
    // so that the band shows.
    m_pRubber->setGeometry(QRect(m_ptStart, m_ptEnd).normalized());
}

void CColorListCtrl::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (!m_bDragging || pEvent->button() != Qt::LeftButton)
        return;
    m_bDragging = false;
    m_pRubber->hide();
    m_ptEnd = pEvent->position().toPoint();
    if (m_ptEnd == m_ptStart) {
        // A click marks the cell under it (not its neighbours on a border).
        const QModelIndex idx = indexAt(m_ptEnd);
        if (idx.isValid() && idx.column() >= 1 && idx.column() <= SLOTS && idx.row() < DAYS) {
            m_nModes[idx.row()][idx.column()] = m_nCurMode == 0 || m_nCurMode == 1 ? m_nCurMode : 2;
            viewport()->update();
        }
        return;
    }
    Mark(m_ptStart, m_ptEnd);
}

// ---------------------------------------------------------------- the page

CRecordSettingConfigDlg::CRecordSettingConfigDlg(CHarlixDlg* pOwner)
    : CConfigPage(pOwner, PAGE_RECORD, IDD, {3600, 3601})
{
    MakeLabel(this, 2162, 3, 10, 30, 8);
    m_cmbChannel = MakeList(this, IDC_CHANNEL, {}, 40, 8, 60);
    m_grid = new CColorListCtrl(this);
    m_grid->setObjectName(QString::number(IDC_GRID));
    m_grid->setGeometry(Dlu(3, 28, 490, 154));
    m_grid->setRowCount(CColorListCtrl::DAYS);
    m_grid->SetRowHeight(30);
    m_grid->InsertColumn(0, ZoltText(1389), 1, 35);
    // Two slots make an hour: slot 1 is headed 0, slot 6 gets 3 and slot 12 gets 6, while slots
    // between them get a blank.
    for (int c = 1; c <= CColorListCtrl::SLOTS; ++c)
        m_grid->InsertColumn(c, c == 1 ? "0" : (c % 6 == 0 ? QString::number(c / 2) : " "), 0, 20);
    // Row 0 carries text 1119, which the maintenance page lists as Day 7; rows 1 to 6 match its
    // Days 1 to 6. The row order is also the day order in the schedule text.
    const unsigned DAY_NAMES[7] = {1119, 1113, 1114, 1115, 1116, 1117, 1118};
    for (int r = 0; r < CColorListCtrl::DAYS; ++r) {
        m_grid->setItem(r, 0, new QTableWidgetItem(ZoltText(DAY_NAMES[r])));
        for (int c = 1; c <= CColorListCtrl::SLOTS; ++c)
            m_grid->setItem(r, c, new QTableWidgetItem(QString()));
    }
    const int anModeIds[3] = {IDC_MODE_NONE, IDC_MODE_TIMED, IDC_MODE_MOTION};
    for (int i = 0; i < 3; ++i) {
        m_aModes[i] = new QRadioButton(ZoltText(static_cast<unsigned>(anModeIds[i])), this);
        m_aModes[i]->setObjectName(QString::number(anModeIds[i]));
        m_aModes[i]->setGeometry(Dlu(10 + i * 70, 194, 65, 10));
        connect(m_aModes[i], &QRadioButton::clicked, this, &CRecordSettingConfigDlg::OnModeClicked);
    }
    m_aModes[0]->setChecked(true);
    m_aModes[2]->hide(); // motion cells come only from the recorder
    {
        QPalette pal = m_aModes[1]->palette();
        pal.setColor(QPalette::WindowText, m_grid->m_clrModes[1]);
        m_aModes[1]->setPalette(pal);
    }
    MakeLabel(this, 2303, 10, 214, 60, 8);
    m_chkAll = MakeCheck(this, IDC_ALL, 80, 213, 60, 10);
    for (int i = 0; i < MAX_CHANNELS; ++i) {
        // The control ids come in two runs: index 15 has 2320 and index 16 starts again at 2327.
        // Sixteen boxes fill a row, so index 16, captioned 17, opens the second one.
        const int nId = i < 16 ? 2305 + i : 2327 + (i - 16);
        char sz[4];
        std::snprintf(sz, sizeof sz, "%02d", i + 1);
        auto* p = MakeCheck(this, nId, 10 + (i % 16) * 30, 234 + (i / 16) * 15, 28, 10, QString::fromLatin1(sz));
        p->setVisible(i < 8);
        m_vecCopy.push_back(p);
    }
    auto* pApply = MakeButton(this, IDC_APPLY, 430, 264, 50, 14);
    m_pSendTimer = new QTimer(this);
    m_pSendTimer->setSingleShot(true);
    connect(m_pSendTimer, &QTimer::timeout, this, &CRecordSettingConfigDlg::SendNext);
    connect(pApply, &QPushButton::clicked, this, &CRecordSettingConfigDlg::OnBnClickedApply);
    connect(m_chkAll, &QCheckBox::clicked, this, &CRecordSettingConfigDlg::OnBnClickedAll);
    connect(m_cmbChannel, &QComboBox::currentIndexChanged, this, &CRecordSettingConfigDlg::OnCbnSelchangeChannel);
}

void CRecordSettingConfigDlg::RefreshChannels()
{
    const CDevInfo* pDev = m_pOwner->m_pCurDevInfo;
    m_nChannelCount = pDev ? std::clamp(pDev->nChannelCount, 0, static_cast<int>(MAX_CHANNELS)) : 0;
    {
        // Clearing and filling the list changes its index, which would run OnCbnSelchangeChannel
        // and alter ticks and grid halfway through.
        const QSignalBlocker block(m_cmbChannel);
        m_cmbChannel->clear();
        for (int i = 1; i <= m_nChannelCount; ++i)
            m_cmbChannel->addItem(QString::number(i));
        m_cmbChannel->setCurrentIndex(m_nChannelCount > 0 ? 0 : -1);
    }
    for (int i = 0; i < m_nChannelCount; ++i)
        m_vecCopy[static_cast<size_t>(i)]->show();
    if (m_nChannelCount > 0)
        m_vecCopy[0]->setChecked(true);
}

void CRecordSettingConfigDlg::ResizeScheduleGrid(int nNarrow)
{
    QRect rc = m_grid->geometry();
    if (nNarrow != 0) {
        rc.setWidth(rc.width() - 100);
        m_bNarrowed = true;
    } else if (m_bNarrowed) {
        // The width is given back only to a grid that was narrowed before, so a call with 0 on an
        // unchanged grid does nothing to its size.
        rc.setWidth(rc.width() + 100);
        m_bNarrowed = false;
    }
    m_grid->setGeometry(rc);
    m_grid->update();
}

void CRecordSettingConfigDlg::OnModeClicked()
{
    int nMode = 0;
    for (int i = 0; i < 3; ++i)
        if (m_aModes[i]->isChecked())
            nMode = i;
    // The index of the button is the mode that the next click or drag writes.
    m_grid->m_nCurMode = nMode;
    m_grid->m_clrModes = {QColor(255, 255, 255), QApplication::palette().color(QPalette::Highlight),
                          QColor(255, 255, 0)};
}

void CRecordSettingConfigDlg::OnBnClickedAll()
{
    for (int i = 0; i < m_nChannelCount; ++i)
        m_vecCopy[static_cast<size_t>(i)]->setChecked(m_chkAll->isChecked());
}

void CRecordSettingConfigDlg::LoadChannel(int nChannel)
{
    // The map key is the place in the reply, so the channel is looked up by nChannelId. That
    // counts from 0, like the list index, though the list shows numbers from 1.
    for (const auto& [nKey, p] : m_mapRecords)
        if (p->nChannelId == nChannel)
            m_grid->SetSchedule(p->szSchedule.c_str());
}

void CRecordSettingConfigDlg::OnCbnSelchangeChannel(int nIndex)
{
    // The tick moves along with the selection, so Apply includes the channel on view unless the
    // user unticks it. An index of -1 (empty list) touches no box.
    if (m_nLastChannel >= 0 && m_nLastChannel < MAX_CHANNELS)
        m_vecCopy[static_cast<size_t>(m_nLastChannel)]->setChecked(false);
    m_nLastChannel = nIndex;
    if (nIndex >= 0 && nIndex < MAX_CHANNELS)
        m_vecCopy[static_cast<size_t>(nIndex)]->setChecked(true);
    LoadChannel(nIndex);
}

void CRecordSettingConfigDlg::OnBnClickedApply()
{
    const int nHandle = m_pOwner->m_nLoginHandle;
    if (nHandle == 0) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1134), 2);
        return;
    }
    if (nHandle < 0 || CurrentSetCode(m_pOwner) != 3601)
        return;
    // The counters and the channel list serve one run at a time, so a new run has to wait until
    // the last verdict is in.
    if (m_bApplying) {
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1459), 2);
        return;
    }
    m_vecToSend.clear();
    for (int i = 0; i < m_nChannelCount; ++i)
        if (m_vecCopy[static_cast<size_t>(i)]->isChecked())
            m_vecToSend.push_back(i);
    if (m_vecToSend.empty())
        return;
    SetPending(m_pOwner, 3601, nHandle);
    // The plan is fixed here: marks made in the grid while channels are still being sent do not
    // split the run between two plans.
    m_strPlan = m_grid->GetSchedule();
    m_nSendHandle = nHandle;
    m_nSent = 0;
    m_nAnswered = 0;
    m_bAnyFailed = false;
    m_bApplying = true;
    SendNext();
}

void CRecordSettingConfigDlg::SendNext()
{
    if (m_vecToSend.empty())
        return;
    // The window moved on (another page, another login): the rest is dropped.
    if (CurrentSetCode(m_pOwner) != 3601 || m_pOwner->m_nLoginHandle != m_nSendHandle ||
        m_pOwner->m_nReqCode != 3601) {
        // The flag has to go as well, or a run whose replies no longer come would keep Apply
        // refused.
        m_vecToSend.clear();
        m_bApplying = false;
        return;
    }
    const int i = m_vecToSend.front();
    m_vecToSend.erase(m_vecToSend.begin());
    // ID is the zero-based channel: list entry 3 is sent as ID="2". Each request describes one
    // channel, hence a ChannelNum of 1.
    const std::string strText = "<RecordConfig>\r\nChannelNum=\"1\"\r\n<ChannelDetail\r\nID=\"" + std::to_string(i) +
                                "\"\r\nSchedule=\"" + m_strPlan + "\"\r\n/>\r\n</RecordConfig>";
    if (IP_NET_DVR_SetDVRConfig(m_nSendHandle, 3601, 0, strText.c_str(), static_cast<int>(strText.size())) != 0) {
        // The first refused call ends the run with one message. Verdicts for channels already sent
        // then arrive with m_bApplying off, and OnReplyEvent shows only the failed ones.
        m_vecToSend.clear();
        m_bApplying = false;
        m_pOwner->m_pMsgDlg->ShowMessage(ZoltText(1132), 2);
        return;
    }
    ++m_nSent;
    // The stored copy follows what was sent, so choosing this channel again shows the new plan
    // without another read. The key is a place in the reply, hence the check of the id.
    auto it = m_mapRecords.find(i);
    if (it != m_mapRecords.end() && it->second->nChannelId == i)
        it->second->szSchedule = m_strPlan;
    if (!m_vecToSend.empty())
        m_pSendTimer->start(SEND_SPACING_MS); // the next channel 50 ms later; the UI goes on
    else
        FinishApply();
}

// Called after the last send and after each verdict of a run, because either can come last. With
// three channels chosen, one sent and one answered, the list is not yet empty and nothing is
// shown; at three sent and three answered the message appears.
void CRecordSettingConfigDlg::FinishApply()
{
    // One message once every channel sent has its verdict.
    if (!m_bApplying || !m_vecToSend.empty() || m_nAnswered < m_nSent)
        return;
    m_bApplying = false;
    m_pOwner->m_pMsgDlg->ShowMessage(CurrentPageName(m_pOwner) + ZoltText(m_bAnyFailed ? 1132 : 1131), 2);
}

void CRecordSettingConfigDlg::OnReplyEvent(const CSDKEvent& ev)
{
    const int nCode = ReplyCode(ev.nCode);
    if (nCode == 3601) {
        if (!m_bApplying) {
            if (ReplyFailed(ev.nCode))
                ShowStoreResult(ev.nCode);
            return;
        }
        ++m_nAnswered;
        m_bAnyFailed = m_bAnyFailed || ReplyFailed(ev.nCode);
        FinishApply();
        return;
    }
    if (nCode != 3600 || ReplyFailed(ev.nCode) || CurrentSetCode(m_pOwner) != 3601)
        return;
    TiXmlDocument doc;
    if (const TiXmlElement* pRoot = ParseReply(doc, ev.strData)) {
        int nCount = 0;
        for (const TiXmlElement* p = pRoot->FirstChildElement(); p; p = p->NextSiblingElement()) {
            if (p->FirstChild())
                continue;
            auto pInfo = std::make_unique<_RecordInfo>();
            const char* pszId = p->Attribute("ID");
            const char* pszPlan = p->Attribute("Schedule");
            // A missing ID counts as channel 0, and a missing plan becomes an empty text, which
            // changes no cell when loaded.
            pInfo->nChannelId = pszId ? std::atoi(pszId) : 0;
            pInfo->szSchedule = pszPlan ? std::string(pszPlan).substr(0, 399) : std::string();
            m_mapRecords[nCount++] = std::move(pInfo);
        }
        // Entries left from a longer, earlier reply go: with 8 channels now and 16 before, keys 8
        // to 15 are erased. A reply without a usable channel keeps the old plans.
        if (nCount > 0)
            m_mapRecords.erase(m_mapRecords.lower_bound(nCount), m_mapRecords.end());
    }
    // The channel on view is loaded again from the stored plans, which replaces marks in the grid
    // that were not applied.
    LoadChannel(m_cmbChannel->currentIndex());
}
