// CVideoWnd: the mouse and keys of a pane (screen lock, drag to another
// pane, zoom cursors, the preset request for the PTZ panel) and the
// right-button menu with its commands.
#include "video/CVideoWnd.h"

#include "compat/ModuleDir.h"
#include "compat/UiThread.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "devices/conn/CRtspEvents.h"
#include "devices/face/RemoteConfigFace.h"
#include "foundation/AppGlobals.h"
#include "foundation/Log.h"
#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/SaveFolder.h"
#include "video/VideoHost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>

#include <array>

namespace {

// One row serves both directions: CreateMenu builds the layout submenu from it, and OnMenuCommand
// turns the chosen command back into a pane count.
struct SLayoutItem {
    int nCommand;
    int nCount;
    unsigned nText;
};
constexpr std::array<SLayoutItem, 12> LAYOUT_ITEMS = {{
    {CVideoWnd::ID_MENU_LAYOUT1, 1, 878},
    {CVideoWnd::ID_MENU_LAYOUT4, 4, 879},
    {CVideoWnd::ID_MENU_LAYOUT6, 6, 894},
    {CVideoWnd::ID_MENU_LAYOUT8, 8, 895},
    {CVideoWnd::ID_MENU_LAYOUT9, 9, 896},
    {CVideoWnd::ID_MENU_LAYOUT10, 10, 960},
    {CVideoWnd::ID_MENU_LAYOUT13, 13, 961},
    {CVideoWnd::ID_MENU_LAYOUT16, 16, 897},
    {CVideoWnd::ID_MENU_LAYOUT25, 25, 898},
    {CVideoWnd::ID_MENU_LAYOUT36, 36, 899},
    {CVideoWnd::ID_MENU_LAYOUT49, 49, 962},
    {CVideoWnd::ID_MENU_LAYOUT64, 64, 963},
}};

// The command number travels in the action's data, and the triggered handler reads it back with
// toInt. Separators and submenu titles carry no data and read as 0.
QAction* AddItem(QMenu* pMenu, int nCommand, const QString& strText)
{
    QAction* p = pMenu->addAction(strText);
    p->setData(nCommand);
    return p;
}

CVideoToolbarDlg* MainBar()
{
    return CVideoToolbarDlg::Main();
}

bool Broadcasting()
{
    return MainBar() && MainBar()->m_bBroadcast;
}

// May return null when neither the main window nor the toolbar has a box; ShowIn accepts that and
// shows nothing.
CResMsgDlg* MainMsgBox()
{
    if (CResMsgDlg* p = MainWindow().MsgBox())
        return p;
    return MainBar() ? MainBar()->MsgBox() : nullptr;
}

void ShowIn(CResMsgDlg* pBox, const QString& strText)
{
    if (pBox)
        pBox->ShowMessage(strText, CResMsgDlg::MSG_NOTICE);
}

} // namespace

CResMsgDlg* CVideoWnd::MsgDlg()
{
    if (!m_pMsgDlg)
        m_pMsgDlg = new CResMsgDlg(this);
    return m_pMsgDlg;
}

// A pane without a manager, such as a map pane, never counts as locked. A true result also
// guarantees that m_pVideoManager is set, which keyPressEvent relies on.
bool CVideoWnd::IsGridLocked() const
{
    return m_pVideoManager && m_pVideoManager->IsLocked();
}

// ---------------------------------------------------------------- mouse and keys

