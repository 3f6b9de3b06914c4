// What the main window asks of the subsystems built on it, one narrow face
// per subsystem. Every operation has a default that does nothing (or says
// "not available"); the module that provides the real operation installs
// its object with the Set call (shell/Module.h) and removes it before it
// goes. The main window never pretends that a default did the work: a
// missing page stays an empty page, a missing search adds nothing.
//
// All operations are called on the UI thread. pMainWnd is the main window.
#pragma once

#include "compat/FaceSlot.h"

#include <QRect>

#include <string>
#include <vector>

class CConfigPage;
class QWidget;
struct _ALARM_INFO;
struct _CONNECT_STATUS;
struct _DEV_INFO;
struct _WZ_DEVICE_ITEM;

// One monitor: its whole rectangle and its work area.
struct CMonitorRect {
    QRect rcMonitor;
    QRect rcWork;
};

// What the first-run LAN search did.
enum class EFirstRunSearch {
    Cancelled, // nothing added
    Added, // the found devices were added
    ChangeAddresses, // addresses of another subnet were changed: search again
};

// The session's own questions and the desktop. The defaults are the shell's
// real ones; tests install their own.
class CShellSessionFace {
public:
    virtual ~CShellSessionFace() = default;
    // Runs the exit confirmation (the login dialog asking the session
    // user's password); false when it was cancelled.
    virtual bool ConfirmExit(QWidget* pMainWnd);
    // Asks the session user for the password before a switch that keeps a
    // password for unattended use; false when cancelled.
    virtual bool ConfirmPassword(QWidget* pMainWnd);
    // The extension monitors (not the primary one), in system order.
    virtual std::vector<CMonitorRect> GetExtensionMonitors() const;
    // Ends the watchdog that this program started (and only that one).
    virtual void EndWatchdog();
    // The single-instance mark of the main window.
    virtual void SetSingleInstanceMark(bool) {}
};
FACE_ACCESSORS(CShellSessionFace, ShellSession)

// The device subsystem: device list panel, device tree, stream slots.
class CShellDeviceFace {
public:
    virtual ~CShellDeviceFace() = default;
    // Timer 200: the device tree is built and every device wired to the
    // media controls.
    virtual void InitDeviceTree() {}
    // The device list panel of the left column, a child of the main window;
    // null keeps the empty panel.
    virtual QWidget* CreateDeviceListPanel(QWidget* /*pMainWnd*/) { return nullptr; }
    // A page change puts the device list panel back to its plain grouping,
    // or to the maps' list for the electronic map.
    virtual void SetDeviceListView(QWidget* /*pPanel*/, bool /*bMapList*/) {}
    // The device list panels (and the map) show a device's alarm state.
    virtual void SetDevAlarmIcon(const std::string& /*strDevName*/, int /*nState*/) {}
    // The device panels refresh their state pictures / rebuild their trees.
    virtual void UpdateDevStatusAll() {}
    virtual void RefreshDevTrees() {}
    // The connection status of a device's stream slot (1 or 2); false when
    // the device or the slot's stream no longer exists.
    virtual bool GetStreamConnectStatus(const std::string& /*strDevId*/, int /*nSlot*/, int* /*pStatus*/)
    {
        return false;
    }
    virtual void UnsubscribeOnvifAlarm(int /*nHandle*/) {}
    // Timer 1006: the first-run LAN search with its count-down and batch add.
    virtual EFirstRunSearch RunFirstRunSearch(QWidget* /*pMainWnd*/, bool /*bSecondPass*/)
    {
        return EFirstRunSearch::Cancelled;
    }
    // Timer 1007: the default group is selected and played.
    virtual void AutoPlayDefaultGroup() {}
};
FACE_ACCESSORS(CShellDeviceFace, ShellDevices)

