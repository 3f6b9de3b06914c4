// CVideoManagerDlg: panes, layouts, selection, full screen and maximize.
// Opening streams and the stream policy are in CVideoManagerWatch.cpp.
#include "video/CVideoManagerDlg.h"

#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/CLoginDlg.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoWnd.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimerEvent>

std::array<CVideoManagerDlg*, 4> CVideoManagerDlg::s_aScreens{};
CVideoManagerDlg* CVideoManagerDlg::s_pActive = nullptr;

CVideoManagerDlg::CVideoManagerDlg(QRect rcNormal, QWidget* pParent, int bExtScreen)
    : QWidget(pParent, bExtScreen ? Qt::Window | Qt::FramelessWindowHint : Qt::Widget),
      m_bExtScreen(bExtScreen ? 1 : 0), m_rcNormal(rcNormal), m_rcCur(rcNormal)
{
    setObjectName(QString::number(IDD));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
}

CVideoManagerDlg::~CVideoManagerDlg()
{
    for (CVideoManagerDlg*& p : s_aScreens)
        if (p == this)
            p = nullptr;
    if (s_pActive == this)
        s_pActive = nullptr;
    for (CVideoWnd*& p : m_pVideoWnd) {
        if (p) {
            p->StopWatch(1);
            delete p;
            p = nullptr;
        }
    }
}

bool CVideoManagerDlg::OnInitDialog()
{
    setGeometry(m_rcNormal);
    CreateVideoWnds();
    SetDisplayMode(g_nDefDisplayMode, 0, 0);
    if (m_nDispMode == 0) // a stored default that is no layout
        SetDisplayMode(9, 0, 0);
    m_bInit = 1;
    m_nStatusTimer = startTimer(1000);
    return true;
}

int CVideoManagerDlg::CreateVideoWnds()
{
    for (int i = 0; i < WND_COUNT; ++i) {
        auto* p = new CVideoWnd(this, 0, 0);
        p->SetWndNo(i);
        p->hide();
        m_pVideoWnd[static_cast<size_t>(i)] = p;
    }
    return 0;
}

_WND_RECT CVideoManagerDlg::ClientRect() const
{
    return {0, 0, width(), height()};
}

void CVideoManagerDlg::MakeActive()
{
    s_pActive = this;
}

// ---------------------------------------------------------------- layouts

void CVideoManagerDlg::SetDisplayMode(int nMode, int bFullScreen, int bForce)
{
    WriteLog(LOG_TRACE, "CVideoManagerDlg: display mode. mode=%d", nMode);
    // A count from a settings file or a caller that is no layout would make
    // the pane walks run past the panes; it changes nothing.
    if (!CVideoWndCoord::IsLayout(nMode))
        return;
    ShowLayout(nMode, bFullScreen, bForce);
    m_nDispMode = nMode;
}

int CVideoManagerDlg::HideAllWnds()
{
    for (CVideoWnd* p : m_pVideoWnd)
        p->hide();
    return 0;
}

int CVideoManagerDlg::ShowLayout(int N, int bFullScreen, int bForce)
{
    if (m_nDispMode == N && !m_bRelayout && !m_bWndMaximized && !bForce)
        return 0;
    m_bFullScreen = bFullScreen != 0;
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->SetSelected(false);
    if (N == 13 || N == 16)
        HideAllWnds();
    const CVideoWndCoord coord(ClientRect(), N);

    if (N == 1) {
        for (int i = 0; i < WND_COUNT; ++i) {
            CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(i)];
            if (i == m_nSelWnd) {
                p->SetInLayout(true);
                p->MoveToRect(coord.At(0));
                p->show();
                ApplySinglePaneRule(p);
            } else {
                p->SetInLayout(false);
                p->hide();
            }
        }
        m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->Select();
        m_nShownWnds = 1;
        m_bWndMaximized = false;
        m_bDblClickLeavesFull = 1;
        return 0;
    }

    for (int i = 0; i < WND_COUNT; ++i) {
        CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(i)];
        if (i < N) {
            p->SetInLayout(true);
            p->MoveToRect(coord.At(i));
            p->show();
        } else {
            p->SetInLayout(false);
            p->hide();
        }
    }
    if (m_nSelWnd > N - 1)
        m_nSelWnd = 0;
    if (N <= 8) {
        m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->Select();
        m_nShownWnds = N;
        m_bWndMaximized = false;
        m_bDblClickLeavesFull = 0;
        AutoSwitchStreams(N, 1);
    } else {
        if (m_nShownWnds < 9)
            AutoSwitchStreams(N, 0);
        m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->Select();
        m_nShownWnds = N;
        m_bWndMaximized = false;
        m_bDblClickLeavesFull = 0;
    }
    return 0;
}

