/*
 * Joins the PTZ panel, the protocol library, two settings pages and the serial keyboard to the
 * program. Install registers the module with the shell and the video side and supplies factories
 * that make the pages on request; Uninstall takes these back. Keyboard commands are posted to a
 * receiver object, whose event handler passes them to the video manager. The calls about the panel
 * go through a guarded pointer and do nothing while no panel exists.
 */
#include "ptz/CPtzModule.h"

#include "compat/Post.h"
#include "foundation/Log.h"
#include "foundation/UserInfo.h"
#include "ptz/CKbConfig.h"
#include "ptz/CPTZDlg.h"
#include "ptz/CPTZKeyboardCtrl.h"
#include "ptz/CSettingPtzProtocol.h"
#include "shell/SysSettingPages.h"
#include "video/CVideoManagerDlg.h"

#include <QEvent>
#include <QObject>

// Receives the keyboard's commands on the UI thread and hands them to the
// video manager's keyboard path: the selected pane's device, or every
// watching pane's device (g_nKbConfigMode). Only while the logged-in
// operator holds the PTZ right.
class CKeyboardReceiver : public QObject {
public:
    static constexpr unsigned WM_KEYBOARD_PTZ = 0x0400 + 5503;

    CKeyboardReceiver() { RegisterPostTarget(this); }

    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() != CPostedEvent::EventType())
            return QObject::event(pEvent);
        auto* p = static_cast<CPostedEvent*>(pEvent);
        const auto* pCmd = p->Message() == WM_KEYBOARD_PTZ ? p->Payload<std::string>() : nullptr;
        // The payload is read only for the keyboard's message number; other posted events end here
        // as handled, while events of a different type go to QObject.
        if (!pCmd)
            return true;
        // The right is read for each command as it arrives, so a change in the rights applies from
        // the next command on.
        if (!g_stUserRights.PTZ) {
            WriteLog(LOG_TRACE, "Keyboard PTZ refused: the operator has no PTZ right.");
            return true;
        }
        // With no active manager the first screen's one is used; when that is null too, the
        // command is dropped yet still counts as handled.
        CVideoManagerDlg* pMgr =
            CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive : CVideoManagerDlg::s_aScreens[0];
        if (pMgr)
            pMgr->KeyboardPtzAction(*pCmd);
        return true;
    }
};

CPtzModule::CPtzModule() : m_pReceiver(std::make_unique<CKeyboardReceiver>()) {}

CPtzModule::~CPtzModule()
{
    // The keyboard goes first, since its callback holds a plain pointer to the receiver this
    // module owns.
    DestroyKeyboard();
    Uninstall();
}

void CPtzModule::Install()
{
    SetShellPtz(this);
    SetPtzPanelHost(this);
    SetSysSettingPageFactory(ESysSettingTab::PtzProtocol, [this](QWidget* pParent) -> QWidget* {
        return new CSettingPtzProtocol(pParent, m_lib, [this] { return m_pPanel.data(); });
    });
    SetSysSettingPageFactory(ESysSettingTab::Keyboard, [this](QWidget* pParent) -> QWidget* {
        return new CKbConfig(pParent, [this] { return m_pKeyboard.get(); }, [this] { return CreateKeyboard(); });
    });
}

void CPtzModule::Uninstall()
{
    // A face is withdrawn only while it is still this module, so a successor's registration
    // survives.
    if (&ShellPtz() == this)
        SetShellPtz(nullptr);
    if (&PtzPanelHost() == this)
        SetPtzPanelHost(nullptr);
    // Both factories capture this module, so they must be cleared before it is destroyed.
    SetSysSettingPageFactory(ESysSettingTab::PtzProtocol, {});
    SetSysSettingPageFactory(ESysSettingTab::Keyboard, {});
}

void CPtzModule::AttachMainWindow(QWidget*)
{
    // The keyboard page read KeyboardParams.txt when the configuration
    // dialog was made; only a keyboard switched on there starts.
    if (g_nKbSwitch)
        CreateKeyboard();
}

void CPtzModule::DetachMainWindow(QWidget*) { DestroyKeyboard(); }

CPTZKeyboardCtrl* CPtzModule::CreateKeyboard()
{
    if (m_pKeyboard)
        return m_pKeyboard.get();
    QObject* pReceiver = m_pReceiver.get();
    m_pKeyboard = std::make_unique<CPTZKeyboardCtrl>([pReceiver](const std::string& strCmd) {
        PostToWindow(pReceiver, CKeyboardReceiver::WM_KEYBOARD_PTZ, strCmd);
    });
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnInitDialog(): Begin init PTZ keyboard");
    m_pKeyboard->StartHandleKCMsg();
    std::string strParams;
    m_pKeyboard->GetKeyboardControlParams(strParams);
    m_pKeyboard->SetKeyboardControlParams(strParams);
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnInitDialog(): End init PTZ keyboard");
    return m_pKeyboard.get();
}

void CPtzModule::DestroyKeyboard()
{
    // The destructor wakes and joins the reader before the port closes.
    m_pKeyboard.reset();
}

QWidget* CPtzModule::CreatePtzPanel(QWidget* pMainWnd)
{
    auto* p = new CPTZDlg(pMainWnd);
    p->hide();
    m_pPanel = p;
    // A library loaded before the panel existed reaches it now.
    if (m_lib.IsLoaded()) {
        p->SetProtocolLibrary(m_lib.Handle(), &CKolmarLibrary::PanelExport);
        p->AddProtocolEntries();
    }
    return p;
}

bool CPtzModule::IsPtzPanelVisible() const
{
    // Asking for visibility also has the panel attach its posters, hidden or not, so this query is
    // not free of side effects.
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
