// CVideoToolbarDlg: the strip of small picture buttons between the page bar
// and the pages (dialog 134): the live layouts, full screen, stop, stop all,
// main/sub stream, snapshot, talk, sound, broadcast, local record, tour,
// alarm linkage, fill, lock, record-all, the four mouse modes, the record
// page's playback layouts, hide/show and stop playback, and the TV-wall
// layout button. Which buttons show depends on the mode (0 the main
// window's, 1 the TV-wall page's, 2 the e-map page's, 3 the record page's)
// and on the page shown. On screens at least 1152 pixels wide a clock at
// the right end shows the date and time.
//
// The buttons' actions are in CVideoToolbarActions.cpp. UI thread only.
#pragma once

#include <QWidget>

#include <array>

class CGdipButton;
class CResMsgDlg;
class CVideoManagerDlg;

class CVideoToolbarDlg : public QWidget {
public:
    static constexpr int IDD = 134;
    enum {
        IDC_BTN_FULLSCREEN = 1017,
        IDC_BTN_CIFD1 = 1018,
        IDC_BTN_STOP = 1019,
        IDC_BTN_SNAPSHOT = 1020,
        IDC_BTN_SPEAK = 1021,
        IDC_BTN_SOUND = 1022,
        IDC_BTN_LAYOUT1 = 1023,
        IDC_BTN_LAYOUT4 = 1024,
        IDC_BTN_LAYOUT6 = 1025,
        IDC_BTN_LAYOUT9 = 1026,
        IDC_BTN_LAYOUT8 = 1027,
        IDC_BTN_LAYOUT16 = 1028,
        IDC_BTN_LAYOUT25 = 1029,
        IDC_BTN_LAYOUT36 = 1030,
        IDC_BTN_LAYOUT10 = 1031,
        IDC_BTN_LAYOUT13 = 1032,
        IDC_BTN_LAYOUT49 = 1033,
        IDC_BTN_LAYOUT64 = 1034,
        IDC_BTN_LAYOUT100 = 1035,
        IDC_BTN_STOPALL = 1281,
        IDC_BTN_ALARMLINK = 1282,
        IDC_BTN_FILL = 1283,
        IDC_BTN_PATROL = 1284,
        IDC_BTN_TVWALL = 1285,
        IDC_BTN_LOCALREC = 1286,
        IDC_BTN_VIDEOFLIP = 1287,
        IDC_BTN_LOCK = 1288,
        IDC_BTN_DEFAULTREC = 1289,
        IDC_BTN_POINTER = 1352,
        IDC_BTN_MOVE = 1353,
        IDC_BTN_ZOOMIN = 1354,
        IDC_BTN_ZOOMOUT = 1355,
        IDC_BTN_BROADCAST = 1374,
        IDC_BTN_PLAY1 = 1380,
        IDC_BTN_PLAY2 = 1381,
        IDC_BTN_PLAY4 = 1382,
        IDC_BTN_HIDESHOW = 1383,
        IDC_SEPARATOR1 = 1384,
        IDC_SEPARATOR2 = 1385,
        IDC_BTN_PLAY36 = 1386,
        IDC_BTN_PLAY9 = 1387,
        IDC_BTN_PLAY16 = 1388,
        IDC_BTN_PLAY25 = 1389,
        IDC_BTN_STOPPLAY = 1505,
    };
    static constexpr unsigned TIMER_CLOCK = 100;
    static constexpr int CLOCK_MIN_SCREEN_WIDTH = 1152;
    // The live layouts, left to right: button id and pane count.
    static const std::array<std::pair<int, int>, 13> s_aLayouts;

    CVideoToolbarDlg(QWidget* pParent, int nMode);
    ~CVideoToolbarDlg() override;

