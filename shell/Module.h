// Subsystems as the program installs them.
//
// Each subsystem above the shell (devices, live video, configuration, and
// the later ones: recording, playback, PTZ, alarms, platform) is one module.
// app/main.cpp registers the modules once, before the main window exists,
// and unregisters them after it has gone. A module brings:
// - its faces: the narrow interfaces through which the main window and the
//   other subsystems reach it (shell/Faces.h, devices/face/DevFaces.h), installed
//   by Install() and removed by Uninstall();
// - the main window's messages it handles: the hub forwards each message by
//   the registration table built here, so the main window lists no numbers
//   of other subsystems;
// - the workers the main window starts and owns on its behalf;
// - its steps of the close sequence.
// A new subsystem adds a module and a folder; the main window learns
// nothing new.
//
// UI thread only.
#pragma once

#include "foundation/Thread.h"

#include <memory>
#include <vector>

class CPostedEvent;
class QWidget;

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

// A range of message numbers, both ends included.
struct CMessageRange {
    unsigned nFirst = 0;
    unsigned nLast = 0;
};

class CShellModule {
public:
    virtual ~CShellModule() = default;

    // For the log: "devices", "video", ...
    virtual const char* Name() const = 0;

    // Installs the module's faces; Uninstall removes them again.
    virtual void Install() {}
    virtual void Uninstall() {}

    // The main window's messages this module handles, and the handler. The
    // event keeps its payload (the main window's event owns it).
    virtual std::vector<CMessageRange> Messages() const { return {}; }
    virtual void OnMessage(CPostedEvent&) {}

    // The workers this module provides; CreateWorker may still give null
    // (for example when the worker has nothing to do in this session).
    virtual std::vector<EShellWorker> Workers() const { return {}; }
    virtual std::unique_ptr<CThread> CreateWorker(EShellWorker, QWidget* /*pMainWnd*/) { return nullptr; }

    // The close steps this module runs.
    virtual std::vector<ECloseStep> CloseSteps() const { return {}; }
    virtual void RunCloseStep(ECloseStep, QWidget* /*pMainWnd*/) {}

    // The main window's start hands the module what it connects to the
    // window (library callbacks, the LAN search control, the serial PTZ
    // keyboard); DetachMainWindow undoes it at close.
    virtual void AttachMainWindow(QWidget*) {}
    virtual void DetachMainWindow(QWidget*) {}
};

// Registers a module (installing its faces) in the registration table. A
// message, worker or close step that an earlier module claimed stays with
// that module and the clash is logged. The caller keeps the module and
// unregisters it before it goes.
void RegisterModule(CShellModule& module);
void UnregisterModule(CShellModule& module);

// What the main window asks of the table.
// Forwards a message to the module that registered it; false when none did.
bool DispatchModuleMessage(CPostedEvent& ev);
// The worker of a kind from the module that provides it; null when none does
// (or when that module has nothing to run).
std::unique_ptr<CThread> CreateModuleWorker(EShellWorker eKind, QWidget* pMainWnd);
bool HasModuleWorker(EShellWorker eKind);
// Runs a close step in the module that registered it; nothing when none did.
void RunModuleCloseStep(ECloseStep eStep, QWidget* pMainWnd);
// Every module in registration order (detach in the reverse order).
void AttachModules(QWidget* pMainWnd);
void DetachModules(QWidget* pMainWnd);
