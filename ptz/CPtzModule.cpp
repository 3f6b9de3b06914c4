#include "ptz/CPtzModule.h"

#include "ptz/CPTZDlg.h"

CPtzModule::~CPtzModule() { Uninstall(); }

void CPtzModule::Install()
{
    SetShellPtz(this);
    SetPtzPanelHost(this);
}

void CPtzModule::Uninstall()
{
    if (&ShellPtz() == this)
        SetShellPtz(nullptr);
    if (&PtzPanelHost() == this)
        SetPtzPanelHost(nullptr);
}

QWidget* CPtzModule::CreatePtzPanel(QWidget* pMainWnd)
{
    auto* p = new CPTZDlg(pMainWnd);
    p->hide();
    m_pPanel = p;
    return p;
}

bool CPtzModule::IsPtzPanelVisible() const
{
    if (m_pPanel)
        m_pPanel->AttachPosters();
    return m_pPanel && m_pPanel->isVisible();
}

void CPtzModule::StopMousePtz()
{
    if (m_pPanel)
        m_pPanel->StopMousePTZ();
}

void CPtzModule::ClearPtzPresetList()
{
    if (m_pPanel)
        m_pPanel->ClearPresetList();
}

void CPtzModule::ShowOnvifPresets(const _DEV_INFO& dev)
{
    if (m_pPanel)
        m_pPanel->GetOnvifPresets(dev);
}

void CPtzModule::EnablePtzPanel(bool bEnable)
{
    if (m_pPanel)
        m_pPanel->setEnabled(bEnable);
}
