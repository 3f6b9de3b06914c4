// The device list panel's view of the video grids: double click and drop
// open a device in a pane, automatic play fills the panes, and a removed
// device leaves every pane that shows it.
#pragma once

#include "devices/MainDevListHost.h"

class CVideoManagerDlg;

class CVideoDevListHost : public CMainDevListHost {
public:
    void PlayInSelectedWnd(_DEV_INFO* pDev) override;
    void PlayInDroppedWnd(QWidget* pTarget, _DEV_INFO* pDev) override;
    int GridCount() const override;
    int GridPaneCount(int nGrid) const override;
    int AddWatch(int nGrid, int nPane, _DEV_INFO* pDev) override;
    void ClearAllPanes() override;
    void StopWatchEverywhere(_DEV_INFO* pDev) override;

private:
    static CVideoManagerDlg* Grid(int nGrid);
};
