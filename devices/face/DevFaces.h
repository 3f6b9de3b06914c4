// What the device subsystem (device trees, device list panels, device
// settings page, device status) needs from the main window and from the
// subsystems built on it: video grids, platform, TV wall, e-map,
// maintenance, cloud. One narrow face per consumer, each an interface whose
// operations have defaults that do nothing (or say "nothing there"), so the
// device code works on its own and in tests. The module that provides the
// real operations installs its object with the Set call and removes it
// (Set...(nullptr)) before the object goes.
//
// UI thread only, except where an operation says otherwise.
#pragma once

#include "compat/FaceSlot.h"

#include <QPoint>

#include <string>
#include <vector>

class QObject;
class QWidget;
struct _DEV_INFO;
struct _DEV_GROUP_INFO;
struct _REC_SCHEME_INFO;
struct _WZ_DEVICE_ITEM;
struct _VSS_INFO;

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

// Where a talk is shown (CDevGridFace::PaneAskedTalk, SetSpeakStatus).
enum TALK_PANE_WHERE : int {
    TALK_PANE_MAP_POPUP = 0, // the electronic map's video pop-up
    TALK_PANE_ALARM_POPUP = 1, // the alarm-linkage pop-up
    TALK_PANE_MAIN_GRID = 2, // the main video grid
    TALK_PANE_EXT_GRIDS = 3, // the extension screens' grids
};

// The main window's page state and its answers to tree clicks (routed on
// to the page that is shown), and the operator's questions.
class CDevPageFace {
public:
    virtual ~CDevPageFace() = default;
    virtual int MainPage() const { return 0; } // 0 live .. 5 e-map
    virtual int CfgSubPage() const { return 0; }
    // 1 after the live, record or alarm page was chosen; streams of video
    // servers and platform channels are listed then.
    virtual bool TreeVideoPages() const { return true; }
    virtual bool IsPageOnExtScreen(int /*nPage*/) const { return false; }
    virtual bool IsMemoryOverLimit() const { return false; }
    virtual void OnTreeGroupClick(_DEV_GROUP_INFO*) {}
    virtual void OnTreeDeviceClick(_DEV_INFO*) {}
    virtual void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM*) {}
    virtual void ShowRecordScheme(_REC_SCHEME_INFO*) {}
    virtual void DisplayVssInfo(const std::string& /*strText*/) {}
    virtual void SetSearchDevInfo(_DEV_INFO*) {}
    // Every device list panel rebuilds its tree (the lists changed).
    virtual void RefreshDevTrees() {}
    // Asks the operator a Yes/No question (owner pParent); true for Yes.
    // The default runs a system message box.
    virtual bool AskYesNo(QWidget* pParent, const std::string& strText);
    // Shows a refusal in a system message box (owner pParent).
    virtual void ShowSystemMessage(QWidget* pParent, const std::string& strText);
    // Shows a notice in the client's own message box over pParent, the box
    // every other message of the client uses.
    virtual void ShowNotice(QWidget* pParent, const std::string& strText);
};
FACE_ACCESSORS(CDevPageFace, DevPage)

// The video grids (main and extension screens) and their panes.
class CDevGridFace {
public:
    virtual ~CDevGridFace() = default;
    // Opens the device in the selected pane of the main grid.
    virtual void PlayInSelectedWnd(_DEV_INFO*) {}
    // Opens the device in the pane under the drop point (pTarget: the
    // window under the cursor, may be null); nothing when it is no pane.
    virtual void PlayInDroppedWnd(QWidget* /*pTarget*/, _DEV_INFO*) {}
    // A tree click on the live page selects the device's pane of the main
    // grid (or no pane).
    virtual void SelectPaneOf(_DEV_INFO*) {}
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
    // Stops every pane of one grid (0 main, 1..3 an extension screen's).
    virtual void StopAllPanes(int /*nGrid*/) {}
    // Stops every pane of every grid (and pop-up) that shows the device.
    virtual void StopWatchEverywhere(_DEV_INFO*) {}
    // Whether the pop-up's pane asked for talk.
    virtual bool PaneAskedTalk(int /*nWhere*/) { return false; }
    // Shows the talk state on the pane named strPane; true when a pane of
    // that name was found (and, for a failure, told the operator).
    virtual bool SetSpeakStatus(int /*nWhere*/, const std::string& /*strPane*/, int /*bOn*/) { return false; }
    // A stream slot's render surface (a pane's drawing area): the pane that
    // showed it forgets its watch, and whether it is an alarm-linkage or a
    // map pop-up pane.
    virtual void ResetWatchInfo(QWidget* /*pRenderWnd*/) {}
    virtual bool IsAlarmPane(QWidget* /*pRenderWnd*/) { return false; }
    virtual bool IsMapPane(QWidget* /*pRenderWnd*/) { return false; }
};
FACE_ACCESSORS(CDevGridFace, DevGrid)

