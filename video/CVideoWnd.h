// CVideoWnd: one video pane (dialog 139). Its child 1063 is the render
// surface: every player that draws the pane's video is a child of it.
//
// A pane shows one device stream taken from one of the device's two stream
// slots (CRtspEvents). The slots belong to the device record in
// g_lstDevInfo; the pane keeps a copy of that record (m_stDevInfo) and never
// owns a slot. Everything here runs on the UI thread (the public entries
// check it with ASSERT_UI_THREAD): the slots' poll threads feed the players,
// which repaint on their own paint clock, so the pane itself sees no
// per-frame work.
#pragma once

#include "foundation/DevInfo.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COnvifProfileQuery;
class CRtspEvents;
class CVideoManagerDlg;
struct SOnvifProfileAnswer;

// The pane rectangle {x, y, cx, cy}.
struct _WND_COORD;

class QMenu;

class CVideoWnd : public QWidget {
public:
    static constexpr int IDD = 139;
    static constexpr int IDC_SURFACE = 1063;
    // Commands of the pane's right-button menu (menu 210).
    enum {
        ID_MENU_LAYOUT1 = 32797,
        ID_MENU_LAYOUT4 = 32798,
        ID_MENU_LAYOUT6 = 32799,
        ID_MENU_LAYOUT8 = 32800,
        ID_MENU_LAYOUT9 = 32801,
        ID_MENU_LAYOUT16 = 32802,
        ID_MENU_LAYOUT25 = 32803,
        ID_MENU_LAYOUT36 = 32804,
        ID_MENU_STOP = 32807,
        ID_MENU_STOPALL = 32808,
        ID_MENU_CIFD1 = 32813,
        ID_MENU_SPEAK = 32814,
        ID_MENU_SOUND = 32815,
        ID_MENU_MANUALREC = 32816,
        ID_MENU_FILL = 32818,
        ID_MENU_SNAPSHOT = 32820,
        ID_MENU_ZOOMIN = 32826,
        ID_MENU_ZOOMOUT = 32827,
        ID_MENU_MOVE = 32828,
        ID_MENU_RESTORE = 32829,
        ID_MENU_FULLSCREEN = 32831,
        ID_MENU_MAP_CIFD1 = 32846,
        ID_MENU_MAP_SPEAK = 32847,
        ID_MENU_MAP_SOUND = 32848,
        ID_MENU_MAP_MANUALREC = 32849,
        ID_MENU_MAP_SNAPSHOT = 32850,
        ID_MENU_MAP_STOP = 32851,
        ID_MENU_MAP_FILL = 32852,
        ID_MENU_LAYOUT10 = 32873,
        ID_MENU_LAYOUT13 = 32874,
        ID_MENU_LAYOUT49 = 32875,
        ID_MENU_LAYOUT64 = 32876,
        ID_MENU_LOCK = 32891,
        ID_MENU_REMOTECFG = 32900,
    };
    // Popups of menu 210.
    enum { POPUP_GRID = 2, POPUP_MAP = 4, POPUP_FULLSCREEN = 6 };
    // How long the left button is held before a drag starts (timer 100).
    static constexpr int DRAG_HOLD_MS = 500;
    static constexpr const char* PRESET_LIST_CMD = "<xml>\n<cmd>GetPresetList</cmd>\n</xml>";

    // pOwner: the video manager for a main grid pane (neither flag set), the
    // pop-up otherwise; it is the Qt parent in every case.
    CVideoWnd(QWidget* pOwner, int bAlarmLinkage, int bMapVideo);
    ~CVideoWnd() override;

    // ---- streams
    // Shows the device of pDev (looked up in g_lstDevInfo by DevName and
    // DevId). nFlag 1 (pane swap only): do not clear this pane first and do
    // not take the stream from the pane that shows it. 0, or -1 refused.
    // An ONVIF device whose stream addresses are not known yet is asked for
    // them on a worker thread: the pane is the device's from then on (0 is
    // returned) and opens the stream when the answer comes, or goes idle
    // again when the device gave none.
    int AddWatch(const _DEV_INFO* pDev, int nFlag);
    // True while the pane waits for an ONVIF device's stream addresses.
    bool IsWaitingForOnvif() const { return m_nOnvifTicket != 0; }
    // -1 when no device stream is shown.
    int StopWatch(int bRefreshTree);
    int ClearWatchInfo();
    int ResetWatchInfo();
    int ReleaseStream();

    // ---- stream switching
    int SwitchStream();
    int AutoSwitchCIF();
    int AutoSwitchToD1();
    int AutoSwitchMainStream();
    int AutoSwitchMainStreamRemember();
    int OnRecoverSubStream();

    // ---- actions on the shown stream (CVideoWndActions.cpp)
    // Talk: a camera's or recorder's answer (SetSpeakStatus) switches it on;
    // a cloud device's talk switches at once. -1 when nothing is shown.
    int ToggleSpeak();
    void SetSpeakStatus(int nAnswer);
    // Toggles the sound of the shown stream; 0, the player's error, or -1.
    int OpenSound();
    // The player completes the prefix with the time and the picture format.
    int SnapShot(const std::string& strPrefix);
    // The record file identifier (above 0), 0 when no stream qualified, -1
    // when nothing is shown.
    int StartManualRec(const std::string& strFolder);
    int StopManualRec();
    // A PTZ command text; recorder channels get their channel prefix.
    int PtzAction(const std::string& strCmd);
    // The same for the device record of that DevId and DevName, whichever
    // pane shows it now (a stop goes to the device that was moved).
    static int PtzActionOn(const std::string& strDevId, const std::string& strDevName, const std::string& strCmd);
    int ApplyStretchMode();
    int ApplyShowLastFrame();
    int OnVideoFlip();
    int SetEZoomMode(int nMode);
    // Ends talk and sound before the stream goes.
    void EndTalkAndSound();
    // The slot that draws this pane's picture (its player's window is this
    // pane's surface, or the alarm-linkage player for such a pane).
    CRtspEvents* RenderSlot(const _DEV_INFO& rec) const;

