/*
 * Shows linked alarms in a window of their own: a list beside one live video pane with a talk and
 * a sound button. AddAlarm adds a row and starts the picture if the pane is free; otherwise the
 * row stays red until a double click brings that device into the pane. Talk and sound exclude each
 * other, and a talk asked for here shows on the buttons only when SetSpeakStatus reports it.
 * OnClose ends talk, sound and video and hides the window, which BringToTop shows again.
 */
#include "alarms/CAlmActDlg.h"

#include "alarms/CAlarmListDlg.h"
#include "compat/UiThread.h"
#include "controls/CReportCtrl.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/conn/CRtspEvents.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CVideoWnd.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

constexpr int LIST_WIDTH = 300;

// Channels of two recorders may share a name, so the recorder's address goes in front: address "A"
// and name "B" give "A-B". SetSpeakStatus accepts this form as well as the bare name.
std::string PaneNameOf(const _DEV_INFO& d)
{
    return d.DevType == DEV_TYPE_NVR ? d.IPAddr + "-" + d.DevName : d.DevName;
}

} // namespace

CAlmActDlg::CAlmActDlg(QWidget* pParent, CAlarmListDlg* pList) : QWidget(pParent, Qt::Window), m_pAlarmList(pList)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(ResText(238));
    resize(900, 480);
    m_pMsgDlg = new CResMsgDlg(this);

    m_pList = new CReportCtrl(this);
    m_pList->setObjectName(QString::number(IDC_LIST));
    const int w = LIST_WIDTH;
    m_pList->SetColumnHeader(QStringLiteral("%1,%2; %3,%4; %5,%6")
                                 .arg(ResText(400))
                                 .arg(w / 3 + 50)
                                 .arg(ResText(401))
                                 .arg(w / 3)
                                 .arg(ResText(402))
                                 .arg(w / 3 + 20));
    m_pList->SetGridLines(true);
    connect(m_pList, &QAbstractItemView::doubleClicked, this, [this] { OnDblclkAlarmList(); });

    m_pVideoWnd = new CVideoWnd(this, 1, 0);
    m_pVideoWnd->SetWndNo(37);
    m_pVideoWnd->show();

    m_pBtnSpeak = new QPushButton(ResText(239), this);
    m_pBtnSpeak->setObjectName(QString::number(IDC_BTN_SPEAK));
    m_pBtnSound = new QPushButton(ResText(241), this);
    m_pBtnSound->setObjectName(QString::number(IDC_BTN_SOUND));
    connect(m_pBtnSpeak, &QPushButton::clicked, this, [this] { OnBnClickedBtnSpeak(); });
    connect(m_pBtnSound, &QPushButton::clicked, this, [this] { OnBnClickedBtnSound(); });
    // A cloud session cannot talk.
    if (g_nLoginType != 0)
        m_pBtnSpeak->hide();
    Layout();
    if (QScreen* pScreen = QGuiApplication::primaryScreen()) {
        const QRect rc = pScreen->availableGeometry();
        move(rc.center() - QPoint(width() / 2, height() / 2));
    }
    // Stays out of sight until the first BringToTop.
    hide();
}

CAlmActDlg::~CAlmActDlg()
{
    // The pane is a child widget, which Qt deletes only after this body, so it can still be asked
    // to stop.
    if (m_pVideoWnd && m_pVideoWnd->m_bWatching)
        m_pVideoWnd->StopWatch(0);
}

