#include "CProgramServices.h"

#include "admin/CCfgManagerDlg.h"
#include "shell/CQuelvinDlg.h"
#include "video/CVideoDevPageHost.h"

CConfigPage* CProgramServices::CreateConfigPage(CQuelvinDlg* pDlg, const QRect& rc)
{
    // The device settings page finds the panes of the main grid through
    // this host; it lives as long as the program.
    static CVideoDevPageHost s_pageHost;
    SetDevPageHost(&s_pageHost);
    auto* pPage = new CCfgManagerDlg(rc, pDlg);
    pPage->OnInitDialog();
    return pPage;
}
