// What the main window asks of its configuration page (page 3).
//
// The page itself belongs to the configuration subsystem, which builds on
// the device pages; the main window only knows this face of it. It creates
// the page through its face (ShellConfig().CreateConfigPage) and, without
// one, shows
// an empty page in its place.
//
// UI thread only.
#pragma once

#include <QDialog>
#include <QRect>

#include <string>

struct _DEV_GROUP_INFO;
struct _DEV_INFO;

class CConfigPage : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    // --- placement
    // The page's rectangle in the main window (kept for the layout).
    virtual void SetPageRect(const QRect& rc) = 0;
    virtual void Layout() = 0;
    // 1 while the page is on an extension monitor, 0 back on the main
    // screen.
    virtual void SetPageShown(int bOnOtherScreen) = 0;
    // The monitor the page is on: 0 main screen, 1..3 extension screens.
    virtual void SetScreen(int nScreen) = 0;
    // Windowed (false) or full-screen (true) placement of the page.
    virtual void ResizeForScreen(bool bFullScreen) = 0;

    // --- sub-pages (g_nCfgSubPage 0..4)
    virtual void ShowDevicePage() = 0;
    virtual void ShowUserPage() = 0;
    virtual void ShowRecordPage() = 0;
    virtual void ShowRemoteConfigPage() = 0;
    virtual void ShowMaintenancePage() = 0;
    // Leaving the page: the device search stops and the remote
    // configuration session ends.
    virtual void StopDeviceSearch() = 0;
    virtual void CloseRemoteSession() = 0;

    // --- what the device trees hand to the shown sub-page
    virtual void PrepareAddDevice(const _DEV_GROUP_INFO* pGroup) = 0;
    virtual void DisplayDevInfo(const _DEV_INFO* pDev) = 0;
    virtual void DisplayVssInfo(const std::string& strName) = 0;
    virtual void ClearDevInfo() = 0;
    virtual void ShowRemoteConfigDevice(const _DEV_INFO* /*pDev*/) {}
    virtual void ShowMaintenanceDevice(const _DEV_INFO* /*pDev*/) {}

    // --- record-all state shown on the page's default-record button
    virtual void SetRecordButtonOn(bool bOn) = 0;
};
