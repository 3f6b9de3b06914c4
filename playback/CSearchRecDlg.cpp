/*
 * Runs a playback page that finds recordings on the local disk, on a device's card or on a
 * platform, lists them by file or as day rows on a time line, and plays them in a fixed set of
 * panes. Searches leave the interface thread: workers and device callbacks answer as posted
 * events, which event() hands to the matching handler, and sequence numbers reject answers to a
 * stopped or replaced search. Rows and panes are tied by index, with -1 for no link, so whatever
 * ends a replay must also release its row. CreateControls has to run first, since the later code
 * looks controls up by id and uses them unchecked.
 */
#include "playback/CSearchRecDlg.h"
#include "playback/RelayHandOver.h"

#include "compat/ModuleDir.h"
#include "controls/CGdipButton.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/CTGroupBox.h"
#include "controls/CTransparentStatic.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/tree/CDeviceListDlg.h"
#include "playback/CPlayBackAtl.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/face/DevMessages.h"
#include "foundation/AppGlobals.h"
#include "foundation/Log.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "playback/CCropDlg.h"
#include "playback/CPlayBackTollBar.h"
#include "playback/CTimeFieldEdit.h"
#include "playback/LocalSearchWorker.h"
#include "playback/RemoteRecSearch.h"
#include "recording/RecPaths.h"
#include "sdk/travik/TravikControl.h"
#include "video/CVideoToolbarDlg.h"
#include "video/SaveFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimeEdit>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace {

constexpr COLORREF PAGE_BACK = RGB(230, 229, 227);

// A legend text of the by-time view: the text drawn on a cell of the colour
// it explains; around the text the page shows through (the legend's texts
// overlap their neighbours a little).
class CLegendStatic final : public QLabel {
public:
    CLegendStatic(const QColor& clrText, QWidget* pParent) : QLabel(pParent), m_clrTextBack(clrText) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int nFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        // Only the part of the text that lies inside the widget is filled, so the rest of the
        // label stays transparent and a neighbour drawn beneath it is not wiped out.
        p.fillRect(fontMetrics().boundingRect(rect(), nFlags, text()).intersected(rect()), m_clrTextBack);
        p.setPen(Qt::black);
        p.drawText(rect(), nFlags, text());
    }

private:
    QColor m_clrTextBack;
};

} // namespace

// The timer lambda captures this, so the timers must not outlive the page; they are a member for
// that reason.
CSearchRecDlg::CSearchRecDlg(const QRect& rcPage, QWidget* pParent)
    : QWidget(pParent), m_rcPage(rcPage), m_rcCreated(rcPage), m_timers(this, [this](unsigned n) { OnTimer(n); })
{
    setObjectName(QString::number(IDD));
    RegisterPostTarget(this);
    // -1 marks a pane that shows no list row and a pane without a platform replay. Zero would not
    // do, because it is a valid row index.
    m_nPaneListRow.fill(-1);
    m_nPltReplayId.fill(-1);
    // The relay library's replay frames and download progress come to this page.
    CRelayHandOver::Instance().SetPage(this);
    setAutoFillBackground(false);
}

// Teardown goes from the producers to the consumers: search workers first, then the event filter,
// downloads and streams, and the panes last, because streams still deliver into them until they
// are stopped.
CSearchRecDlg::~CSearchRecDlg()
{
    StopLocalSearch();
    StopDaySearches();
    // OnInitDialog installed the page as a filter on the whole application, so it is taken off
    // before the members its handler may use are torn down.
    qApp->removeEventFilter(this);
    // A download still running ends here; its partial file goes with it.
    if (m_bDownload && m_stDevInfo.pTravikCtrl && m_lDloadTravikId)
        m_stDevInfo.pTravikCtrl->StopDownload(m_lDloadTravikId);
    // Devices and the platform stop streaming into panes that go.
    StopDeviceReplays();
    StopAllPlatformReplay();
    CRelayHandOver::Instance().SetPage(nullptr);
    // The hooks are cleared only while they still name this page. If another page has attached
    // itself in the meantime, its registration is left alone.
    if (g_pTravikEvents && g_pTravikEvents->m_pSearchRecPage == this) {
        g_pTravikEvents->m_pSearchRecPage = nullptr;
        g_pTravikEvents->m_pSearchRecWnd = nullptr;
    }
    DestroyPanes();
}

// Returns null for an id that was never registered. Callers in this class mostly use the result
// directly, so an id may be used that way only if CreateControls or OnInitDialog puts it into the
// map.
QWidget* CSearchRecDlg::Ctrl(int nId) const
{
    auto it = m_mapCtrl.find(nId);
    return it == m_mapCtrl.end() ? nullptr : it->second;
}

// qobject_cast passes null through and also gives null for a control of another class, so callers
// need just one check.
CTransparentStatic* CSearchRecDlg::Static(int nId) const { return qobject_cast<CTransparentStatic*>(Ctrl(nId)); }

