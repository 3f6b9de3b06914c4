// Recording as the program installs it: the scheme thread and the file
// manager as the main window's workers (timer 900 starts them, the close
// button stops and joins them), the record-all override and the last exit
// step that stops every scheme's records.
#pragma once

#include "devices/face/CSettingDevInfoDlgHost.h"
#include "recording/CRealRecEnv.h"
#include "recording/CRecContext.h"
#include "shell/Faces.h"
#include "shell/Module.h"

#include <QPointer>

#include <memory>

class CSettingRecordDlg;

class CRecordModule : public CShellModule, public CShellRecordFace, public CDevRecordPageFace {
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
    QWidget* CreateRecordSettingsPage(QWidget* pParent) override;

    // CDevRecordPageFace: the record settings page, while it exists.
    bool DefaultSchemeMade() const override;
    void AddDevToDefaultScheme(const _DEV_INFO& dev) override;
    void CreateDefaultScheme() override;
    void ShowRecordScheme(const _REC_SCHEME_INFO* pScheme) override;
    void FillDeviceTree() override;
    void RefreshRecordPage() override;

    CSettingRecordDlg* RecordPage() const;

private:
    std::unique_ptr<CRealRecEnv> m_pEnv; // made on Install (UI thread)
    std::unique_ptr<CRecContext> m_pCtx;
    QPointer<CSettingRecordDlg> m_pPage; // owned by the configuration page
};
