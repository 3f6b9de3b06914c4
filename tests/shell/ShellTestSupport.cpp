#include "ShellTestSupport.h"

#include "compat/Post.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/DevInfo.h"
#include "foundation/RecInfo.h"
#include "foundation/UserInfo.h"
#include "shell/ConnectStatus.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <thread>

std::atomic<int> CCounted::s_nLive{0};

namespace {
const char* WorkerName(EShellWorker e)
{
    switch (e) {
    case EShellWorker::OnvifOnline: return "OnvifOnline";
    case EShellWorker::OnvifInfo: return "OnvifInfo";
    case EShellWorker::RelayLoginRetry: return "RelayLoginRetry";
    case EShellWorker::RecScheme: return "RecScheme";
    case EShellWorker::RecFile: return "RecFile";
    case EShellWorker::PlatformLogin: return "PlatformLogin";
    case EShellWorker::UdpLogin: return "UdpLogin";
    case EShellWorker::WatchdogStart: return "WatchdogStart";
    }
    return "?";
}
} // namespace

// Stops the thread while the members Run() uses still exist. The qualified call skips the note, so
// a "Stopped" entry in the log proves an explicit Stop(), not mere destruction.
CFakeWorker::~CFakeWorker()
{
    CThread::Stop();
}

// Counts itself from its own thread, so WaitForWorkers() sees only workers that have really
// entered their loop and not yet left it.
DWORD CFakeWorker::Run()
{
    ++m_pOwner->nRunningWorkers;
    while (!WaitForStop(1000)) {
    }
    --m_pOwner->nRunningWorkers;
    return 0;
}

void CFakeWorker::Stop()
{
    CThread::Stop();
    m_pOwner->Note("Stopped " + m_strName);
}

void CTestServices::Note(const std::string& strCall)
{
    std::lock_guard lock(m_mtx);
    m_vecCalls.push_back(strCall);
}

std::vector<std::string> CTestServices::Calls()
{
    std::lock_guard lock(m_mtx);
    return m_vecCalls;
}

// Takes no lock itself, because IndexOf() locks the same non-recursive mutex. Only the whole
// string matches, so "Worker" does not find "Worker RecFile".
bool CTestServices::Called(const std::string& strCall)
{
    return IndexOf(strCall) != std::string::npos;
}

size_t CTestServices::IndexOf(const std::string& strCall)
{
    std::lock_guard lock(m_mtx);
    auto it = std::find(m_vecCalls.begin(), m_vecCalls.end(), strCall);
    return it == m_vecCalls.end() ? std::string::npos : size_t(it - m_vecCalls.begin());
}

void CTestServices::Clear()
{
    std::lock_guard lock(m_mtx);
    m_vecCalls.clear();
}

void CTestServices::Install()
{
    SetShellSession(this);
    SetShellDevices(this);
    SetShellVideo(this);
    SetShellConfig(this);
    SetShellRecord(this);
    SetShellAlarms(this);
    SetShellPlatform(this);
    SetShellCloud(this);
}

void CTestServices::Uninstall()
{
    SetShellSession(nullptr);
    SetShellDevices(nullptr);
    SetShellVideo(nullptr);
    SetShellConfig(nullptr);
    SetShellRecord(nullptr);
    SetShellAlarms(nullptr);
    SetShellPlatform(nullptr);
    SetShellCloud(nullptr);
}

std::vector<CMessageRange> CTestServices::Messages() const
{
    // The messages whose handlers belong to the device, platform and relay
    // subsystems.
    return {{WM_DEV_STATUS, WM_DEV_STATUS},
            {WM_STREAM_STATUS, WM_STREAM_STATUS},
            {WM_DEV_CHANNEL_COUNT, WM_DEV_CHANNEL_COUNT},
            {WM_DEV_CHANNEL_STATE, WM_DEV_CHANNEL_STATE},
            {WM_VQ2_LOGIN_OK, WM_VQ2_LOGIN_OK},
            {WM_VQ2_LOGIN_FAILED, WM_VQ2_LOGIN_FAILED},
            {WM_REPLAY_THREAD_END, WM_REPLAY_BYDATE_THREAD_END},
            {WM_UDP_LOGIN_STATUS, WM_UDP_ALARM_NOTIFY},
            {WM_WZ_FIRST, WM_WZ_LAST}};
}

std::vector<EShellWorker> CTestServices::Workers() const
{
    return {EShellWorker::OnvifOnline,   EShellWorker::OnvifInfo, EShellWorker::RelayLoginRetry,
            EShellWorker::RecScheme,     EShellWorker::RecFile,   EShellWorker::PlatformLogin,
            EShellWorker::UdpLogin,      EShellWorker::WatchdogStart};
}

std::vector<ECloseStep> CTestServices::CloseSteps() const
{
    std::vector<ECloseStep> vec;
    // Relies on the enumerators being consecutive from SaveRemoteDevInfo to UdpLogout; a step
    // numbered outside that span would not be claimed.
    for (int n = static_cast<int>(ECloseStep::SaveRemoteDevInfo); n <= static_cast<int>(ECloseStep::UdpLogout); ++n)
        vec.push_back(static_cast<ECloseStep>(n));
    return vec;
}

bool CTestServices::ConfirmExit(QWidget*)
{
    Note("ConfirmExit");
    return bConfirmExit;
}

