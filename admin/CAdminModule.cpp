#include "admin/CAdminModule.h"

#include "admin/CCfgManagerDlg.h"
#include "admin/CDlgRemoteConfig.h"
#include "admin/CSysSettingDlg.h"

CConfigPage* CAdminModule::CreateConfigPage(QWidget* pMainWnd, const QRect& rc)
{
    auto* pPage = new CCfgManagerDlg(rc, pMainWnd);
    pPage->OnInitDialog();
    return pPage;
}

QWidget* CAdminModule::CreateSysSettingDlg(QWidget* pMainWnd)
{
    auto* pDlg = new CSysSettingDlg(pMainWnd);
    pDlg->OnInitDialog();
    return pDlg;
}

bool CAdminModule::ShowRemoteConfig(QWidget* pGrid, const _DEV_INFO* pDev)
{
    if (!pGrid)
        return false;
    QPointer<CRemoteConfigModel>& p = m_mapPopups[pGrid];
    if (!p) {
        p = new CRemoteConfigModel(pGrid);
        p->hide();
    }
    if (!p->ShowForDevice(pDev))
        return false;
    p->show();
    p->raise();
    return true;
}

CRemoteConfigModel* CAdminModule::RemoteConfigPopup(QWidget* pGrid) const
{
    auto it = m_mapPopups.find(pGrid);
    return it == m_mapPopups.end() ? nullptr : it->second.data();
}
