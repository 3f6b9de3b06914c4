// Recording as the program installs it: the scheme thread and the file
// manager as the main window's workers (timer 900 starts them, the close
// button stops and joins them), the record-all override and the last exit
// step that stops every scheme's records.
#pragma once

#include "recording/CRealRecEnv.h"
#include "recording/CRecContext.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <memory>

class CRecordModule : public CShellModule, public CShellRecordFace {
public:
    CRecordModule();
    ~CRecordModule() override;

    const char* Name() const override { return "recording"; }
    void Install() override;
    void Uninstall() override;
    std::vector<EShellWorker> Workers() const override;
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, QWidget* pMainWnd) override;

    // CShellRecordFace
    void SetRecordAllOverride(bool bOn) override;
    void StopSchemeRecords() override;

private:
    std::unique_ptr<CRealRecEnv> m_pEnv; // made on Install (UI thread)
    std::unique_ptr<CRecContext> m_pCtx;
};
