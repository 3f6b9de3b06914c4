/*
 * Gives the configuration dialog a factory for the forwarding page and stops the relay server at
 * program close.
 */
#include "platform/CForwardModule.h"

#include "foundation/Log.h"
#include "platform/CForwardDlg.h"
#include "sdk/wz/WZ.h"
#include "shell/SysSettingPages.h"

void CForwardModule::Install()
{
    SetSysSettingPageFactory(ESysSettingTab::Forward, [this](QWidget* pParent) -> QWidget* {
        auto* p = new CForwardDlg(pParent);
        p->OnInitDialog();
        m_pPage = p;
        return p;
    });
}

// The factory captures this, so it must be cleared before the module goes.
void CForwardModule::Uninstall() { SetSysSettingPageFactory(ESysSettingTab::Forward, {}); }

std::vector<ECloseStep> CForwardModule::CloseSteps() const { return {ECloseStep::StopRelayService}; }

void CForwardModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep != ECloseStep::StopRelayService)
        return;
    // Runs whether or not the page was made.
    WZ_StopWZ();
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnClose(): the forwarding service is stopped");
}