void CVideoWnd::mousePressEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
    if (IsGridLocked())
        return;
    // Alarm and map panes stop here: they start no drag, ask for no presets and report nothing to
    // the manager. Only the map pane answers, with its menu on the right button.
    if (m_bAlarmLinkage || m_bMapVideo) {
        if (pEvent->button() == Qt::RightButton && m_bMapVideo)
            if (QMenu* pMenu = CreateMenu()) {
                pMenu->setAttribute(Qt::WA_DeleteOnClose);
                connect(pMenu, &QMenu::triggered, this,
                        [this](QAction* pAction) { OnMenuCommand(pAction->data().toInt()); });
                pMenu->popup(pEvent->globalPosition().toPoint());
            }
        return;
    }
    const bool bShown = m_bWatching || m_bPltWatching;
    if (pEvent->button() == Qt::LeftButton && bShown && m_nEZoomMode == 0) {
        // Held long enough, the press becomes a drag of the stream.
        m_bLButtonDown = 1;
        // A timer left from an earlier press would keep running under an id no longer stored, and
        // timerEvent would not recognise it as the drag timer.
        if (m_nDragTimer)
            killTimer(m_nDragTimer);
        m_nDragTimer = startTimer(DRAG_HOLD_MS);
    }
    // An empty pane passes even without the PTZ right, because AskPresets then only clears the
    // list. A pane showing video needs the right, since a request goes out for it.
    if ((pEvent->button() == Qt::LeftButton || pEvent->button() == Qt::RightButton) &&
        (g_stUserRights.SurPTZ || !bShown))
        AskPresets();
    // The manager hears of the press before the menu is built, so CreateMenu reads the state as it
    // stands after the manager's reaction.
    if (m_pVideoManager)
        m_pVideoManager->OnWndMouse(pEvent->button() == Qt::RightButton ? CVideoManagerDlg::MOUSE_RIGHT_DOWN
                                                                        : CVideoManagerDlg::MOUSE_LEFT_DOWN,
                                    m_nWndNo);
    if (pEvent->button() == Qt::RightButton) {
        if (QMenu* pMenu = CreateMenu()) {
            // popup returns at once, so the menu cannot be deleted here; it deletes itself when
            // closed, and each right click builds a fresh one with current texts and check marks.
            pMenu->setAttribute(Qt::WA_DeleteOnClose);
            // One connection on the top menu is enough, as Qt also emits triggered there for
            // actions chosen in its submenus.
            connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnMenuCommand(pAction->data().toInt()); });
            pMenu->popup(pEvent->globalPosition().toPoint());
        }
    }
}

void CVideoWnd::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() != m_nDragTimer) {
        QWidget::timerEvent(pEvent);
        return;
    }
    // Qt timers repeat until killed, so the hold timer is stopped on its first tick to start the
    // drag only once.
    killTimer(m_nDragTimer);
    m_nDragTimer = 0;
    if (!m_bLButtonDown)
        return;
    m_bDragging = 1;
    setCursor(Qt::DragMoveCursor);
    // With the mouse grabbed, the release reaches this pane even when the pointer is over another
    // one, and mouseReleaseEvent can look up the target from there.
    grabMouse();
}

void CVideoWnd::mouseReleaseEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
    // Comes before the guards so that a left release still stops the PTZ movement on a locked grid
    // or on an alarm or map pane.
    if (pEvent->button() == Qt::LeftButton)
        PtzPanelHost().StopMousePtz();
    if (IsGridLocked() || m_bAlarmLinkage || m_bMapVideo || pEvent->button() != Qt::LeftButton)
        return;
    m_bLButtonDown = 0;
    // A release before the hold time ends cancels the timer, so a short click never turns into a
    // drag.
    if (m_nDragTimer) {
        killTimer(m_nDragTimer);
        m_nDragTimer = 0;
    }
    if (!m_bDragging)
        return;
    // The grab and the cursor are given back before the page check, so a drag that ends on another
    // page is still closed properly and merely moves nothing.
    releaseMouse();
    unsetCursor();
    m_bDragging = 0;
    if (g_nMainPage != PAGE_LIVE || !m_pVideoManager)
        return;
    // widgetAt gives null outside the application's own windows, and the drop is then ignored.
    // Otherwise it may be any widget, not necessarily a pane, and is passed on as found.
    if (QWidget* pTarget = QApplication::widgetAt(pEvent->globalPosition().toPoint()))
        m_pVideoManager->ChangeDispWnd(this, pTarget);
}

void CVideoWnd::SetZoomCursor()
{
    // The pane's own cursor: the desktop's cursor stays as it is.
    if (m_bDragging)
        return;
    const bool bShown = m_bWatching || m_bPltWatching;
    // A pane without video is treated as mode 0, so it shows the normal cursor even while a zoom
    // mode is set.
    switch (bShown ? m_nEZoomMode : 0) {
    case 1:
    case 2:
        setCursor(Qt::CrossCursor);
        // Focus brings the keyboard to this pane, so that Escape arrives in keyPressEvent and is
        // passed on to the manager.
        setFocus();
        break;
    case 3:
        setCursor(Qt::OpenHandCursor);
        setFocus();
        break;
    default:
        unsetCursor();
        break;
    }
}

