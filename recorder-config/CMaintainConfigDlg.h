// The maintenance page (dialog 2007, page 10): the timed reboot, a reboot,
// the factory restore, the configuration file in and out, and a firmware
// upgrade with its progress and a check of the version the recorder comes
// back with. Every wait (the version answers, the 50 ms steps) runs on
// timers: the UI thread never blocks.
#pragma once

#include "recorder-config/CConfigPage.h"

#include "compat/TimerMap.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QTimeEdit;
struct CDevInfo;

class CMaintainConfigDlg : public CConfigPage {
    Q_OBJECT
public:
    enum {
        IDD = 2007,
        IDC_DAY = 2017,
        IDC_TIME = 2321,
        IDC_APPLY = 2322,
        IDC_REBOOT = 2323,
        IDC_IMPORT = 2115,
        IDC_EXPORT = 2116,
        IDC_RESTORE = 2117,
        IDC_FILE = 2249,
        IDC_BROWSE = 2248,
        IDC_UPGRADE = 2114,
        IDC_PROGRESS = 2250,
        TIMER_UPGRADE_PROGRESS = 1042,
        TIMER_UPGRADE_VERIFY = 1045,
        TIMER_VERSION_WAIT = 1046, // the end of a wait for the software version
        WM_CFG_UPGRADE_SENT = WM_USER + 19,
        WM_CFG_TRANSFER_STATUS = WM_USER + 20,
        UPGRADE_TIMEOUT_MS = 300000,
    };
    // What the chooser is asked for.
    enum EChoose { CHOOSE_IMPORT_FILE, CHOOSE_EXPORT_FOLDER, CHOOSE_FIRMWARE };

    explicit CMaintainConfigDlg(CHarlixDlg* pOwner);

    void OnBnClickedApplyReboot();
    void OnBnClickedReboot();
    void OnBnClickedRestore();
    void OnBnClickedImport();
    void OnBnClickedExport();
    void OnBnClickedBrowse();
    void OnBnClickedUpgrade();

    // Status events of the recorder library (from the window).
    int NotifyTransferStatus(int nHandle, int nType);
    // A system-information answer (from the window): taken when a version is awaited.
    void OnVersionReply(const std::string& strXml);
    bool IsWaitingForVersion() const { return m_nVersionWait != 0; }

    // From "SoftwareVersion" to the end of the text, cut to 127 bytes; 0,
    // -1 for a null pointer, -2 when the word is absent.
    static int ParseSoftwareVersion(const char* pszSource, std::string* pDest);
    // The value of the SoftwareVersion attribute of a system-information
    // reply ("" when there is none).
    static std::string SoftwareVersionOf(const std::string& strXml);

    // For tests and hosts without file dialogs: how paths are chosen, the
    // clock of the upgrade time-out, and the periods (progress poll, check
    // tick, first and later version waits).
    void SetPathChooser(std::function<QString(EChoose)> fn) { m_fnChoose = std::move(fn); }
    void SetClock(std::function<int64_t()> fn) { m_fnClock = std::move(fn); }
    void SetPeriods(int nProgressMs, int nVerifyMs, int nFirstWaitMs, int nWaitMs);
    const CTimerMap& Timers() const { return m_timers; }
    QProgressBar* ProgressBar() const { return m_progress; }

protected:
    bool event(QEvent* pEvent) override;
    void OnReplyEvent(const CSDKEvent& ev) override;

private:
    void OnTimer(unsigned nId);
    void OnTransferStatus(int nType);
    void StartUpgrade(); // after the old version came
    void VerifyTick();
    void ShowText(unsigned nId);
    void OnTimedRebootReply(const std::string& strXml);
    bool TransferBusy();
    void ClearTransfer();

    QComboBox* m_cmbDay;
    QTimeEdit* m_tmReboot;
    QLineEdit* m_editFile;
    QProgressBar* m_progress;
    CTimerMap m_timers;
    std::function<QString(EChoose)> m_fnChoose;
    std::function<int64_t()> m_fnClock;
    int m_nProgressMs = 500, m_nVerifyMs = 3000, m_nFirstWaitMs = 5000, m_nWaitMs = 2000;

    CDevInfo* m_pTransferDev = nullptr;
    int m_nTransferKind = 0; // 0 none, 1 import, 2 upgrade
    int m_nUpgradeHandle = 0;
    int64_t m_nCheckStart = 0;
    bool m_bRelogged = false;
    int m_nVersionWait = 0; // 0 none, 1 the version before, 2 the version after
    std::string m_strOldVersion, m_strNewVersion;
    std::string m_strUpgradePath;
};
