#include "video/CVideoModule.h"

#include "foundation/Recover.h"
#include "video/CVideoManagerDlg.h"

void CVideoModule::Install()
{
    SetShellVideo(this);
    SetDevGrid(&m_grid);
    SetDevPageHost(&m_pageHost);
}

void CVideoModule::Uninstall()
{
    SetDevPageHost(nullptr);
    SetDevGrid(nullptr);
    SetShellVideo(nullptr);
}

std::vector<ECloseStep> CVideoModule::CloseSteps() const
{
    return {ECloseStep::SaveSurveillanceStatus};
}

QWidget* CVideoModule::CreateVideoGrid(QWidget* pMainWnd, const QRect& rc, int nScreen)
{
    if (nScreen < 0 || nScreen >= static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        return nullptr;
    // The main grid is a child of the main window; an extension screen's
    // grid is a window of its own over its monitor.
    auto* pGrid = new CVideoManagerDlg(rc, nScreen == 0 ? pMainWnd : nullptr, nScreen > 0);
    pGrid->m_nScreenNo = nScreen;
    pGrid->OnInitDialog();
    CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)] = pGrid;
    return pGrid;
}

void CVideoModule::LoadRecoverInfo()
{
    ::LoadRecoverInfo();
}

void CVideoModule::RecoverWatchStatus(int nScreen)
{
    if (nScreen >= 0 && nScreen < static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        if (CVideoManagerDlg* p = CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)])
            p->RecoverWatchStatus();
}

void CVideoModule::OnEscapeKey(QWidget*)
{
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p && p->IsFullScreen())
            p->OnEscKey();
}

void CVideoModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep != ECloseStep::SaveSurveillanceStatus)
        return;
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
