// The main window's test fixture: a program folder of its own, a services
// stand-in that records every call in order, and real worker threads that
// record when they are stopped.
#pragma once

#include "shell/CQuelvinDlg.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A payload that counts its living instances, to prove that every payload
// is freed exactly once whatever happens to its message.
struct CCounted {
    static std::atomic<int> s_nLive;
    CCounted() { ++s_nLive; }
    CCounted(const CCounted&) { ++s_nLive; }
    CCounted(CCounted&&) noexcept { ++s_nLive; }
    ~CCounted() { --s_nLive; }
};

class CTestServices;

// A worker that runs until it is stopped and notes its stop in the log.
class CFakeWorker final : public CThread {
public:
    CFakeWorker(CTestServices* pOwner, std::string strName) : m_pOwner(pOwner), m_strName(std::move(strName)) {}
    ~CFakeWorker() override;
    DWORD Run() override;
    void Stop() override;

private:
    CTestServices* m_pOwner;
    std::string m_strName;
};

// Stands in for every subsystem: one module with every face of the shell.
class CTestServices : public CShellModule,
                      public CShellSessionFace,
                      public CShellDeviceFace,
                      public CShellVideoFace,
                      public CShellConfigFace,
                      public CShellRecordFace,
                      public CShellAlarmFace,
                      public CShellPlatformFace,
                      public CShellCloudFace {
public:
    const char* Name() const override { return "test"; }
    void Install() override;
    void Uninstall() override;
    std::vector<CMessageRange> Messages() const override;
    std::vector<EShellWorker> Workers() const override;
    std::vector<ECloseStep> CloseSteps() const override;

    // Every call, in order, with the manual clock's time when known.
    void Note(const std::string& strCall);
    std::vector<std::string> Calls();
    bool Called(const std::string& strCall);
    size_t IndexOf(const std::string& strCall); // npos when never called
    void Clear();

    std::vector<CMonitorRect> vecMonitors;
    bool bConfirmExit = true;
    bool bConfirmPassword = true;
    bool bTalking = false;
    EFirstRunSearch eSearch = EFirstRunSearch::Cancelled;
    std::atomic<int> nRunningWorkers{0};
    std::atomic<int> nReportsSent{0};
    bool bGivesWorkers = true;
    // DevId -> connection status of its stream slot 1.
    std::vector<std::pair<std::string, int>> vecStreams;
    CQuelvinDlg* pDlg = nullptr; // for the clock in the notes

    bool ConfirmExit(QWidget*) override;
    bool ConfirmPassword(QWidget*) override { return bConfirmPassword; }
    std::vector<CMonitorRect> GetExtensionMonitors() const override { return vecMonitors; }
    std::unique_ptr<CThread> CreateWorker(EShellWorker eKind, QWidget*) override;
    void AttachMainWindow(QWidget*) override { Note("Attach"); }
    void DetachMainWindow(QWidget*) override { Note("Detach"); }
    void LoadRecoverInfo() override { Note("LoadRecoverInfo"); }
    void InitDeviceTree() override { Note("InitDeviceTree"); }
    void RecoverWatchStatus(int n) override { Note("RecoverWatchStatus " + std::to_string(n)); }
    void InviteRemoteDevice(const std::string& a, int n, const std::string& b, const std::string& c,
                            const std::string& d) override;
    EFirstRunSearch RunFirstRunSearch(QWidget*, bool bSecond) override;
    void AutoPlayDefaultGroup() override { Note("AutoPlayDefaultGroup"); }
    void OnMessage(CPostedEvent& ev) override;
    void DisplayAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm) override;
    void SetDevAlarmIcon(const std::string& strName, int nState) override;
    void UpdateDevStatusAll() override { Note("UpdateDevStatusAll"); }
    void RefreshDevTrees() override { Note("RefreshDevTrees"); }
    bool IsMainVideoTalking() const override { return bTalking; }
    int StopSpeak(const std::string& strName) override;
    void OnEscapeKey(QWidget*) override { Note("Escape"); }
    bool GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus) override;
    void SendConnectReport(const _CONNECT_STATUS& item) override;
    int RequestPtzPresets(QWidget*) override { return -1; }
    void SetRecordAllOverride(bool b) override { Note(std::string("RecordAll ") + (b ? "on" : "off")); }
    void CloseAlarmLinkage() override { Note("CloseAlarmLinkage"); }
    void StopSchemeRecords() override { Note("StopSchemeRecords"); }
    void EndWatchdog() override { Note("EndWatchdog"); }
    void SetSingleInstanceMark(bool b) override { Note(std::string("SingleInstance ") + (b ? "on" : "off")); }
    void UnsubscribeOnvifAlarm(int n) override { Note("Unsubscribe " + std::to_string(n)); }
    void RunCloseStep(ECloseStep e, QWidget*) override { Note("CloseStep " + std::to_string(int(e))); }

private:
    std::mutex m_mtx;
    std::vector<std::string> m_vecCalls;
};

// A main window started on a manual clock, with the services above.
class MainDlgTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Constructs and starts the window (its timers on the manual clock).
    void StartWindow();
    // Runs the close button and the rest of the close sequence.
    void CloseWindow();
    void Advance(int64_t nMs) { m_pDlg->Timers().AdvanceBy(nMs); }
    static void Deliver(); // delivers posted events
    // Waits (briefly) until n fake workers run their loop.
    bool WaitForWorkers(int n);
    QString NoticeText(); // the text shown in the window's message box, "" when hidden
    _DEV_INFO& AddDevice(const std::string& strName, const std::string& strDevId);

    CTestProgramDir m_dir;
    CTestServices m_svc;
    CQuelvinDlg* m_pDlg = nullptr;
};