// The relay platform: its accounts' channels and what it learns of ours.
class CDevPlatformFace {
public:
    virtual ~CDevPlatformFace() = default;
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
    // The relay platform learns of removed devices.
    virtual void NotifyDeviceListChanged() {}
    virtual void ReportDeviceOffline(const _DEV_INFO&) {}
    // A platform server account deleted on the device page: it leaves the
    // relogin queue, its panes stop and its list goes.
    virtual void ForgetAccount(const _VSS_INFO&) {}
    // An alarm with linkage on: the first entry (accounts in list order)
    // with this node MAC and address flashes in the device trees for the
    // next ten ticks of the main window's alarm blink.
    virtual void StartPlatformAlarmFlash(const std::string& /*strMac*/, const std::string& /*strAddress*/) {}
};
FACE_ACCESSORS(CDevPlatformFace, DevPlatform)

// The TV wall.
class CDevTvWallFace {
public:
    virtual ~CDevTvWallFace() = default;
    virtual void TvWallAssignDecoder(QPoint, _DEV_INFO*) {}
    virtual void TvWallDecodeStreaming(QPoint, _DEV_INFO*) {}
    // The TV wall drops the device.
    virtual void RemoveFromTvWall(const std::string& /*strDevId*/) {}
};
FACE_ACCESSORS(CDevTvWallFace, DevTvWall)

// The electronic map.
class CDevMapFace {
public:
    virtual ~CDevMapFace() = default;
    virtual void MapPlaceDevice(QPoint, _DEV_INFO*) {}
    virtual std::vector<CMapTreeEntry> Maps() const { return {}; }
    virtual std::vector<CMapDevEntry> MapDevices() const { return {}; }
    virtual std::string CurrentMapName() const { return {}; }
    virtual void ShowMap(const std::string& /*strName*/) {}
    virtual void RemoveFromMap(const std::string& /*strDevName*/) {}
    virtual void RenameOnMap(const std::string& /*strOld*/, const std::string& /*strNew*/) {}
};
FACE_ACCESSORS(CDevMapFace, DevMap)

// The maintenance page.
class CDevMaintFace {
public:
    virtual ~CDevMaintFace() = default;
    // The device went offline or is deleted: the maintenance page drops its
    // row (the record is still in the list during the call).
    virtual void RemoveFromMaintenance(const _DEV_INFO& /*dev*/) {}
    // The device was renamed: its row shows the new name.
    virtual void RenameInMaintenance(const _DEV_INFO& /*dev*/) {}
    // The window that takes the auxiliary control's maintenance answers
    // (null without the page).
    virtual QObject* MaintWindow() { return nullptr; }
};
FACE_ACCESSORS(CDevMaintFace, DevMaint)

// The cloud service's device calls.
class CDevCloudFace {
public:
    virtual ~CDevCloudFace() = default;
    // CloudGetDevInfo: the device's record as the cloud service describes it
    // (0 and strReply filled when the call went through), or a failure code;
    // without the cloud client every cloud device stays as loaded. The call
    // decides where credentials may go; it is given only the host part of a
    // device's domain text. Called on the cloud status thread as well as the
    // UI thread: the face is installed before that thread starts and removed
    // after it has been joined.
    virtual int CloudGetDevInfo(const std::string& /*strHost*/, int /*nPort*/, const std::string& /*strDevId*/,
                                const std::string& /*strUser*/, const std::string& /*strPassword*/,
                                std::string& /*strReply*/)
    {
        return -1;
    }
    virtual bool HasCloudGetDevInfo() const { return false; }
    // CloudSetDevName: 0 when the cloud service accepted the new name.
    virtual int CloudSetDevName(const _DEV_INFO&, const std::string& /*strNewNameUtf8*/) { return -1; }
};
FACE_ACCESSORS(CDevCloudFace, DevCloud)

// The device connections a record holds in the media controls. The defaults
// are the real operations (devices/conn/DevConnections.cpp); tests install their
// own to watch the teardown.
class CDevConnFace {
public:
    virtual ~CDevConnFace() = default;
    // Stops the device's streams and recordings in both stream slots,
    // releases its auxiliary-control registration and login stream, ends its
    // ONVIF alarm subscription and watch, and deletes the slots.
    virtual void DisconnectDevice(_DEV_INFO&);
    // True while either stream slot of the device records by hand or has an
    // open stream.
    virtual bool IsDeviceStreamBusy(const _DEV_INFO&) const;
};
FACE_ACCESSORS(CDevConnFace, DevConn)

// Recorder talk audio: the one talk-audio decoder of the process, replaced
// at every talk start of a recorder and fed with the audio packets that
// follow. Live video provides it; without it the audio is dropped.
class CDevTalkAudioFace {
public:
    virtual ~CDevTalkAudioFace() = default;
    // Deletes the previous decoder and opens a new one (nCodec 0 G.711
    // mu-law, 1 AAC): the open result, or -3 when none can be made.
    virtual int OpenTalkDecoder(int /*nCodec*/, int /*nRate*/, int /*nBits*/, int /*nChannels*/) { return -3; }
    // 0 queued; -1 no decoder, or the packet is refused.
    virtual int InputTalkAudio(const unsigned char* /*pData*/, long /*nLen*/) { return -1; }
    virtual void FreeTalkDecoder() {}
};
FACE_ACCESSORS(CDevTalkAudioFace, DevTalkAudio)
