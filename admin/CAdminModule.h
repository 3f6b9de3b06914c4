// Configuration and administration as the program installs it: the
// configuration page with its tool bar and the system configuration
// dialog (CShellConfigFace), and the remote configuration pop-up of the
// video grids (CDevRemoteConfigFace).
#pragma once

#include "devices/face/RemoteConfigFace.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <QPointer>

#include <map>

class CRemoteConfigModel;
class CCfgManagerDlg;

class CAdminModule : public CShellModule, public CShellConfigFace, public CDevRemoteConfigFace {
public:
    const char* Name() const override { return "admin"; }
    void Install() override
    {
        SetShellConfig(this);
        SetDevRemoteConfig(this);
    }
    void Uninstall() override
    {
        SetDevRemoteConfig(nullptr);
        SetShellConfig(nullptr);
    }
    CConfigPage* CreateConfigPage(QWidget* pMainWnd, const QRect& rc) override;
    QWidget* CreateSysSettingDlg(QWidget* pMainWnd) override;
    bool ShowRemoteConfig(QWidget* pGrid, const _DEV_INFO* pDev) override;
    void ShowCfgDeviceMessage(unsigned nStringId) override;

    // The pop-up of a grid (null before its first use), for tests.
    CRemoteConfigModel* RemoteConfigPopup(QWidget* pGrid) const;

private:
    QPointer<QWidget> m_pConfigPage;
    // One pop-up per grid; each is a child of its grid and goes with it.
    std::map<QWidget*, QPointer<CRemoteConfigModel>> m_mapPopups;
};