void CAlmActDlg::FitPlayers()
{
    // The linkage player is a window of its own on the pane's surface,
    // made at the surface's size of that moment: it follows the pane.
    QWidget* pSurface = m_pVideoWnd ? m_pVideoWnd->Surface() : nullptr;
    if (!pSurface)
        return;
    for (QWidget* p : pSurface->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        p->setGeometry(pSurface->rect());
}

void CAlmActDlg::Layout()
{
    // The list and the buttons are hidden in full screen, so the pane alone fills the window.
    if (m_bFullScreen) {
        m_pVideoWnd->setGeometry(rect());
        FitPlayers();
        return;
    }
    const int h = height() - 4;
    // The columns together are wider than the list's base width: the list
    // takes their whole width (with its frame and scroll bar), so that the
    // last column, the time, is not cut at the list's edge.
    int nColumns = 0;
    for (int c = 0; c < m_pList->GetColumnCount(); ++c)
        nColumns += m_pList->columnWidth(c);
    // The columns start at 150 + 100 + 120 = 370, more than LIST_WIDTH. With a frame of 1 and a
    // scroll bar of 16 the list becomes 388 wide, the pane starts at x = 395, and a 900 wide
    // window leaves it 900 - 15 - 395 = 490.
    const int nListWidth = std::max(LIST_WIDTH, nColumns + 2 * m_pList->frameWidth() +
                                                    m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    m_pList->setGeometry(2, 2, nListWidth, h);
    const int x = 2 + nListWidth + 5;
    // The floor of 40 keeps the pane's size positive when the window is very small.
    const int cx = std::max(40, width() - 15 - x);
    const int cy = std::max(40, h - 40);
    m_pVideoWnd->setGeometry(x, 2, cx, cy);
    m_pBtnSpeak->setGeometry(x, 2 + cy + 8, 100, 26);
    m_pBtnSound->setGeometry(x + 110, 2 + cy + 8, 100, 26);
    FitPlayers();
}

void CAlmActDlg::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    Layout();
}

void CAlmActDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Escape) {
        pEvent->accept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void CAlmActDlg::closeEvent(QCloseEvent* pEvent)
{
    // The pop-up is hidden, never destroyed, until the program ends.
    pEvent->ignore();
    OnClose();
}

// The first record with the name wins, and null means it is not in the list. The pointer leads
// into the shared list, so it holds only as long as the record stays there.
_DEV_INFO* CAlmActDlg::FindByName(const std::string& strName)
{
    for (_DEV_INFO& d : g_lstDevInfo)
        if (d.DevName == strName)
            return &d;
    return nullptr;
}

void CAlmActDlg::AddAlarm(const _DEV_INFO* pDev, const std::string& strType, const std::string& strTime)
{
    ASSERT_UI_THREAD();
    if (!pDev)
        return;
    // Kept as a copy, even when the pane goes on showing another device: OnClose looks up the last
    // alarmed device by it.
    m_stDevInfo = *pDev;
    while (m_pList->GetItemCount() >= MAX_ROWS)
        m_pList->DeleteItem(m_pList->GetItemCount() - 1);
    m_pList->InsertItem(0, QString::fromStdString(pDev->DevName));
    m_pList->SetItemText(0, 1, QString::fromStdString(strType));
    m_pList->SetItemText(0, 2, QString::fromStdString(strTime));
    // Red marks an alarm whose picture has not been opened; black follows once the pane is given
    // the device, here or by a double click.
    for (int c = 0; c < 3; ++c)
        m_pList->SetItemTextColor(0, c, RED);
    // A pane that still waits for ONVIF counts as busy, so a new alarm does not displace a start
    // under way.
    if (m_pVideoWnd && !m_pVideoWnd->m_bWatching && !m_pVideoWnd->IsWaitingForOnvif()) {
        m_pVideoWnd->AddWatch(pDev, 0);
        for (int c = 0; c < 3; ++c)
            m_pList->SetItemTextColor(0, c, BLACK);
    }
}

void CAlmActDlg::BringToTop()
{
    // With the main window minimized the pop-up is not raised, but AddAlarm has already put the
    // row in.
    QWidget* pMain = MainWindow().Window();
    if (pMain && pMain->isMinimized())
        return;
    // Changing a window flag hides a widget in Qt, so the flag is set only when it is missing, and
    // show has to come after it.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    // Activated as well: an X11 window manager keeps a focused window that
    // fills the screen (the main window) above every other layer.
    activateWindow();
}

// Puts both buttons back to the state of a silent pane, before the pane moves on to another
// device.
void CAlmActDlg::ResetButtons()
{
    m_pBtnSpeak->setText(ResText(239));
    m_pBtnSound->setText(ResText(241));
    m_pBtnSpeak->setEnabled(true);
    m_pBtnSound->setEnabled(true);
}

void CAlmActDlg::OnDblclkAlarmList()
{
    const int nRow = m_pList->GetNextSelectedItem();
    if (nRow < 0)
        return;
    const std::string strName = m_pList->GetItemText(nRow, 0).left(255).toStdString();
    _DEV_INFO* pDev = FindByName(strName);
    if (!pDev)
        return;
    CVideoWnd* p = m_pVideoWnd;
    // A free pane starts at once. A pane that already shows this device keeps its picture, and
    // only the row's colour changes.
    if (!p->m_bWatching) {
        p->AddWatch(pDev, 0);
    } else if (p->m_stDevInfo.DevName != strName) {
        // Talk and sound belong to the old device, so they end before StopWatch, and the new watch
        // begins with both off.
        if (p->m_bSpeakOn)
            p->ToggleSpeak();
        if (p->m_bSoundOn)
            p->OpenSound();
        ResetButtons();
        p->StopWatch(1);
        p->AddWatch(pDev, 0);
    }
    for (int c = 0; c < 3; ++c)
        m_pList->SetItemTextColor(nRow, c, BLACK);
}

void CAlmActDlg::OnBnClickedBtnSpeak()
{
    CVideoWnd* p = m_pVideoWnd;
    if (!p)
        return;
    CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main();
    // A running broadcast bars both starting and ending a talk from here.
    if (pBar && pBar->m_bBroadcast) {
        m_pMsgDlg->ShowMessage(ResText(1079), CResMsgDlg::MSG_NOTICE);
        return;
    }
    if (p->m_bSpeakOn) {
        {
            std::lock_guard lock(g_csDevInfo);
            // The pane holds its own device record, so the shared one is found again by name and
            // id. The talk mark has to be set before ToggleSpeak ends the talk; the lock is
            // released in between.
            for (_DEV_INFO& d : g_lstDevInfo) {
                if (d.DevName != p->m_stDevInfo.DevName || d.DevId != p->m_stDevInfo.DevId)
                    continue;
                // The first open stream decides: stream 1 if its id is above 0, else stream 2.
                // With neither open there is nothing to mark.
                CRtspEvents* pSlot = d.lStreamId1 > 0 ? d.pRtspEvent1 : (d.lStreamId2 > 0 ? d.pRtspEvent2 : nullptr);
                if (pSlot)
                    pSlot->m_nTalkPane = 1;
                break;
            }
        }
        p->ToggleSpeak();
        m_pBtnSound->setEnabled(true);
        m_pBtnSpeak->setText(ResText(239));
        return;
    }
    if (CVideoManagerDlg::IsTalkBusy()) {
        m_pMsgDlg->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // Listening ends before talk begins. This pane is checked again afterwards, since its sound
    // may still be on.
    CVideoManagerDlg::CloseAllSound();
    if (p->m_bSoundOn)
        p->OpenSound();
    // The caption does not change yet: the talk is only asked for, and SetSpeakStatus switches the
    // buttons when the answer comes.
    p->ToggleSpeak();
}

void CAlmActDlg::SetSpeakStatus(const std::string& strName, int nValue)
{
    CVideoWnd* p = m_pVideoWnd;
    // A report for another pane is ignored; it would otherwise switch these buttons for a talk
    // that is not theirs.
    if (!p || (strName != p->m_stDevInfo.DevName && strName != PaneNameOf(p->m_stDevInfo)))
        return;
    WriteLog(LOG_TRACE, "CAlmActDlg: set alarm video speak status, nValue=%d", nValue);
    p->SetSpeakStatus(nValue);
    // The buttons follow the flag the pane ends up with, not nValue.
    if (p->m_bSpeakOn) {
        m_pBtnSound->setEnabled(false);
        m_pBtnSpeak->setText(ResText(240));
    } else {
        m_pBtnSound->setEnabled(true);
        m_pBtnSpeak->setText(ResText(239));
    }
}

bool CAlmActDlg::PaneAskedTalk() const
{
    // True only between the request and its answer; once the talk is on, this is false again.
    return m_pVideoWnd && m_pVideoWnd->m_bSpeakRequested && !m_pVideoWnd->m_bSpeakOn;
}

void CAlmActDlg::OnBnClickedBtnSound()
{
    CVideoWnd* p = m_pVideoWnd;
    if (!p)
        return;
    CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main();
    if (pBar && pBar->m_bBroadcast) {
        m_pMsgDlg->ShowMessage(ResText(1079), CResMsgDlg::MSG_NOTICE);
        return;
    }
    if (p->m_bSoundOn) {
        CVideoManagerDlg::CloseAllSound();
        // CloseAllSound may already have turned this pane off. OpenSound toggles, so calling it
        // unchecked could turn the sound back on.
        if (p->m_bSoundOn)
            p->OpenSound();
    } else {
        if (CVideoManagerDlg::IsTalkBusy()) {
            if (CResMsgDlg* pBox = MainWindow().MsgBox())
                pBox->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
            else
                m_pMsgDlg->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
            return;
        }
        CVideoManagerDlg::CloseAllSound();
        p->OpenSound();
    }
    // The flag is read again after the toggle, so a sound that did not open leaves the talk button
    // usable and the caption unchanged.
    if (p->m_bSoundOn) {
        m_pBtnSpeak->setEnabled(false);
        m_pBtnSound->setText(ResText(242));
    } else {
        m_pBtnSpeak->setEnabled(true);
        m_pBtnSound->setText(ResText(241));
    }
}

void CAlmActDlg::ToggleFullScreen()
{
    if (!m_bFullScreen) {
        // Both rectangles must be saved before the window grows, as they are the only record of
        // the way back.
        m_rcVideo = m_pVideoWnd->geometry();
        m_rcWindow = geometry();
        m_pList->hide();
        m_pBtnSpeak->hide();
        m_pBtnSound->hide();
        // Set before setGeometry, because the resize runs Layout, which reads this flag.
        m_bFullScreen = 1;
        QRect rcScreen(0, 0, 1024, 768);
        if (QScreen* pScreen = QGuiApplication::primaryScreen())
            rcScreen = pScreen->geometry();
        setGeometry(rcScreen);
        m_pVideoWnd->setGeometry(0, 0, rcScreen.width(), rcScreen.height());
        FitPlayers();
    } else {
        // Cleared before the window shrinks, so that the Layout run by the resize places the list
        // and buttons again.
        m_bFullScreen = 0;
        m_pList->show();
        m_pBtnSound->show();
        if (g_nLoginType == 0)
            m_pBtnSpeak->show();
        setGeometry(m_rcWindow);
        m_pVideoWnd->setGeometry(m_rcVideo);
        FitPlayers();
    }
}

void CAlmActDlg::OnClose()
{
    CVideoWnd* p = m_pVideoWnd;
    CVideoToolbarDlg* pBar = CVideoToolbarDlg::Main();
    // Talk and sound are closed while the pane still watches; the main toolbar's images are reset
    // along with this window's buttons.
    if (p && p->m_bSpeakOn) {
        p->ToggleSpeak();
        m_pBtnSound->setEnabled(true);
        m_pBtnSpeak->setText(ResText(239));
        if (pBar)
            pBar->SetTalkImage(false);
    }
    if (p && p->m_bSoundOn) {
        p->OpenSound();
        m_pBtnSpeak->setEnabled(true);
        m_pBtnSound->setText(ResText(241));
        if (pBar)
            pBar->SetSoundImage(false);
    }
    // Left before hiding, so the next alarm finds the window at its normal size with list and
    // buttons shown.
    if (m_bFullScreen)
        ToggleFullScreen();
    hide();
    if (p && p->m_bWatching)
        p->StopWatch(1);
    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            // Name and id must both match, as names can repeat. Only the count of the last alarmed
            // device is moved on, from the 0 the alarm list gave it; its bAlarmFlash is not
            // touched here.
            if (d.DevId == m_stDevInfo.DevId && d.DevName == m_stDevInfo.DevName) {
                d.nAlarmFlashCount = 1000;
                break;
            }
        }
    }
    // The tones do not stop at once: each running timer silences the channel at its next tick,
    // within about a second.
    if (m_pAlarmList)
        m_pAlarmList->EndSoundsAtNextTick();
}
