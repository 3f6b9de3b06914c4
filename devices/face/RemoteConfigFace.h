// The remote configuration pop-up of a video grid: the pane command 32900
// ("远程配置") opens the configuration of the device shown in the pane. The
// configuration subsystem installs the real face; without it the command
// does nothing.
//
// UI thread only.
#pragma once

#include "compat/FaceSlot.h"

class QWidget;
struct _DEV_INFO;

class CDevRemoteConfigFace {
public:
    virtual ~CDevRemoteConfigFace() = default;
    // Opens the device's configuration in the pop-up that belongs to pGrid
    // (made at first use and kept with the grid) and shows it. The caller
    // has checked the configuration right and the recorder family (string
    // 1544). False when the device gets no configuration (the pop-up told
    // why) or no configuration subsystem is installed.
    virtual bool ShowRemoteConfig(QWidget* /*pGrid*/, const _DEV_INFO* /*pDev*/) { return false; }
    // A refusal of the command (strings 1506, 1544) in the message box of
    // the configuration page's device panel.
    virtual void ShowCfgDeviceMessage(unsigned /*nStringId*/) {}
};
FACE_ACCESSORS(CDevRemoteConfigFace, DevRemoteConfig)
