/*
 * Holds the default services and the pointer through which callers reach the current ones. The
 * defaults here list the non-primary screens, ask for the password through the login dialog, and
 * start and stop the watchdog; a subclass installed with SetShellServices replaces them by
 * overriding.
 */
#include "shell/Services.h"

#include "shell/CLoginDlg.h"
#include "shell/CQuelvinDlg.h"
#include "shell/CStartThread.h"
#include "shell/Watchdog.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
CShellServices g_defaultServices;
CShellServices* g_pServices = &g_defaultServices;
} // namespace

std::vector<CMonitorRect> CShellServices::GetExtensionMonitors() const
{
    std::vector<CMonitorRect> vec;
    QScreen* pPrimary = QGuiApplication::primaryScreen();
    for (QScreen* pScreen : QGuiApplication::screens())
        if (pScreen != pPrimary)
            vec.push_back({pScreen->geometry(), pScreen->availableGeometry()});
    return vec;
}

bool CShellServices::ConfirmExit(CQuelvinDlg*)
{
    CLoginDlg dlg(nullptr, 1, 0);
    return dlg.exec() == QDialog::Accepted;
}

bool CShellServices::ConfirmPassword(CQuelvinDlg* pMainDlg)
{
    CLoginDlg dlg(pMainDlg, 1, 1);
    return dlg.exec() == QDialog::Accepted;
}

std::unique_ptr<CThread> CShellServices::CreateWorker(EShellWorker eKind, CQuelvinDlg* pMainDlg)
{
    // Every other kind gets null, so callers must check the result.
    if (eKind == EShellWorker::WatchdogStart)
        return std::make_unique<CStartThread>(pMainDlg);
    return nullptr;
}

void CShellServices::EndWatchdog()
{
    CWatchdog::Instance().Stop();
}

CShellServices& ShellServices()
{
    return *g_pServices;
}

void SetShellServices(CShellServices* pServices)
{
    // Null restores the defaults, which keeps the dereference in ShellServices() valid.
    g_pServices = pServices ? pServices : &g_defaultServices;
}
