// The device connections' part of the main window's services: the device
// tree's start-up wiring (timer 200), the ONVIF workers, the device-status
// messages, ONVIF unsubscription and the release of the media controls at
// close. The program installs it (or a subclass of a later subsystem that
// adds its own parts) with SetShellServices().
#pragma once

#include "shell/Services.h"

class CDeviceServices : public CShellServices {
public:
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, CQuelvinDlg* pDlg) override;
    void InitDeviceTree() override;
    bool HandleMessage(CQuelvinDlg* pDlg, CPostedEvent& ev) override;
    void UnsubscribeOnvifAlarm(int nHandle) override;
    void RunCloseStep(ECloseStep eStep, CQuelvinDlg* pDlg) override;
    // Whether the slot's stream delivered a picture since the last question
    // (the slot's frame-seen mark, read and cleared).
    bool GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus) override;

    // The device list panel and what the main window asks of it.
    QWidget* CreateDeviceListPanel(CQuelvinDlg* pDlg) override;
    void SetDeviceListView(QWidget* pPanel, bool bMapList) override;
    void SetDevAlarmIcon(const std::string& strDevName, int nState) override;
    void UpdateDevStatusAll() override;
    void RefreshDevTrees() override;
};
