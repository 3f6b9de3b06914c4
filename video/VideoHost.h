// What live video asks of the subsystems built on it: tours, the TV wall,
// broadcast, alarm linkage, the PTZ panel, the electronic map, the record
// page, remote configuration and platform streams. Every operation has a
// default that does nothing (or says "not there"); the module that provides
// the real one installs its object with SetVideoHost() and removes it
// (SetVideoHost(nullptr)) before the object goes.
//
// UI thread only.
#pragma once

#include "compat/FaceSlot.h"

#include <string>

class CVideoManagerDlg;
class CVideoToolbarDlg;
class CVideoWnd;
class QWheelEvent;
struct _DEV_INFO;

class CVideoHostFace {
public:
    virtual ~CVideoHostFace() = default;

    // ---- pane tours and the TV wall
    // The tour of a grid starts or stops; the toolbar's tour image follows
    // IsPatrolOn.
    virtual void TogglePatrol(CVideoManagerDlg&) {}
    virtual bool IsPatrolOn(const CVideoManagerDlg&) const { return false; }
    // The TV-wall page: its tour, whether it sits on an extension screen,
    // the wall drawing dialog.
    virtual void TvWallOnPatrol() {}
    virtual bool IsTvWallOnExtScreen() const { return false; }
    virtual void ShowTvWallLayoutDlg() {}

    // ---- broadcast (the toolbar's broadcast button)
    virtual void OnBroadcast(CVideoToolbarDlg&) {}

    // ---- alarm linkage: the switch (new state, or -1 when there is none),
    // and the talk and sound of the linkage pop-up's pane
    virtual int ToggleAlarmLinkage() { return -1; }
    virtual bool AlarmPaneTalks() const { return false; }
    virtual bool AlarmPaneSoundOn() const { return false; }

    // ---- the PTZ panel
    virtual bool IsPtzPanelVisible() const { return false; }
    virtual void StopMousePtz() {}
    virtual void ClearPtzPresetList() {}
    // An ONVIF device's presets are read into the panel's preset page.
    virtual void ShowOnvifPresets(const _DEV_INFO&) {}
    virtual void EnablePtzPanel(bool) {}

    // ---- the electronic map page
    virtual void MapSetMouseMode(int /*nMode*/) {}

    // ---- the record page
    virtual void PlaybackSetPaneCount(int) {}
    virtual void PlaybackStopAll() {}
    virtual void PlaybackToggleSearchPanel() {}
    virtual void PlaybackSwitchFullScreen() {}
    // The fill setting reaches the playback panes (and the record page's own
    // toolbar picture).
    virtual void PlaybackSetFullPane(int) {}
    virtual void PlaybackSetMouseMode(int) {}

    // ---- remote configuration of a pane's device; a refusal of the
    // configuration page's device panel (strings 1506, 1544)
    virtual void ShowRemoteConfig(const _DEV_INFO&) {}
    virtual void ShowCfgDeviceMessage(unsigned /*nStringId*/) {}

    // ---- platform streams shown in a pane (m_bPltWatching). Results as the
    // renderer's; -1 while there is no renderer.
    virtual bool HasPlatformRenderer(const CVideoWnd&) const { return false; }
    virtual int PlatformSnapShot(CVideoWnd&, const std::string& /*strPrefix*/) { return -1; }
    virtual int PlatformSetSound(CVideoWnd&, bool /*bOn*/) { return -1; }
    virtual int PlatformApplyStretch(CVideoWnd&) { return -1; }
    virtual int PlatformApplyShowLastFrame(CVideoWnd&) { return -1; }
    virtual void PlatformSetZoomMode(CVideoWnd&, int) {}
    virtual void PlatformInvitePreset(CVideoWnd&) {}
    virtual void PlatformWheel(CVideoWnd&, QWheelEvent*) {}
    virtual int PlatformPtzDirection(CVideoWnd&, int, int, int) { return -1; }
    virtual int PlatformPtzAdvance(CVideoWnd&, int) { return -1; }

    // ---- the recorder-talk audio decoder of the main window
    virtual void FreeNvrSpeakCodec() {}
};
FACE_ACCESSORS(CVideoHostFace, VideoHost)