void CVideoWnd::mouseMoveEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
    if (MainWindow().IsClosing() || m_bAlarmLinkage || m_bMapVideo)
        return;
    // The cursor is worked out again on every move, so a zoom mode changed from the menu or
    // elsewhere shows as soon as the mouse moves over the pane.
    SetZoomCursor();
}

void CVideoWnd::leaveEvent(QEvent* pEvent)
{
    // During a drag the drag cursor has to stay while the pointer crosses other panes;
    // mouseReleaseEvent resets it.
    if (!m_bDragging)
        unsetCursor();
    QWidget::leaveEvent(pEvent);
}

void CVideoWnd::wheelEvent(QWheelEvent* pEvent)
{
    // The players zoom with the wheel themselves; a platform renderer is
    // handed the wheel.
    if (!IsGridLocked() && m_bPltWatching && !m_bAlarmLinkage && !m_bMapVideo)
        PlatformPaneHost().PlatformWheel(*this, pEvent);
    // Accepted even when nothing was done with it, so the wheel does not travel on to the parent
    // widget.
    pEvent->accept();
}

void CVideoWnd::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    pEvent->accept();
    if (IsGridLocked() || pEvent->button() != Qt::LeftButton)
        return;
    if (m_pVideoManager)
        m_pVideoManager->OnWndMouse(CVideoManagerDlg::MOUSE_LEFT_DBLCLK, m_nWndNo);
    else if (m_bAlarmLinkage)
        AlarmLinkHost().ToggleAlarmFullScreen();
    else if (m_bMapVideo)
        MapHost().ToggleMapFullScreen();
}

void CVideoWnd::keyPressEvent(QKeyEvent* pEvent)
{
    pEvent->accept();
    // While locked, Escape only leads to the unlock request and other keys are swallowed, so
    // OnEscKey cannot be reached from a locked grid.
    if (IsGridLocked()) {
        if (pEvent->key() == Qt::Key_Escape)
            m_pVideoManager->AskUnlock();
        return;
    }
    if (pEvent->key() == Qt::Key_Escape && m_pVideoManager)
        m_pVideoManager->OnEscKey();
}

void CVideoWnd::AskPresets()
{
    if (!m_bWatching && !m_bPltWatching) {
        PtzPanelHost().ClearPtzPresetList();
        return;
    }
    // A direct stream takes precedence: with both flags set, the pane goes on to the device
    // request below. The platform request is sent whether or not the PTZ panel is visible.
    if (m_bPltWatching && !m_bWatching) {
        PlatformPaneHost().PlatformInvitePreset(*this);
        return;
    }
    if (!PtzPanelHost().IsPtzPanelVisible())
        return;
    // ONVIF devices are handed to the panel with their device record; the others get a preset list
    // command through PtzAction.
    if (m_stDevInfo.OnvifDev == 1) {
        PtzPanelHost().ShowOnvifPresets(m_stDevInfo);
    } else {
        WriteLog(LOG_TRACE, "CVideoWnd::get ptz preset list...");
        PtzAction(PRESET_LIST_CMD);
    }
}

// ---------------------------------------------------------------- menu

int CVideoWnd::MenuPopup() const
{
    if (m_bMapVideo)
        return POPUP_MAP;
    return m_pVideoManager && m_pVideoManager->IsFullScreen() ? POPUP_FULLSCREEN : POPUP_GRID;
}