std::unique_ptr<CThread> CTestServices::CreateWorker(EShellWorker eKind, QWidget*)
{
    // Returns before the note, so a refused worker leaves no log entry.
    if (!bGivesWorkers)
        return nullptr;
    Note(std::string("Worker ") + WorkerName(eKind));
    return std::make_unique<CFakeWorker>(this, WorkerName(eKind));
}

void CTestServices::InviteRemoteDevice(const std::string& a, int n, const std::string& b, const std::string& c,
                                       const std::string& d)
{
    Note("Invite " + a + " " + std::to_string(n) + " " + b + " " + c + " " + d);
}

EFirstRunSearch CTestServices::RunFirstRunSearch(QWidget*, bool bSecond)
{
    Note(std::string("FirstRunSearch ") + (bSecond ? "second" : "first"));
    // Read before the change: ChangeAddresses is answered once and Added on the next call, while
    // other values repeat.
    EFirstRunSearch e = eSearch;
    if (e == EFirstRunSearch::ChangeAddresses)
        eSearch = EFirstRunSearch::Added; // the second pass adds what it finds
    return e;
}

void CTestServices::OnMessage(CPostedEvent& ev)
{
    Note("Message " + std::to_string(ev.Message() - WM_USER) + " payload " + (ev.HasPayload() ? "yes" : "no"));
}

void CTestServices::DisplayAlarm(_DEV_INFO* pDev, const _ALARM_INFO* pAlarm)
{
    Note("Alarm " + pDev->DevName + " " + std::to_string(pAlarm->type));
}

void CTestServices::SetDevAlarmIcon(const std::string& strName, int nState)
{
    Note("Icon " + strName + " " + std::to_string(nState));
}

int CTestServices::StopSpeak(const std::string& strName)
{
    Note("StopSpeak " + strName);
    return 0;
}

bool CTestServices::GetStreamConnectStatus(const std::string& strDevId, int nSlot, int* pStatus)
{
    // Slot 1 alone is known, and on a miss *pStatus keeps its old value.
    for (const auto& [strId, nStatus] : vecStreams) {
        if (strId == strDevId && nSlot == 1) {
            *pStatus = nStatus;
            return true;
        }
    }
    return false;
}

void CTestServices::SendConnectReport(const _CONNECT_STATUS& item)
{
    Note("Report " + item.DevId + " " + std::to_string(item.nStatus));
    // Raised after the note, so whoever sees the new count also finds the entry.
    ++nReportsSent;
}

void MainDlgTest::SetUp()
{
    LoadStringTable(LANGUAGE_ENGLISH);
    g_nScreenWidth = 1366;
    g_nScreenHeight = 768;
    g_nLayoutHeight = 768;
    g_nLoginType = 0;
    g_nMonitorMode = 1;
    g_nExitConfirm = 0;
    g_nAutoLogin = 0;
    g_nMainPage = PAGE_LIVE;
    g_nCfgSubPage = -1;
    g_strDispInfo.clear();
    g_stUserRights = {1, 1, 1, 1, 1, 1, 1};
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        g_lstRecSchemeInfo.clear();
    }
    g_lstRcvStatus.clear();
    RegisterModule(m_svc);
}

void MainDlgTest::TearDown()
{
    delete m_pDlg; // joins whatever the test left running
    m_pDlg = nullptr;
    Deliver();
    EXPECT_EQ(m_svc.nRunningWorkers.load(), 0);
    UnregisterModule(m_svc);
    {
        std::lock_guard lock(g_csDevInfo);
        g_lstDevInfo.clear();
        g_lstRecSchemeInfo.clear();
    }
    g_lstRcvStatus.clear();
    std::lock_guard lock(g_csConnectStatus);
    g_lstConnectStatus.clear();
}

void MainDlgTest::StartWindow()
{
    m_pDlg = new CQuelvinDlg;
    m_svc.pDlg = m_pDlg;
    // Must precede show(), or timers started in OnInitDialog would begin on the real clock.
    m_pDlg->Timers().UseManualClock();
    m_pDlg->show(); // runs OnInitDialog
}

// The window object outlives this call and is deleted in TearDown(), so tests can still query it
// afterwards.
void MainDlgTest::CloseWindow()
{
    m_pDlg->OnBnClickedClose();
    Advance(500);
    Deliver();
}

void MainDlgTest::Deliver()
{
    QCoreApplication::sendPostedEvents();
    // Deferred deletes are requested by type, because a plain call can hold them back when no
    // event loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Polls in real time, not on the manual clock, and wants exactly n, so more workers than n also
// fail after 10 seconds.
bool MainDlgTest::WaitForWorkers(int n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_svc.nRunningWorkers.load() != n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m_svc.nRunningWorkers.load() == n;
}

QString MainDlgTest::NoticeText()
{
    CResMsgDlg* pBox = m_pDlg->MessageBox();
    if (!pBox || !pBox->isVisible())
        return QString();
    return pBox->findChild<QLabel*>("1284")->text();
}

// Tests keep the returned reference across later calls, so g_lstDevInfo must not move its elements
// when it grows; clearing the list ends the reference.
_DEV_INFO& MainDlgTest::AddDevice(const std::string& strName, const std::string& strDevId)
{
    std::lock_guard lock(g_csDevInfo);
    _DEV_INFO& d = g_lstDevInfo.emplace_back();
    d.DevName = strName;
    d.DevId = strDevId;
    return d;
}
