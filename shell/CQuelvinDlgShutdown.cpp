// CQuelvinDlg: the workers it owns and the close sequence.
//
// The window ends in three stages: the close button confirms and stops the
// recording threads; half a second later the final exit step stops the
// remaining recordings and posts the close request; the close handler
// stops, saves and releases everything and ends the dialog. Every worker
// the window started is stopped and joined (never killed) before the
// objects it uses go.
#include "shell/CQuelvinDlg.h"
#include "shell/CStartThread.h"

#include "compat/Post.h"
#include "controls/CResMsgDlg.h"
#include "shell/CPageDlg.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/UserInfo.h"

#include <QApplication>
#include <QCloseEvent>

namespace {
// Titles of the HTML configuration page's script message boxes.
const char* const WEB_MESSAGE_TITLES[] = {"来自网页的消息", "Windows Internet Explorer", "Microsoft Internet Explorer",
                                          "Message from webpage"};
} // namespace

CThread* CQuelvinDlg::Worker(EShellWorker eKind) const
{
    return m_aWorker[static_cast<size_t>(eKind)].get();
}

void CQuelvinDlg::StartWorker(EShellWorker eKind)
{
    auto& pSlot = m_aWorker[static_cast<size_t>(eKind)];
    if (pSlot)
        return;
    std::unique_ptr<CThread> pWorker = CreateModuleWorker(eKind, this);
    // The watchdog's start is the shell's own unless a module provides it.
    if (!pWorker && eKind == EShellWorker::WatchdogStart && !HasModuleWorker(eKind))
        pWorker = std::make_unique<CStartThread>(this);
    if (!pWorker)
        return; // the subsystem that provides it is not part of this build
    if (eKind == EShellWorker::WatchdogStart)
        WriteLog(LOG_TRACE, "begin new thread to start watch.");
    pWorker->Start();
    pSlot = std::move(pWorker);
}

void CQuelvinDlg::RestartModuleWorker(EShellWorker eKind)
{
    StopWorker(eKind);
    if (!m_bClosed && !m_bClosing)
        StartWorker(eKind);
}

void CQuelvinDlg::EndModuleWorker(EShellWorker eKind)
{
    StopWorker(eKind);
}

void CQuelvinDlg::StopWorker(EShellWorker eKind)
{
    auto& pSlot = m_aWorker[static_cast<size_t>(eKind)];
    if (!pSlot)
        return;
    pSlot->Stop(); // joins
    pSlot.reset();
}

void CQuelvinDlg::StopAllWorkers()
{
    for (size_t i = 0; i < m_aWorker.size(); ++i)
        StopWorker(static_cast<EShellWorker>(i));
    if (m_pReportWorker) {
        m_pReportWorker->Stop();
        m_pReportWorker.reset();
    }
}

void CQuelvinDlg::OnBnClickedClose()
{
    ShellAlarms().CloseAlarmLinkage();
    // Only this program's own windows are closed, never another
    // application's window that happens to carry the same title.
    for (QWidget* pTop : QApplication::topLevelWidgets()) {
        if (pTop == this || !pTop->isVisible())
            continue;
        for (const char* pszTitle : WEB_MESSAGE_TITLES)
            if (pTop->windowTitle() == QString::fromUtf8(pszTitle)) {
                pTop->close();
                break;
            }
    }
    m_bExitInProgress = 1;
    if (g_nExitConfirm == 1 && !m_bNoConfirm && !ShellSession().ConfirmExit(this)) {
        m_bExitInProgress = 0;
        return;
    }
    if (Worker(EShellWorker::RecScheme)) {
        WriteLog(LOG_TRACE, "CQuelvinDlg::OnClose():Stop record thread.");
        StopWorker(EShellWorker::RecScheme);
    }
    if (Worker(EShellWorker::RecFile)) {
        WriteLog(LOG_TRACE, "CQuelvinDlg::OnClose():Stop record file manager thread.");
        StopWorker(EShellWorker::RecFile);
    }
    m_timers.SetTimer(TIMER_EXIT, 500);
}

void CQuelvinDlg::CloseWithoutConfirmation()
{
    if (m_bClosing || m_bNoConfirm)
        return;
    m_bNoConfirm = true;
    OnBnClickedClose();
}

void CQuelvinDlg::ExitProgram()
{
    if (m_bClosing)
        return;
    // The message box's exit confirmation comes here without the close
    // button: the recording threads go first in either case.
    StopWorker(EShellWorker::RecScheme);
    StopWorker(EShellWorker::RecFile);
    ShellRecord().StopSchemeRecords();
    // The record-all switch is only an override: the schemes keep their own
    // on/off values and are saved as they are.
    m_bRecordAll = 0;
    ShellRecord().SetRecordAllOverride(false);
    m_bClosing = 1;
    ShellSession().EndWatchdog();
    ShellSession().SetSingleInstanceMark(false);
    PostToWindow(this, WM_CLOSE);
}

