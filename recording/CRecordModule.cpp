/*
 * Makes one environment and one record context, lends that context to the worker threads and the
 * settings page, and registers the module with the shell and the device pages. Calls about the
 * page are passed on while it exists and otherwise do nothing or answer false.
 */
#include "recording/CRecordModule.h"

#include "recording/CRecFileManager.h"
#include "recording/CRecSchemeManager.h"
#include "recording/CSettingRecordDlg.h"
#include "shell/MainWindowFace.h"

CRecordModule::CRecordModule() = default;

CRecordModule::~CRecordModule() = default;

void CRecordModule::Install()
{
    if (!m_pEnv) {
        // The context is built on the environment, so the environment comes first; a second
        // Install keeps both.
        m_pEnv = std::make_unique<CRealRecEnv>();
        m_pCtx = std::make_unique<CRecContext>(*m_pEnv);
    }
    SetShellRecord(this);
    SetDevRecordPage(this);
}

void CRecordModule::Uninstall()
{
    // Only the registrations are withdrawn. The context stays, since workers and the page hold
    // references to it.
    SetDevRecordPage(nullptr);
    SetShellRecord(nullptr);
}

std::vector<EShellWorker> CRecordModule::Workers() const
{
    return {EShellWorker::RecScheme, EShellWorker::RecFile};
}

std::unique_ptr<CThread> CRecordModule::CreateWorker(EShellWorker eKind, QWidget*)
{
    // Before the first Install there is no context to lend, so the caller gets no worker.
    if (!m_pCtx)
        return nullptr;
    m_pEnv->SetLocalMac(MainWindow().LocalMac());
    if (eKind == EShellWorker::RecScheme)
        return std::make_unique<CRecSchemeManager>(*m_pCtx);
    if (eKind == EShellWorker::RecFile)
        return std::make_unique<CRecFileManager>(*m_pCtx);
    return nullptr;
}

void CRecordModule::SetRecordAllOverride(bool bOn)
{
    if (m_pCtx)
        m_pCtx->bRecordAll = bOn;
}

void CRecordModule::StopSchemeRecords()
{
    if (!m_pCtx)
        return;
    // On the UI thread, after both threads were joined: the streams that
    // only the records used close at once.
    CRecSchemeManager(*m_pCtx).StopAllSchemeRecords();
}

QWidget* CRecordModule::CreateRecordSettingsPage(QWidget* pParent)
{
    if (!m_pCtx)
        return nullptr;
    auto* pPage = new CSettingRecordDlg(*m_pCtx, pParent);
    pPage->OnInitDialog();
    pPage->hide();
    // Set only after OnInitDialog, so calls made through this module while the page is being built
    // find no page. The QPointer turns null when the parent deletes the page.
    m_pPage = pPage;
    return pPage;
}

bool CRecordModule::DefaultSchemeMade() const
{
    return m_pPage && m_pPage->DefaultCreated();
}

void CRecordModule::AddDevToDefaultScheme(const _DEV_INFO& dev)
{
    if (m_pPage)
        m_pPage->AddDevToDefaultScheme(dev);
}

void CRecordModule::CreateDefaultScheme()
{
    if (m_pPage)
        m_pPage->CreateDefaultScheme();
}

void CRecordModule::ShowRecordScheme(const _REC_SCHEME_INFO* pScheme)
{
    if (m_pPage)
        m_pPage->ShowScheme(pScheme);
}

void CRecordModule::FillDeviceTree()
{
    if (m_pPage)
        m_pPage->FillDeviceTree();
}

void CRecordModule::RefreshRecordPage()
{
    if (m_pPage)
        m_pPage->PostRefreshIfVisible();
}

CSettingRecordDlg* CRecordModule::RecordPage() const
{
    return m_pPage.data();
}
