#include "devices/MainDevListHost.h"

#include "devices/CDeviceListDlg.h"
#include "shell/AppHelpers.h"
#include "shell/CPageDlg.h"
#include "shell/CQuelvinDlg.h"

int CMainDevListHost::MainPage() const
{
    return g_nMainPage;
}

int CMainDevListHost::CfgSubPage() const
{
    return g_nCfgSubPage;
}

bool CMainDevListHost::TreeVideoPages() const
{
    return g_bTreeVideoPages != 0;
}

bool CMainDevListHost::IsPageOnExtScreen(int nPage) const
{
    return g_pMainDlg && g_pMainDlg->IsPageOnExtScreen(nPage);
}

bool CMainDevListHost::IsMemoryOverLimit() const
{
    return ::IsMemoryOverLimit();
}

void CMainDevListHost::RefreshDevTrees()
{
    CDeviceListDlg::RefreshAllTrees();
}