void CSearchRecDlg::CreateControls()
{
    // Gives a control its id twice: as object name and as key of the map that Ctrl() searches. A
    // control created without this step cannot be found by id.
    auto reg = [this](QWidget* p, int nId) {
        p->setObjectName(QString::number(nId));
        m_mapCtrl[nId] = p;
        return p;
    };
    // A string id of 0 leaves the label empty; such labels, for example the status line, are
    // filled at run time.
    auto statics = [&](std::initializer_list<std::pair<int, unsigned>> list) {
        for (auto [nId, nText] : list) {
            auto* p = new CTransparentStatic(this);
            reg(p, nId);
            if (nText)
                p->setText(ResText(nText));
        }
    };
    reg(new CTGroupBox(ResText(450), this), 1076);
    statics({{1126, 451}, {1240, 452}, {1241, 453}, {1242, 454}, {1243, 455}, {1248, 455}, {1245, 456}, {1246, 457},
             {1247, 458}, {1249, 459}, {1233, 460}, {1251, 0}, {1250, 0}, {1374, 480}, {1428, 400}, {1376, 0},
             {1372, 1477}, {1373, 1478}, {1398, 1089}, {1371, 509}, {1375, 0}});
    // The legend of the time line's colours: red alarm, green plan, grey none.
    for (auto [nId, nText, clr] : {std::tuple{1395, 1405u, QColor(255, 0, 0)}, std::tuple{1396, 1403u, QColor(0, 128, 0)},
                                   std::tuple{1397, 1404u, QColor(192, 192, 192)}})
        reg(new CLegendStatic(clr, this), nId)->setProperty("text", ResText(nText));
    auto button = [&](int nId, unsigned nPng, unsigned nText) {
        auto* p = new CGdipButton(this);
        reg(p, nId);
        p->LoadImage(nPng);
        p->SetCaption(ResText(nText));
        return p;
    };
    button(IDC_QUERY, 189, 461);
    button(IDC_PREPAGE, 189, 462);
    button(IDC_NEXTPAGE, 189, 463);
    button(IDC_STOPDOWNLOAD, 189, 464);
    button(IDC_DOWNLOAD, 190, 465);
    button(IDC_FILE_VIEW, 190, 1090);
    button(IDC_TIME_VIEW, 190, 1091);
    button(IDC_CUT, 190, 1527);
    button(1425, 190, 465);
    button(1427, 190, 464);
    // The order of the items matters: the code works with the index and not the text. Index 1 of
    // the source box, for example, means the device card throughout this class.
    auto combo = [&](int nId, std::initializer_list<unsigned> items) {
        auto* p = new QComboBox(this);
        reg(p, nId);
        for (unsigned n : items)
            p->addItem(ResText(n));
        p->setCurrentIndex(0);
        return p;
    };
    m_pSource = combo(IDC_SOURCE, {466, 467});
    m_pRecType = combo(IDC_RECTYPE, {468, 469, 470, 471});
    m_pMedia = combo(IDC_MEDIA, {472, 473});
    m_pStream = combo(IDC_STREAM, {468, 482, 483});
    // The default range is the whole of today, from 00:00:00 to 23:59:59, so a search without any
    // change to the fields covers the current day.
    const QDate today = QDate::currentDate();
    m_pStart = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_pEnd = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    for (auto [p, nId] : {std::pair{m_pStart, IDC_START}, std::pair{m_pEnd, IDC_END}}) {
        reg(p, nId);
        p->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        p->setCalendarPopup(true);
    }
    m_pMinSize = new QLineEdit(QStringLiteral("-1"), this);
    m_pMaxSize = new QLineEdit(QStringLiteral("-1"), this);
    reg(m_pMinSize, IDC_MINSIZE);
    reg(m_pMaxSize, IDC_MAXSIZE);
    m_pList = new CReportCtrl(this);
    reg(m_pList, IDC_LIST);
    auto* pAll = new QCheckBox(ResText(585), this);
    reg(pAll, IDC_SELECT_ALL);
    m_pQueryDay = new QDateEdit(today, this);
    reg(m_pQueryDay, IDC_QUERY_DAY);
    m_pQueryDay->setCalendarPopup(true);
    m_pQueryDay->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_pSyncCheck = new QCheckBox(ResText(1406), this);
    reg(m_pSyncCheck, IDC_SYNC_CHECK);
    m_pSyncTime = new CTimeFieldEdit(QTime(0, 0, 0), this);
    reg(m_pSyncTime, IDC_SYNC_TIME);
    auto* pPlay = new CGdipButton(this);
    reg(pPlay, IDC_SYNC_PLAY);
    pPlay->LoadImage(190);
    pPlay->SetCaption(ResText(1407));
    for (int nId : {1402, 1403}) {
        auto* p = new CTimeFieldEdit(QTime(0, 0, 0), this);
        reg(p, nId);
        p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    }
    m_pSyncTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The scroll bar gets no id and is in neither view set; it is reached only through its member
    // pointer.
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    m_pVScroll->hide();

    // The two vectors hold the ids that belong to the by-file and the by-time view. A new control
    // of one view has to be entered here as well as created.
    m_vecFileSet = {1076, 1126, 1240, 1241, 1242, 1243, 1248, 1245, 1246, 1247, 1249, 1233, 1251, 1250,
                    IDC_QUERY, IDC_PREPAGE, IDC_NEXTPAGE, IDC_DOWNLOAD, IDC_SOURCE, IDC_RECTYPE, IDC_MEDIA,
                    IDC_STREAM, IDC_START, IDC_END, IDC_MINSIZE, IDC_MAXSIZE, IDC_LIST, IDC_SELECT_ALL};
    // The download-by-time group (1428, 1376, 1372 .. 1375, 1402, 1403,
    // 1425, 1427) stays hidden until a by-time download is offered.
    m_vecTimeSet = {1395, 1396, 1397, 1398, IDC_SYNC_TIME, IDC_SYNC_PLAY, IDC_SYNC_CHECK, 1371, IDC_QUERY_DAY};

    connect(qobject_cast<QPushButton*>(Ctrl(IDC_QUERY)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnSearch);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_PREPAGE)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnPrePage);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_NEXTPAGE)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnNextPage);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_FILE_VIEW)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnFilePlayback);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_TIME_VIEW)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnTimePlayback);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_CUT)), &QPushButton::clicked, this, &CSearchRecDlg::OnBnClickedBtnCut);
    connect(qobject_cast<QPushButton*>(Ctrl(1425)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnDownloadByTime);
    connect(qobject_cast<QPushButton*>(Ctrl(1427)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnStopDownloadByTime);
    connect(qobject_cast<QPushButton*>(Ctrl(IDC_DOWNLOAD)), &QPushButton::clicked, this,
            &CSearchRecDlg::OnBnClickedBtnDownload);
    connect(pPlay, &QPushButton::clicked, this, &CSearchRecDlg::OnBnClickedBtnPlay);
    connect(m_pSyncCheck, &QCheckBox::toggled, this, &CSearchRecDlg::OnBnClickedChkSyncPlay);
    // activated fires only when the user picks an entry, not on setCurrentIndex, so code that sets
    // these boxes must call the handler itself if it wants the same effect.
    connect(m_pSource, &QComboBox::activated, this, &CSearchRecDlg::OnCbnSelchangeSource);
    connect(m_pMedia, &QComboBox::activated, this, &CSearchRecDlg::OnCbnSelchangeMedia);
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this](int nRow, int) { OnNMDblclkListRecFile(nRow); });
    // Ticks or clears every row now in the list. That is the current page only, because the list
    // holds one page of results at a time.
    connect(pAll, &QCheckBox::toggled, this, [this](bool b) {
        for (int i = 0; i < m_pList->GetItemCount(); ++i)
            m_pList->SetCheck(i, b);
    });
    connect(m_pVScroll, &QScrollBar::valueChanged, this, &CSearchRecDlg::OnScroll);
}

