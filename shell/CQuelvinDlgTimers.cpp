// CQuelvinDlg: the program-wide timers. The start-up work runs deferred and
// in order (200 -> 900 -> 400; 1002 to 1006); the periodic timers flash the
// alarmed items, blink the alarm button, scroll the notice and sweep the
// connection-status notes.
#include "shell/CQuelvinDlg.h"

#include "foundation/DevInfo.h"
#include "foundation/RemoteDevInfoFile.h"
#include "foundation/UserInfo.h"

#include <QPushButton>

#include <vector>

// The timers repeat until they are killed, so each one-shot case kills its own before it does its
// work. The order matters: OnFirstRunSearch() may set TIMER_FIRST_SEARCH again, and a kill after
// the call would cancel the second pass.
void CQuelvinDlg::OnTimer(unsigned nId)
{
    switch (nId) {
    case TIMER_DEVTREE_INIT:
        m_timers.KillTimer(nId);
        ShellDevices().InitDeviceTree();
        // The next step is set only once the tree is filled, so the watch status is never
        // recovered before it.
        m_timers.SetTimer(TIMER_RECOVER, 2000);
        break;
    case TIMER_RECOVER: {
        m_timers.KillTimer(nId);
        ShellVideo().RecoverWatchStatus(0);
        // 0 is the main window and the extension monitors follow from 1, so two monitors give the
        // calls 0, 1 and 2.
        if (g_nMonitorMode != 0)
            for (size_t n = 0; n < m_lstMonitor.size(); ++n)
                ShellVideo().RecoverWatchStatus(static_cast<int>(n + 1));
        // The recording workers and the alarm flash begin only after the video windows have been
        // recovered.
        StartWorker(EShellWorker::RecScheme);
        StartWorker(EShellWorker::RecFile);
        m_timers.SetTimer(TIMER_ALARM_FLASH, 1000);
        break;
    }
    case TIMER_ALARM_FLASH:
        OnAlarmFlash();
        break;
    case TIMER_ALARM_BUTTON:
        OnAlarmButtonBlink();
        break;
    case TIMER_NOTICE:
        OnNoticeTick();
        break;
    case TIMER_EXIT:
        m_timers.KillTimer(nId);
        ExitProgram();
        break;
    case TIMER_PLATFORM_LOGIN:
        m_timers.KillTimer(nId);
        // StartWorker() leaves an occupied slot alone, so the old worker must be stopped and
        // joined first or no new login would start.
        StopWorker(EShellWorker::PlatformLogin);
        StartWorker(EShellWorker::PlatformLogin);
        break;
    case TIMER_REMOTE_DEVICES:
        m_timers.KillTimer(nId);
        OnInviteSavedDevices();
        break;
    case TIMER_UDP_LOGIN:
        m_timers.KillTimer(nId);
        StopWorker(EShellWorker::UdpLogin);
        StartWorker(EShellWorker::UdpLogin);
        break;
    case TIMER_WATCHDOG:
        m_timers.KillTimer(nId);
        // Unlike the logins, a worker that is already there is kept.
        if (!Worker(EShellWorker::WatchdogStart))
            StartWorker(EShellWorker::WatchdogStart);
        break;
    case TIMER_FIRST_SEARCH:
        m_timers.KillTimer(nId);
        OnFirstRunSearch();
        break;
    case TIMER_AUTO_PLAY:
        m_timers.KillTimer(nId);
        ShellDevices().AutoPlayDefaultGroup();
        break;
    case TIMER_CONNECT_SWEEP:
        SweepRcvStatus(GetTickCount32());
        break;
    default:
        break;
    }
}

