/*
 * Implements the preset, homing, patrol and scan pages of the PTZ panel and turns their button
 * clicks into commands for the selected target. The panel fills a page through SetPresetList or
 * SetTaskList, and the click handlers read the same lists back from m_pPanel. A typical handler
 * checks the target, the list size, the times and any overlap, and then calls Send, which picks
 * the device or the platform route. Presets of an ONVIF device go through the panel's
 * OnvifPresetJob instead. Handlers do not change the rows themselves, so a new or removed entry
 * shows only when the panel supplies a fresh list.
 */
#include "ptz/CPTZTaskPages.h"

#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "ptz/CPTZDlg.h"
#include "ptz/PtzTasks.h"
#include "sdk/onvif/Onvif.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

#include <cstring>

namespace {

constexpr int LIST_X = 4, LIST_Y = 4, LIST_CX = 240, LIST_CY = 200;
// The list ends at x = 4 + 240 = 244, which leaves a gap of 8 before the column of buttons and
// time fields.
constexpr int SIDE_X = 252;

} // namespace

// ---------------------------------------------------------------- common

CPTZTaskPage::CPTZTaskPage(CPTZDlg* pPanel, int nIdd, unsigned nTitle, int nListId)
    : QDialog(nullptr), m_pPanel(pPanel)
{
    setObjectName(QString::number(nIdd));
    // The page is the Qt parent of the table and deletes it. The page itself has no Qt parent, and
    // m_pPanel must stay valid as long as clicks can arrive.
    m_pList = new QTableWidget(this);
    m_pList->setObjectName(QString::number(nListId));
    m_pList->setColumnCount(1);
    m_pList->setHorizontalHeaderLabels({ResText(nTitle)});
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_pList->horizontalHeader()->setStretchLastSection(true);
    m_pList->verticalHeader()->hide();
    m_pList->setShowGrid(true);
    m_pList->setWordWrap(false);
    // Row texts are sent back inside commands when a preset is called or an entry is removed, so
    // the operator must not be able to edit them.
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single selection the first selected range is the whole selection, which SelectedRow
    // relies on.
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setGeometry(LIST_X, LIST_Y, LIST_CX, LIST_CY);
    // A click remembers the row it hit (-1 off the rows).
    connect(m_pList, &QTableWidget::cellClicked, this, [this](int nRow, int) { m_nRow = nRow; });
}

// Makes one fixed-size button and calls pfn on this page at each click. The connection is bound to
// the page and ends with it.
void CPTZTaskPage::Button(int nId, unsigned nText, int x, int y, void (CPTZTaskPage::*pfn)())
{
    auto* p = new QPushButton(ResText(nText), this);
    p->setObjectName(QString::number(nId));
    p->setGeometry(x, y, 110, 24);
    connect(p, &QPushButton::clicked, this, [this, pfn] { (this->*pfn)(); });
}

QTimeEdit* CPTZTaskPage::MakeTime(int nId, int x, int y)
{
    auto* p = new QTimeEdit(this);
    p->setObjectName(QString::number(nId));
    p->setDisplayFormat(QStringLiteral("HH:mm"));
    p->setGeometry(x, y, 110, 24);
    return p;
}

// Minutes since midnight, 0 to 1439, so two times compare as plain numbers: 07:30 gives 450.
// Handlers split the value again with / 60 and % 60.
int CPTZTaskPage::Minutes(const QTimeEdit* p)
{
    const QTime t = p->time();
    return t.hour() * 60 + t.minute();
}

// Replaces all rows but keeps the remembered row selected, so a refresh from the panel does not
// lose the operator's place.
void CPTZTaskPage::FillRows(const std::vector<std::string>& vecTexts)
{
    m_pList->clearContents();
    m_pList->setRowCount(int(vecTexts.size()));
    for (size_t i = 0; i < vecTexts.size(); ++i) {
        // The table takes ownership of the item in setItem and deletes it when it is cleared or
        // replaced.
        auto* pItem = new QTableWidgetItem(QString::fromStdString(vecTexts[i]));
        pItem->setTextAlignment(Qt::AlignCenter);
        m_pList->setItem(int(i), 0, pItem);
    }
    // If the list got shorter the last row is taken: row 4 of five becomes row 3 when four remain.
    // An empty list gives -1, which clears the selection below.
    if (m_nRow > m_pList->rowCount() - 1)
        m_nRow = m_pList->rowCount() - 1;
    if (m_nRow >= 0) {
        m_pList->selectRow(m_nRow);
        m_pList->setCurrentCell(m_nRow, 0);
        m_pList->scrollToItem(m_pList->item(m_nRow, 0));
    } else {
        m_pList->clearSelection();
        m_pList->setCurrentCell(-1, -1);
    }
}