    // Pictures, places and tooltips; the arrangement of the mode (and, for
    // mode 0, of the page shown). Call once.
    bool OnInitDialog();
    void ShowTVWallButtons(int bTVWall, int bHideLive);
    void ShowPlaybackButtons(int bShow);
    // Places the bar under the page bar and starts or stops the clock.
    void AdjustLayout(int bMaximized);
    void SetPageShown(int bShown) { m_bPageShown = bShown ? 1 : 0; }
    void RefreshButtonImages();
    void EnableToolbarButtons(int bEnable);
    // How much of a disabled button's picture shows over the bar.
    static constexpr double DISABLED_OPACITY = 0.4;
    // The arrangement the main window's page switch asks for.
    void OnMainPageChanged(int nPage);

    // ---- pictures that show a state (set by the operations that change it)
    void SetTalkImage(bool bOn);
    void SetSoundImage(bool bOn);
    void SetLocalRecImage(bool bOn);
    void SetPatrolImage(bool bOn);
    void SetBroadcastImage(bool bOn);
    void SetAlarmLinkImage(bool bOn);
    void SetFillImage(bool bOn);
    void SetDefaultRecImage(bool bOn);
    void SetLockImage(bool bLocked);
    // The picture a button shows now (0 none).
    unsigned ImageOf(int nId) const;

    // ---- button handlers (CVideoToolbarActions.cpp)
    void OnBnClickedBtnLayout(int nCount);
    void OnBnClickedBtnPlayLayout(int nCount);
    void OnBnClickedBtnStopPlayback();
    void OnBnClickedBtnHideShow();
    void OnBnClickedBtnFullScreen();
    void OnBnClickedBtnStop();
    void OnBnClickedBtnCifD1();
    void OnBnClickedBtnSnapshot();
    void OnBnClickedBtnSpeak();
    void OnBnClickedBtnSound();
    void OnBnClickedBtnBroadcast();
    void OnBnClickedBtnStopAll();
    void OnBnClickedBtnAlarmLink();
    void OnBnClickedBtnFill();
    void OnBnClickedBtnPatrol();
    void OnBnClickedBtnTvWall();
    void OnBnClickedBtnLocalRec();
    void OnBnClickedBtnVideoFlip();
    void OnBnClickedBtnLockScreen();
    void OnBnClickedBtnDefaultRec();
    void OnMouseMode(int nMode);
    // Stops every pane of every screen (the OK of the stop-all question).
    void StopAllWatch();

    // ---- read by the other parts of live video and the tests
    CGdipButton* Button(int nId) const;
    bool IsClockRunning() const { return m_nClockTimer != 0; }
    QString ClockText() const { return m_strClock; }
    int Mode() const { return m_nMode; }
    // The main window's instance (mode 0), null when there is none.
    static CVideoToolbarDlg* Main() { return s_pMain; }
    // The message box refusals are shown in: the main window's, else this
    // bar's own.
    CResMsgDlg* MsgBox();

    int m_bLocked = 0;
    int m_bMouseTracking = 0;
    int m_nMode = 0;
    int m_bBroadcast = 0;
    int m_bPageShown = 0;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    CGdipButton* AddButton(int nId, unsigned nImage, int nX, unsigned nTip, int nWidth = 22);
    void SetImage(int nId, unsigned nImage);
    void Place(int nId, int nX);
    void Show(int nId, bool bShow);
    void SetButtonEnabled(int nId, bool bEnable);
    void ApplyCloudArrangement();
    void ConnectButtons();
    void StartClock();
    void StopClock();
    void UpdateClock();
    static CVideoManagerDlg* MainMgr();
    static CVideoManagerDlg* ActiveMgr();
    static void SetAllManagersEnabled(bool bEnable);

    std::array<CGdipButton*, 1506> m_aButton{}; // by control id
    std::array<unsigned, 1506> m_aImage{};
    int m_nClockTimer = 0;
    QString m_strClock;
    QSize m_sizeBk; // the background the buttons took last
    CResMsgDlg* m_pOwnMsgDlg = nullptr;
    static CVideoToolbarDlg* s_pMain;
};