// Returns null for an alarm pane and for a pane with neither map nor manager, so callers must
// check. The caller also arranges the deletion on close; otherwise the menus would pile up as
// children of the pane.
QMenu* CVideoWnd::CreateMenu()
{
    if (m_bAlarmLinkage || (!m_bMapVideo && !m_pVideoManager))
        return nullptr;
    auto* pMenu = new QMenu(this);
    // Picks the label of the stream switch. A direct stream is the main one only for type 1, a
    // platform stream for any nonzero type; an empty pane counts as not main.
    const bool bMainStream =
        m_bWatching ? m_stDevInfo.nWatchStreamType == 1 : (m_bPltWatching && m_nPltStreamType != 0);
    if (m_bMapVideo) {
        AddItem(pMenu, ID_MENU_MAP_FILL, ResText(g_nFullDisp ? 874 : 873));
        AddItem(pMenu, ID_MENU_MAP_CIFD1, ResText(m_stDevInfo.nWatchStreamType == 1 ? 876 : 875));
        pMenu->addSeparator();
        AddItem(pMenu, ID_MENU_MAP_SPEAK, ResText(936))->setCheckable(true);
        AddItem(pMenu, ID_MENU_MAP_SOUND, ResText(937))->setCheckable(true);
        AddItem(pMenu, ID_MENU_MAP_MANUALREC, ResText(938))->setCheckable(true);
        AddItem(pMenu, ID_MENU_MAP_SNAPSHOT, ResText(939));
        AddItem(pMenu, ID_MENU_MAP_STOP, ResText(940));
        // The check marks come from the pane's flags at the moment of opening. The menu keeps no
        // state of its own between two clicks.
        for (QAction* a : pMenu->actions()) {
            const int n = a->data().toInt();
            a->setChecked((n == ID_MENU_MAP_SPEAK && m_bSpeakOn) || (n == ID_MENU_MAP_SOUND && m_bSoundOn) ||
                          (n == ID_MENU_MAP_MANUALREC && m_bManualRec));
        }
        return pMenu;
    }
    const bool bFull = MenuPopup() == POPUP_FULLSCREEN;
    // In full screen the layout submenu gives way to the lock command, so the screen can be locked
    // only from there.
    if (bFull) {
        AddItem(pMenu, ID_MENU_LOCK, ResText(313));
        pMenu->addSeparator();
    } else {
        QMenu* pLayouts = pMenu->addMenu(g_nLanguage == 0 ? QString::fromUtf8("画面分割") : QString("Layout"));
        for (const SLayoutItem& l : LAYOUT_ITEMS)
            AddItem(pLayouts, l.nCommand, ResText(l.nText));
    }
    // In full screen pZoom is the menu itself, so the four zoom commands appear directly in it; in
    // the grid they sit in a submenu.
    QMenu* pZoom = bFull ? pMenu : pMenu->addMenu(ResText(914) + "/" + ResText(915));
    AddItem(pZoom, ID_MENU_ZOOMIN, ResText(914));
    AddItem(pZoom, ID_MENU_ZOOMOUT, ResText(915));
    AddItem(pZoom, ID_MENU_MOVE, ResText(916));
    AddItem(pZoom, ID_MENU_RESTORE, ResText(917));
    AddItem(pMenu, ID_MENU_FILL, ResText(g_nFullDisp ? 874 : 873));
    QAction* pFull = AddItem(pMenu, ID_MENU_FULLSCREEN, ResText(bFull ? 872 : 871));
    // An extension screen's grid already fills its monitor.
    pFull->setEnabled(m_pVideoManager->m_nScreenNo == 0);
    if (!bFull)
        AddItem(pMenu, ID_MENU_REMOTECFG, ResText(553));
    pMenu->addSeparator();
    // A cloud login has no main/sub switch in the pane menus.
    if (g_nLoginType != 1)
        AddItem(pMenu, ID_MENU_CIFD1, ResText(bMainStream ? 876 : 875));
    AddItem(pMenu, ID_MENU_SPEAK, ResText(936))->setCheckable(true);
    AddItem(pMenu, ID_MENU_SOUND, ResText(937))->setCheckable(true);
    AddItem(pMenu, ID_MENU_MANUALREC, ResText(938))->setCheckable(true);
    AddItem(pMenu, ID_MENU_SNAPSHOT, ResText(939));
    AddItem(pMenu, ID_MENU_STOP, ResText(940));
    AddItem(pMenu, ID_MENU_STOPALL, ResText(941));
    // actions() lists only the top level, which is enough because the three checkable entries are
    // never placed in a submenu.
    for (QAction* a : pMenu->actions()) {
        const int n = a->data().toInt();
        if (n == ID_MENU_SPEAK)
            a->setChecked(m_bSpeakOn != 0);
        else if (n == ID_MENU_SOUND)
            a->setChecked(m_bSoundOn || m_bPltSoundOn);
        else if (n == ID_MENU_MANUALREC)
            a->setChecked(m_bManualRec != 0);
    }
    return pMenu;
}

