// CQuelvinDlg: construction, start-up, the one-time creation of the
// children, the monitor list, the adapter address and the background.
#include "shell/CQuelvinDlg.h"

#include "foundation/Messages.h"
#include "shell/MainWindowAdapters.h"
#include "shell/MainWindowFace.h"

#include "compat/ModuleDir.h"
#include "compat/Post.h"
#include "controls/CGdiManger.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/NetProbe.h"
#include "foundation/UserInfo.h"
#include "shell/CConfigPage.h"
#include "shell/CEmptyPage.h"
#include "shell/CLogToolDlg.h"
#include "shell/CPageDlg.h"
#include "shell/CSplashDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

#include <cstdio>

namespace {
const char* const CAPTION_STYLE = "QPushButton { border: none; background: transparent; color: #2B313A; }"
                                  "QPushButton:hover { background: #B5BFCB; }";
const char* const CAPTION_CLOSE_STYLE = "QPushButton { border: none; background: transparent; color: #2B313A; }"
                                        "QPushButton:hover { background: #D9483B; color: white; }";
const char* const PANEL_BUTTON_STYLE =
    "QPushButton { border: 1px solid #5A6573; color: black;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #C3CBD5, stop:1 #98A3B0); }"
    "QPushButton:hover { background: #D5DCE4; }";
} // namespace

CQuelvinDlg::CQuelvinDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::FramelessWindowHint), m_timers(this, [this](unsigned nId) { OnTimer(nId); })
{
    setObjectName(QString::number(IDD));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    RegisterPostTarget(this);
    // The other subsystems reach the window, and their workers post to it,
    // from now until it goes.
    m_pFace = MakeMainWindowFace(this);
    SetMainWindow(m_pFace.get());
    SetMainWindowTarget(this);
}

CQuelvinDlg::~CQuelvinDlg()
{
    // Nothing may be posted to a window that is going; what is still
    // queued is freed with the window's pending events.
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
    UnregisterPostTarget(this);
    m_timers.KillAll();
    qApp->removeEventFilter(this);
    // A window that never ran its close sequence (the application quit
    // under it) still joins every worker it started.
    StopAllWorkers();
    if (m_pPageDlg)
        DestroyActiveDlg();
    CResMsgDlg::SetExitProgramAction({});
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
    if (&MainWindow() == m_pFace.get())
        SetMainWindow(nullptr);
}

void CQuelvinDlg::showEvent(QShowEvent* pEvent)
{
    if (!m_bInitDone)
        OnInitDialog();
    QDialog::showEvent(pEvent);
}

bool CQuelvinDlg::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    m_bInitDone = true;
    g_pMainDlg = this;
    // Full screen on the primary screen, the mode the window starts in.
    m_bFullScreen = 1;
    g_nLayoutHeight = g_nScreenHeight;
    setGeometry(0, 0, g_nScreenWidth, g_nScreenHeight);

    m_strLocalMac.clear();
    GetLocalMac(m_strLocalMac);
    EnumMonitors();

    m_pReportWorker = std::make_unique<CConnectStatusReporter>(
        [](const _CONNECT_STATUS& item) { ShellCloud().SendConnectReport(item); });
    m_pReportWorker->Start();
    StartWorker(EShellWorker::OnvifOnline);
    StartWorker(EShellWorker::OnvifInfo);

    ShellVideo().LoadRecoverInfo();
    CreateActiveDlg();

    if (QWidget* pVideo = m_aPage[PAGE_LIVE].pWnd)
        pVideo->show();
    setWindowTitle(QString::fromStdString(g_strTitle));

    m_timers.SetTimer(TIMER_DEVTREE_INIT, 500);
    if (!g_strDispInfo.empty())
        m_timers.SetTimer(TIMER_NOTICE, 200);
    if (g_pSplashDlg)
        g_pSplashDlg->hide();

    // The start page: the first of these pages the user may see. The TV
    // wall and the map never start; without any right the live page stays.
    const _USER_RIGHTS& rights = g_stUserRights;
    if (rights.SurPTZ)
        m_pPageDlg->OnBnClickedLive();
    else if (rights.Record)
        m_pPageDlg->OnBnClickedRecord();
    else if (rights.Alarm)
        m_pPageDlg->OnBnClickedAlarm();
    else if (rights.UserManager)
        m_pPageDlg->OnBnClickedConfig();

    AttachModules(this);
    StartWorker(EShellWorker::RelayLoginRetry);

    if (g_nLoginType == 0)
        m_timers.SetTimer(TIMER_PLATFORM_LOGIN, 3000);
    m_timers.SetTimer(TIMER_REMOTE_DEVICES, 5000);
    if (g_nLoginType != 0)
        m_timers.SetTimer(TIMER_UDP_LOGIN, 5000);
    m_timers.SetTimer(TIMER_WATCHDOG, 5000);
    // The address cache of the system is left alone: flushing it every
    // minute disturbed every other program and needed administrator rights.

    ShellSession().SetSingleInstanceMark(true);
    bool bNoDevice;
    {
        std::lock_guard lock(g_csDevInfo);
        bNoDevice = g_lstDevInfo.empty();
    }
    if (bNoDevice && g_nLoginType == 0)
        m_timers.SetTimer(TIMER_FIRST_SEARCH, 1500);
    m_timers.SetTimer(TIMER_CONNECT_SWEEP, 1000);

    // Key handling for every widget of the window, before the widget sees it.
    qApp->installEventFilter(this);
    CResMsgDlg::SetExitProgramAction([this] { ExitProgram(); });
    return true;
}