// Asks the table and not m_nRow, because the arrow keys move the selection without a click.
// Returns -1 when nothing is selected, so callers must test for it.
int CPTZTaskPage::SelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_pList->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

// Forgets the recorded message and hides the box, but keeps the box for the next Tell.
void CPTZTaskPage::ClearLastMessage()
{
    m_nLastMsg = 0;
    m_strLastMsg.clear();
    m_strLastCaption.clear();
    if (m_pBox)
        m_pBox->hide();
}

// Records the id, text and caption of the message and then shows it. It returns at once without
// waiting for an answer, so a caller has to leave its handler by itself after a refusal.
void CPTZTaskPage::Tell(unsigned nId, ECaption eCaption, const std::string& strExtra)
{
    QString strText = ResText(nId);
    if (!strExtra.empty())
        strText = QStringLiteral("%1: %2").arg(strText, QString::fromStdString(strExtra));
    QString strCaption;
    switch (eCaption) {
    case ECaption::App:
        strCaption = QApplication::applicationName();
        break;
    case ECaption::VQ:
        strCaption = QStringLiteral("VQ");
        break;
    case ECaption::Title:
        strCaption = QString::fromStdString(g_strTitle);
        break;
    }
    m_nLastMsg = nId;
    m_strLastMsg = strText;
    m_strLastCaption = strCaption;
    // One box per page, shown without a nested event loop: the operator
    // reads it while the panel goes on.
    if (!m_pBox) {
        m_pBox = new QMessageBox(QMessageBox::Information, strCaption, strText, QMessageBox::Ok, this);
        m_pBox->setWindowModality(Qt::NonModal);
    }
    // A reused box still shows the previous message, so caption and text are set on each call.
    m_pBox->setWindowTitle(strCaption);
    m_pBox->setText(strText);
    m_pBox->show();
    // The box is not modal and may lie behind other windows, so it is brought to the front.
    m_pBox->raise();
}

// Accepts the same two cases that Send can serve, so the two conditions have to change together. A
// platform target counts only with a pane, because Send passes that pane on.
bool CPTZTaskPage::HasTarget() const
{
    const CPTZDlg::STarget t = CPTZDlg::SelectedTarget();
    return t.bDevice || (t.bPlatform && t.pWnd);
}

