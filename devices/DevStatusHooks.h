// What the main window's device-status handlers ask of windows that later
// subsystems own (video grids, alarm-linkage and map pop-ups, maintenance
// page, electronic map, TV wall). Each subsystem sets its hooks when its
// window exists; an empty hook means the window is not there. UI thread.
#pragma once

#include <functional>
#include <string>

struct _DEV_INFO;

enum TALK_PANE_WHERE : int {
    TALK_PANE_MAP_POPUP = 0, // the electronic map's video pop-up
    TALK_PANE_ALARM_POPUP = 1, // the alarm-linkage pop-up
    TALK_PANE_MAIN_GRID = 2, // the main video grid
    TALK_PANE_EXT_GRIDS = 3, // the extension screens' grids
};

struct CDevStatusHooks {
    // Whether the pop-up's pane asked for talk.
    std::function<bool(int nWhere)> paneAskedTalk;
    // Shows the talk state on the pane named strPane; true when a pane of
    // that name was found (and, for a failure, told the operator).
    std::function<bool(int nWhere, const std::string& strPane, int bOn)> setSpeakStatus;
    // The maintenance page drops the device of that address.
    std::function<void(const std::string& strIPAddr)> maintRemoveDevice;
    // The electronic map drops the device of that name.
    std::function<void(const std::string& strDevName)> mapRemoveDevice;
    // The panes showing the device stop (OnStopWatch).
    std::function<void(_DEV_INFO* pDev)> stopWatch;
    // The TV wall drops the device.
    std::function<void(const std::string& strDevId)> tvwallRemoveDevice;
};

CDevStatusHooks& DevStatusHooks();
