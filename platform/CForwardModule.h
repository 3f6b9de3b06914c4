// The forwarding service (module "forward"): its page on the forwarding tab
// of the system configuration dialog (CForwardDlg) and the close step
// StopRelayService that stops the server.
//
// UI thread only.
#pragma once

#include "shell/Module.h"

#include "platform/CForwardDlg.h"

#include <QPointer>


class CForwardModule : public CShellModule {
public:
    const char* Name() const override { return "forward"; }
    void Install() override;
    void Uninstall() override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // The page once the configuration dialog made it.
    CForwardDlg* Page() const { return m_pPage.data(); }

private:
    QPointer<CForwardDlg> m_pPage;
};