void CQuelvinDlg::OnAlarmFlash()
{
    // The map shows the blink while its page is seen.
    const bool bMap = g_nMainPage == PAGE_MAP || IsPageOnExtScreen(PAGE_MAP);
    {
        // Held for the whole walk, because the flash fields are changed in place. The icon and map
        // calls below therefore run with the lock held.
        std::lock_guard lock(g_csDevInfo);
        for (_DEV_INFO& d : g_lstDevInfo) {
            if (!d.bAlarmFlash)
                continue;
            // Ten phase changes, one a second; the eleventh tick ends it.
            if (d.nAlarmFlashCount > 9) {
                d.bAlarmFlash = 0;
                d.nAlarmFlashCount = 0;
                ShellDevices().SetDevAlarmIcon(d.DevName, 0);
                // Cleared even when the map is not seen, or a device lit at the moment the user
                // left the map would stay lit there.
                ShellAlarms().SetMapDeviceAlarm(d.DevName, 0);
            } else {
                // Ten changes are an even number, so a state that began at 0 runs 1, 0, 1 and so
                // on and is 0 again at the end.
                d.nAlarmFlashState = d.nAlarmFlashState ? 0 : 1;
                ShellDevices().SetDevAlarmIcon(d.DevName, d.nAlarmFlashState);
                if (bMap)
                    ShellAlarms().SetMapDeviceAlarm(d.DevName, d.nAlarmFlashState);
                ++d.nAlarmFlashCount;
            }
        }
    }
    ShellPlatform().FlashPlatformAlarms();
}

// Swaps the colour by replacing text in the button's style sheet. The two strings must match that
// sheet exactly, spaces included; otherwise the replacement finds nothing and the colour stays.
void CQuelvinDlg::OnAlarmButtonBlink()
{
    QPushButton* pBtn = Button(IDC_BTN_ALARM);
    if (m_nBlinkPhase == 1) {
        m_nBlinkPhase = 0;
        if (pBtn)
            pBtn->setStyleSheet(pBtn->styleSheet().replace("color: black;", "color: rgb(255, 0, 0);"));
    } else {
        m_nBlinkPhase = 1;
        if (pBtn)
            pBtn->setStyleSheet(pBtn->styleSheet().replace("color: rgb(255, 0, 0);", "color: black;"));
    }
}

// Moves the notice 5 pixels a tick and asks for a repaint of its strip; the drawing itself is left
// to the paint handler.
void CQuelvinDlg::OnNoticeTick()
{
    m_nNoticeOffset += 5;
    const QRect rcStrip(0, 10, width(), fontMetrics().height());
    if (m_bTabSwitched) {
        // The page under the strip changed: nothing is drawn this tick.
        m_bTabSwitched = 0;
        m_bNoticeCaptured = 0;
        update(rcStrip);
    } else {
        m_bNoticeCaptured = 1;
        update(rcStrip);
    }
    // With a screen 1920 wide the limit is 1815: that offset is still kept, and the next one,
    // 1820, goes back to 0. update() only queues the paint, so the paint already sees the new
    // value.
    if (m_nNoticeOffset > g_nScreenWidth - 105)
        m_nNoticeOffset = 0;
}

void CQuelvinDlg::OnInviteSavedDevices()
{
    // A missing, broken or unreadable file invites nothing (the reader
    // writes the template and keeps a broken file as .bad).
    std::vector<SRemoteDevInfo> devices;
    LoadRemoteDevInfo(devices);
    for (const SRemoteDevInfo& d : devices)
        ShellPlatform().InviteRemoteDevice(d.ParentIp, d.ParentPort, d.MyIp, d.Mac, d.DevName);
}

// A cancelled search sets no timer and ends the sequence. Added devices start playing after four
// seconds. A change of addresses runs the search once more after a second, with the flag telling
// it that this is the second pass.
void CQuelvinDlg::OnFirstRunSearch()
{
    switch (ShellDevices().RunFirstRunSearch(this, m_bSecondSearchPass != 0)) {
    case EFirstRunSearch::Cancelled:
        break;
    case EFirstRunSearch::Added:
        m_timers.SetTimer(TIMER_AUTO_PLAY, 4000);
        break;
    case EFirstRunSearch::ChangeAddresses:
        m_bSecondSearchPass = 1;
        m_timers.SetTimer(TIMER_FIRST_SEARCH, 1000);
        break;
    }
}