void CQuelvinDlg::CreateCaptionButtons()
{
    struct Def {
        int nId;
        unsigned nTip;
        const char* pszText; // shown while the skin picture is missing
    };
    const Def defs[6] = {{IDC_BTN_CLOSE, 255, "✕"}, {IDC_BTN_MIN, 256, "–"}, {IDC_BTN_MAX, 1510, "❐"},
                         {IDC_BTN_SETTING, 257, "⚙"}, {IDC_BTN_PTZ, 250, nullptr}, {IDC_BTN_ALARM, 251, nullptr}};
    for (int i = 0; i < 6; ++i) {
        auto* pBtn = new QPushButton(this);
        pBtn->setObjectName(QString::number(defs[i].nId));
        pBtn->setFocusPolicy(Qt::NoFocus);
        pBtn->setToolTip(ResText(defs[i].nTip));
        pBtn->setText(defs[i].pszText ? QString::fromUtf8(defs[i].pszText) : ResText(defs[i].nTip));
        // Without skin pictures the caption buttons are flat glyphs on the
        // caption band, the PTZ and alarm buttons plain bars.
        pBtn->setStyleSheet(defs[i].pszText
                                ? (defs[i].nId == IDC_BTN_CLOSE ? CAPTION_CLOSE_STYLE : CAPTION_STYLE)
                                : PANEL_BUTTON_STYLE);
        pBtn->show();
        m_aButton[i] = pBtn;
    }
    connect(m_aButton[0], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedClose);
    connect(m_aButton[1], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedMin);
    connect(m_aButton[2], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedMax);
    connect(m_aButton[3], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedSetting);
    connect(m_aButton[4], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedPtzCtrl);
    connect(m_aButton[5], &QPushButton::clicked, this, &CQuelvinDlg::OnBnClickedAlarmInfo);
    PlaceCaptionButtons();
}

QPushButton* CQuelvinDlg::Button(int nId) const
{
    for (QPushButton* pBtn : m_aButton)
        if (pBtn && pBtn->objectName().toInt() == nId)
            return pBtn;
    return nullptr;
}

