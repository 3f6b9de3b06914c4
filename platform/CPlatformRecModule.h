// The platform's requests for this client's recordings (module
// "platform-records"): record searches (local or the device's own), day
// searches, replays of a file or of a day and downloads, with their
// controls, and the end messages of their workers. The workers live in
// m_ReplayManager; the close step StopReplayManager stops them all.
//
// Every request names a device key whose MAC must be this workstation's;
// replay and download requests may open only record files under the
// schemes' "<storage path>/Record/" folders (CheckPlatformRecPath). A
// refused request is answered with result 1 and logged; no worker starts
// and no file is read.
//
// UI thread only; the relay records are released by each handler.
#pragma once

#include "platform/CReplayManager.h"
#include "shell/Module.h"

#include <functional>
#include <string>

class CSearchRecDlg;

class CPlatformRecModule : public CShellModule {
public:
    CPlatformRecModule() = default;
    ~CPlatformRecModule() override;

    const char* Name() const override { return "platform-records"; }
    std::vector<CMessageRange> Messages() const override;
    void OnMessage(CPostedEvent& ev) override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // The record search page that takes front-end searches (null: none).
    void SetSearchPage(std::function<CSearchRecDlg*()> fn) { m_fnPage = std::move(fn); }
    // The workstation MAC of device keys; empty: the main window's.
    void SetLocalMac(const std::string& strMac) { m_strLocalMac = strMac; }

    int OnWzReplaySearch(_WZ_REPLAY_SEARCH_REQ* pReq, int nSession);
    int OnWzReplaySearchByDate(_WZ_REPLAY_BYDATE_REQ* pReq, int nSession);
    int OnWzReplayStart(_WZ_REPLAY_REQ* pReq, int nSession);
    int OnWzDloadStart(_WZ_REPLAY_REQ* pReq, int nSession);
    int OnWzReplayStartByDate(_WZ_REPLAY_BYDATE_REQ* pReq, int nSession);
    // WM_WZ_REPLAY_CONTROL/SEEK/SPEED and WM_WZ_DLOAD_STOP.
    int OnWzFileControl(unsigned nMsg, _WZ_REPLAY_CONTROL* pCtrl, int nSession);
    // WM_WZ_REPLAY_CONTROL/SEEK/SPEED_BY_DATE.
    int OnWzDateControl(unsigned nMsg, _WZ_REPLAY_CONTROL_BY_DATE* pCtrl, int nSession);

    CReplayManager& ReplayManager() { return m_ReplayManager; }

private:
    std::string LocalMac() const;

    CReplayManager m_ReplayManager;
    std::function<CSearchRecDlg*()> m_fnPage;
    std::string m_strLocalMac;
};