void CQuelvinDlg::OnClose()
{
    if (!m_bClosing || m_bClosed)
        return;
    m_bClosed = 1;

    // Workers that log in, subscribe or walk the device list end first, so
    // nothing is subscribed or logged in again behind the steps below.
    StopWorker(EShellWorker::OnvifOnline);
    StopWorker(EShellWorker::OnvifInfo);
    StopWorker(EShellWorker::RelayLoginRetry);
    StopWorker(EShellWorker::PlatformLogin);
    StopWorker(EShellWorker::WatchdogStart);

    {
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (d.OnvifDev == 1 && d.lOvfAlarmHandle != 0) {
                ShellDevices().UnsubscribeOnvifAlarm(d.lOvfAlarmHandle);
                d.lOvfAlarmHandle = 0;
            }
        }
    }
    RunModuleCloseStep(ECloseStep::SaveRemoteDevInfo, this);
    RunModuleCloseStep(ECloseStep::StopPlatformReplay, this);
    RunModuleCloseStep(ECloseStep::StopReplayManager, this);
    RunModuleCloseStep(ECloseStep::StopAlarmLogWriter, this);
    m_timers.KillAll();
    RunModuleCloseStep(ECloseStep::CloseRelaySessions, this);
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnClose():save the surveillance status");
    RunModuleCloseStep(ECloseStep::SaveSurveillanceStatus, this);
    RunModuleCloseStep(ECloseStep::LogoutPlatformAccounts, this);
    WriteLog(LOG_TRACE, "CQuelvinDlg::OnClose():Release all com control.");
    RunModuleCloseStep(ECloseStep::ReleaseMediaControls, this);
    RunModuleCloseStep(ECloseStep::StopRelayService, this);
    if (g_nLoginType != 0 && Worker(EShellWorker::UdpLogin))
        RunModuleCloseStep(ECloseStep::UdpLogout, this);
    StopWorker(EShellWorker::UdpLogin);

    // The report worker goes last: the steps above may still queue reports.
    StopAllWorkers();
    g_lstRcvStatus.clear();
    {
        std::lock_guard lock(g_csConnectStatus);
        g_lstConnectStatus.clear();
    }
    DetachModules(this);
    qApp->removeEventFilter(this);
    CResMsgDlg::SetExitProgramAction({});
    DestroyActiveDlg();
    QDialog::done(QDialog::Rejected);
    hide();
    emit closed();
}

void CQuelvinDlg::DestroyActiveDlg()
{
    WriteLog(LOG_TRACE, "CQuelvinDlg::DestroyActiveDlg(): Begin destroy active dialog.");
    // Pages may sit on extension monitors as windows of their own, so every
    // child is deleted explicitly rather than left to its Qt parent.
    auto destroy = [](auto*& p) {
        delete p;
        p = nullptr;
    };
    destroy(m_aPage[PAGE_LIVE].pWnd);
    for (_MONITOR_INFO& mon : m_lstMonitor) {
        destroy(mon.pVideoMgr);
        mon.nPage = 0;
    }
    destroy(m_pPageDlg);
    destroy(m_pVideoToolbar);
    destroy(m_pLogTool);
    destroy(m_pDeviceList);
    destroy(m_pPtzDlg);
    destroy(m_pAlarmList);
    destroy(m_aPage[PAGE_ALARM].pWnd);
    ShellPlayback().DestroyPanes();
    destroy(m_aPage[PAGE_RECORD].pWnd);
    m_pCfgPage = nullptr; // deleted as the configuration page's slot
    destroy(m_aPage[PAGE_CONFIG].pWnd);
    destroy(m_pMsgDlg);
    destroy(m_aPage[PAGE_TVWALL].pWnd);
    destroy(m_aPage[PAGE_MAP].pWnd);
    destroy(m_pSysSettingDlg);
    for (PageSlot& slot : m_aPage)
        slot.nScreen = 0;
    WriteLog(LOG_TRACE, "CQuelvinDlg::DestroyActiveDlg(): End destroy active dialog.");
}

void CQuelvinDlg::closeEvent(QCloseEvent* pEvent)
{
    // The window manager's close (Alt+F4, the task bar) changes nothing;
    // only the close sequence ends the window.
    if (!m_bClosing)
        pEvent->ignore();
    else
        QDialog::closeEvent(pEvent);
}

void CQuelvinDlg::reject()
{
    if (m_bClosing)
        QDialog::reject();
}

void CQuelvinDlg::done(int nResult)
{
    if (m_bClosing)
        QDialog::done(nResult);
}
