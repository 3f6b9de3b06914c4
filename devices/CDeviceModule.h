// The device subsystem as the program installs it: the device list panel
// and device tree for the main window (CShellDeviceFace), the device-status
// messages (CDevStatus), the ONVIF workers, the release of the media
// controls at close, and the main window's page state for the device code
// (CDevPageFace).
#pragma once

#include "devices/conn/CDevStatus.h"
#include "devices/settings/CFirstRunSearch.h"
#include "devices/CMainDevPage.h"
#include "shell/Faces.h"
#include "shell/Module.h"

class CDeviceModule : public CShellModule, public CShellDeviceFace {
public:
    const char* Name() const override { return "devices"; }
    void Install() override;
    void Uninstall() override;
    std::vector<CMessageRange> Messages() const override;
    void OnMessage(CPostedEvent& ev) override;
    std::vector<EShellWorker> Workers() const override;
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, QWidget* pMainWnd) override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // CShellDeviceFace
    void InitDeviceTree() override;
    QWidget* CreateDeviceListPanel(QWidget* pMainWnd) override;
    void SetDeviceListView(QWidget* pPanel, bool bMapList) override;
    void SetDevAlarmIcon(const std::string& strDevName, int nState) override;
    void UpdateDevStatusAll() override;
    void RefreshDevTrees() override;
    // Whether the slot's stream delivered a picture since the last question
    // (the slot's frame-seen mark, read and cleared).
    bool GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus) override;
    void UnsubscribeOnvifAlarm(int nHandle) override;
    EFirstRunSearch RunFirstRunSearch(QWidget* pMainWnd, bool bSecondPass) override;
    // Timer 1007: the device list selects the group "Default" and plays its
    // channels in the free panes.
    void AutoPlayDefaultGroup() override;

    CDevStatus& DevStatus() { return m_status; }
    CFirstRunSearch& FirstRunSearch() { return m_firstRun; }

private:
    CDevStatus m_status;
    CMainDevPage m_page;
    CFirstRunSearch m_firstRun;
};
