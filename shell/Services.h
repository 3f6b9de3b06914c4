// What the main window needs from the subsystems that are built on it.
//
// The main window starts the device connections, live video, recording,
// the platform logins and the pages' own work, and ends them at close; each
// of those belongs to a later subsystem. CShellServices is the one seam
// through which the main window reaches them: every operation here has a
// default that does nothing (or reports "not available"), and the subsystem
// that provides the real operation installs its override with
// SetShellServices(). The main window never pretends that a default did the
// work: a missing worker is simply not started, a missing search adds
// nothing, a missing page stays an empty page.
//
// All operations are called on the UI thread unless said otherwise.
#pragma once

#include "foundation/Thread.h"

#include <QRect>

#include <memory>
#include <string>
#include <vector>

class CConfigPage;
class CPostedEvent;
class QWidget;
class CQuelvinDlg;
struct _ALARM_INFO;
struct _CONNECT_STATUS;
struct _DEV_INFO;

// One monitor: its whole rectangle and its work area.
struct CMonitorRect {
    QRect rcMonitor;
    QRect rcWork;
};

// The workers the main window starts and owns. Each is stopped and joined
// by the main window before anything it uses goes.
enum class EShellWorker {
    OnvifOnline, // ONVIF online thread, for the life of the main window
    OnvifInfo, // ONVIF device-information thread
    RelayLoginRetry, // platform accounts waiting for a new login
    RecScheme, // the recording engine's scheme loop (started by timer 900)
    RecFile, // the recording engine's file manager (timer 900)
    PlatformLogin, // one-shot platform login (timer 1002)
    UdpLogin, // the UDP alarm login of a cloud session (timer 1004)
    WatchdogStart, // one-shot watchdog start (timer 1005)
};

// The steps of the close sequence that belong to other subsystems, in the
// order the main window runs them.
enum class ECloseStep {
    SaveRemoteDevInfo, // platform devices shown now, for the next start
    StopPlatformReplay, // the record search page's platform replays
    StopReplayManager, // the platform's replay and download threads
    StopAlarmLogWriter, // the alarm list's log writer
    CloseRelaySessions, // forwarding sessions of every stream slot
    SaveSurveillanceStatus, // panes of every screen into Recover.xml, then closed
    LogoutPlatformAccounts,
    ReleaseMediaControls, // auxiliary control, pull client, stream slots
    StopRelayService, // the relay library's forwarding service
    UdpLogout, // cloud session: log out of the UDP alarm service
};

// What the first-run LAN search did.
enum class EFirstRunSearch {
    Cancelled, // nothing added
    Added, // the found devices were added
    ChangeAddresses, // addresses of another subnet were changed: search again
};

class CShellServices {
public:
    virtual ~CShellServices() = default;

    // --- session
    // Runs the exit confirmation (the login dialog asking the session
    // user's password); false when it was cancelled.
    virtual bool ConfirmExit(CQuelvinDlg*);
    // Asks the session user for the password before a switch that keeps a
    // password for unattended use; false when cancelled.
    virtual bool ConfirmPassword(CQuelvinDlg*);
    // The extension monitors (not the primary one), in system order.
    virtual std::vector<CMonitorRect> GetExtensionMonitors() const;

