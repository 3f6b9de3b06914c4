// The device list panels' host for the running program: page state, the
// memory limit and the tree refresh come from the main window. What later
// subsystems provide (video grids, TV wall, e-map, platform invitations,
// device teardown) keeps the do-nothing defaults until those subsystems
// derive from this class and install their own host.
#pragma once

#include "devices/DevListHost.h"

class CMainDevListHost : public CDevListHost {
public:
    int MainPage() const override;
    int CfgSubPage() const override;
    bool TreeVideoPages() const override;
    bool IsPageOnExtScreen(int nPage) const override;
    bool IsMemoryOverLimit() const override;
    void RefreshDevTrees() override;
    void DisconnectDevice(_DEV_INFO& dev) override;
    bool IsDeviceStreamBusy(const _DEV_INFO& dev) const override;
};
