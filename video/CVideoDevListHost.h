// The device list panel's view of the video grids: double click and drop
// open a device in a pane, automatic play fills the panes, and a removed
// device leaves every pane that shows it.
#pragma once

#include "devices/MainDevListHost.h"

class CVideoManagerDlg;

class CVideoDevListHost : public CMainDevListHost {
public:
    // On the live page a click on a watched device selects its pane of the
    // main grid; any other click leaves no pane drawn as selected.
    void OnTreeDeviceClick(_DEV_INFO* pDev) override;
    // The main grid's selected pane, or the selected pane of the first
    // extension grid with a free pane while the main grid is full.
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
