// CQuelvinDlg: the main window of the client.
//
// One instance, run by the application after the login and published as
// g_pMainDlg. It holds the page bar, the left column (device list panel,
// PTZ and alarm buttons, alarm list) and a main area showing one of six
// pages; it is the hub that receives the messages of workers, event sinks
// and libraries, runs the program-wide timers and ends everything in order
// when it closes.
//
// Its work is split by job over several files: construction and start
// (CQuelvinDlg.cpp), the message hub (CQuelvinDlgHub.cpp), the timers
// (CQuelvinDlgTimers.cpp), shutdown (CQuelvinDlgShutdown.cpp), commands and
// services (CQuelvinDlgCommands.cpp), pages and layout (CQuelvinDlgPages.cpp).
//
// UI thread only, except where a member says otherwise. What the later
// subsystems provide is reached through their faces (shell/Faces.h) and the
// modules' registration table (shell/Module.h); they reach the window
// through MainWindow() (shell/MainWindowFace.h).
#pragma once

#include "compat/TimerMap.h"
#include "foundation/AppGlobals.h"
#include "shell/ConnectStatus.h"
#include "shell/MainLayout.h"
#include "shell/CPageDlg.h"
#include "foundation/Messages.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <QDialog>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CConfigPage;
class CMainWindowFace;
class CPageDlg;
class CPostedEvent;
class CResMsgDlg;
class QMenu;
class QPushButton;

struct _DEV_GROUP_INFO;
struct _WZ_DEVICE_ITEM;

// One extension monitor.
struct _MONITOR_INFO {
    int dwFlags = 0; // always 0: the primary monitor is never listed
    QRect rcMonitor;
    QRect rcWork;
    int nPage = 0; // page shown there: 0 none (its video grid), 1..5
    QWidget* pVideoMgr = nullptr; // that screen's own video grid
};

class CQuelvinDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 102 };
    // Buttons of the window.
    enum {
        IDC_BTN_CLOSE = 1064,
        IDC_BTN_MIN = 1253,
        IDC_BTN_MAX = 1484,
        IDC_BTN_SETTING = 1254,
        IDC_BTN_PTZ = 1061,
        IDC_BTN_ALARM = 1062,
    };
    // Commands of the settings menu and of the page bar's tab menu.
    enum {
        ID_MENU_ABOUT = 32772,
        ID_MENU_AUTORUN = 32774,
        ID_MENU_AUTOLOGIN = 32776,
        ID_MENU_HELP = 32778,
        ID_MENU_SYSCONFIG = 32882,
        ID_MOVE_TO_SCREEN1 = CPageDlg::ID_MOVE_TO_SCREEN1,
        ID_MOVE_TO_SCREEN2 = CPageDlg::ID_MOVE_TO_SCREEN2,
        ID_MOVE_TO_SCREEN3 = CPageDlg::ID_MOVE_TO_SCREEN3,
    };
    // Timers.
    enum : unsigned {
        TIMER_DEVTREE_INIT = 200, // once, 500 ms after start
        TIMER_ALARM_FLASH = 400, // every second, from timer 900 on
        TIMER_ALARM_BUTTON = 500, // every second, from the first device alarm on
        TIMER_NOTICE = 600, // every 200 ms while a notice is set
        TIMER_EXIT = 800, // once, 500 ms after the close button
        TIMER_RECOVER = 900, // once, 2 s after timer 200
        TIMER_PLATFORM_LOGIN = 1002, // once, 3 s, local login
        TIMER_REMOTE_DEVICES = 1003, // once, 5 s
        TIMER_UDP_LOGIN = 1004, // once, 5 s, cloud login
        TIMER_WATCHDOG = 1005, // once, 5 s
        TIMER_FIRST_SEARCH = 1006, // once per arming
        TIMER_AUTO_PLAY = 1007, // once, 4 s after the first-run search
        TIMER_CONNECT_SWEEP = 1010, // every second
    };
    // Template ids of the children (their objectName).
    enum {
        IDD_PAGE_BAR = 133,
        IDD_VIDEO_TOOLBAR = 134,
        IDD_DEVICE_LIST = 135,
        IDD_PTZ = 136,
        IDD_ALARM_LIST = 137,
        IDD_VIDEO_MANAGER = 138,
        IDD_LOG_TOOL = 141,
        IDD_SEARCH_ALARM = 148,
        IDD_SEARCH_REC = 149,
        IDD_ALARM_LINKAGE = 231,
        IDD_TVWALL = 322,
        IDD_MAP = 323,
        IDD_CONFIG = 324,
        IDD_SYS_SETTING = 334,
    };

    explicit CQuelvinDlg(QWidget* pParent = nullptr);
    ~CQuelvinDlg() override;

    // Start of the window: runs once, at the first show at the latest.
    bool OnInitDialog();
    void CreateActiveDlg();
    void DestroyActiveDlg();
    // The workstation's adapter address "%02X-%02X-..." into strOut; 0, or
    // -1 when no adapter with an address exists (strOut then empty).
    static int GetLocalMac(std::string& strOut);

    // --- message hub (CQuelvinDlgHub.cpp)
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // Handles one posted message; true when it was the main window's.
    bool OnPostedMessage(CPostedEvent& ev);
    void OnDeviceAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm);
    int OnOnvifCapabilities(const COnvifOnlineMsg* pMsg, int nSource);
    int AddConnectStatus(const _RCV_STATUS* pNote);
    int FlushRcvStatus(const char* pszDevId);
    // Timer 1010's work for a tick count: notes of 8 s or older are
    // reported, younger ones stay.
    void SweepRcvStatus(uint32_t dwNow);
    void SetScrollNotice(const std::string& strText);
    void SetTabSwitched();

    // --- timers (CQuelvinDlgTimers.cpp)
    void OnTimer(unsigned nId);
    CTimerMap& Timers() { return m_timers; }

    // --- shutdown (CQuelvinDlgShutdown.cpp)
    void OnBnClickedClose();
    // The close button's sequence without the exit confirmation (the end of
    // the desktop session, a service stop).
    void CloseWithoutConfirmation();
    void ExitProgram();
    void OnClose();

    // --- commands (CQuelvinDlgCommands.cpp)
    void OnBnClickedSetting();
    void OnInitMenuPopup(QMenu* pMenu);
    void OnAutoLoginMenu();
    void OnAutoRunMenu();
    // The settings menu as it opens (texts, checks, rights); the caller
    // owns it. Its actions carry the command ids.
    QMenu* CreateSettingsMenu();
    // Runs the command of a settings menu action.
    void OnMenuCommand(int nCommand);
    // The help files tried in order for a language.
    static std::array<std::string, 3> HelpFileNames(int nLanguage);
    // Opens a help file in the desktop's viewer; true when it was handed
    // over. Tests replace it (an empty function restores the desktop's).
    using HelpOpener = std::function<bool(const QString& strPath)>;
    static void SetHelpOpener(HelpOpener fn);
    void OnSysConfig();
    // Opens the first help file of the language that exists; the window
    // stays as it is. Without one, the message box says so.
    void OnHelp();
    void OnAbout();
    void OnBnClickedPtzCtrl();
    void OnDefaultRec();
    // The record-all flag as the configuration page's default-record button
    // leaves it (set only while every scheme is on).
    void SetRecordAll(bool bOn);
    int FindDevByName(const char* pszName, _DEV_INFO** ppDev);
    void UpdateDevStatusAll();
    void RefreshDevTrees();
    // A device tree's clicks, handed to the page that is shown: a group
    // prepares a new device of it, a device or platform account is shown
    // on the configuration sub-page that is current.
    void OnTreeGroupClick(_DEV_GROUP_INFO* pGroup);
    void OnTreeDeviceClick(_DEV_INFO* pDev);
    void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pEntry);
    void DisplayVssInfo(const std::string& strText);
    // Shows a string of the active language in the window's message box.
    void ShowNotice(unsigned nStringId);
    void ShowNoticeText(const QString& strText);

    // --- pages and layout (CQuelvinDlgPages.cpp)
    void ShowLivePage(int = 0);
    void ShowRecordPage(int = 0);
    void ShowAlarmPage(int = 0);
    void ShowConfigPage(int = 0);
    void ShowTvWallPage(int = 0);
    void ShowMapPage(int = 0);
    void ShowPage(int nPage);
    void ShowCfgDevicePage();
    void ShowCfgUserPage();
    void ShowCfgRecordPage();
    void ShowCfgRemotePage();
    void ShowCfgMaintPage();
    void OnMoveToScreen1();
    void OnMoveToScreen2();
    void OnMoveToScreen3();
    void MovePageToScreen(int nScreen);
    void RestorePageFromScreen(int nPage);
    void FreeScreen(int nScreen);
    void SetLayoutMode(bool bFullScreen);
    void OnBnClickedMax();
    void OnBnClickedMin();
    void OnBnClickedAlarmInfo();

    // --- state read by the page bar, the pages and tests
    QWidget* PageWindow(int nPage) const;
    // 0 on the main screen, else the extension screen (1..3) showing it.
    int PageScreen(int nPage) const;
    bool IsPageOnExtScreen(int nPage) const { return PageScreen(nPage) != 0; }
    const std::vector<_MONITOR_INFO>& Monitors() const { return m_lstMonitor; }
    CPageDlg* PageBar() const { return m_pPageDlg; }
    QWidget* VideoToolbar() const { return m_pVideoToolbar; }
    QWidget* DeviceListPanel() const { return m_pDeviceList; }
    QWidget* AlarmList() const { return m_pAlarmList; }
    QWidget* SysSettingDlg() const { return m_pSysSettingDlg; }
    // The configuration page, null while it is an empty page.
    CConfigPage* ConfigPage() const { return m_pCfgPage; }
    CResMsgDlg* MessageBox() const { return m_pMsgDlg; }
    QPushButton* Button(int nId) const;
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    bool IsAlarmPanelOpen() const { return m_bAlarmPanelOpen != 0; }
    bool IsClosing() const { return m_bClosing != 0; }
    bool IsExitInProgress() const { return m_bExitInProgress != 0; }
    bool IsRecordAll() const { return m_bRecordAll != 0; }
    bool IsMinimized() const { return m_bMinimized != 0; }
    int AlarmBlinkPhase() const { return m_nBlinkPhase; }
    int NoticeOffset() const { return m_nNoticeOffset; }
    const std::string& LocalMac() const { return m_strLocalMac; }
    // The worker of a kind, null when it is not running.
    CThread* Worker(EShellWorker eKind) const;
    CThread* ReportWorker() const { return m_pReportWorker.get(); }
    // A module's worker that ended and asks to run again (none once the
    // close handler ran), or only to be joined.
    void RestartModuleWorker(EShellWorker eKind);
    void EndModuleWorker(EShellWorker eKind);
    bool IsSecondSearchPass() const { return m_bSecondSearchPass != 0; }

    // Set by the device list panel's drop of a platform channel; read and
    // cleared by the relay bridge.
    int m_bPlatformVideoToExt = 0;

