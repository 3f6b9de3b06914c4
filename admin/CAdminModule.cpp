#include "admin/CAdminModule.h"

#include "admin/CCfgManagerDlg.h"

CConfigPage* CAdminModule::CreateConfigPage(QWidget* pMainWnd, const QRect& rc)
{
    auto* pPage = new CCfgManagerDlg(rc, pMainWnd);
    pPage->OnInitDialog();
    return pPage;
}
