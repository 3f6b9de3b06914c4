// What the subsystems built on the shell may ask of the main window. The
// main window installs its own object while it exists; before and after,
// the defaults here answer (no window, live page, nothing shown).
//
// UI thread only, except MainWindowTarget() (foundation/Messages.h), which
// workers use to post to the main window.
#pragma once

#include "compat/FaceSlot.h"

#include <string>

class CResMsgDlg;
class QWidget;
enum class EShellWorker;
struct _ALARM_INFO;
struct _DEV_GROUP_INFO;
struct _DEV_INFO;
struct _WZ_DEVICE_ITEM;

class CMainWindowFace {
public:
    virtual ~CMainWindowFace() = default;
    // The main window itself (parent of the pages and panels), null when
    // there is none.
    virtual QWidget* Window() const { return nullptr; }
    // Set by the final exit step: no new work is started.
    virtual bool IsClosing() const { return false; }
    // Whether a page (MAIN_PAGE) is shown on an extension screen.
    virtual bool IsPageOnExtScreen(int /*nPage*/) const { return false; }
    // A device tree's clicks, handed to the page that is shown.
    virtual void OnTreeGroupClick(_DEV_GROUP_INFO*) {}
    virtual void OnTreeDeviceClick(_DEV_INFO*) {}
    virtual void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM*) {}
    virtual void DisplayVssInfo(const std::string& /*strText*/) {}
    // Shows a string of the active language in the window's message box.
    virtual void ShowNotice(unsigned /*nStringId*/) {}
    // A device alarm found its record: the alarm list files it and the
    // recording engine learns of motion and input alarms.
    virtual void OnDeviceAlarm(_DEV_INFO*, const _ALARM_INFO*) {}
    // The workstation's adapter address "%02X-%02X-...", "" when none.
    virtual std::string LocalMac() const { return {}; }
    // A platform device's stream delivered: its connection notes go.
    virtual void FlushRcvStatus(const std::string& /*strDevId*/) {}
    // The record-all flag as the configuration page's default-record button
    // leaves it.
    virtual void SetRecordAll(bool) {}
    // The record-all switch of the video toolbar (every scheme on or off
    // together) and its state.
    virtual void OnDefaultRec() {}
    virtual bool IsRecordAll() const { return false; }
    // The main window's message box, null when there is none.
    virtual CResMsgDlg* MsgBox() const { return nullptr; }
    // True once the window has started (its pages exist).
    virtual bool IsStarted() const { return false; }
    // Places and shows sub-page nSubPage of the configuration page (0
    // devices, 1 users, 2 records, 3 remote configuration, 4 maintenance).
    virtual void ShowCfgSubPage(int /*nSubPage*/) {}
    // The screen lock: the page bar, the device list panel, the caption and
    // PTZ buttons and the pages other than the live grids are disabled, or
    // enabled again.
    virtual void EnableConsole(bool) {}
    // One-key add: the live page shows and timer 1006 runs the LAN search
    // that adds every device found.
    virtual void StartOneKeySearch() {}
    // A module's worker that ended: stopped, joined and started anew (not
    // once the window's close has begun), or only stopped and joined.
    virtual void RestartWorker(EShellWorker) {}
    virtual void EndWorker(EShellWorker) {}
};
FACE_ACCESSORS(CMainWindowFace, MainWindow)