// Order matters here: controls first, then panes, time line and toolbar, then the layout, and the
// by-file view at the end. The application-wide event filter comes last, when everything it could
// touch exists.
bool CSearchRecDlg::OnInitDialog()
{
    CreateControls();
    for (int nId : {IDC_DOWNLOAD, IDC_STOPDOWNLOAD})
        Ctrl(nId)->setEnabled(false);
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(false);
    // Columns from the list's client width.
    // The list's client width as the layout will make it (the list is not
    // laid out yet).
    const int w = std::max(m_rcPage.width() - 28, 400) - 2 * m_pList->frameWidth();
    // The first column is widened by 300 at the cost of 100 from each of the other three, so the
    // sum stays at about w. With w = 1000 the widths are 550, 150, 150 and 150.
    m_pList->SetColumnHeader(QString::asprintf("%s,%d; %s,%d; %s,%d; %s,%d", qPrintable(ResText(478)), w / 4 + 300,
                                               qPrintable(ResText(479)), w / 4 - 100, qPrintable(ResText(480)),
                                               w / 4 - 100, qPrintable(ResText(481)), w / 4 - 100));
    m_pList->SetGridLines(true);
    m_pList->SetCheckboxes(1);

    std::string strSnap = SnapshotFolder();
    // Language codes 1, 2, 3 and 5 are folded into 1 for the panes and the others into 0, while
    // the time line further down receives the code itself.
    const long bEnglish = (g_nLanguage == 1 || g_nLanguage == 2 || g_nLanguage == 3 || g_nLanguage == 5) ? 1 : 0;
    // The control id is PANE_ID_BASE plus the index, and the event handlers subtract the base
    // again to find the pane. Both sides have to keep to this.
    for (int i = 0; i < PANE_COUNT; ++i) {
        auto* p = new CPlayBackAtl;
        // The object is stored before Create is tried, so after a failure the slot holds a pane
        // without a window. This is why the searches for an idle pane test GetWindow() as well as
        // the pointer.
        m_pPlayer[static_cast<size_t>(i)] = p;
        if (!p->Create(this, QRect(0, 0, 1, 1), static_cast<unsigned>(PANE_ID_BASE + i)))
            continue;
        p->SetEventSink(this);
        p->SetFullPane(g_nFullDisp);
        p->SetLanguage(bEnglish);
        p->SetSnapshotDir(bEnglish, strSnap);
        // The page also filters the pane windows directly, in addition to the application filter
        // installed at the end.
        p->GetWindow()->installEventFilter(this);
    }
    // The page's own device tree, shown while the page is on an extension
    // screen; its clicks reach the page through the main window like those
    // of the main tree.
    m_pDevListDlg = new CDeviceListDlg(this);
    // The tree stays hidden here; being a child of the page, it is deleted with it by Qt.
    m_pDevListDlg->OnInitDialog();
    m_pDevListDlg->hide();
    m_pMsgDlg = new CResMsgDlg(this);
    m_pMsgDlg->hide();
    m_pTimeLine = new CPlayBackTollBar(this, this);
    m_pTimeLine->setObjectName(QString::number(CPlayBackTollBar::IDD));
    m_pTimeLine->SetLanguage(g_nLanguage);
    WriteLog(LOG_TRACE, "CSearchRecDlg::OnInitDialog(): End create playback toolbar...");
    m_pTimeLine->show();
    // CreateControls assigns the by-time set as a whole, so the time line can be appended only
    // after that call; earlier it would be lost.
    m_vecTimeSet.push_back(CPlayBackTollBar::IDD);
    m_mapCtrl[CPlayBackTollBar::IDD] = m_pTimeLine;
    // Its own video toolbar in playback mode, for the same screens.
    m_pVideoToolbar = new CVideoToolbarDlg(this, 3);
    m_pVideoToolbar->OnInitDialog();
    m_pVideoToolbar->setGeometry(10, 0, std::max(g_nScreenWidth - 18, 1), 40);
    m_pVideoToolbar->ShowTVWallButtons(0, 1);
    m_pVideoToolbar->ShowPlaybackButtons(1);
    m_pVideoToolbar->hide();

    m_bInited = 1;
    Layout();
    OnBnClickedBtnFilePlayback();
    // The sync box starts unchecked, so setChecked(false) changes nothing and emits no toggled
    // signal. The time field and the play button are therefore disabled by hand instead of through
    // OnBnClickedChkSyncPlay.
    m_pSyncTime->setEnabled(false);
    Ctrl(IDC_SYNC_PLAY)->setEnabled(false);
    m_pSyncCheck->setChecked(false);
    Ctrl(1425)->setEnabled(false);
    Ctrl(1427)->setEnabled(false);
    Ctrl(IDC_CUT)->hide();
    // These come after the switch to the by-file view, so the download-by-time group is hidden
    // whatever that switch has shown.
    for (int nId : {1428, 1376, 1374, 1375, 1372, 1402, 1373, 1403, 1425, 1427})
        Ctrl(nId)->hide();
    // Message pre-translation: keys and mouse moves of the page and its
    // children, wherever the focus is.
    qApp->installEventFilter(this);
    return true;
}

// ---------------------------------------------------------------- by file

void CSearchRecDlg::SetStatusText(const QString& strText)
{
    if (CTransparentStatic* p = Static(IDC_STATUS)) {
        p->setText(strText);
        p->PaintText();
    }
}

// Does nothing until OnInitDialog has created the message window, so an early call is lost without
// an error.
void CSearchRecDlg::ShowMessage(unsigned nStringId)
{
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(ResText(nStringId), 2);
}

// Builds the text from m_nTotalPage and m_nCurPage as they stand, so both must be up to date
// before the call. The same unit string follows both numbers.
QString CSearchRecDlg::PageText() const
{
    return QString::asprintf("%s %d %s, %s %d %s", qPrintable(ResText(486)), m_nTotalPage, qPrintable(ResText(487)),
                             qPrintable(ResText(488)), m_nCurPage, qPrintable(ResText(487)));
}

// The stored row numbers refer to the list as it was filled. They must be dropped whenever the
// list is refilled, or OnTimer would write a pane's play state next to an unrelated file.
void CSearchRecDlg::ClearPaneListRows() { m_nPaneListRow.fill(-1); }

// Shows the slice of the results that starts at nFirst and has at most REC_PAGE_ROWS entries. A
// start beyond the end gives an empty list and a negative one counts as 0. Updates are held back
// so that the list is repainted once and not for each row.
void CSearchRecDlg::ListRows(int nFirst)
{
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    const int nEnd = std::min<int>(nFirst + REC_PAGE_ROWS, static_cast<int>(m_lstRecFile.size()));
    for (int i = std::max(nFirst, 0); i < nEnd; ++i) {
        const int nRow = m_pList->InsertItem(m_pList->GetItemCount(),
                                             QString::fromStdString(m_lstRecFile[static_cast<size_t>(i)].FilePath));
        // Column 1 takes the length; column 3 is left empty here because it carries the play state
        // written by OnTimer.
        m_pList->SetItemText(nRow, 1, QString::fromStdString(m_lstRecFile[static_cast<size_t>(i)].FileLength));
    }
    m_pList->setUpdatesEnabled(true);
}

// Fails only when a size field cannot be parsed. The order of the two times is not checked here,
// and if the first size is bad the second is not read, so q must not be used after a false return.
bool CSearchRecDlg::ReadQuery(CLocalRecQuery* q, bool* pSizesBad) const
{
    auto fill = [](const QDateTime& t, CRecTime* p) {
        p->nYear = t.date().year();
        p->nMonth = t.date().month();
        p->nDay = t.date().day();
        p->nHour = t.time().hour();
        p->nMinute = t.time().minute();
        p->nSecond = t.time().second();
    };
    fill(m_pStart->dateTime(), &q->tStart);
    fill(m_pEnd->dateTime(), &q->tEnd);
    // The raw combo indices go into the query, so the item order set in CreateControls is part of
    // the contract with the search.
    q->nRecType = m_pRecType->currentIndex();
    q->nMedia = m_pMedia->currentIndex();
    q->nStream = m_pStream->currentIndex();
    *pSizesBad = !ParseSizeLimit(m_pMinSize->text().toStdString(), &q->nMinSize) ||
                 !ParseSizeLimit(m_pMaxSize->text().toStdString(), &q->nMaxSize);
    return !*pSizesBad;
}

// Returns 0 when a worker has been started, not when files were found; the result comes later
// through OnLocalSearchDone. On -1 no worker is running and the caller has to clear the status
// text.
int CSearchRecDlg::SearchLocalRecFile()
{
    CLocalRecQuery q;
    bool bBad = false;
    if (!ReadQuery(&q, &bBad)) {
        m_pMsgDlg->ShowMessage(ResText(1630), 2);
        return -1;
    }
    if (q.tStart.Key() > q.tEnd.Key()) {
        ShowMessage(491);
        return -1;
    }
    m_lstRecFile.clear();
    // The walk runs on a worker; its result arrives in OnLocalSearchDone.
    StopLocalSearch();
    // The number is raised twice on the way: with 4 as the last one, StopLocalSearch makes it 5
    // and the new worker gets 6. A late answer numbered 4 then no longer matches.
    m_pLocalSearch = std::make_unique<CLocalSearchWorker>(this, ++m_nSearchSeq, m_stDevInfo, q);
    m_bSearchPending = true;
    // If the thread cannot start, no answer will ever arrive, so the worker and the pending flag
    // are both taken back here.
    if (!m_pLocalSearch->Start()) {
        m_pLocalSearch.reset();
        m_bSearchPending = false;
        return -1;
    }
    return 0;
}