void CQuelvinDlg::CreateActiveDlg()
{
    WriteLog(LOG_TRACE, "CQuelvinDlg::CreateActiveDlg():Begin create active dialog...");
    const MainLayout l = Layout();

    m_pSysSettingDlg = ShellConfig().CreateSysSettingDlg(this);
    if (!m_pSysSettingDlg) {
        m_pSysSettingDlg = new CEmptyPage(IDD_SYS_SETTING, ResText(1050).trimmed(), this);
        m_pSysSettingDlg->setWindowFlags(Qt::Dialog);
        m_pSysSettingDlg->setWindowTitle(ResText(1050).trimmed());
        m_pSysSettingDlg->resize(640, 480);
    }
    m_pSysSettingDlg->hide();

    CreateCaptionButtons();

    m_pPageDlg = new CPageDlg(MakePageBarHost(this), this);
    m_pPageDlg->setGeometry(l.rcPageBar);
    m_pPageDlg->show();

    // The live-video subsystem's toolbar when it is installed.
    m_pVideoToolbar = ShellVideo().CreateVideoToolbar(this, l.rcToolbar);
    if (!m_pVideoToolbar)
        m_pVideoToolbar = new CEmptyPage(IDD_VIDEO_TOOLBAR, QString(), this);
    m_pVideoToolbar->setGeometry(l.rcToolbar);
    m_pVideoToolbar->show();

    m_pLogTool = new CLogToolDlg(this);
    m_pLogTool->setGeometry(l.rcLogTool);
    m_pLogTool->hide();

    m_pDeviceList = ShellDevices().CreateDeviceListPanel(this);
    if (!m_pDeviceList)
        m_pDeviceList = new CEmptyPage(IDD_DEVICE_LIST, QString(), this);
    m_pDeviceList->setGeometry(l.rcDevListLive);
    m_pDeviceList->show();
    m_aButton[4]->setGeometry(l.rcPtzBtn);

    // The PTZ subsystem's panel when it is installed.
    m_pPtzDlg = ShellPtz().CreatePtzPanel(this);
    if (!m_pPtzDlg) {
        m_pPtzDlg = new CEmptyPage(IDD_PTZ, ResText(250), this);
        m_pPtzDlg->setWindowFlags(Qt::Tool);
        m_pPtzDlg->setWindowTitle(ResText(250));
        m_pPtzDlg->resize(240, 320);
    }
    m_pPtzDlg->hide();
    m_aButton[5]->setGeometry(l.rcAlarmBtn);

    m_pAlarmList = ShellAlarms().CreateAlarmList(this);
    if (!m_pAlarmList)
        m_pAlarmList = new CEmptyPage(IDD_ALARM_LIST, ResText(251), this);
    m_pAlarmList->setGeometry(l.rcAlarmList);
    m_pAlarmList->hide();

    auto makePage = [this](int nPage, int nTemplate, unsigned nTitle, const QRect& rc) {
        auto* pPage = new CEmptyPage(nTemplate, ResText(nTitle), this);
        pPage->setGeometry(rc);
        pPage->hide();
        m_aPage[nPage] = {pPage, 0};
    };
    // The configuration page is the configuration subsystem's when it is
    // installed.
    if (CConfigPage* pCfg = ShellConfig().CreateConfigPage(this, l.rcConfig)) {
        pCfg->setGeometry(l.rcConfig);
        pCfg->hide();
        m_pCfgPage = pCfg;
        m_aPage[PAGE_CONFIG] = {pCfg, 0};
    } else {
        makePage(PAGE_CONFIG, IDD_CONFIG, 283, l.rcConfig);
    }
    // The live page is the live-video subsystem's grid when it is installed.
    if (QWidget* pGrid = ShellVideo().CreateVideoGrid(this, l.rcPage, 0)) {
        pGrid->hide();
        m_aPage[PAGE_LIVE] = {pGrid, 0};
    } else {
        makePage(PAGE_LIVE, IDD_VIDEO_MANAGER, 280, l.rcPage);
    }

    // Each extension monitor gets its own video grid, a window of its own
    // placed on that monitor.
        for (size_t n = 0; n < m_lstMonitor.size(); ++n) {
        QWidget* pGrid = ShellVideo().CreateVideoGrid(this, m_lstMonitor[n].rcMonitor, static_cast<int>(n + 1));
        if (!pGrid) {
            pGrid = new CEmptyPage(IDD_VIDEO_MANAGER, ResText(280), nullptr);
            pGrid->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        }
        pGrid->setProperty("screenNumber", static_cast<int>(n + 1));
        pGrid->setGeometry(m_lstMonitor[n].rcMonitor);
        pGrid->setVisible(g_nMonitorMode != 0);
        m_lstMonitor[n].pVideoMgr = pGrid;
    }

    m_pMsgDlg = new CResMsgDlg(this);

    // The search, record, TV-wall and map pages are their subsystems' when
    // those are installed; an empty page with the title stands in otherwise.
    auto subsystemPage = [&](int nPage, QWidget* pPage, int nTemplate, unsigned nTitle, const QRect& rc) {
        if (!pPage) {
            makePage(nPage, nTemplate, nTitle, rc);
            return;
        }
        pPage->setGeometry(rc);
        pPage->hide();
        m_aPage[nPage] = {pPage, 0};
    };
    subsystemPage(PAGE_ALARM, ShellAlarms().CreateAlarmSearchPage(this, l.rcPage), IDD_SEARCH_ALARM, 282, l.rcPage);
    subsystemPage(PAGE_RECORD, ShellPlayback().CreateRecordPage(this, l.rcRecordPage), IDD_SEARCH_REC, 281,
                  l.rcRecordPage);
    subsystemPage(PAGE_TVWALL, ShellVideo().CreateTvWallPage(this, l.rcPage), IDD_TVWALL, 289, l.rcPage);
    subsystemPage(PAGE_MAP, ShellAlarms().CreateMapPage(this, l.rcPage), IDD_MAP, 292, l.rcPage);
    WriteLog(LOG_TRACE, "CQuelvinDlg::CreateActiveDlg():End create active dialog...");
}

