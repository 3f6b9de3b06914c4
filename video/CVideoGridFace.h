// The device code's view of the video grids (CDevGridFace): double click
// and drop open a device in a pane, automatic play fills the panes, a
// removed device leaves every pane that shows it, and the stream slots ask
// about the panes they render into.
#pragma once

#include "devices/face/DevFaces.h"

class CVideoManagerDlg;

class CVideoGridFace : public CDevGridFace {
public:
    // On the live page a click on a watched device selects its pane of the
    // main grid; any other click leaves no pane drawn as selected.
    void SelectPaneOf(_DEV_INFO* pDev) override;
    // The main grid's selected pane, or the selected pane of the first
    // extension grid with a free pane while the main grid is full.
    void PlayInSelectedWnd(_DEV_INFO* pDev) override;
    void PlayInDroppedWnd(QWidget* pTarget, _DEV_INFO* pDev) override;
    int GridCount() const override;
    int GridPaneCount(int nGrid) const override;
    int AddWatch(int nGrid, int nPane, _DEV_INFO* pDev) override;
    void ClearAllPanes() override;
    void StopAllPanes(int nGrid) override;
    void StopWatchEverywhere(_DEV_INFO* pDev) override;
    // Talk answers reach the panes of the main grid or of the extension
    // grids (the pop-ups are the alarm and e-map subsystems').
    bool SetSpeakStatus(int nWhere, const std::string& strPane, int bOn) override;
    // The alarm-linkage pop-up's pane answers through its own face.
    bool PaneAskedTalk(int nWhere) override;
    void ResetWatchInfo(QWidget* pRenderWnd) override;
    bool IsAlarmPane(QWidget* pRenderWnd) override;
    bool IsMapPane(QWidget* pRenderWnd) override;

private:
    static CVideoManagerDlg* Grid(int nGrid);
};