// May be called at any time, also with no worker running. The number is raised before the worker
// is stopped, so a result it posts while ending is already out of date.
void CSearchRecDlg::StopLocalSearch()
{
    ++m_nSearchSeq; // whatever the old worker posted is stale now
    m_bSearchPending = false;
    if (m_pLocalSearch) {
        m_pLocalSearch->Stop();
        m_pLocalSearch.reset();
    }
}

// Runs on the interface thread when the worker's event is delivered. The result belongs to that
// event, so the file list is moved out of it and the pointer must not be kept.
void CSearchRecDlg::OnLocalSearchDone(int nSeq, CLocalSearchResult* pResult)
{
    // Posted events cannot be called back, so an answer may still be in the queue after its search
    // was stopped. The number catches a replaced search and the flag one that has already been
    // answered.
    if (nSeq != m_nSearchSeq || !m_bSearchPending || !pResult)
        return; // a search that was stopped or replaced
    m_bSearchPending = false;
    if (m_pLocalSearch) {
        m_pLocalSearch->Stop(); // it ended after its post: a quick join
        m_pLocalSearch.reset();
    }
    // A missing scheme gets its own message; other failures only clear the searching text.
    if (pResult->eResult == ELocalSearch::NoScheme) {
        ShowMessage(492);
        SetStatusText(QString());
        return;
    }
    if (pResult->eResult != ELocalSearch::Ok) {
        SetStatusText(QString());
        return;
    }
    m_lstRecFile = std::move(pResult->vecFiles);
    if (!m_lstRecFile.empty())
        Ctrl(IDC_STOPDOWNLOAD)->setEnabled(true);
    // ShowFirstPage works out the page count from m_nFileCount, so the count has to be set before
    // that call.
    m_nFileCount = static_cast<int>(m_lstRecFile.size());
    ShowFirstPage();
    m_nTotalPage = RecPageCount(static_cast<int>(m_lstRecFile.size()));
    // With no files ShowFirstPage has already told the user, so only the status text is left to
    // clear.
    if (m_nTotalPage == 0) {
        SetStatusText(QString());
        return;
    }
    SetStatusText(PageText());
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_lstRecFile.size() > static_cast<size_t>(REC_PAGE_ROWS));
}

// Replaces any search of the same row, so a row has at most one worker. The rows are independent
// of each other and may be searched at the same time.
void CSearchRecDlg::StartDaySearch(int nRow)
{
    if (nRow < 0 || nRow >= PB_ROWS)
        return;
    StopDaySearch(nRow);
    const size_t i = static_cast<size_t>(nRow);
    // One counter serves all rows, so a number is not shared by two rows and an answer can belong
    // to just one search.
    const int nSeq = ++m_nDaySeqLast;
    m_pDaySearch[i] = std::make_unique<CLocalSearchWorker>(this, nSeq, nRow, m_oPBStatus[i].stDay);
    if (!m_pDaySearch[i]->Start()) {
        WriteLog(LOG_ERROR, "StartDaySearch: no worker for row %d; the day stays empty.", nRow);
        m_pDaySearch[i].reset();
        return;
    }
    // The number is stored after the start without a race: the answer is a posted event, and this
    // thread cannot handle it before it returns to its event loop.
    m_nDaySeq[i] = nSeq;
}

// Leaves the row with number 0, which stands for no search running, and works equally on a row
// that has no worker.
void CSearchRecDlg::StopDaySearch(int nRow)
{
    if (nRow < 0 || nRow >= PB_ROWS)
        return;
    const size_t i = static_cast<size_t>(nRow);
    m_nDaySeq[i] = 0; // whatever the old worker posted is stale now
    if (m_pDaySearch[i]) {
        m_pDaySearch[i]->Stop();
        m_pDaySearch[i].reset();
    }
}

void CSearchRecDlg::StopDaySearches()
{
    for (int n = 0; n < PB_ROWS; ++n)
        StopDaySearch(n);
}

// Takes one row's day result. The file list is used in every case, because a double click plays
// from it, while the map is used only when the recorder has not supplied its own.
void CSearchRecDlg::OnLocalDayDone(int nSeq, int nRow, CLocalSearchResult* pResult)
{
    if (nRow < 0 || nRow >= PB_ROWS || !pResult || nSeq != m_nDaySeq[static_cast<size_t>(nRow)])
        return; // a search that was stopped or replaced
    // This also sets the row's number to 0, so the same answer cannot be accepted a second time.
    // pResult stays valid, as it is held by the event and not by the worker.
    StopDaySearch(nRow); // it ended after its post: a quick join
    _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(nRow)];
    r.stDay.lstFile = std::move(pResult->stDay.lstFile);
    // A recorder channel's map comes from the recorder once it answered.
    if (r.bDeviceMap)
        return;
    r.stDay.szMap = std::move(pResult->stDay.szMap);
    if (m_pTimeLine) {
        const _PB_TIMELINE_ROW* pRow = m_pTimeLine->Row(nRow);
        // The label is copied before ClearRow, since the row it is read from is about to be
        // emptied and then filled again with the same label.
        const std::string strLabel = pRow ? pRow->label : std::string();
        m_pTimeLine->ClearRow(nRow);
        m_pTimeLine->SetRowData(r.stDay.szMap.c_str(), strLabel.c_str(), nRow);
        m_pTimeLine->SetRowDate(nRow, r.stDay.year, r.stDay.month, r.stDay.day);
    }
}

