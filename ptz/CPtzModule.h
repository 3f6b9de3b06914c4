// The PTZ subsystem as the program installs it: the panel (dialog 136) in
// place of the main window's empty PTZ page, and the live video's PTZ face
// (toolbar release, pane clicks, ONVIF presets).
#pragma once

#include "ptz/CPTZDlg.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/VideoHost.h"

#include <QPointer>

class CPtzModule final : public CShellModule, public CShellPtzFace, public CPtzPanelHostFace {
public:
    CPtzModule() = default;
    ~CPtzModule() override;

    const char* Name() const override { return "ptz"; }
    void Install() override;
    void Uninstall() override;

    // CShellPtzFace
    QWidget* CreatePtzPanel(QWidget* pMainWnd) override;

    // CPtzPanelHostFace
    bool IsPtzPanelVisible() const override;
    void StopMousePtz() override;
    void ClearPtzPresetList() override;
    void ShowOnvifPresets(const _DEV_INFO& dev) override;
    void EnablePtzPanel(bool bEnable) override;

    CPTZDlg* Panel() const { return m_pPanel.data(); }

private:
    QPointer<CPTZDlg> m_pPanel;
};
