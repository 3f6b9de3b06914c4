#include "video/CVideoServices.h"

#include "foundation/Recover.h"
#include "shell/CQuelvinDlg.h"
#include "devices/DevListHost.h"
#include "video/CVideoDevListHost.h"
#include "video/CVideoManagerDlg.h"

QWidget* CVideoServices::CreateVideoGrid(CQuelvinDlg* pDlg, const QRect& rc, int nScreen)
{
    if (nScreen < 0 || nScreen >= static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        return nullptr;
    // The main grid is a child of the main window; an extension screen's
    // grid is a window of its own over its monitor.
    auto* pGrid = new CVideoManagerDlg(rc, nScreen == 0 ? static_cast<QWidget*>(pDlg) : nullptr, nScreen > 0);
    pGrid->m_nScreenNo = nScreen;
    pGrid->OnInitDialog();
    CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)] = pGrid;
    return pGrid;
}

QWidget* CVideoServices::CreateDeviceListPanel(CQuelvinDlg* pDlg)
{
    static CVideoDevListHost s_host; // lives as long as the program's panels
    QWidget* pPanel = CDeviceServices::CreateDeviceListPanel(pDlg);
    SetDevListHost(&s_host);
    return pPanel;
}

void CVideoServices::LoadRecoverInfo()
{
    ::LoadRecoverInfo();
}

void CVideoServices::RecoverWatchStatus(int nScreen)
{
    if (nScreen >= 0 && nScreen < static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        if (CVideoManagerDlg* p = CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)])
            p->RecoverWatchStatus();
}

void CVideoServices::RunCloseStep(ECloseStep eStep, CQuelvinDlg* pDlg)
{
    if (eStep != ECloseStep::SaveSurveillanceStatus) {
        CDeviceServices::RunCloseStep(eStep, pDlg);
        return;
    }
    // Every screen's panes go into Recover.xml, then the streams close
    // before the media controls are released.
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            p->SaveWatchStatus();
    ::SaveRecoverInfo();
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            p->RemoveAllWatch();
}
