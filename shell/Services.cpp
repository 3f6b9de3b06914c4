#include "shell/Services.h"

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

CShellServices& ShellServices()
{
    return *g_pServices;
}

void SetShellServices(CShellServices* pServices)
{
    g_pServices = pServices ? pServices : &g_defaultServices;
}
