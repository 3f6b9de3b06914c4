#include "recording/CRecordModule.h"

#include "recording/CRecFileManager.h"
#include "recording/CRecSchemeManager.h"
#include "shell/MainWindowFace.h"

CRecordModule::CRecordModule() = default;

CRecordModule::~CRecordModule() = default;

void CRecordModule::Install()
{
    if (!m_pEnv) {
        m_pEnv = std::make_unique<CRealRecEnv>();
        m_pCtx = std::make_unique<CRecContext>(*m_pEnv);
    }
    SetShellRecord(this);
}

void CRecordModule::Uninstall()
{
    SetShellRecord(nullptr);
}

std::vector<EShellWorker> CRecordModule::Workers() const
{
    return {EShellWorker::RecScheme, EShellWorker::RecFile};
}

std::unique_ptr<CThread> CRecordModule::CreateWorker(EShellWorker eKind, QWidget*)
{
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