// ---------------------------------------------------------------- selection and mouse

int CVideoManagerDlg::SelectWnd(int nWnd)
{
    if (nWnd < 0 || nWnd >= WND_COUNT)
        return 0;
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->SetSelected(false);
    m_nSelWnd = nWnd;
    m_pVideoWnd[static_cast<size_t>(nWnd)]->Select();
    MakeActive();
    return 0;
}

int CVideoManagerDlg::OnWndMouse(int nMouse, int nWnd)
{
    if (nWnd < 0 || nWnd >= WND_COUNT || m_bScreenLocked)
        return 0;
    CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(nWnd)];
    if (nMouse == MOUSE_LEFT_DOWN || nMouse == MOUSE_RIGHT_DOWN) {
        m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->SetSelected(false);
        m_nSelWnd = nWnd;
        MakeActive();
        p->Select();
        p->setFocus();
        return 0;
    }
    if (nMouse != MOUSE_LEFT_DBLCLK)
        return 0;
    if (m_bFullScreen) {
        if (m_bDblClickLeavesFull) {
            m_bDblClickLeavesFull = 0;
            FullScreen();
        } else if (m_bMaxInFullScreen) {
            RestoreWnd();
        } else {
            MaximizeWnd(nWnd);
        }
        return 0;
    }
    if (m_nShownWnds == 1 && !m_bWndMaximized) {
        FullScreen();
        m_bDblClickLeavesFull = 1;
    } else if (m_bWndMaximized) {
        ApplyRestoreRule(m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]);
        RestoreFromMax();
    } else {
        MaximizeInto(nWnd, false);
    }
    return 0;
}

void CVideoManagerDlg::MaximizeInto(int nWnd, bool bFullScreen)
{
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->SetSelected(false);
    m_nSelWnd = nWnd;
    MakeActive();
    if (bFullScreen)
        m_bMaxInFullScreen = 1;
    else
        m_bWndMaximized = true;
    HideAllWnds();
    CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(nWnd)];
    m_rcMaxWnd = p->GetWndRect();
    const CVideoWndCoord coord(ClientRect(), 1);
    p->MoveToRect(coord.At(0));
    p->show();
    p->Select();
    const int nShownBefore = m_nShownWnds;
    m_nShownWnds = 1;
    ApplyMaximizeRule(p, nShownBefore);
}

int CVideoManagerDlg::MaximizeWnd(int nWnd)
{
    if (nWnd >= 0 && nWnd < WND_COUNT)
        MaximizeInto(nWnd, true);
    return 0;
}

void CVideoManagerDlg::CountShownInLayout()
{
    m_nShownWnds = 0;
    for (CVideoWnd* p : m_pVideoWnd) {
        if (p->IsInLayout()) {
            ++m_nShownWnds;
            p->show();
        }
    }
    m_pVideoWnd[static_cast<size_t>(m_nSelWnd)]->Select();
}

int CVideoManagerDlg::RestoreWnd()
{
    CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
    ApplyRestoreRule(p);
    if (m_bMaxInFullScreen) {
        m_bMaxInFullScreen = 0;
        p->SetSelected(false);
        p->MoveToRect(m_rcMaxWnd);
    }
    CountShownInLayout();
    return 0;
}

int CVideoManagerDlg::RestoreFromMax()
{
    if (m_bWndMaximized) {
        m_bWndMaximized = false;
        CVideoWnd* p = m_pVideoWnd[static_cast<size_t>(m_nSelWnd)];
        p->SetSelected(false);
        p->MoveToRect(m_rcMaxWnd);
    }
    CountShownInLayout();
    return 0;
}

// ---------------------------------------------------------------- screen