    // --- start-up
    // Null when the subsystem that provides the worker is not part of this
    // build. The default gives the watchdog start thread only.
    virtual std::unique_ptr<CThread> CreateWorker(EShellWorker, CQuelvinDlg*);
    // Connects what the main window's start hands to other subsystems (the
    // relay library's window and callbacks, the LAN search control, the
    // serial PTZ keyboard); DetachMainWindow undoes it at close.
    virtual void AttachMainWindow(CQuelvinDlg*) {}
    virtual void DetachMainWindow(CQuelvinDlg*) {}
    virtual void LoadRecoverInfo() {}
    // The video grid of a screen (0 the live page, 1..3 an extension
    // monitor at rc); null leaves an empty page in its place.
    virtual QWidget* CreateVideoGrid(CQuelvinDlg*, const QRect& /*rc*/, int /*nScreen*/) { return nullptr; }
    // The device list panel of the left column, a child of the main window;
    // null keeps the empty panel.
    virtual QWidget* CreateDeviceListPanel(CQuelvinDlg*) { return nullptr; }
    // The configuration page (page 3), a child of the main window placed at
    // rc; null leaves an empty page in its place.
    virtual CConfigPage* CreateConfigPage(CQuelvinDlg*, const QRect& /*rc*/) { return nullptr; }
    // A page change puts the device list panel back to its plain grouping,
    // or to the maps' list for the electronic map.
    virtual void SetDeviceListView(QWidget* /*pPanel*/, bool /*bMapList*/) {}
    // Timer 200: the device tree is built and every device wired to the
    // media controls.
    virtual void InitDeviceTree() {}
    // Timer 900: the last surveillance layout of a screen (0 main, 1..3).
    virtual void RecoverWatchStatus(int) {}
    // Timer 1003: a platform device saved at the last close.
    virtual void InviteRemoteDevice(const std::string& /*strParentIp*/, int /*nParentPort*/,
                                    const std::string& /*strMyIp*/, const std::string& /*strMac*/,
                                    const std::string& /*strDevName*/)
    {
    }
    // Timer 1006: the first-run LAN search with its count-down and batch add.
    virtual EFirstRunSearch RunFirstRunSearch(CQuelvinDlg*, bool /*bSecondPass*/)
    {
        return EFirstRunSearch::Cancelled;
    }
    // Timer 1007: the default group is selected and played.
    virtual void AutoPlayDefaultGroup() {}

    // --- message hub
    // Messages whose handlers belong to other subsystems (device status,
    // platform logins, ended platform threads, UDP alarms, the relay
    // library). True when handled. The event keeps its payload.
    virtual bool HandleMessage(CQuelvinDlg*, CPostedEvent&) { return false; }
    // The alarm list files a device alarm (it copies what it keeps).
    virtual void DisplayAlarm(_DEV_INFO*, const _ALARM_INFO*) {}
    // The device list panels (and the map) show a device's alarm state.
    virtual void SetDevAlarmIcon(const std::string& /*strDevName*/, int /*nState*/) {}
    // The device list panel's map-list tab follows the electronic-map page.
    virtual void EnableMapListTab(bool) {}
    // Walks the platform accounts' channels for the alarm flashing.
    virtual void FlashPlatformAlarms() {}
    // The device panels refresh their state pictures / rebuild their trees.
    virtual void UpdateDevStatusAll() {}
    virtual void RefreshDevTrees() {}
    // Talk of the main video grid (WM_AUDIO_PARAM_CHANGED).
    virtual bool IsMainVideoTalking() const { return false; }
    // 0 when a talk with the device was stopped, -1 when none.
    virtual int StopSpeak(const std::string&) { return -1; }
    // Esc: the screen lock asks for the login, else full screen ends.
    virtual void OnEscapeKey(CQuelvinDlg*) {}
    // The connection status of a device's stream slot (1 or 2); false when
    // the device or the slot's stream no longer exists.
    virtual bool GetStreamConnectStatus(const std::string& /*strDevId*/, int /*nSlot*/, int* /*pStatus*/)
    {
        return false;
    }
    // Report worker thread: sends one connection report to the cloud.
    virtual void SendConnectReport(const _CONNECT_STATUS&) {}

    // --- commands
    // The PTZ button asks for the selected pane's presets. -1 when no pane
    // shows video.
    virtual int RequestPtzPresets(CQuelvinDlg*) { return 0; }
    // The record-all override of the recording engine: while it is on,
    // every scheme records; the schemes' own on/off values are never
    // rewritten.
    virtual void SetRecordAllOverride(bool) {}

    // --- shutdown
    virtual void CloseAlarmLinkage() {}
    // The final exit step: recordings of every running scheme stop.
    virtual void StopSchemeRecords() {}
    // Ends the watchdog that this program started (and only that one).
    virtual void EndWatchdog();
    // The single-instance mark of the main window.
    virtual void SetSingleInstanceMark(bool) {}
    virtual void UnsubscribeOnvifAlarm(int /*nHandle*/) {}
    virtual void RunCloseStep(ECloseStep, CQuelvinDlg*) {}
};

// The installed services; never null (the defaults above until a subsystem
// installs its own). The caller keeps ownership of what it installs and
// removes it (SetShellServices(nullptr)) before it goes.
CShellServices& ShellServices();
void SetShellServices(CShellServices* pServices);