void CVideoWnd::OnMenuCommand(int nCommand)
{
    ASSERT_UI_THREAD();
    // A map pane passes without a manager. The grid commands below use m_pVideoManager unchecked
    // and rely on the map menu not offering them.
    if (!m_bMapVideo && !m_pVideoManager)
        return;
    for (const SLayoutItem& l : LAYOUT_ITEMS) {
        if (l.nCommand == nCommand) {
            // The second argument carries the present full screen state over, so changing the
            // layout does not leave or enter full screen. The two saves follow the switch and
            // therefore run with the new layout set.
            m_pVideoManager->SetDisplayMode(l.nCount, m_pVideoManager->IsFullScreen() ? 1 : 0, 0);
            m_pVideoManager->SaveWatchStatus();
            SaveRecoverInfo();
            return;
        }
    }
    switch (nCommand) {
    // The numbers match the modes SetZoomCursor distinguishes: 1 and 2 give the cross, 3 the open
    // hand, 0 the normal cursor.
    case ID_MENU_ZOOMIN: CVideoManagerDlg::SetEZoomModeAll(1); break;
    case ID_MENU_ZOOMOUT: CVideoManagerDlg::SetEZoomModeAll(2); break;
    case ID_MENU_MOVE: CVideoManagerDlg::SetEZoomModeAll(3); break;
    case ID_MENU_RESTORE: CVideoManagerDlg::SetEZoomModeAll(0); break;
    case ID_MENU_FILL:
        if (MainBar())
            MainBar()->OnBnClickedBtnFill();
        break;
    case ID_MENU_FULLSCREEN: m_pVideoManager->FullScreen(); break;
    case ID_MENU_REMOTECFG: OnRemoteConfig(); break;
    case ID_MENU_LOCK: m_pVideoManager->LockScreen(); break;
    case ID_MENU_CIFD1: m_pVideoManager->SwitchCifD1(); break;
    case ID_MENU_SPEAK: OnTalkCommand(); break;
    case ID_MENU_SOUND: OnSoundCommand(); break;
    case ID_MENU_MANUALREC: m_pVideoManager->ToggleManualRecord(); break;
    case ID_MENU_SNAPSHOT: m_pVideoManager->SnapShot(); break;
    case ID_MENU_STOP:
        m_pVideoManager->StopSelectedWatch();
        break;
    case ID_MENU_STOPALL:
        if (MainBar())
            MainBar()->OnBnClickedBtnStopAll();
        break;
    case ID_MENU_MAP_FILL:
        if (MainBar())
            MainBar()->OnBnClickedBtnFill();
        // The toolbar handler is not tied to this pane, so the stretch mode is applied to it here,
        // even when there is no toolbar.
        ApplyStretchMode();
        break;
    case ID_MENU_MAP_CIFD1:
        if (m_bWatching) {
            // Manual recording is ended before the stream changes, so one recording does not run
            // across the switch; the stretch mode is set again afterwards for the new stream.
            StopManualRec();
            SwitchStream();
            ApplyStretchMode();
        }
        break;
    case ID_MENU_MAP_SPEAK: OnMapTalk(); break;
    case ID_MENU_MAP_SOUND: OnMapSound(); break;
    case ID_MENU_MAP_MANUALREC: OnMapManualRec(); break;
    case ID_MENU_MAP_SNAPSHOT: OnMapSnapshot(); break;
    case ID_MENU_MAP_STOP: StopWatch(1); break;
    default: break;
    }
}

void CVideoWnd::OnTalkCommand()
{
    if (Broadcasting()) {
        ShowIn(MainMsgBox(), ResText(1079));
        return;
    }
    // The checks apply only to starting a talk; with m_bSpeakOn set, the command goes straight to
    // OnSpeak. Sounds are closed before the busy test, so they stay closed even when the talk is
    // refused.
    if (!m_bSpeakOn) {
        CVideoManagerDlg::CloseAllSound();
        if (CVideoManagerDlg::IsTalkBusy() == -1) {
            ShowIn(MsgDlg(), ResText(443));
            return;
        }
    }
    m_pVideoManager->OnSpeak();
}

