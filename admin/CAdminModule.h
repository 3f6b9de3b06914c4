// Configuration and administration as the program installs it: the
// configuration page with its tool bar and the system configuration
// dialog (CShellConfigFace).
#pragma once

#include "shell/Faces.h"
#include "shell/Module.h"

class CAdminModule : public CShellModule, public CShellConfigFace {
public:
    const char* Name() const override { return "admin"; }
    void Install() override { SetShellConfig(this); }
    void Uninstall() override { SetShellConfig(nullptr); }
    CConfigPage* CreateConfigPage(QWidget* pMainWnd, const QRect& rc) override;
    QWidget* CreateSysSettingDlg(QWidget* pMainWnd) override;
};