void CVideoManagerDlg::FullScreen()
{
    m_bRelayout = 1;
    const bool bWasFull = m_bFullScreen;
    if (!bWasFull) {
        m_rcCur = m_bExtScreen ? m_rcNormal : QRect(0, 0, g_nScreenWidth, g_nScreenHeight);
        // The main grid leaves its page for a window of its own over the
        // screen. That window belongs to the main window, so a window
        // manager keeps it above it and the main window's modality (none)
        // never blocks its mouse and keys; without a window manager it is
        // raised and takes the keyboard itself.
        m_pSavedParent = m_bExtScreen ? nullptr : parentWidget();
        if (m_pSavedParent)
            setParent(m_pSavedParent->window(), Qt::Window | Qt::FramelessWindowHint);
    } else {
        m_rcCur = m_rcNormal;
        if (m_pSavedParent) {
            setParent(m_pSavedParent, Qt::Widget);
            m_pSavedParent = nullptr;
        }
    }
    setGeometry(m_rcCur);
    SetDisplayMode(m_bWndMaximized ? 1 : m_nDispMode, bWasFull ? 0 : 1, 0);
    m_bRelayout = 0;
    show();
    if (!bWasFull) {
        raise();
        activateWindow();
        setFocus();
    } else if (QWidget* pMain = MainWindow().Window()) {
        // Back in its page: the main window takes the keyboard again.
        pMain->activateWindow();
        pMain->setFocus();
    }
}

int CVideoManagerDlg::OnEscKey()
{
    if (m_bFullScreen)
        FullScreen();
    if (QWidget* pMain = MainWindow().Window())
        pMain->setFocus();
    return 0;
}

void CVideoManagerDlg::AdjustLayout(int bMaximized)
{
    const int nTop = g_nLayoutHeight * 52 / 768 + 39;
    const int nRight = bMaximized ? g_nScreenWidth - 8 : 1016;
    const int nBottom = bMaximized ? g_nScreenHeight - 10 : 758;
    m_rcNormal = QRect(QPoint(235, nTop), QPoint(nRight - 1, nBottom - 1));
    m_rcCur = m_rcNormal;
    m_bFullScreen = false;
    setGeometry(m_rcCur);
    SetDisplayMode(m_nShownWnds, 0, 1);
}

void CVideoManagerDlg::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_nStatusTimer)
        UpdateOfflineNotes();
}

void CVideoManagerDlg::UpdateOfflineNotes()
{
    std::lock_guard lock(g_csDevInfo);
    for (CVideoWnd* p : m_pVideoWnd) {
        if (!p->m_bWatching)
            continue;
        bool bOffline = false;
        for (const _DEV_INFO& d : g_lstDevInfo) {
            if (d.DevName == p->m_stDevInfo.DevName && d.DevId == p->m_stDevInfo.DevId) {
                bOffline = d.Online == 0;
                break;
            }
        }
        p->SetOffline(bOffline);
    }
}

void CVideoManagerDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Esc leaves full screen, or, while the grid is locked, asks for the
    // password; Enter and Alt+F4 never close the grid.
    if (pEvent->key() == Qt::Key_Escape) {
        if (IsLocked())
            AskUnlock();
        else
            OnEscKey();
    }
    pEvent->accept();
}

bool CVideoManagerDlg::AskUnlock()
{
    // Only the session user's password unlocks the grid. The box belongs to
    // the grid's window, so it opens over a full-screen grid.
    CLoginDlg dlg(window(), 1, 1);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    UnlockScreen();
    return true;
}

void CVideoManagerDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
}

void CVideoManagerDlg::moveEvent(QMoveEvent* pEvent)
{
    QWidget::moveEvent(pEvent);
    // An extension screen's grid is a window: it stays on its monitor
    // whoever moves it. The main grid is a child that only its owner moves.
    if (m_bInit && m_bExtScreen && !m_bRelayout && pos() != m_rcCur.topLeft())
        move(m_rcCur.topLeft());
}

void CVideoManagerDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    if (!m_bInit || m_bRelayout || m_bFullScreen || size() == m_rcCur.size())
        return;
    // The owner gave the grid a new windowed place (the main window's own
    // layout): the panes follow it.
    m_rcNormal = m_rcCur = geometry();
    SetDisplayMode(m_bWndMaximized ? 1 : m_nDispMode, 0, 1);
}