// Returns true when the text was passed to a route, not when the device obeyed. A device is
// preferred to a platform, and nPlatformKind matters only for the latter. pszLog is used as a
// format string with the command as its argument, so it needs one %s and no other placeholder.
bool CPTZTaskPage::Send(const std::string& strText, int nPlatformKind, const char* pszLog)
{
    const CPTZDlg::STarget t = CPTZDlg::SelectedTarget();
    // Also catches commands for which no text could be made, as when the library in
    // CPTZScanDlg::RunOrStop yields none.
    if (strText.empty())
        return false;
    if (t.bDevice) {
        WriteLog(LOG_TRACE, pszLog, strText.c_str());
        CVideoWnd::PtzActionOn(t.strDevId, t.strDevName, strText);
        return true;
    }
    if (t.bPlatform && t.pWnd) {
        // The platform's own preset operation on the channel the pane
        // shows (the same channel the panel's own commands use).
        PtzPlatformHost().PlatformPtzPreset(*t.pWnd, nPlatformKind, strText);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- presets

CPTZPresetDlg::CPTZPresetDlg(CPTZDlg* pPanel) : CPTZTaskPage(pPanel, IDD, 1487, IDC_LIST)
{
    Button(IDC_CALL, 359, SIDE_X, 10, &CPTZPresetDlg::OnBnClickedCall);
    Button(IDC_ADD, 356, SIDE_X, 44, &CPTZPresetDlg::OnBnClickedAdd);
    Button(IDC_REMOVE, 358, SIDE_X, 78, &CPTZPresetDlg::OnBnClickedRemove);
}

void CPTZPresetDlg::SetPresetList(const std::vector<std::string>& lstPreset) { FillRows(lstPreset); }

// Shared by calling and removing a preset. An ONVIF device gets pfnOnvif with the list entry as
// token; other targets get the text that pfnText builds from the row.
void CPTZPresetDlg::ActOnSelectedPreset(ActOnToken pfnOnvif, bool bRefresh, bool bAlways,
                                        std::string (*pfnText)(const std::string&))
{
    const int nRow = SelectedRow();
    const std::vector<std::string>& lst = m_pPanel->PresetList();
    // The row is checked against the panel's current list, since that list is indexed below and
    // may be shorter than the table. The test for a negative row comes first, as -1 cast to size_t
    // would be a huge number.
    if (nRow < 0 || size_t(nRow) >= lst.size() || !HasTarget())
        return;
    const std::string strPreset = m_pList->item(nRow, 0)->text().toStdString();
    const CPTZDlg::STarget t = CPTZDlg::SelectedTarget();
    if (t.bDevice && t.nOnvif) {
        // The lambda carries its own copy of the token, so it does not depend on the panel's list
        // when the job runs.
        const std::string strToken = lst[size_t(nRow)];
        m_pPanel->OnvifPresetJob(
            t,
            [pfnOnvif, strToken](const _OVF_DEV_INFO& info, const char* u, const char* p) {
                return pfnOnvif(&info, u, p, strToken.c_str());
            },
            bRefresh, bAlways);
        return;
    }
    // The row text becomes part of the command text, so one that could break the markup is logged
    // and dropped. The ONVIF branch above passes its token as a plain argument and does not need
    // this check.
    if (!ptz::IsSafeItem(strPreset)) {
        WriteLog(LOG_ERROR, "CPTZPresetDlg: a preset text unsafe to send back is not sent.");
        return;
    }
    Send(pfnText(strPreset), ptz::PLATFORM_TASK_CALL_OR_CLEAR);
}

void CPTZPresetDlg::OnBnClickedCall()
{
    // A call leaves the set of presets as it was, so no refresh is asked for.
    ActOnSelectedPreset(OVF_PTZ_GotoPreset, false, false, &ptz::CallPresetText);
}

// Adds a preset under a number chosen here, not by the operator. The limits are tested before the
// target, so a full list is reported even when no target is selected.
void CPTZPresetDlg::OnBnClickedAdd()
{
    const std::vector<std::string>& lst = m_pPanel->PresetList();
    if (lst.size() >= size_t(ptz::MAX_PRESETS)) {
        Tell(1491, ECaption::App);
        return;
    }
    const int nNew = ptz::NewPresetNumber(lst);
    // A result of 0 means no number could be given, and it is reported with the same message as a
    // full list.
    if (nNew == 0) {
        Tell(1491, ECaption::App);
        return;
    }
    if (!HasTarget())
        return;
    const CPTZDlg::STarget t = CPTZDlg::SelectedTarget();
    if (t.bDevice && t.nOnvif) {
        m_pPanel->OnvifPresetJob(
            t,
            [nNew](const _OVF_DEV_INFO& info, const char* u, const char* p) {
                // An ONVIF preset takes a name, so the number is written as decimal text: 7
                // becomes "7". The buffer lives inside the lambda and is filled when the job runs.
                char szPreset[OVF_PRESET_NAME_LEN] = {};
                std::snprintf(szPreset, sizeof szPreset, "%d", nNew);
                return OVF_PTZ_AddPreset(&info, u, p, szPreset);
            },
            true, false);
        return;
    }
    Send(ptz::SetPresetText(nNew), ptz::PLATFORM_TASK_SET);
}

void CPTZPresetDlg::OnBnClickedRemove()
{
    // Unlike a call, a removal changes the list, so bRefresh is set, and bAlways with it.
    ActOnSelectedPreset(OVF_PTZ_RemovePreset, true, true, &ptz::ClearPresetText);
}

// ---------------------------------------------------------------- timed pages

CPTZTimedPage::CPTZTimedPage(CPTZDlg* pPanel, int nIdd, unsigned nTitle, int nListId, int nStartId, int nEndId)
    : CPTZTaskPage(pPanel, nIdd, nTitle, nListId)
{
    // The fields sit at y = 24 and y = 70 so that the derived pages can put an 18 high label above
    // each, at y = 4 and y = 50.
    m_pStart = MakeTime(nStartId, SIDE_X, 24);
    m_pEnd = MakeTime(nEndId, SIDE_X, 70);
}

// Rows keep the order of lstTasks, so a row number is also an index into the panel's list. Patrol
// and scan removal depend on this.
void CPTZTimedPage::SetTaskList(const std::vector<_PTZ_TIME_TASK>& lstTasks)
{
    std::vector<std::string> vec;
    // The text is a fixed array that may be full without a terminator, so the length is limited to
    // its size.
    for (const _PTZ_TIME_TASK& t : lstTasks)
        vec.emplace_back(t.text, strnlen(t.text, sizeof t.text));
    FillRows(vec);
}

// Tests the free space and the time order and tells the operator what is wrong. Overlaps are left
// to the caller, because the pages compare against different lists.
bool CPTZTimedPage::CheckNewWindow(const std::vector<_PTZ_TIME_TASK>& lstOwn, ECaption eOrder)
{
    if (lstOwn.size() >= size_t(ptz::MAX_TIME_TASKS)) {
        Tell(1491, ECaption::App);
        return false;
    }
    // The start must be strictly earlier, so an empty window such as 08:00 to 08:00 is refused. So
    // is one across midnight: 22:00 to 06:00 gives 1320 against 360.
    if (Minutes(m_pStart) >= Minutes(m_pEnd)) {
        Tell(1492, eOrder);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- homing

CPTZHomingDlg::CPTZHomingDlg(CPTZDlg* pPanel)
    : CPTZTimedPage(pPanel, IDD, 1488, IDC_LIST, IDC_START, IDC_END)
{
    auto* pStart = new QLabel(ResText(1477), this);
    pStart->setObjectName(QStringLiteral("1440"));
    pStart->setGeometry(SIDE_X, 4, 110, 18);
    auto* pEnd = new QLabel(ResText(1478), this);
    pEnd->setObjectName(QStringLiteral("1445"));
    pEnd->setGeometry(SIDE_X, 50, 110, 18);
    Button(IDC_ADD, 356, SIDE_X, 104, &CPTZHomingDlg::OnBnClickedAdd);
    Button(IDC_REMOVE, 358, SIDE_X, 136, &CPTZHomingDlg::OnBnClickedRemove);
}

// A homing window is compared only with other homing windows; patrol and scan times are not looked
// at here.
void CPTZHomingDlg::OnBnClickedAdd()
{
    if (!HasTarget())
        return;
    const std::vector<_PTZ_TIME_TASK>& lst = m_pPanel->HomingTasks();
    if (!CheckNewWindow(lst, ECaption::App))
        return;
    const int a = Minutes(m_pStart), b = Minutes(m_pEnd);
    // FindOverlap gives the clashing task or null. Only its presence matters here, as the message
    // does not name the task.
    if (ptz::FindOverlap(lst, a, b)) {
        Tell(1511, ECaption::Title);
        return;
    }
    const int nNum = ptz::NewTaskNumber(lst);
    // The minutes are split back into hour and minute: 450 is sent as 7 and 30.
    Send(ptz::SetHomingText(nNum, a / 60, a % 60, b / 60, b % 60), ptz::PLATFORM_TASK_SET);
}

// Removes by the text shown in the row, where the patrol and scan pages send the task number. The
// row is therefore checked against the table and not against the panel's list.
void CPTZHomingDlg::OnBnClickedRemove()
{
    if (!HasTarget())
        return;
    const int nRow = SelectedRow();
    if (nRow < 0 || nRow >= ptz::MAX_TIME_TASKS || nRow >= m_pList->rowCount())
        return;
    const std::string strItem = m_pList->item(nRow, 0)->text().toStdString();
    // The whole item text goes inside the preset element: only a text safe
    // there may.
    if (!ptz::IsSafeItem(strItem)) {
        WriteLog(LOG_ERROR, "CPTZHomingDlg: a task text unsafe to send back is not sent.");
        return;
    }
    const std::string strCmd = ptz::ClearPresetText(strItem);
    WriteLog(LOG_TRACE, "Action: delete preset, PtzCmd=%s", strCmd.c_str());
    Send(strCmd, ptz::PLATFORM_TASK_SET);
}

// ---------------------------------------------------------------- patrol

CPTZPatrolDlg::CPTZPatrolDlg(CPTZDlg* pPanel)
    : CPTZTimedPage(pPanel, IDD, 1489, IDC_LIST, IDC_START, IDC_END)
{
    auto* pStart = new QLabel(ResText(1477), this);
    pStart->setObjectName(QStringLiteral("1447"));
    pStart->setGeometry(SIDE_X, 4, 110, 18);
    auto* pEnd = new QLabel(ResText(1478), this);
    pEnd->setObjectName(QStringLiteral("1449"));
    pEnd->setGeometry(SIDE_X, 50, 110, 18);
    Button(IDC_ADD, 356, SIDE_X, 100, &CPTZPatrolDlg::OnBnClickedAdd);
    Button(IDC_REMOVE, 358, SIDE_X, 126, &CPTZPatrolDlg::OnBnClickedRemove);
    Button(IDC_RUN, 359, SIDE_X, 152, &CPTZPatrolDlg::OnBnClickedRun);
    Button(IDC_STOP, 940, SIDE_X, 178, &CPTZPatrolDlg::OnBnClickedStop);
}

// The order of the checks decides which message appears when several things are wrong: full list,
// too few presets, time order, clash with a patrol, clash with a scan.
void CPTZPatrolDlg::OnBnClickedAdd()
{
    if (!HasTarget())
        return;
    const std::vector<_PTZ_TIME_TASK>& lst = m_pPanel->OrbitTasks();
    // CheckNewWindow tests this too, but testing it here reports a full list ahead of the shortage
    // of presets.
    if (lst.size() >= size_t(ptz::MAX_TIME_TASKS)) {
        Tell(1491, ECaption::App);
        return;
    }
    // A patrol needs at least two presets to move between, so a list of 0 or 1 is refused.
    if (m_pPanel->PresetList().size() <= 1) {
        Tell(1493, ECaption::VQ);
        return;
    }
    if (!CheckNewWindow(lst, ECaption::VQ))
        return;
    const int a = Minutes(m_pStart), b = Minutes(m_pEnd);
    if (ptz::FindOverlap(lst, a, b)) {
        Tell(1511, ECaption::Title);
        return;
    }
    // A patrol may not share time with a scan either. A patrol from 08:00 to 10:00 (480 to 600)
    // clashes with a scan from 09:00 to 11:00 (540 to 660), and the message names that scan.
    if (const _PTZ_TIME_TASK* pScan = ptz::FindOverlap(m_pPanel->ScanTasks(), a, b)) {
        Tell(1494, ECaption::VQ, std::string(pScan->text, strnlen(pScan->text, sizeof pScan->text)));
        return;
    }
    const int nNum = ptz::NewTaskNumber(lst);
    Send(ptz::SetOrbitText(nNum, a / 60, a % 60, b / 60, b % 60), ptz::PLATFORM_TASK_SET);
}

void CPTZPatrolDlg::OnBnClickedRemove()
{
    if (!HasTarget())
        return;
    const int nRow = SelectedRow();
    const std::vector<_PTZ_TIME_TASK>& lst = m_pPanel->OrbitTasks();
    if (nRow < 0 || nRow >= ptz::MAX_TIME_TASKS || size_t(nRow) >= lst.size())
        return;
    // The task is identified by its own number and not by its row, as the two may differ: a task
    // numbered 5 in row 2 is deleted as 5.
    Send(ptz::DelOrbitText(lst[size_t(nRow)].nNum), ptz::PLATFORM_TASK_SET);
}

void CPTZPatrolDlg::OnBnClickedRun()
{
    if (!HasTarget())
        return;
    // The same minimum as for adding a patrol, tested again because presets may have been removed
    // since.
    if (m_pPanel->PresetList().size() <= 1) {
        Tell(1493, ECaption::VQ);
        return;
    }
    Send(ptz::ShortText("Orbit"), ptz::PLATFORM_TASK_SET);
}

// The number of presets is not tested here, so a patrol can still be stopped after presets were
// removed.
void CPTZPatrolDlg::OnBnClickedStop()
{
    if (HasTarget())
        Send(ptz::ShortText("OrbitStop"), ptz::PLATFORM_TASK_SET);
}

// ---------------------------------------------------------------- scan

CPTZScanDlg::CPTZScanDlg(CPTZDlg* pPanel) : CPTZTimedPage(pPanel, IDD, 1490, IDC_LIST, IDC_START, IDC_END)
{
    auto* pStart = new QLabel(ResText(1477), this);
    pStart->setObjectName(QStringLiteral("1464"));
    pStart->setGeometry(SIDE_X, 4, 110, 18);
    auto* pEnd = new QLabel(ResText(1478), this);
    pEnd->setObjectName(QStringLiteral("1465"));
    pEnd->setGeometry(SIDE_X, 50, 110, 18);
    Button(IDC_ADD, 356, SIDE_X, 96, &CPTZScanDlg::OnBnClickedAdd);
    Button(IDC_REMOVE, 358, SIDE_X, 118, &CPTZScanDlg::OnBnClickedRemove);
    Button(IDC_BEGIN, 391, SIDE_X, 140, &CPTZScanDlg::OnBnClickedBegin);
    Button(IDC_END_POINT, 392, SIDE_X, 162, &CPTZScanDlg::OnBnClickedEndPoint);
    Button(IDC_RUN, 359, SIDE_X, 184, &CPTZScanDlg::OnBnClickedRun);
    Button(IDC_STOP, 940, SIDE_X, 206, &CPTZScanDlg::OnBnClickedStop);
}

// The counterpart of the patrol page: the window must be clear of the patrols as well as of the
// other scans. The patrols are tested first, so that message wins when both clash.
void CPTZScanDlg::OnBnClickedAdd()
{
    if (!HasTarget())
        return;
    const std::vector<_PTZ_TIME_TASK>& lst = m_pPanel->ScanTasks();
    if (!CheckNewWindow(lst, ECaption::App))
        return;
    const int a = Minutes(m_pStart), b = Minutes(m_pEnd);
    if (const _PTZ_TIME_TASK* pOrbit = ptz::FindOverlap(m_pPanel->OrbitTasks(), a, b)) {
        Tell(1495, ECaption::VQ, std::string(pOrbit->text, strnlen(pOrbit->text, sizeof pOrbit->text)));
        return;
    }
    if (ptz::FindOverlap(lst, a, b)) {
        Tell(1511, ECaption::Title);
        return;
    }
    // The number is picked from the scan list alone, so a scan and a patrol may carry the same
    // one.
    const int nNum = ptz::NewTaskNumber(lst);
    Send(ptz::SetScanText(nNum, a / 60, a % 60, b / 60, b % 60), ptz::PLATFORM_TASK_SET);
}

// Works as on the patrol page: the row selects the entry in the panel's list, and the number of
// that entry is sent.
void CPTZScanDlg::OnBnClickedRemove()
{
    const int nRow = SelectedRow();
    const std::vector<_PTZ_TIME_TASK>& lst = m_pPanel->ScanTasks();
    if (nRow < 0 || nRow >= ptz::MAX_TIME_TASKS || size_t(nRow) >= lst.size() || !HasTarget())
        return;
    Send(ptz::DelScanText(lst[size_t(nRow)].nNum), ptz::PLATFORM_TASK_SET);
}

// The command is only the word, without a position or a task number, and the time fields play no
// part.
void CPTZScanDlg::OnBnClickedBegin()
{
    if (HasTarget())
        Send(ptz::ShortText("ScanBegin"), ptz::PLATFORM_TASK_SET);
}

void CPTZScanDlg::OnBnClickedEndPoint()
{
    if (HasTarget())
        Send(ptz::ShortText("ScanEnd"), ptz::PLATFORM_TASK_SET);
}

// Builds the command in one of two ways. Without a protocol library the XML word goes out as a
// short command; with one, the library makes the text from pszWord and the address of the target.
void CPTZScanDlg::RunOrStop(const char* pszWord, const char* pszXmlWord, const char* pszWhere)
{
    if (!HasTarget())
        return;
    if (!m_pPanel->HasProtocolLibrary()) {
        Send(ptz::ShortText(pszXmlWord), ptz::PLATFORM_TASK_SET);
        return;
    }
    const CPTZDlg::STarget t = CPTZDlg::SelectedTarget();
    // A library without its export makes no text: nothing goes out.
    Send(m_pPanel->LibraryText(t.nPtzAddr, pszWord, 0, 0, pszWhere), ptz::PLATFORM_TASK_SET);
}

// The first word is for the protocol library and the second for the XML command. They differ, so a
// change to one usually needs a look at the other.
void CPTZScanDlg::OnBnClickedRun() { RunOrStop("AutoScan", "ScanOn", "CPTZScanDlg::OnBnClickedButtonScanRun()"); }

void CPTZScanDlg::OnBnClickedStop() { RunOrStop("stop", "ScanOff", "CPTZScanDlg::OnBnClickedButtonScanStop()"); }
