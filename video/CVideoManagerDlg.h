// CVideoManagerDlg: the live-video grid of one screen (dialog 138).
//
// It owns 100 panes, shows 1 to 100 of them in one of the thirteen layouts,
// keeps exactly one pane selected, toggles full screen, maximizes one pane
// on a double-click, opens device streams in its panes with the automatic
// main/sub stream policy, and keeps its screen's part of the saved
// surveillance status. The main screen's grid is a child of the main
// window; an extension screen's grid is a frameless top-level window over
// its monitor. UI thread only.
#pragma once

#include "foundation/DevInfo.h"
#include "video/CVideoWndCoord.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <string>

class CVideoWnd;

class CVideoManagerDlg : public QWidget {
public:
    static constexpr int IDD = 138;
    static constexpr int WND_COUNT = 100;
    enum EMouse { MOUSE_LEFT_DOWN, MOUSE_RIGHT_DOWN, MOUSE_LEFT_DBLCLK };
    // The snapshot of a pane that shows nothing: what to do instead.
    static constexpr unsigned IDS_SNAPSHOT_EMPTY_PANE = 1785;

    // rcNormal: the windowed rectangle, in the parent's coordinates for the
    // main grid and in screen coordinates for an extension screen.
    CVideoManagerDlg(QRect rcNormal, QWidget* pParent, int bExtScreen);
    ~CVideoManagerDlg() override;

    // Creates the panes and lays out g_nDefDisplayMode (the dialog's
    // initialisation); call once.
    bool OnInitDialog();
    int CreateVideoWnds();

    // ---- layouts and screen
    // A count that is not one of the thirteen layouts is ignored.
    void SetDisplayMode(int nMode, int bFullScreen, int bForce);
    int ShowLayout(int nCount, int bFullScreen, int bForce);
    int HideAllWnds();
    int OnWndMouse(int nMouse, int nWnd);
    int SelectWnd(int nWnd);
    void FullScreen();
    int MaximizeWnd(int nWnd);
    int RestoreWnd();
    int RestoreFromMax();
    int OnEscKey();
    void LockScreen() { m_bScreenLocked = 1; }
    bool IsLocked() const { return m_bScreenLocked != 0; }
    void AdjustLayout(int bMaximized);

    // ---- streams and policy
    int AddWatch(int nWnd, _DEV_INFO* pDev, int bSaveStatus, int bFindFreeWnd, int nFlag, int bCheckRange,
                 int bAutoStream);
    void ClearWatchOfDevice(const _DEV_INFO* pDev);
    void AutoSwitchStreams(int nCount, int bMain);
    int StopSelectedWatch();
    int StopWatchWnd(int nWnd, int bRefreshTree);
    int RemoveAllWatch();
    int ChangeDispWnd(CVideoWnd* pSrc, QWidget* pTarget);
    int RecoverWatchStatus();
    int SaveWatchStatus();
    int HasFreeWnd() const;
    // Where a device or platform stream opened "in the selected pane" goes:
    // the selected pane when it is free (or the layout has one pane), else
    // the first free pane from it on, then from the first; with none free,
    // the selected pane, whose content is replaced.
    int PaneForOpen() const;
    int GetSelectedDevInfo(_DEV_INFO** ppDev) const;
    // Once a second: panes whose device went offline show the offline note
    // (the device's online state is kept by the main window's status
    // handlers); it goes when the device is back.
    void UpdateOfflineNotes();

    // ---- actions on the selected pane (CVideoManagerActions.cpp)
    int OnSpeak();
    int OnSound();
    // A device's talk answer for the pane named strName ("IP-Name" for a
    // recorder channel); -1 when no pane has that name.
    int SetSpeakStatus(const std::string& strName, int nStatus);
    int OnStopSpeak(const std::string& strDevName);
    int SnapShot();
    // The record file identifier of a start (above 0), 0 after a stop, or
    // the failure of the start.
    int ToggleManualRecord();
    int SwitchCifD1();
    int PtzAction(const std::string& strCmd);
    int PlatformPtzDirection(int nDirection, int nSpeed1, int nSpeed2);
    int PlatformPtzAdvance(int nCommand);
    int KeyboardPtzAction(const std::string& strCmd);
    int GetSelectedPtzAddr() const;
    void OnVideoFlip();
    int SetEZoomMode(int nMode);
    int ApplyStretchMode();
    int ApplyShowLastFrame();
    // Over every grid (the main window's services): close every open sound
    // (0 when a grid's sound was closed, else -1); -1 while a talk runs
    // anywhere, else 0; electronic zoom and stretch for every pane.
    static int CloseAllSound();
    static int IsTalkBusy();
    static void SetEZoomModeAll(int nMode);
    static int ApplyStretchModeAll();
    // The first pane that talks, or null.
    CVideoWnd* TalkingWnd() const;
    void UnlockScreen() { m_bScreenLocked = 0; }
    // Asks the session user's password (Esc in a locked grid); true when
    // the grid was unlocked.
    bool AskUnlock();
    // The grid's own message box (created on first use).
    class CResMsgDlg* MsgDlg();

    // ---- read by the main window and the tests
    CVideoWnd* Wnd(int n) const { return (n >= 0 && n < WND_COUNT) ? m_pVideoWnd[static_cast<size_t>(n)] : nullptr; }
    int SelectedWnd() const { return m_nSelWnd; }
    int DispMode() const { return m_nDispMode; }
    int ShownWnds() const { return m_nShownWnds; }
    bool IsFullScreen() const { return m_bFullScreen; }
    bool IsWndMaximized() const { return m_bWndMaximized; }
    bool IsMaxInFullScreen() const { return m_bMaxInFullScreen != 0; }

    // The extension-screen grids, for the pane swap across screens; the
    // main window fills it (not owned).
    static std::array<CVideoManagerDlg*, 4> s_aScreens;
    // The grid whose pane was selected last; null means the main one.
    static CVideoManagerDlg* s_pActive;

    int m_nScreenNo = 0;
    int m_bExtScreen = 0;
    int m_bScreenLocked = 0;
    int m_bGridSoundOn = 0;
    int m_bGridTalkOn = 0;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    bool IsBusy(int n) const;
    void MakeActive();
    void ApplySinglePaneRule(CVideoWnd* p);
    void ApplyMaximizeRule(CVideoWnd* p, int nShownBefore);
    void ApplyRestoreRule(CVideoWnd* p);
    void MaximizeInto(int nWnd, bool bFullScreen);
    void CountShownInLayout();
    _WND_RECT ClientRect() const;

    std::array<CVideoWnd*, WND_COUNT> m_pVideoWnd{};
    QRect m_rcNormal;
    QRect m_rcCur;
    QWidget* m_pSavedParent = nullptr;
    bool m_bFullScreen = false;
    int m_bMaxInFullScreen = 0;
    int m_bDblClickLeavesFull = 0;
    int m_nSelWnd = 0;
    int m_bInit = 0;
    int m_bRelayout = 0;
    int m_nShownWnds = 0;
    int m_nDispMode = 0;
    _WND_COORD m_rcMaxWnd;
    bool m_bWndMaximized = false;
    int m_nStatusTimer = 0;
    class CResMsgDlg* m_pMsgDlg = nullptr;

protected:
    void timerEvent(QTimerEvent* pEvent) override;
};
