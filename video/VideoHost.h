// What live video asks of the subsystems built on it: tours, the TV wall,
// talk and broadcast audio, alarm linkage, the PTZ panel, the electronic
// map, the record page, remote configuration and platform streams.
//
// Each subsystem has its own face, so that each module installs only what
// it provides. Every operation has a default that does nothing (or says
// "not there"); the module that provides the real one installs its object
// with the face's Set call and removes it (Set…(nullptr)) before the object
// goes.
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

// Pane tours: the tour of a grid starts or stops; the toolbar's tour image
// follows IsPatrolOn.
class CPatrolHostFace {
public:
    virtual ~CPatrolHostFace() = default;
    virtual void TogglePatrol(CVideoManagerDlg&) {}
    virtual bool IsPatrolOn(const CVideoManagerDlg&) const { return false; }
    // A pane is given something else or emptied: its tour ends.
    virtual void StopPatrol(CVideoManagerDlg&, int /*nWnd*/) {}
    virtual void StopAllPatrol(CVideoManagerDlg&) {}
    // The pane whose running tour shows the entry as its current point.
    virtual bool FindPatrolWnd(const CVideoManagerDlg&, const std::string& /*strEntry*/, int* /*pnWnd*/) const
    {
        return false;
    }
};
FACE_ACCESSORS(CPatrolHostFace, PatrolHost)

// The TV-wall page: its tour, whether it sits on an extension screen, the
// wall drawing dialog.
class CTvWallHostFace {
public:
    virtual ~CTvWallHostFace() = default;
    virtual void TvWallOnPatrol() {}
    virtual bool IsTvWallOnExtScreen() const { return false; }
    virtual void ShowTvWallLayoutDlg() {}
};
FACE_ACCESSORS(CTvWallHostFace, TvWallHost)

// Talk and broadcast audio: the toolbar's broadcast button and the
// recorder-talk audio decoder.
class CAudioHostFace {
public:
    virtual ~CAudioHostFace() = default;
    virtual void OnBroadcast(CVideoToolbarDlg&) {}
    virtual void FreeNvrSpeakCodec() {}
    // Ends a running broadcast (the broadcast page's OK).
    virtual void StopBroadcast() {}
    virtual bool IsBroadcasting() const { return false; }
};
FACE_ACCESSORS(CAudioHostFace, AudioHost)

// Alarm linkage: the switch (new state, or -1 when there is none), and the
// talk and sound of the linkage pop-up's pane.
class CAlarmLinkHostFace {
public:
    virtual ~CAlarmLinkHostFace() = default;
    virtual int ToggleAlarmLinkage() { return -1; }
    virtual bool AlarmPaneTalks() const { return false; }
    virtual bool AlarmPaneSoundOn() const { return false; }
    // Talk answers for the pop-up's pane: whether it asked for talk, and
    // the device's answer (strPane: the pane name of the device); false
    // when the pane does not show that device.
    virtual bool AlarmPaneAskedTalk() const { return false; }
    virtual bool SetAlarmPaneSpeakStatus(const std::string& /*strPane*/, int /*bOn*/) { return false; }
    // A double click on the pop-up's pane.
    virtual void ToggleAlarmFullScreen() {}
};
FACE_ACCESSORS(CAlarmLinkHostFace, AlarmLinkHost)

// The PTZ panel.
class CPtzPanelHostFace {
public:
    virtual ~CPtzPanelHostFace() = default;
    virtual bool IsPtzPanelVisible() const { return false; }
    virtual void StopMousePtz() {}
    virtual void ClearPtzPresetList() {}
    // An ONVIF device's presets are read into the panel's preset page.
    virtual void ShowOnvifPresets(const _DEV_INFO&) {}
    virtual void EnablePtzPanel(bool) {}
};
FACE_ACCESSORS(CPtzPanelHostFace, PtzPanelHost)

// The electronic map page.
class CMapHostFace {
public:
    virtual ~CMapHostFace() = default;
    virtual void MapSetMouseMode(int /*nMode*/) {}
    // Talk answers for the map video window's pane: whether it asked for
    // talk, and the device's answer (false when it does not show strPane).
    virtual bool MapPaneAskedTalk() const { return false; }
    virtual bool SetMapPaneSpeakStatus(const std::string& /*strPane*/, int /*bOn*/) { return false; }
    // A double click on the map video window's pane.
    virtual void ToggleMapFullScreen() {}
    // Talk of the map video window's pane counts as a running talk; its
    // sound is closed with all the others (true when it was on).
    virtual bool MapPaneTalks() const { return false; }
    virtual bool CloseMapPaneSound() { return false; }
};
FACE_ACCESSORS(CMapHostFace, MapHost)

// The record page.
class CPlaybackHostFace {
public:
    virtual ~CPlaybackHostFace() = default;
    virtual void PlaybackSetPaneCount(int) {}
    virtual void PlaybackStopAll() {}
    virtual void PlaybackToggleSearchPanel() {}
    virtual void PlaybackSwitchFullScreen() {}
    // The fill setting reaches the playback panes (and the record page's own
    // toolbar picture).
    virtual void PlaybackSetFullPane(int) {}
    virtual void PlaybackSetMouseMode(int) {}
};
FACE_ACCESSORS(CPlaybackHostFace, PlaybackHost)

// Platform streams shown in a pane (m_bPltWatching). Results as the
// renderer's; -1 while there is no renderer.
class CPlatformPaneHostFace {
public:
    virtual ~CPlatformPaneHostFace() = default;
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
    // The pane's platform stream ends (the stream is closed with the
    // platform and the renderer goes).
    virtual void PlatformStopWatch(CVideoWnd&) {}
    // The pane was moved or sized: the renderer follows its surface.
    virtual void PlatformResize(CVideoWnd&) {}
    // Main (1) or sub (0) stream of the platform channel: the stream is
    // stopped and invited again in the other kind. 1 as the pane's switch.
    virtual int PlatformSwitchStream(CVideoWnd&, int /*nStream*/) { return 1; }
};
FACE_ACCESSORS(CPlatformPaneHostFace, PlatformPaneHost)

// The PTZ panel's preset call on a pane that shows a platform channel (the
// relay platform provides it: WZ_SetPtzPreset with the channel's login,
// key, stream and channel, the action and the preset text). -1 while none.
class CPtzPlatformHostFace {
public:
    virtual ~CPtzPlatformHostFace() = default;
    virtual int PlatformPtzPreset(CVideoWnd&, int /*nAction*/, const std::string& /*strText*/) { return -1; }
};
FACE_ACCESSORS(CPtzPlatformHostFace, PtzPlatformHost)
