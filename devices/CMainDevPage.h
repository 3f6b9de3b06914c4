// The device code's view of the running main window (CDevPageFace): page
// state, the memory limit and the tree refresh; tree clicks go to the main
// window, which hands them to the shown page, and on the live page to the
// video grids, which select the device's pane.
#pragma once

#include "devices/face/DevFaces.h"

class CMainDevPage : public CDevPageFace {
public:
    int MainPage() const override;
    int CfgSubPage() const override;
    bool TreeVideoPages() const override;
    bool IsPageOnExtScreen(int nPage) const override;
    bool IsMemoryOverLimit() const override;
    void RefreshDevTrees() override;
    void OnTreeGroupClick(_DEV_GROUP_INFO* pGroup) override;
    void OnTreeDeviceClick(_DEV_INFO* pDev) override;
    void OnTreePlatformDevClick(const _WZ_DEVICE_ITEM* pEntry) override;
    void DisplayVssInfo(const std::string& strText) override;
    // A scheme clicked in the record-strategy view goes to the record
    // settings page.
    void ShowRecordScheme(_REC_SCHEME_INFO* pScheme) override;
    // A recorder channel or video-server stream for the record page.
    void SetSearchDevInfo(_DEV_INFO* pDev) override;
};