// Checks the input first and resets the paging state after that, so a refused search leaves the
// old list in place. Then exactly one source is asked: the platform, the device card or the local
// disk.
void CSearchRecDlg::OnBnClickedBtnSearch()
{
    // One selected target is enough, a device or a platform channel; with neither there is nothing
    // to search.
    if (m_stDevInfo.DevName.empty() && m_stPltDev.szAddress[0] == '\0') {
        ShowMessage(485);
        return;
    }
    if (m_pStart->dateTime() > m_pEnd->dateTime()) {
        ShowMessage(491);
        return;
    }
    // Sizes are checked before anything is cleared: a typo keeps the list.
    int64_t nDummy = 0;
    // The platform search does not go through these size fields, so a bad entry in them does not
    // block it.
    if (!m_bPltMode && (!ParseSizeLimit(m_pMinSize->text().toStdString(), &nDummy) ||
                        !ParseSizeLimit(m_pMaxSize->text().toStdString(), &nDummy))) {
        m_pMsgDlg->ShowMessage(ResText(1630), 2);
        return;
    }
    // The timer goes first and the pane links next, because both refer to rows that are deleted a
    // few lines below.
    m_timers.KillTimer(TIMER_PLAY_STATUS);
    ClearPaneListRows();
    Ctrl(IDC_PREPAGE)->setEnabled(false);
    Ctrl(IDC_NEXTPAGE)->setEnabled(false);
    // The page counts from 1, while the first item and the page index count from 0. They have to
    // be reset together, or the page buttons would step from the wrong place.
    m_nCurPage = 1;
    m_nFirstItem = 0;
    m_nPageIndex = 0;
    m_nTotalPage = 0;
    SetStatusText(QString());
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    m_pList->setUpdatesEnabled(true);
    Ctrl(IDC_STOPDOWNLOAD)->setEnabled(false);
    SetStatusText(ResText(507));
    if (m_bPltMode) {
        if (!SearchPlatformRecFile(m_nPageIndex))
            SetStatusText(QString());
        return;
    }
    if (m_pSource->currentIndex() == 1) {
        WriteLog(LOG_TRACE, "CSearchRecDlg::OnBnClickedBtnSearch():Begin search remote record file.");
        // A recorder channel has no card: nothing is asked of it.
        if (m_stDevInfo.DevType == DEV_TYPE_NVR && m_stDevInfo.CurNVRChannel > 0) {
            // Said as it is: its records are found by day, in the by-time view.
            ShowMessage(IDS_RECORDER_BY_DAY);
            SetStatusText(QString());
            return;
        }
        // Counts of pages expected and received start again, so pages of an earlier query are not
        // added to the new one.
        m_nRemotePages = 0;
        m_nRemotePagesGot = 0;
        if (SearchRemoteRecFile(0, 1) != 0) {
            ShowMessage(490);
            SetStatusText(QString());
        }
        return;
    }
    WriteLog(LOG_TRACE, "CSearchRecDlg::OnBnClickedBtnSearch():Begin search local record file.");
    // The status text stays "Searching..." until the worker answers.
    if (SearchLocalRecFile() != 0)
        SetStatusText(QString());
}

// Expects m_lstRecFile and m_nFileCount to be set and m_nCurPage to be 1. Returns -1 when there is
// nothing to show, after telling the user, and 0 otherwise.
int CSearchRecDlg::ShowFirstPage()
{
    m_pList->DeleteAllItems();
    if (m_lstRecFile.empty()) {
        ShowMessage(489);
        SetStatusText(QString());
        return -1;
    }
    ListRows(0);
    m_nTotalPage = RecPageCount(m_nFileCount);
    if (m_nTotalPage == 0) {
        SetStatusText(QString());
        return -1;
    }
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_nTotalPage > 1 && m_nCurPage < m_nTotalPage);
    if (m_nTotalPage <= 1)
        Ctrl(IDC_PREPAGE)->setEnabled(false);
    SetStatusText(PageText());
    return 0;
}

// For local results the whole list is already in memory, so a step only shows another slice. Card
// and platform results are left to RemotePageStep.
void CSearchRecDlg::OnBnClickedBtnPrePage()
{
    ClearPaneListRows();
    if (m_bPltMode || m_pSource->currentIndex() == 1) {
        RemotePageStep(false);
        return;
    }
    if (m_nCurPage <= 1)
        return;
    m_timers.KillTimer(TIMER_PLAY_STATUS);
    // The first item and the page number move together; the floor of 0 keeps the slice valid even
    // if they should get out of step.
    m_nFirstItem = std::max(m_nFirstItem - REC_PAGE_ROWS, 0);
    ListRows(m_nFirstItem);
    m_nCurPage -= 1;
    SetStatusText(PageText());
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_nCurPage < m_nTotalPage);
    Ctrl(IDC_PREPAGE)->setEnabled(m_nCurPage > 1);
}

// Mirror of the step back: on the last page it returns before m_nFirstItem moves, so the slice
// never starts beyond the results.
void CSearchRecDlg::OnBnClickedBtnNextPage()
{
    ClearPaneListRows();
    if (m_bPltMode || m_pSource->currentIndex() == 1) {
        RemotePageStep(true);
        return;
    }
    if (m_nCurPage >= m_nTotalPage)
        return;
    m_timers.KillTimer(TIMER_PLAY_STATUS);
    m_nFirstItem += REC_PAGE_ROWS;
    ListRows(m_nFirstItem);
    m_nCurPage += 1;
    SetStatusText(PageText());
    Ctrl(IDC_NEXTPAGE)->setEnabled(m_nCurPage < m_nTotalPage);
    Ctrl(IDC_PREPAGE)->setEnabled(m_nCurPage > 1);
}

// Looks only at the first m_nPaneCount panes, and a pane whose window could not be created does
// not count as idle.
bool CSearchRecDlg::HasIdlePane() const
{
    for (int i = 0; i < m_nPaneCount && i < PANE_COUNT; ++i) {
        CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
        if (p && p->GetWindow() && !p->IsPlaying())
            return true;
    }
    return false;
}

// Plays a listed file. A platform file goes to the platform, a card file is played from its
// downloaded copy or else straight from the camera, and a local file is opened directly. Without
// an idle pane nothing happens, so a running replay is not pushed aside.
void CSearchRecDlg::OnNMDblclkListRecFile(int nRow)
{
    if (!HasIdlePane() || nRow < 0 || nRow >= m_pList->GetItemCount())
        return;
    std::string strPath = m_pList->GetItemText(nRow, 0).toStdString().substr(0, 1023);
    if (strPath.empty())
        return;
    if (m_bPltMode) {
        PlayPlatformFile(strPath.substr(0, WZ_PATH_LEN - 1));
        return;
    }
    if (m_pSource->currentIndex() == 1) {
        // A file on the device card: its downloaded copy, by its base name
        // alone, inside the download folder.
        const std::string strBase = SafePathComponent(strPath.substr(strPath.rfind('/') + 1));
        // From "/a/b/c.mp4" only "c.mp4" is left. For a path without a slash, rfind gives npos,
        // and adding 1 wraps it to 0, so the whole text is taken as the name.
        const std::string strCopy = m_strDownloadDir + strBase;
        std::error_code ec;
        // The folder and the name are tested before the disk: with an empty name the path would be
        // the folder itself. The error_code form does not throw when the file is missing.
        const bool bCopy = !m_strDownloadDir.empty() && !strBase.empty() && std::filesystem::is_regular_file(strCopy, ec);
        // A picture is not asked of the camera as a replay. Without a downloaded copy it ends in
        // message 493 below.
        const bool bPicture = strPath.size() >= 4 && strPath.compare(strPath.size() - 4, 4, ".jpg") == 0;
        if (!bCopy && !bPicture && strPath[0] == '/') {
            // Not here yet: the camera plays it from its card.
            if (StartFrontEndPlay(strPath, nRow) != 0) {
                ShowMessage(493);
                return;
            }
            m_timers.SetTimer(TIMER_PLAY_STATUS, 1000);
            return;
        }
        if (!bCopy) {
            ShowMessage(493);
            return;
        }
        strPath = strCopy;
    }
    // Opens the file in pane i and moves the pane's link to the new row. The state text of the old
    // row is cleared here, because OnTimer writes only to the rows that panes are linked to now.
    auto use = [&](int i) {
        CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
        const int nOld = m_nPaneListRow[static_cast<size_t>(i)];
        if (nOld >= 0)
            m_pList->SetItemText(nOld, 3, QString());
        p->PlayControl(3, 0);
        p->PlayControl(9, 0);
        p->OpenFile(strPath);
        m_szPaneFile[static_cast<size_t>(i)] = strPath;
        m_nPaneListRow[static_cast<size_t>(i)] = nRow;
    };
    // The selected pane is preferred if it is idle; otherwise the first idle one by index is
    // taken, and a playing pane is left alone.
    CPlayBackAtl* pSel = GetPane(m_nSelPane);
    if (pSel && pSel->GetWindow() && !pSel->IsPlaying()) {
        use(m_nSelPane);
    } else {
        for (int i = 0; i < PANE_COUNT; ++i) {
            CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
            if (p && p->GetWindow() && !p->IsPlaying()) {
                use(i);
                break;
            }
        }
    }
    // From now on OnTimer refreshes the state column once a second; the next search or page step
    // stops it.
    m_timers.SetTimer(TIMER_PLAY_STATUS, 1000);
}