void CQuelvinDlg::EnumMonitors()
{
    m_lstMonitor.clear();
    for (const CMonitorRect& mon : ShellSession().GetExtensionMonitors()) {
        const QRect& w = mon.rcWork;
        const QRect& m = mon.rcMonitor;
        WriteLog(LOG_TRACE,
                 "DirectXEnumCallback: work.left=%d, work.top=%d,work.right=%d, work.bottom=%d;  "
                 "monitor.left=%d,monitor.top=%d, monitor.right=%d, monitor.bottom=%d, dwFlags=%d",
                 w.left(), w.top(), w.left() + w.width(), w.top() + w.height(), m.left(), m.top(),
                 m.left() + m.width(), m.top() + m.height(), 0);
        _MONITOR_INFO info;
        info.rcMonitor = m;
        info.rcWork = w;
        m_lstMonitor.push_back(info);
    }
}

int CQuelvinDlg::GetLocalMac(std::string& strOut)
{
    return GetLocalMacText(strOut);
}

void CQuelvinDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const std::string strPicture = GetModuleDir() + "Images/Maindlgbk.png";
    if (QFileInfo::exists(QString::fromStdString(strPicture))) {
        CGdiManger gdi;
        gdi.DrawImageFile(strPicture, rect(), &painter);
    } else {
        // Without the skin: a light caption band over a quiet dark console.
        QLinearGradient grad(0, 0, 0, Layout().B);
        grad.setColorAt(0, QColor(0xEC, 0xF0, 0xF4));
        grad.setColorAt(1, QColor(0xC6, 0xCF, 0xD9));
        painter.fillRect(QRect(0, 0, width(), Layout().B), grad);
        painter.fillRect(QRect(0, Layout().B, width(), height() - Layout().B), QColor(0x1C, 0x20, 0x26));
    }
    // The scrolling notice slides in from the left edge, right-aligned in a
    // strip that grows by 5 pixels every 200 ms.
    if (m_timers.IsActive(TIMER_NOTICE) && m_bNoticeCaptured && !g_strDispInfo.empty()) {
        const int nHeight = painter.fontMetrics().height();
        painter.setPen(QColor(0, 64, 128));
        painter.drawText(QRect(0, 10, m_nNoticeOffset, nHeight), Qt::AlignRight | Qt::AlignTop,
                         QString::fromStdString(g_strDispInfo));
    }
}

void CQuelvinDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // In window mode dragging the client area moves the window.
    if (!m_bFullScreen && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(pEvent);
}

void CQuelvinDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    QDialog::mouseMoveEvent(pEvent);
}

void CQuelvinDlg::changeEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::WindowStateChange)
        m_bMinimized = (windowState() & Qt::WindowMinimized) ? 1 : 0;
    QDialog::changeEvent(pEvent);
}

MainLayout CQuelvinDlg::Layout() const
{
    return ComputeMainLayout(g_nScreenWidth, g_nScreenHeight, m_bFullScreen != 0);
}
