// What the device trees and the device list panels need from the main
// window, the video grids, the TV wall, the e-map, the platform bridge and
// the media controls.
//
// Those belong to the main window and to later subsystems; this interface is
// the one seam through which the panels reach them. Every operation has a
// default that does nothing (or says "nothing there"), so a panel works on
// its own and in tests; the subsystem that provides the real operation
// installs its override with SetDevListHost(). The caller keeps ownership of
// what it installs and removes it (SetDevListHost(nullptr)) before it goes.
//
// UI thread only.
#pragma once

#include <QPoint>

#include <string>
#include <vector>

class QWidget;
struct _DEV_INFO;
struct _DEV_GROUP_INFO;
struct _REC_SCHEME_INFO;
struct _WZ_DEVICE_ITEM;

// A platform account as the trees show it: its login identifier, its name
// and its device entries (in the platform's list order; may be empty).
struct CVssTreeAccount {
    int nLoginId = 0;
    std::string DevName;
    const std::vector<_WZ_DEVICE_ITEM>* pItems = nullptr; // owned by the platform bridge
};

// One map of the e-map page: its name and its parent map's name ("" for a
// top map).
struct CMapTreeEntry {
    std::string strName;
    std::string strParent;
};

// One device placed on a map.
struct CMapDevEntry {
    std::string strMapName;
    std::string strDevName;
};

class CDevListHost {
public:
    virtual ~CDevListHost() = default;

    // --- page state of the main window
    virtual int MainPage() const { return 0; } // 0 live .. 5 e-map
    virtual int CfgSubPage() const { return 0; }
    // 1 after the live, record or alarm page was chosen; streams of video
    // servers and platform channels are listed then.
    virtual bool TreeVideoPages() const { return true; }
    virtual bool IsPageOnExtScreen(int /*nPage*/) const { return false; }
    virtual bool IsMemoryOverLimit() const { return false; }

    // --- the main window's answers to clicks (routed on to the shown page)
    virtual void OnTreeGroupClick(_DEV_GROUP_INFO*) {}
    virtual void OnTreeDeviceClick(_DEV_INFO*) {}
    virtual void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM*) {}
    virtual void ShowRecordScheme(_REC_SCHEME_INFO*) {}
    virtual void DisplayVssInfo(const std::string& /*strText*/) {}
    virtual void SetSearchDevInfo(_DEV_INFO*) {}
    // Every device list panel rebuilds its tree (the lists changed).
    virtual void RefreshDevTrees() {}

    // --- video grids
    // Opens the device in the selected pane of the main grid.
    virtual void PlayInSelectedWnd(_DEV_INFO*) {}
    // Opens the device in the pane under the drop point (pTarget: the
    // window under the cursor, may be null); nothing when it is no pane.
    virtual void PlayInDroppedWnd(QWidget* /*pTarget*/, _DEV_INFO*) {}
    // Number of grids: 1 (main) plus the extension grids while the
    // multi-monitor option is on.
    virtual int GridCount() const { return 1; }
    // Panes of a grid's current layout.
    virtual int GridPaneCount(int /*nGrid*/) const { return 0; }
    // CVideoManagerDlg::AddWatch with the automatic play's arguments:
    // -100 when the pane lies outside the grid's layout.
    virtual int AddWatch(int /*nGrid*/, int /*nPane*/, _DEV_INFO*) { return -100; }
    // Clears every pane of every grid (automatic play of platform entries).
    virtual void ClearAllPanes() {}
    // Stops every pane of every grid that shows the device.
    virtual void StopWatchEverywhere(_DEV_INFO*) {}

    // --- platform channels
    virtual std::vector<CVssTreeAccount> VssAccounts() const { return {}; }
    // A platform channel dropped at pTarget: the pane there (main grid or an
    // extension grid) is cleared. False when the drop must be dropped (a
    // top-level window); *pbExt says whether the pane was on an extension
    // screen.
    virtual bool PreparePlatformDrop(QWidget* /*pTarget*/, bool* pbExt)
    {
        if (pbExt)
            *pbExt = false;
        return true;
    }
    // Stops the main-grid pane that shows this platform channel.
    virtual void StopPlatformPane(const _WZ_DEVICE_ITEM&) {}
    // WZ_InviteDeviceVideo; bToExt says where the answer's video goes.
    virtual void InviteDeviceVideo(int /*nLoginId*/, const std::string& /*strKey*/, int /*nStreamKind*/,
                                   int /*nChannel*/, bool /*bToExt*/)
    {
    }
    virtual bool AutoSwitchStreamApplies() const { return false; }

    // --- TV wall and e-map
    virtual void TvWallAssignDecoder(QPoint, _DEV_INFO*) {}
    virtual void TvWallDecodeStreaming(QPoint, _DEV_INFO*) {}
    virtual void MapPlaceDevice(QPoint, _DEV_INFO*) {}
    virtual std::vector<CMapTreeEntry> Maps() const { return {}; }
    virtual std::vector<CMapDevEntry> MapDevices() const { return {}; }
    virtual std::string CurrentMapName() const { return {}; }
    virtual void ShowMap(const std::string& /*strName*/) {}

    // --- device removal and rename (used by RemoveDeviceRecord and the
    //     rename command); each is the step of another subsystem.
    // Stops the device's streams and recordings in both stream slots,
    // releases its auxiliary-control registration and login stream, ends its
    // ONVIF alarm subscription and watch, and deletes the slots.
    virtual void DisconnectDevice(_DEV_INFO&) {}
    // True while either stream slot of the device records by hand or has an
    // open stream.
    virtual bool IsDeviceStreamBusy(const _DEV_INFO&) const { return false; }
    // Asks the operator a Yes/No question (owner pParent); true for Yes.
    // The default runs a system message box.
    virtual bool AskYesNo(QWidget* pParent, const std::string& strText);
    // Shows a refusal in a system message box (owner pParent).
    virtual void ShowSystemMessage(QWidget* pParent, const std::string& strText);
    virtual void RemoveFromMaintenance(const std::string& /*strIPAddr*/) {}
    virtual void RemoveFromMap(const std::string& /*strDevName*/) {}
    virtual void RemoveFromTvWall(const std::string& /*strDevId*/) {}
    virtual void RenameOnMap(const std::string& /*strOld*/, const std::string& /*strNew*/) {}
    // The relay platform learns of removed devices.
    virtual void NotifyDeviceListChanged() {}
    virtual void ReportDeviceOffline(const _DEV_INFO&) {}
    // CloudSetDevName: 0 when the cloud service accepted the new name.
    virtual int CloudSetDevName(const _DEV_INFO&, const std::string& /*strNewNameUtf8*/) { return -1; }
};

// The installed host; never null.
CDevListHost& DevListHost();
void SetDevListHost(CDevListHost* pHost);