void CSearchRecDlg::OnBnClickedChkSyncPlay()
{
    const bool b = m_pSyncCheck->isChecked();
    m_pSyncTime->setEnabled(b);
    Ctrl(IDC_SYNC_PLAY)->setEnabled(b);
}

// Starts the rows of the time line together at the time in the sync field, with 01:02:05 giving
// second 3725. The number of starts is limited by the panes that are neither playing nor held by a
// row, and by the number of panes in the layout.
void CSearchRecDlg::OnBnClickedBtnPlay()
{
    const QTime t = m_pSyncTime->time();
    const int nSec = t.hour() * 3600 + t.minute() * 60 + t.second();
    int n = 0;
    for (int i = 0; i < PANE_COUNT; ++i) {
        CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
        if (p && p->GetWindow() && !p->IsPlaying() && !IsPaneUsedByRow(i))
            ++n;
    }
    n = std::min(n, m_nPaneCount);
    const int nSaved = m_nSelPane;
    // With no pane selected, FreePaneForTimeline goes through the panes from 0 upwards, so the
    // rows fill them in order. The selection is put back at the end.
    m_nSelPane = NO_PANE;
    int nStarted = 0;
    // A map of 1440 times 'C' is a day without any record, one character for each minute; such
    // rows are passed over and use up no pane.
    const std::string strEmpty(1440, 'C');
    for (int i = 0; i < PB_ROWS && nStarted < n; ++i) {
        const _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
        const _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
        // A row qualifies when it is occupied, which shows in its stored index being equal to its
        // position, and is not playing yet.
        const bool bUsed = (r.nIndex == i && !r.playing) || (pr.row == i && !pr.playing);
        if (!bUsed || r.stDay.szMap == strEmpty)
            continue;
        OnTimelineDblClk(i, nSec);
        ++nStarted;
    }
    m_nSelPane = nSaved;
}

// Gives the selected pane if it is free, else the first free one, else -1. Free is stricter than
// not playing: a pane already promised to a row or to a device replay is not given away.
int CSearchRecDlg::FreePaneForTimeline() const
{
    auto idle = [this](int i) {
        CPlayBackAtl* p = GetPane(i);
        if (!p || !p->GetWindow() || p->IsPlaying() || IsPaneUsedByRow(i))
            return false;
        // A device replay waiting for its first media holds its pane.
        for (const auto& [id, nPane] : m_mapNvr)
            if (nPane == i)
                return false;
        return true;
    };
    if (m_nSelPane >= 0 && m_nSelPane < PANE_COUNT && idle(m_nSelPane))
        return m_nSelPane;
    for (int i = 0; i < PANE_COUNT; ++i)
        if (idle(i))
            return i;
    return -1;
}

// Handles a click on a row at a second of its day, and also the request to remove it. The row
// decides the route: platform replay, recorder channel or local files. The checks have to stay in
// this order, since each branch returns and the local one assumes the others did not apply.
void CSearchRecDlg::OnTimelineDblClk(int nRow, int nSecond)
{
    if (nRow < 0 || nRow >= PB_ROWS)
        return;
    _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(nRow)];
    if (m_oPltReplay[static_cast<size_t>(nRow)].row == nRow) {
        // For a platform row any negative second means removal; for the other rows it is the value
        // TIMELINE_STOP_ROW that stops them.
        if (nSecond < 0)
            RemovePlatformLine(nRow);
        else
            OpenPlatformLine(nRow, std::clamp(nSecond, 0, 86399));
        return;
    }
    if (r.nIndex != nRow)
        return;
    if (nSecond == TIMELINE_STOP_ROW) {
        // A recorder is told to stop too: nothing keeps streaming into a
        // line that is gone.
        if (r.playing)
            StopNvrReplayOfRow(r);
        if (r.playing && GetPane(r.pane))
            GetPane(r.pane)->Stop();
        // Must come after the two stops, because it sets r.pane to -1 and the pane could then no
        // longer be reached through the row.
        ReleaseRowOfPane(r.pane);
        return;
    }
    if (_DEV_INFO nvr; FindNvrOfRow(r, &nvr)) {
        const int s = std::clamp(nSecond, 0, 86399);
        // A recorder row that is already playing keeps its stream and its pane; only the position
        // is changed.
        if (r.playing && GetPane(r.pane) && nvr.pTravikCtrl) {
            nvr.pTravikCtrl->NvrReplayControl(nvr.lTravikId, nvr.CurNVRChannel, 9, s,
                                              DaySecondText(r.stDay.year, r.stDay.month, r.stDay.day, s));
            // The base is rounded down to ten minutes: for second 3725 it is 3725 - 125 = 3600.
            // OnPlayEvent adds the positions the pane reports to this base.
            r.nStartSec = s - s % 600;
            if (m_pTimeLine)
                m_pTimeLine->SetRowPlayPos(nRow, s);
            return;
        }
        if (!r.playing && !HasIdlePane())
            return;
        const int nPane = OnNVRReplay(r, s);
        if (nPane < 0)
            return;
        // The row is marked as playing only after the replay got a pane, so a failed start leaves
        // it as it was.
        r.pane = nPane;
        r.playing = 1;
        r.nStartSec = s - s % 600;
        if (m_pTimeLine)
            m_pTimeLine->SetRowPlayPos(nRow, s);
        return;
    }
    // Local files: the file that holds the second, else the next one.
    int nOrdinal = 0;
    const _REC_DAY_FILE* pFile = nullptr;
    int i = 0;
    // Relies on the files being sorted by start time: the first one that starts after the click is
    // then the nearest. A file from 3600 lasting 600 seconds holds seconds 3600 to 4199.
    for (const _REC_DAY_FILE& f : r.stDay.lstFile) {
        ++i;
        // A length of 0 is treated as one second, so such a file can still be hit at its start.
        if (nSecond >= f.nStartSec && nSecond < f.nStartSec + std::max(f.nSeconds, 1)) {
            pFile = &f;
            nOrdinal = i;
            break;
        }
        if (!pFile && f.nStartSec > nSecond) {
            pFile = &f;
            nOrdinal = i;
            break;
        }
    }
    if (!pFile)
        return;
    // A row that is playing reuses its own pane, so a second click does not take another one. With
    // no free pane the index is -1, for which GetPane returns null.
    int nPane = r.playing ? r.pane : FreePaneForTimeline();
    CPlayBackAtl* p = GetPane(nPane);
    if (!p)
        return;
    if (p->OpenFile(pFile->strPath) != 0)
        return;
    // A click at 3900 in a file from 3600 starts 300 seconds in. When the click fell into a gap
    // and the next file was taken, the difference is negative and the file plays from its
    // beginning.
    const int nOffset = std::max(nSecond - pFile->nStartSec, 0);
    if (nOffset > 0)
        p->PlayControl(10, nOffset);
    r.playing = 1;
    r.pane = nPane;
    r.nStartSec = pFile->nStartSec;
    // The number counts from 1, which lets OnPlayEvent go on with the following file when this one
    // ends.
    r.stDay.nCurFile = nOrdinal;
    m_szPaneFile[static_cast<size_t>(nPane)] = pFile->strPath;
    if (m_pTimeLine)
        m_pTimeLine->SetRowPlayPos(nRow, std::max(nSecond, pFile->nStartSec));
}