void CVideoWnd::OnSoundCommand()
{
    if (Broadcasting()) {
        ShowIn(MsgDlg(), ResText(1079));
        return;
    }
    if (!m_bSoundOn && !m_bPltSoundOn) {
        // Unlike in OnTalkCommand, the busy test comes first: a refusal leaves sounds that are
        // already playing untouched.
        if (CVideoManagerDlg::IsTalkBusy() == -1) {
            ShowIn(MsgDlg(), ResText(443));
            return;
        }
        CVideoManagerDlg::CloseAllSound();
    }
    m_pVideoManager->OnSound();
}

// Works on this pane through ToggleSpeak instead of the manager, which a map pane may not have,
// and does not ask about a broadcast.
void CVideoWnd::OnMapTalk()
{
    if (!m_bSpeakOn) {
        CVideoManagerDlg::CloseAllSound();
        if (CVideoManagerDlg::IsTalkBusy() == -1) {
            ShowIn(MsgDlg(), ResText(443));
            return;
        }
    }
    ToggleSpeak();
}

void CVideoWnd::OnMapSound()
{
    if (m_bSoundOn) {
        CVideoManagerDlg::CloseAllSound();
        // The flag is read again because CloseAllSound may already have cleared it. OpenSound is
        // also the call that turns sound on below, so calling it regardless could start the sound
        // again.
        if (m_bSoundOn)
            OpenSound();
        return;
    }
    if (CVideoManagerDlg::IsTalkBusy() == -1) {
        ShowIn(MsgDlg(), ResText(443));
        return;
    }
    CVideoManagerDlg::CloseAllSound();
    OpenSound();
}

void CVideoWnd::OnMapManualRec()
{
    // The notice is shown after the stop and names the path of the recording just ended.
    if (m_bManualRec) {
        StopManualRec();
        ShowIn(MsgDlg(), ResText(440) + QString::fromStdString(m_szManualRecPath));
        return;
    }
    const std::string strFolder = RecordFolder();
    // The folder is created first so that it is there when the recording opens its file.
    CreateDirectoryRecursive(strFolder);
    StartManualRec(strFolder);
}

void CVideoWnd::OnMapSnapshot()
{
    const std::string strPrefix = SnapshotFolder() + NameComponent(m_stDevInfo.DevName);
    // The notice of a written picture follows when it is on the disk.
    if (SnapShot(strPrefix) != 0)
        ShowIn(MsgDlg(), ResText(441));
}

void CVideoWnd::OnRemoteConfig()
{
    if (!g_stUserRights.UserManager) {
        ShowIn(MainMsgBox(), ResText(287));
        return;
    }
    const _DEV_INFO& d = m_stDevInfo;
    if (d.OnvifDev == 1) {
        DevRemoteConfig().ShowCfgDeviceMessage(1506);
        return;
    }
    // A platform device may lack an IP address if it has a domain name: nPltDev 1 with a name goes
    // on, while nPltDev 0 without an address is logged and dropped.
    if (d.IPAddr.empty() && !(d.nPltDev == 1 && !d.DevDomainName.empty())) {
        WriteLog(LOG_TRACE, "CVideoWnd::OnRemoteConfig: no device address, wnd=%d", m_nWndNo);
        return;
    }
    if (d.DevType == DEV_TYPE_NVR) {
        // The lock covers the walk through the shared device list and ends with this block, so the
        // configuration window is opened without holding it. A channel entry at the same address
        // with nFileSysV4 set ends the command with a message instead.
        std::lock_guard lock(g_csDevInfo);
        for (const _DEV_INFO& c : g_lstDevInfo) {
            if (c.DevType == DEV_TYPE_NVR && c.CurNVRChannel != 0 && c.IPAddr == d.IPAddr && c.nFileSysV4) {
                DevRemoteConfig().ShowCfgDeviceMessage(1544);
                return;
            }
        }
    }
    // Every screen's panes use the main grid's configuration window.
    QWidget* pGrid = CVideoManagerDlg::s_aScreens[0] ? CVideoManagerDlg::s_aScreens[0] : m_pVideoManager;
    // The window receives a pointer to this pane's own device record, not a copy made here.
    if (!DevRemoteConfig().ShowRemoteConfig(pGrid, &d))
        WriteLog(LOG_TRACE, "CVideoWnd::OnRemoteConfig: no configuration window for DevName=%s", d.DevName.c_str());
}