// Live video: the grids of the live page and of the extension screens.
class CShellVideoFace {
public:
    virtual ~CShellVideoFace() = default;
    // The video grid of a screen (0 the live page, 1..3 an extension
    // monitor at rc); null leaves an empty page in its place.
    virtual QWidget* CreateVideoGrid(QWidget* /*pMainWnd*/, const QRect& /*rc*/, int /*nScreen*/) { return nullptr; }
    virtual void LoadRecoverInfo() {}
    // Timer 900: the last surveillance layout of a screen (0 main, 1..3).
    virtual void RecoverWatchStatus(int) {}
    // Talk of the main video grid (WM_AUDIO_PARAM_CHANGED).
    virtual bool IsMainVideoTalking() const { return false; }
    // 0 when a talk with the device was stopped, -1 when none.
    virtual int StopSpeak(const std::string&) { return -1; }
    // Esc: the screen lock asks for the login, else full screen ends.
    virtual void OnEscapeKey(QWidget* /*pMainWnd*/) {}
    // The PTZ button asks for the selected pane's presets. -1 when no pane
    // shows video.
    virtual int RequestPtzPresets(QWidget* /*pMainWnd*/) { return 0; }
    // The video toolbar over the pages (dialog 134), a child of the main
    // window placed at rc; null leaves an empty strip in its place.
    virtual QWidget* CreateVideoToolbar(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
    // The main window shows another page (g_nMainPage is already the new
    // one), or switches between full screen and the 1024 x 768 window.
    virtual void OnMainPageChanged(int /*nPage*/) {}
    virtual void OnLayoutModeChanged(bool /*bFullScreen*/) {}
    // The TV-wall page (page 4), a child of the main window placed at rc;
    // null leaves an empty page.
    virtual QWidget* CreateTvWallPage(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
};
FACE_ACCESSORS(CShellVideoFace, ShellVideo)

// The configuration page (page 3).
class CShellConfigFace {
public:
    virtual ~CShellConfigFace() = default;
    // A child of the main window placed at rc; null leaves an empty page.
    virtual CConfigPage* CreateConfigPage(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
    // The system configuration dialog (command 32882), a hidden child of the
    // main window; null leaves an empty page in its place.
    virtual QWidget* CreateSysSettingDlg(QWidget* /*pMainWnd*/) { return nullptr; }
};
FACE_ACCESSORS(CShellConfigFace, ShellConfig)

// The recording engine.
class CShellRecordFace {
public:
    virtual ~CShellRecordFace() = default;
    // The record-all override: while it is on, every scheme records; the
    // schemes' own on/off values are never rewritten.
    virtual void SetRecordAllOverride(bool) {}
    // The final exit step: recordings of every running scheme stop.
    virtual void StopSchemeRecords() {}
    // The record settings page of the configuration page's records
    // sub-page, a child of pParent; null keeps the empty pane.
    virtual QWidget* CreateRecordSettingsPage(QWidget* /*pParent*/) { return nullptr; }
};
FACE_ACCESSORS(CShellRecordFace, ShellRecord)

// Record search and playback: the record page (page 1).
class CShellPlaybackFace {
public:
    virtual ~CShellPlaybackFace() = default;
    // The record search page, a child of the main window placed at rc; null
    // leaves an empty page in its place.
    virtual QWidget* CreateRecordPage(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
    // A device tree's click while the record page is shown.
    virtual void SetSearchDevInfo(_DEV_INFO*) {}
    virtual void SetSearchPlatformDev(const _WZ_DEVICE_ITEM*) {}
    // Before the pages go: the playback panes are stopped and destroyed.
    virtual void DestroyPanes() {}
    // The record page moves to extension monitor nScreen (1..3), where it
    // shows its own device tree and toolbar, or back (0).
    virtual void SetRecordPageScreen(int /*nScreen*/) {}
    // The storage path of snapshots was saved (g_strSavePath holds it): the
    // record page's playback panes take it for their snapshots.
    virtual void SnapshotFolderChanged() {}
};
FACE_ACCESSORS(CShellPlaybackFace, ShellPlayback)

// Alarms and the electronic map.
class CShellAlarmFace {
public:
    virtual ~CShellAlarmFace() = default;
    // The alarm list files a device alarm (it copies what it keeps).
    virtual void DisplayAlarm(_DEV_INFO*, const _ALARM_INFO*) {}
    // An alarm of a relay-platform device; strKey is the relay library's
    // device key ("MAC:address"). The alarm list copies what it keeps.
    virtual void DisplayPlatformAlarm(const std::string& /*strKey*/, const _ALARM_INFO*) {}
    virtual void CloseAlarmLinkage() {}
    // The alarm list under the alarm button, and the alarm search page (a
    // child of the main window at rc); null leaves an empty panel or page.
    virtual QWidget* CreateAlarmList(QWidget* /*pMainWnd*/) { return nullptr; }
    virtual QWidget* CreateAlarmSearchPage(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
    // A device tree click while the alarm search page is shown.
    virtual void SetSearchDevice(_DEV_INFO*) {}
    virtual void SetSearchPlatformDevice(const _WZ_DEVICE_ITEM*) {}
    // The device list panel's map-list tab follows the electronic-map page.
    virtual void EnableMapListTab(bool) {}
    // The electronic-map page (a child of the main window at rc); null
    // leaves an empty page.
    virtual QWidget* CreateMapPage(QWidget* /*pMainWnd*/, const QRect& /*rc*/) { return nullptr; }
    // The alarm blink of a device on the shown map (phase 0 or 1).
    virtual void SetMapDeviceAlarm(const std::string& /*strDevName*/, int /*nState*/) {}
    // The map page moves to extension monitor nScreen (1..3) or back (0);
    // the map video window closes either way.
    virtual void SetMapPageScreen(int /*nScreen*/) {}
    // Full screen or the 1024 x 768 window: the map page takes its place.
    virtual void MapPageResizeForScreen(bool /*bFullScreen*/) {}
    // Another page is chosen: the map video window closes.
    virtual void CloseMapVideo() {}
};
FACE_ACCESSORS(CShellAlarmFace, ShellAlarms)

// The relay platform and the cloud service.
class CShellPlatformFace {
public:
    virtual ~CShellPlatformFace() = default;
    // Timer 1003: a platform device saved at the last close.
    virtual void InviteRemoteDevice(const std::string& /*strParentIp*/, int /*nParentPort*/,
                                    const std::string& /*strMyIp*/, const std::string& /*strMac*/,
                                    const std::string& /*strDevName*/)
    {
    }
    // Walks the platform accounts' channels for the alarm flashing.
    virtual void FlashPlatformAlarms() {}
};
FACE_ACCESSORS(CShellPlatformFace, ShellPlatform)

// The cloud service client.
class CShellCloudFace {
public:
    virtual ~CShellCloudFace() = default;
    // The cloud login of the login dialog: 0 with the reply document in
    // strReply, else a failure code (CLOUD_NOT_AVAILABLE without the
    // client). strDigest is the password's MD5HexUpper form. The UI keeps
    // painting while the service answers; operator input waits.
    virtual int CloudLogin(const std::string& /*strServer*/, const std::string& /*strUser*/,
                           const std::string& /*strDigest*/, std::string& strReply);
    // The operator's text for a failure code of CloudLogin at strServer
    // (what failed, and where), "" for none of its own (the login dialog
    // then shows its code). -1: the server's reply could not be read.
    virtual std::string CloudErrorText(int /*nCode*/, const std::string& /*strServer*/) const { return {}; }
    // The login statistic after a successful login (result ignored).
    virtual void CloudPostPhonePv() {}
    // Report worker thread: sends one connection report to the cloud.
    virtual void SendConnectReport(const _CONNECT_STATUS&) {}
};
FACE_ACCESSORS(CShellCloudFace, ShellCloud)

// The PTZ panel (dialog 136): a hidden popup of the main window that the PTZ
// button shows.
class CShellPtzFace {
public:
    virtual ~CShellPtzFace() = default;
    // null keeps the empty panel.
    virtual QWidget* CreatePtzPanel(QWidget* /*pMainWnd*/) { return nullptr; }
};
FACE_ACCESSORS(CShellPtzFace, ShellPtz)