    // ---- window
    void SetSelected(bool bSelected);
    void Select() { SetSelected(true); }
    void MoveToRect(const _WND_COORD& rc);
    _WND_COORD GetWndRect() const;
    void SetWndNo(int n) { m_nWndNo = n; }
    int GetWndNo() const { return m_nWndNo; }
    void SetInLayout(bool b) { m_bInLayout = b ? 1 : 0; }
    bool IsInLayout() const { return m_bInLayout != 0; }
    QWidget* Surface() const { return m_pSurface; }
    // While the pane changes streams (sub to main and back) its last
    // picture stays on it, scaled to the pane, until the new stream's
    // first picture is drawn; null when nothing is held.
    QWidget* HeldPicture() const { return m_pHeld; }
    // The note over the picture while the shown device is offline.
    void SetOffline(bool bOffline);
    bool IsOfflineShown() const;

    // The pane whose surface is pWnd, or null.
    static CVideoWnd* FromSurface(QWidget* pWnd);

    // ---- state (UI thread; the video manager reads and writes these)
    CVideoManagerDlg* m_pVideoManager = nullptr;
    QWidget* m_pMapVideoDlg = nullptr;
    int m_bAlarmLinkage = 0;
    int m_bMapVideo = 0;
    int m_nWndNo = 0;
    unsigned char m_bInLayout = 0;
    _DEV_INFO m_stDevInfo;
    int m_bWatching = 0;
    int m_bSpeakOn = 0;
    int m_bSpeakRequested = 0;
    int m_bSoundOn = 0;
    int m_bManualRec = 0;
    std::string m_szManualRecPath;
    int m_nEZoomMode = 0;
    int m_bAllowAutoSwitch = 1;
    int m_bAutoSwitchedSub = 0;
    int m_bRememberSub = 0;
    unsigned char m_bPltWatching = 0;
    unsigned char m_bPltSoundOn = 0;
    int m_nPltStreamType = -1;
    int m_nPltChannel = -1;
    // 1 while the PTZ panel's auto movement runs on the pane's platform
    // channel (the PTZ panel reads and writes it; 0 when a channel starts).
    int m_nPlatformPtzAuto = 0;
    int m_rcX = 0, m_rcY = 0, m_rcCx = 0, m_rcCy = 0; // m_rcWnd
    unsigned char m_bSelected = 0;

    // ---- right-button menu (CVideoWndMenu.cpp)
    // The menu as it opens (popup 4 for a map pane, 6 while the grid is in
    // full screen, 2 otherwise) with its texts, checks and enabled states;
    // null for an alarm-linkage pane. The caller owns it; its actions carry
    // the command ids.
    QMenu* CreateMenu();
    int MenuPopup() const;
    void OnMenuCommand(int nCommand);
    // The pane's own message box (created on first use).
    class CResMsgDlg* MsgDlg();
    bool IsDragging() const { return m_bDragging != 0; }
    // Every pane that exists (grids and pop-ups), for the talk answers.
    static const std::vector<CVideoWnd*>& AllPanes();

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The one way a stream gets into a slot: rendering on, add, stream info.
    // -1 (slot left free and not rendering) when the pull client refuses.
    int AddStreamToSlot(_DEV_INFO& rec, const _DEV_INFO& passed, int nSlot, int nKind, const std::string& strUrl,
                        const std::string& strStreamName);
    void ShowSlot(CRtspEvents* pSlot, int nSlot, int bResetPrevious, const std::string& strDevName);
    // True while a slot of rec renders into another pane's surface.
    bool OtherPaneShows(const _DEV_INFO& rec) const;
    void StopSlots(_DEV_INFO& rec, const char* pszWho);
    int Reopen();
    void RefreshDevStatus();
    int AskOnvifProfiles(const _DEV_INFO& rec, const _DEV_INFO& passed, int nFlag);
    void OnOnvifProfiles(const SOnvifProfileAnswer& answer);

    // CVideoWndMenu.cpp
    bool IsGridLocked() const;
    void AskPresets();
    void OnTalkCommand();
    void OnSoundCommand();
    void OnMapTalk();
    void OnMapSound();
    void OnMapManualRec();
    void OnMapSnapshot();
    void OnRemoteConfig();
    void SetZoomCursor();

    static std::vector<CVideoWnd*> s_vecPanes;
    int m_bLButtonDown = 0;
    int m_bDragging = 0;
    int m_nDragTimer = 0;
    class CResMsgDlg* m_pMsgDlg = nullptr;
    QWidget* m_pSurface = nullptr;
    class QLabel* m_pOfflineNote = nullptr;
    void HoldLastPicture();
    void CheckHeldPicture();
    void DropHeldPicture();
    QWidget* m_pHeld = nullptr;
    // The serials of the players' mailboxes when the picture was held: a
    // shown player whose serial moved on has drawn a new picture.
    std::vector<std::pair<QPointer<QWidget>, uint64_t>> m_vecHeldSerials;
    class QTimer* m_pHeldTimer = nullptr;
    int m_nHeldTicks = 0;

    // The ONVIF question this pane waits for (0 none), what to open with
    // its answer, and whether AddWatch runs with an answer in hand.
    std::unique_ptr<COnvifProfileQuery> m_pOnvifQuery;
    uint64_t m_nOnvifTicket = 0;
    _DEV_INFO m_stOnvifPending;
    int m_nOnvifFlag = 0;
    bool m_bOnvifAnswered = false;
};
