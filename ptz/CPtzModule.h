// The PTZ subsystem as the program installs it: the panel (dialog 136) in
// place of the main window's empty PTZ page, and the live video's PTZ face
// (toolbar release, pane clicks, ONVIF presets); the custom PTZ protocol
// page and the keyboard settings page on the system configuration dialog's
// tabs "PTZ" and "Joystick"; the PTZ-protocol library; and the serial PTZ
// keyboard, made when the main window attaches the modules and the
// keyboard is switched on, and stopped when the main window detaches them
// (the session ends).
#pragma once

#include "ptz/CPTZDlg.h"
#include "sdk/kolmar/KolmarLoader.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/VideoHost.h"

#include <QPointer>

#include <memory>

class CPTZKeyboardCtrl;
class CKeyboardReceiver;

class CPtzModule final : public CShellModule, public CShellPtzFace, public CPtzPanelHostFace {
public:
    CPtzModule();
    ~CPtzModule() override;

    const char* Name() const override { return "ptz"; }
    void Install() override;
    void Uninstall() override;
    void AttachMainWindow(QWidget* pMainWnd) override;
    void DetachMainWindow(QWidget* pMainWnd) override;

    // CShellPtzFace
    QWidget* CreatePtzPanel(QWidget* pMainWnd) override;

    // CPtzPanelHostFace
    bool IsPtzPanelVisible() const override;
    void StopMousePtz() override;
    void ClearPtzPresetList() override;
    void ShowOnvifPresets(const _DEV_INFO& dev) override;
    void EnablePtzPanel(bool bEnable) override;

    CPTZDlg* Panel() const { return m_pPanel.data(); }
    CKolmarLibrary& ProtocolLibrary() { return m_lib; }
    CPTZKeyboardCtrl* Keyboard() const { return m_pKeyboard.get(); }
    // Makes and starts the keyboard (as the main window's start does when
    // the keyboard is switched on); the running one when it exists.
    CPTZKeyboardCtrl* CreateKeyboard();
    void DestroyKeyboard();

private:
    QPointer<CPTZDlg> m_pPanel;
    CKolmarLibrary m_lib;
    std::unique_ptr<CKeyboardReceiver> m_pReceiver;
    std::unique_ptr<CPTZKeyboardCtrl> m_pKeyboard;
};
