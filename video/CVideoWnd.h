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

#include <QWidget>

#include <cstdint>
#include <memory>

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
    static constexpr int ID_MENU_FULLSCREEN = 32831;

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
    int m_nEZoomMode = 0;
    int m_bAllowAutoSwitch = 1;
    int m_bAutoSwitchedSub = 0;
    int m_bRememberSub = 0;
    unsigned char m_bPltWatching = 0;
    unsigned char m_bPltSoundOn = 0;
    int m_nPltStreamType = -1;
    int m_nPltChannel = -1;
    int m_rcX = 0, m_rcY = 0, m_rcCx = 0, m_rcCy = 0; // m_rcWnd
    unsigned char m_bSelected = 0;

    // ---- right-button menu
    // The menu of a main-grid pane as it opens (popup 6 while the grid is in
    // full screen, popup 2 otherwise); null for pop-up panes. The caller
    // owns it; its actions carry the command ids.
    QMenu* CreateMenu();
    void OnMenuCommand(int nCommand);

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The one way a stream gets into a slot: rendering on, add, stream info.
    // -1 (slot left free and not rendering) when the pull client refuses.
    int AddStreamToSlot(_DEV_INFO& rec, const _DEV_INFO& passed, int nSlot, int nKind, const std::string& strUrl,
                        const std::string& strStreamName);
    void ShowSlot(CRtspEvents* pSlot, int nSlot, int bResetPrevious);
    void StopSlots(_DEV_INFO& rec, const char* pszWho);
    int Reopen();
    void StopManualRec();
    void RefreshDevStatus();
    int AskOnvifProfiles(const _DEV_INFO& rec, const _DEV_INFO& passed, int nFlag);
    void OnOnvifProfiles(const SOnvifProfileAnswer& answer);

    QWidget* m_pSurface = nullptr;
    class QLabel* m_pOfflineNote = nullptr;

    // The ONVIF question this pane waits for (0 none), what to open with
    // its answer, and whether AddWatch runs with an answer in hand.
    std::unique_ptr<COnvifProfileQuery> m_pOnvifQuery;
    uint64_t m_nOnvifTicket = 0;
    _DEV_INFO m_stOnvifPending;
    int m_nOnvifFlag = 0;
    bool m_bOnvifAnswered = false;
};
