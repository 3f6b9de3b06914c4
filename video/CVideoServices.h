// The live-video part of the main window's services: the video grids of
// the live page and of the extension screens, the saved surveillance
// status at start-up and at close. It adds to the device connections'
// services, which it derives from.
#pragma once

#include "devices/CDeviceServices.h"

class CVideoServices : public CDeviceServices {
public:
    QWidget* CreateVideoGrid(CQuelvinDlg* pDlg, const QRect& rc, int nScreen) override;
    // The device list panel, with the video grids as its panes.
    QWidget* CreateDeviceListPanel(CQuelvinDlg* pDlg) override;
    void LoadRecoverInfo() override;
    void RecoverWatchStatus(int nScreen) override;
    void RunCloseStep(ECloseStep eStep, CQuelvinDlg* pDlg) override;
};