signals:
    // Emitted when the close sequence has ended the dialog.
    void closed();

protected:
    void showEvent(QShowEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void reject() override;
    void done(int nResult) override;

private:
    // Key handling of every widget of this window (the Windows client's message
    // pre-translation). True when the key was consumed.
    bool PreTranslateKey(QWidget* pTarget, QKeyEvent* pKey);
    void CreateCaptionButtons();
    void EnumMonitors();
    void PlaceCaptionButtons();
    void PlaceLeftColumn();
    void LeavePages(int nNewPage);
    void HidePage(int nPage);
    // Moves the configuration page to its rectangle unless it is on an
    // extension monitor; true when it exists.
    bool PlaceConfigPage(const QRect& rc);
    void PlacePageOnScreen(int nPage, _MONITOR_INFO& mon, int nScreen);
    void StartWorker(EShellWorker eKind);
    void StopWorker(EShellWorker eKind);
    void StopAllWorkers();
    void OnAlarmFlash();
    void OnAlarmButtonBlink();
    void OnNoticeTick();
    void OnInviteSavedDevices();
    void OnFirstRunSearch();
    MainLayout Layout() const;

    CTimerMap m_timers;
    bool m_bInitDone = false;
    int m_bClosing = 0; // set by the final exit step
    int m_bClosed = 0; // the close handler ran
    int m_bExitInProgress = 0; // from the close button until it is cancelled
    bool m_bNoConfirm = false; // the close was asked for by a signal
    int m_bRecordAll = 0;
    int m_bMinimized = 0;
    int m_bFullScreen = 1;
    int m_bAlarmPanelOpen = 0;
    int m_bSecondSearchPass = 0;
    int m_bNoticeCaptured = 0;
    int m_bTabSwitched = 0;
    int m_nNoticeOffset = 0;
    int m_nBlinkPhase = 1;
    std::string m_strLocalMac;

    // Children, created once by CreateActiveDlg (Qt parents own them; the
    // pointers are cleared by DestroyActiveDlg).
    CPageDlg* m_pPageDlg = nullptr;
    QWidget* m_pVideoToolbar = nullptr;
    QWidget* m_pLogTool = nullptr;
    QWidget* m_pDeviceList = nullptr;
    QWidget* m_pPtzDlg = nullptr;
    QWidget* m_pAlarmList = nullptr;
    QWidget* m_pSysSettingDlg = nullptr;
    CConfigPage* m_pCfgPage = nullptr; // also m_aPage[PAGE_CONFIG] when built
    CResMsgDlg* m_pMsgDlg = nullptr;
    struct PageSlot {
        QWidget* pWnd = nullptr;
        int nScreen = 0; // 0 main area, else the extension screen showing it
    };
    std::array<PageSlot, PAGE_COUNT> m_aPage{}; // [PAGE_LIVE] is the main video grid
    std::vector<_MONITOR_INFO> m_lstMonitor;
    std::array<QPushButton*, 6> m_aButton{}; // close, min, max, setting, PTZ, alarm

    // Workers this window started; each is stopped and joined before the
    // window's children and the shared lists go.
    std::unique_ptr<CConnectStatusReporter> m_pReportWorker;
    std::array<std::unique_ptr<CThread>, 8> m_aWorker{}; // by EShellWorker
    std::unique_ptr<CMainWindowFace> m_pFace; // installed while the window runs
};

extern CQuelvinDlg* g_pMainDlg;
