// The device settings page's view of the main video grid: which pane shows
// a device, and the pane's own copy of a renamed device.
#pragma once

#include "devices/face/CSettingDevInfoDlgHost.h"

class CVideoDevPageHost : public CDevPageHost {
public:
    // A camera matches on its DevId, a recorder channel on DevId and
    // channel; other kinds are never looked up in panes.
    int FindWatchPane(const _DEV_INFO& dev) const override;
    void RenamePaneDevice(int nPane, const std::string& strGroup, const std::string& strName) override;
    // A decoder bound to a monitor of the TV wall.
    bool IsDecoderInUse(const _DEV_INFO& dev) const override;
};
