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
    // Clicks go to the main window, which hands them to the shown page.
    void OnTreeGroupClick(_DEV_GROUP_INFO* pGroup) override;
    void OnTreeDeviceClick(_DEV_INFO* pDev) override;
    void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pEntry) override;
    void DisplayVssInfo(const std::string& strText) override;
    void DisconnectDevice(_DEV_INFO& dev) override;
    bool IsDeviceStreamBusy(const _DEV_INFO& dev) const override;
};