// Covers device rows and platform rows alike. A row without a pane holds -1, so the question makes
// sense only for a real pane index.
bool CSearchRecDlg::IsPaneUsedByRow(int nPane) const
{
    for (int i = 0; i < PB_ROWS; ++i)
        if (m_oPBStatus[static_cast<size_t>(i)].pane == nPane || m_oPltReplay[static_cast<size_t>(i)].pane == nPane)
            return true;
    return false;
}

// Undoes the link between a pane and its device row and resets the row's mark on the time line. It
// does not stop the pane and does not touch platform rows; the caller sees to those.
void CSearchRecDlg::ReleaseRowOfPane(int nPane)
{
    // Rows without a pane also hold -1, so a negative index would match one of them and reset a
    // row that has nothing to do with the call.
    if (nPane < 0)
        return;
    for (_PB_STATUS& r : m_oPBStatus) {
        if (r.pane != nPane)
            continue;
        r.playing = 0;
        r.pane = -1;
        r.nStartSec = 0;
        if (m_pTimeLine && r.nIndex >= 0)
            m_pTimeLine->SetRowPlayPos(r.nIndex, 0);
        break;
    }
}

// ---------------------------------------------------------------- panes

CPlayBackAtl* CSearchRecDlg::GetPane(int nIndex) const
{
    return nIndex >= 0 && nIndex < PANE_COUNT ? m_pPlayer[static_cast<size_t>(nIndex)] : nullptr;
}

// Turns a pane's control id back into its index; an id outside the range gives no pane and is
// ignored, as is a pane that handles the mouse itself.
long CSearchRecDlg::OnMouseEvent(long nCtrlId, long nMessage, long, long)
{
    const int i = static_cast<int>(nCtrlId) - PANE_ID_BASE;
    CPlayBackAtl* p = GetPane(i);
    if (!p || p->IsMouseHandled())
        return 0;
    if (nMessage == 0x0202) {
        // The old frame is removed while m_nSelPane still names the old pane; after the assignment
        // its index would be lost.
        DrawPaneFrame(m_nSelPane, false);
        m_nSelPane = i;
        DrawPaneFrame(i, true);
    } else if (nMessage == 0x0203 && i == 0 && m_bPaneFullScreen && m_bFullScreen && p->IsPlaying()) {
        SwitchFullScreen();
        Layout();
    }
    return 0;
}

// Reports from a pane about its position and the end of its file. The pane knows only its own
// file, so the row that owns it is looked up to turn this into a time of day or into the next
// file.
long CSearchRecDlg::OnPlayEvent(long nCtrlId, long nKind, const std::string& strText)
{
    const int a = static_cast<int>(nCtrlId) - PANE_ID_BASE;
    if (a < 0 || a >= PANE_COUNT)
        return 0;
    if (nKind == CADMOR_EVENT_POSITION) {
        const int nPos = atoi(strText.c_str());
        for (int i = 0; i < PB_ROWS; ++i) {
            const _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
            if (r.playing && r.pane == a) {
                // A position of 35 in a file that starts at 7200 puts the mark at 7235. The upper
                // limit is 86400, so a file running over midnight stays at the end of the row.
                if (m_pTimeLine)
                    m_pTimeLine->SetRowPlayPos(i, std::clamp(nPos + r.nStartSec, 0, 86400));
                return 0;
            }
            const _PLT_REPLAY_INFO& pr = m_oPltReplay[static_cast<size_t>(i)];
            if (pr.playing && pr.pane == a) {
                if (m_pTimeLine)
                    m_pTimeLine->SetRowPlayPos(i, std::clamp(nPos + pr.nStartSec, 0, 86400));
                return 0;
            }
        }
    } else if (nKind == CADMOR_EVENT_END_OF_FILE) {
        for (int i = 0; i < PB_ROWS; ++i) {
            _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
            if (r.pane != a)
                continue;
            int n = 0;
            for (const _REC_DAY_FILE& f : r.stDay.lstFile) {
                // Skips the files up to and including the current one. With nCurFile = 2 of 4 the
                // third is tried, and if it cannot be opened, the fourth.
                if (++n <= r.stDay.nCurFile)
                    continue;
                if (GetPane(a)->OpenFile(f.strPath) != 0)
                    continue;
                r.stDay.nCurFile = n;
                // The base moves with the file, or the positions of the new file would be added to
                // the start of the old one.
                r.nStartSec = f.nStartSec;
                m_szPaneFile[static_cast<size_t>(a)] = f.strPath;
                return 0;
            }
            // No further file could be opened: the pane is stopped and the row gives it up, so
            // both can be used again.
            GetPane(a)->Stop();
            r.stDay.nCurFile = 0;
            r.nStartSec = 0;
            r.playing = 0;
            r.pane = -1;
            if (m_pTimeLine)
                m_pTimeLine->SetRowPlayPos(i, 0);
            return 0;
        }
    }
    return 0;
}

// Looks for the owner of the pane in order: a playing device row first, then a platform replay,
// then a replay from a card. The first that applies ends the search.
long CSearchRecDlg::OnToolbarCommand(long nCtrlId, long nCommand, long nValue)
{
    const int a = static_cast<int>(nCtrlId) - PANE_ID_BASE;
    if (a < 0 || a >= PANE_COUNT)
        return 0;
    for (int i = 0; i < PB_ROWS; ++i) {
        _PB_STATUS& r = m_oPBStatus[static_cast<size_t>(i)];
        if (!r.playing || r.pane != a)
            continue;
        _DEV_INFO nvr;
        const bool bRecorder = FindNvrOfRow(r, &nvr);
        if (nCommand == 3) {
            // The recorder stops sending and the pane is free for another
            // replay of the device.
            if (bRecorder)
                StopNvrReplayOfRow(r);
            // The pane shows nothing more of it.
            if (CPlayBackAtl* p = GetPane(a))
                p->Stop();
            r.playing = 0;
            r.pane = -1;
            r.nStartSec = 0;
            if (m_pTimeLine)
                m_pTimeLine->SetRowPlayPos(i, 0);
            return 0;
        }
        // A row of local files needs nothing more: the pane carries out its own commands.
        if (!bRecorder)
            return 0;
        long c = nCommand, v = nValue;
        // Commands 7 and 6 reach the recorder as command 9 with 600 and -600; the others pass
        // through with their value unchanged.
        if (c == 7) {
            c = 9;
            v = 600;
        } else if (c == 6) {
            c = 9;
            v = -600;
        }
        OnCtrolNVRReplay(static_cast<int>(c), static_cast<int>(v), i);
        return 0;
    }
    // Platform replays are steered on the platform, a card file on the
    // device; local files by the pane itself.
    if (!OnPlatformToolbarCommand(a, nCommand, nValue))
        OnCardReplayCommand(a, nCommand, nValue);
    return 0;
}

