#include "admin/CAdminModule.h"

#include "admin/CCfgManagerDlg.h"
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