// Writes the state of each linked pane into column 3 of its row, with the pane number counted from
// 1. A pane that has stopped leaves the text empty, but its link stays.
void CSearchRecDlg::OnTimer(unsigned nId)
{
    if (nId != TIMER_PLAY_STATUS)
        return;
    for (int i = 0; i < PANE_COUNT; ++i) {
        CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
        const int nRow = m_nPaneListRow[static_cast<size_t>(i)];
        if (!p || nRow < 0)
            continue;
        const QString strText = p->IsPlaying() ? ResText(497) + QString::asprintf("%d:", i + 1) + ResText(504)
                                               : QString();
        m_pList->SetItemText(nRow, 3, strText);
    }
}

void CSearchRecDlg::timerEvent(QTimerEvent* pEvent)
{
    if (!m_timers.HandleTimerEvent(pEvent))
        QWidget::timerEvent(pEvent);
}

// The meeting point with other threads: their results arrive as posted events, so the handlers run
// on the interface thread and need no locks for the page's members.
bool CSearchRecDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CPostedEvent::EventType()) {
        auto* p = static_cast<CPostedEvent*>(pEvent);
        // A message may come without text; the handlers then get an empty string and not a null
        // pointer.
        const auto text = [p] {
            const std::string* pText = p->Payload<std::string>();
            return pText ? *pText : std::string();
        };
        switch (p->Message()) {
        case WM_TIMELINE_PLAY:
            OnTimelineDblClk(static_cast<int>(p->WParam()), static_cast<int>(p->LParam()));
            break;
        case WM_LOCAL_SEARCH_DONE:
            // The payload pointer is handed over as it is and may be null, so OnLocalSearchDone
            // and OnLocalDayDone check it themselves.
            OnLocalSearchDone(static_cast<int>(p->WParam()), p->Payload<CLocalSearchResult>());
            break;
        case WM_LOCAL_DAY_DONE:
            OnLocalDayDone(static_cast<int>(p->WParam()), static_cast<int>(p->LParam()),
                           p->Payload<CLocalSearchResult>());
            break;
        case WM_AUX_RECFILE_RESPONSE:
            OnSearchRemoteRecFileResponse(static_cast<long>(p->WParam()), text());
            break;
        case WM_AUX_NVRREC_RESPONSE:
            OnQueryNVRRecFileResponse(static_cast<long>(p->WParam()), text());
            break;
        case WM_AUX_FILE_STATUS:
            OnAuxFileStatus(static_cast<long>(p->WParam()), static_cast<long>(p->LParam()));
            break;
        case WM_AUX_DOWNLOAD_POS:
            OnDownloadProgress(static_cast<long>(p->WParam()), text());
            break;
        case WM_PLT_REPLAY_DATA:
            if (const CPltFrame* pFrame = p->Payload<CPltFrame>())
                OnPlatformReplayData(*pFrame);
            break;
        case WM_PLT_BYDATE_DATA:
            if (const CPltFrame* pFrame = p->Payload<CPltFrame>())
                OnPlatformReplayByDateData(*pFrame);
            break;
        case WM_PLT_DLOAD_PROGRESS:
            if (const int* pPercent = p->Payload<int>())
                OnPlatformDloadProgress(*pPercent);
            break;
        default:
            break;
        }
        // Reports a posted event as handled even when its message is unknown, so it does not
        // travel on to QWidget.
        return true;
    }
    return QWidget::event(pEvent);
}

// Device streams are stopped before the panes, so nothing new is sent into a pane that is being
// stopped.
int CSearchRecDlg::StopAllPlayback()
{
    StopDeviceReplays();
    for (int i = 0; i < PANE_COUNT; ++i) {
        CPlayBackAtl* p = m_pPlayer[static_cast<size_t>(i)];
        if (!p)
            continue;
        const long nState = p->GetPlayState();
        // A pane in state 1 or 8 gets no Stop call, yet its row is released all the same, so no
        // row stays tied to it.
        if (nState != 1 && nState != 8)
            p->Stop();
        ReleaseRowOfPane(i);
    }
    return 0;
}

// Also called by the destructor after it has stopped the searches; both stop calls do no harm when
// repeated.
int CSearchRecDlg::DestroyPanes()
{
    StopLocalSearch();
    StopDaySearches();
    m_timers.KillTimer(TIMER_PLAY_STATUS);
    // The loop takes each pointer by reference, so the null lands in the array itself and GetPane
    // returns null afterwards instead of a deleted pane.
    for (CPlayBackAtl*& p : m_pPlayer) {
        // The pane's destructor stops and joins its worker.
        delete p;
        p = nullptr;
    }
    return 0;
}

void CSearchRecDlg::OnBnClickedBtnCut()
{
    CCropDlg dlg(nullptr);
    // The two branches have different value categories, so this is a copy whose life the reference
    // extends to the end of the method; it does not follow later changes of the pane's file.
    const std::string& strFile =
        m_nSelPane >= 0 && m_nSelPane < PANE_COUNT ? m_szPaneFile[static_cast<size_t>(m_nSelPane)] : std::string();
    if (!strFile.empty())
        dlg.SetSourcePath(strFile);
    dlg.OnInitDialog();
    dlg.exec();
}

// Runs at every show and not just once, because the event object may not exist yet when the page
// is first created. Once the page is attached the call returns at once.
void CSearchRecDlg::AttachTravikEvents()
{
    if (!g_pTravikEvents || g_pTravikEvents->m_pSearchRecPage == this)
        return;
    g_pTravikEvents->m_pSearchRecWnd = this;
    g_pTravikEvents->m_pSearchRecPage = this;
}

void CSearchRecDlg::showEvent(QShowEvent* pEvent)
{
    AttachTravikEvents();
    QWidget::showEvent(pEvent);
}

// A value from 0 to 99 is a percentage, 100 is the end, and anything else is a failure. So 42
// shows "42%", while TIME_DOWNLOAD_REFUSED shows text 506 and opens a box with its own reason.
void CSearchRecDlg::OnAuxDownloadProgress(long lTravikId, long lValue)
{
    // Progress of another connection is ignored, so only the device of the by-time download can
    // change this text.
    if (lTravikId != m_stNvrDevInfo.lTravikId)
        return;
    // The percentage on the way, the end in words; a failure says why in a box.
    CTransparentStatic* p = Static(1375);
    if (lValue >= 0 && lValue < 100) {
        if (p)
            p->setText(QStringLiteral("%1%").arg(lValue));
        return;
    }
    if (p)
        p->setText(ResText(lValue == 100 ? 494 : 506));
    // The box does not depend on the label: a failure is reported even if the label is missing.
    if (lValue != 100 && m_pMsgDlg)
        m_pMsgDlg->ShowMessage(ResText(lValue == travik::TIME_DOWNLOAD_REFUSED ? IDS_TIME_DLOAD_NO_RECORD
                                                                               : IDS_TIME_DLOAD_BROKEN),
                               CResMsgDlg::MSG_NOTICE);
}
