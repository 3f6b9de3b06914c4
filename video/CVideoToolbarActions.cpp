// CVideoToolbarDlg: what each button does. The bar picks the grid or page
// an action is meant for and hands it on; its own decisions are the order of
// the refusals, the screen lock and the pictures that follow a state.
#include "video/CVideoToolbarDlg.h"

#include "compat/UiThread.h"
#include "controls/CGdipButton.h"
#include "controls/CResMsgDlg.h"
#include "controls/StringTable.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "foundation/Log.h"
#include "foundation/Recover.h"
#include "foundation/UserInfo.h"
#include "shell/CLoginDlg.h"
#include "shell/MainWindowFace.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

CVideoManagerDlg* CVideoToolbarDlg::MainMgr()
{
    // Null until the main grid has been created, so callers test the result.
    return CVideoManagerDlg::s_aScreens[0];
}

CVideoManagerDlg* CVideoToolbarDlg::ActiveMgr()
{
    // Falls back to the main grid while no grid is active; the result can still be null.
    return CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive : MainMgr();
}

void CVideoToolbarDlg::SetAllManagersEnabled(bool bEnable)
{
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            p->setEnabled(bEnable);
}

// ---------------------------------------------------------------- layouts and pages

void CVideoToolbarDlg::OnBnClickedBtnLayout(int nCount)
{
    // Always the main screen's grid, whichever grid was selected last.
    if (CVideoManagerDlg* p = MainMgr()) {
        p->SetDisplayMode(nCount, 0, 0);
        // SaveWatchStatus has to run between the two: it records the grid's new layout, and
        // SaveRecoverInfo then writes what was recorded.
        p->SaveWatchStatus();
        SaveRecoverInfo();
    }
}

void CVideoToolbarDlg::OnBnClickedBtnPlayLayout(int nCount) { PlaybackHost().PlaybackSetPaneCount(nCount); }
void CVideoToolbarDlg::OnBnClickedBtnStopPlayback() { PlaybackHost().PlaybackStopAll(); }
void CVideoToolbarDlg::OnBnClickedBtnHideShow() { PlaybackHost().PlaybackToggleSearchPanel(); }
void CVideoToolbarDlg::OnBnClickedBtnTvWall() { TvWallHost().ShowTvWallLayoutDlg(); }

void CVideoToolbarDlg::OnBnClickedBtnFullScreen()
{
    // A mode 3 bar drives playback whatever page the main window shows, so the mode is tested
    // along with the page. On the other pages a click does nothing.
    if (g_nMainPage == PAGE_RECORD || m_nMode == 3)
        PlaybackHost().PlaybackSwitchFullScreen();
    else if (g_nMainPage == PAGE_LIVE && MainMgr())
        MainMgr()->FullScreen();
}

// ---------------------------------------------------------------- selected pane

void CVideoToolbarDlg::OnBnClickedBtnStop()
{
    if (CVideoManagerDlg* p = ActiveMgr())
        p->StopSelectedWatch();
}

void CVideoToolbarDlg::OnBnClickedBtnCifD1()
{
    if (CVideoManagerDlg* p = ActiveMgr())
        p->SwitchCifD1();
}

void CVideoToolbarDlg::OnBnClickedBtnSnapshot()
{
    if (CVideoManagerDlg* p = ActiveMgr())
        p->SnapShot();
}

void CVideoToolbarDlg::OnBnClickedBtnLocalRec()
{
    if (CVideoManagerDlg* p = ActiveMgr())
        p->ToggleManualRecord();
}

void CVideoToolbarDlg::OnBnClickedBtnVideoFlip()
{
    // Acts on the main grid even when an extension screen's grid is active, unlike the pane
    // buttons above.
    if (CVideoManagerDlg* p = MainMgr())
        p->OnVideoFlip();
}

// ---------------------------------------------------------------- talk and sound

void CVideoToolbarDlg::OnBnClickedBtnSpeak()
{
    // The broadcast state is read from the main bar, so a click on an extension screen's bar is
    // refused too. Without a main bar this one answers for itself.
    CVideoToolbarDlg* pMainBar = Main() ? Main() : this;
    if (pMainBar->m_bBroadcast) {
        MsgBox()->ShowMessage(ResText(1079), CResMsgDlg::MSG_NOTICE);
        return;
    }
    CVideoManagerDlg* pMain = MainMgr();
    // Handled ahead of the busy check and of ActiveMgr, so that a running grid talk reaches the
    // main grid's OnSpeak whichever grid is active.
    if (pMain && pMain->m_bGridTalkOn) {
        pMain->OnSpeak();
        return;
    }
    // Sound is closed before the busy check, so even a talk that is then refused has already
    // silenced the grids.
    CVideoManagerDlg::CloseAllSound();
    if (CVideoManagerDlg::IsTalkBusy() == -1) {
        MsgBox()->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
        return;
    }
    if (CVideoManagerDlg* p = ActiveMgr())
        p->OnSpeak();
}

void CVideoToolbarDlg::OnBnClickedBtnSound()
{
    CVideoToolbarDlg* pMainBar = Main() ? Main() : this;
    if (pMainBar->m_bBroadcast) {
        MsgBox()->ShowMessage(ResText(1079), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // Here the refusal comes before CloseAllSound, the reverse of OnBnClickedBtnSpeak, so a
    // refused click leaves playing sound alone.
    if (CVideoManagerDlg::IsTalkBusy() == -1) {
        MsgBox()->ShowMessage(ResText(443), CResMsgDlg::MSG_NOTICE);
        return;
    }
    // A click while some grid plays a sound only switches that sound off.
    if (CVideoManagerDlg::CloseAllSound() == 0)
        return;
    if (CVideoManagerDlg* p = ActiveMgr())
        p->OnSound();
}

void CVideoToolbarDlg::OnBnClickedBtnBroadcast()
{
    AudioHost().OnBroadcast(*this);
}

// ---------------------------------------------------------------- stop all

void CVideoToolbarDlg::OnBnClickedBtnStopAll()
{
    // Both loops stop at the first pane found playing. A platform stream counts only on screen 0;
    // on the other screens only m_bWatching does.
    bool bPlaying = false;
    for (size_t n = 0; n < CVideoManagerDlg::s_aScreens.size() && !bPlaying; ++n) {
        CVideoManagerDlg* pMgr = CVideoManagerDlg::s_aScreens[n];
        if (!pMgr)
            continue;
        for (int i = 0; i < CVideoManagerDlg::WND_COUNT && !bPlaying; ++i) {
            const CVideoWnd* p = pMgr->Wnd(i);
            bPlaying = p->m_bWatching || (n == 0 && p->m_bPltWatching);
        }
    }
    if (!bPlaying)
        return;
    // The action is stored before the message appears. It looks up Main() when it runs instead of
    // capturing this, so a bar destroyed in the meantime is not touched.
    CResMsgDlg::SetStopAllWatchAction([] {
        if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
            p->StopAllWatch();
    });
    MsgBox()->ShowMessage(ResText(319), CResMsgDlg::MSG_STOP_ALL_WATCH);
}

void CVideoToolbarDlg::StopAllWatch()
{
    ASSERT_UI_THREAD();
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens) {
        if (p) {
            // Removing comes before saving, so the emptied panes are what gets recorded and the
            // next start does not bring them back. RunCloseStep saves first for the opposite
            // reason.
            p->RemoveAllWatch();
            p->SaveWatchStatus();
        }
    }
    // Written off the UI thread; a failure is logged there.
    SaveRecoverInfoLater();
    // No pane is left to talk or play sound, so both pictures go back to off.
    SetSoundImage(false);
    SetTalkImage(false);
}

// ---------------------------------------------------------------- states

void CVideoToolbarDlg::OnBnClickedBtnAlarmLink()
{
    // A negative result carries no state, and the picture then stays as it was.
    const int nState = AlarmLinkHost().ToggleAlarmLinkage();
    if (nState >= 0)
        SetAlarmLinkImage(nState != 0);
}

void CVideoToolbarDlg::OnBnClickedBtnFill()
{
    // ApplyStretchModeAll takes no argument, so the global has to change before it is called.
    g_nFullDisp = g_nFullDisp ? 0 : 1;
    CVideoManagerDlg::ApplyStretchModeAll();
    PlaybackHost().PlaybackSetFullPane(g_nFullDisp);
    if (CVideoToolbarDlg* p = Main())
        p->SetFillImage(g_nFullDisp != 0);
    // The clicked bar may not be the main one, so both get the picture; on the main bar the second
    // call merely repeats the first.
    SetFillImage(g_nFullDisp != 0);
}

void CVideoToolbarDlg::OnBnClickedBtnPatrol()
{
    // A mode 1 bar tours the wall only while the wall is on the extension screen. Modes other than
    // 0 are turned away next, which leaves the page to decide for the main bar.
    if (m_nMode == 1 && TvWallHost().IsTvWallOnExtScreen()) {
        TvWallHost().TvWallOnPatrol();
        return;
    }
    if (m_nMode != 0)
        return;
    if (g_nMainPage == PAGE_LIVE) {
        if (CVideoManagerDlg* p = ActiveMgr()) {
            PatrolHost().TogglePatrol(*p);
            // Asks the host after the toggle, so the picture shows the state reached and not the
            // one hoped for.
            SetPatrolImage(PatrolHost().IsPatrolOn(*p));
        }
    } else if (g_nMainPage == PAGE_TVWALL) {
        TvWallHost().TvWallOnPatrol();
    }
}

void CVideoToolbarDlg::OnBnClickedBtnLockScreen()
{
    if (m_bLocked) {
        // Unlocking asks for the session user's password first.
        CLoginDlg dlg(nullptr, 1, 1);
        // A cancelled or failed login returns before anything changes, so the screen stays locked.
        if (dlg.exec() != QDialog::Accepted)
            return;
    }
    // The old lock state is the new enable state. From m_bLocked 0, bEnable is false: grids,
    // console, PTZ panel and buttons go off, the locked picture is set and m_bLocked becomes 1.
    // The lock button is not among those EnableToolbarButtons switches, so it can still be clicked
    // to unlock.
    const bool bEnable = m_bLocked != 0;
    SetAllManagersEnabled(bEnable);
    MainWindow().EnableConsole(bEnable);
    PtzPanelHost().EnablePtzPanel(bEnable);
    EnableToolbarButtons(bEnable ? 1 : 0);
    SetLockImage(!bEnable);
    m_bLocked = bEnable ? 0 : 1;
}

void CVideoToolbarDlg::OnBnClickedBtnDefaultRec()
{
    if (!g_stUserRights.Record) {
        MsgBox()->ShowMessage(ResText(285), CResMsgDlg::MSG_NOTICE);
        return;
    }
    WriteLog(LOG_TRACE, "CVideoToolbarDlg::OnBnClickedBtnDefaultRec(): Begin...");
    MainWindow().OnDefaultRec();
    // The state is read back from the main window, since OnDefaultRec returns nothing that is used
    // here.
    SetDefaultRecImage(MainWindow().IsRecordAll());
    WriteLog(LOG_TRACE, "CVideoToolbarDlg::OnBnClickedBtnDefaultRec(): End.");
}

void CVideoToolbarDlg::OnMouseMode(int nMode)
{
    // The map takes the mode alone; elsewhere live grids and playback both get it, so the two keep
    // the same mouse mode.
    if (m_nMode == 2 || g_nMainPage == PAGE_MAP) {
        MapHost().MapSetMouseMode(nMode);
        return;
    }
    CVideoManagerDlg::SetEZoomModeAll(nMode);
    PlaybackHost().PlaybackSetMouseMode(nMode);
}

void CVideoToolbarDlg::ConnectButtons()
{
    // Ids without a button are skipped. Passing this as context makes Qt drop the connection when
    // the bar is destroyed.
    auto on = [this](int nId, void (CVideoToolbarDlg::*pfn)()) {
        if (CGdipButton* p = Button(nId))
            connect(p, &QPushButton::clicked, this, [this, pfn] { (this->*pfn)(); });
    };
    for (const auto& l : s_aLayouts) {
        const int nCount = l.second;
        // Button() goes to connect unchecked here and in the loops for playback and mouse modes,
        // so those buttons must exist before this method runs.
        connect(Button(l.first), &QPushButton::clicked, this, [this, nCount] { OnBnClickedBtnLayout(nCount); });
    }
    const std::array<std::pair<int, int>, 7> aPlay = {{{IDC_BTN_PLAY1, 1},
                                                       {IDC_BTN_PLAY2, 2},
                                                       {IDC_BTN_PLAY4, 4},
                                                       {IDC_BTN_PLAY9, 9},
                                                       {IDC_BTN_PLAY16, 16},
                                                       {IDC_BTN_PLAY25, 25},
                                                       {IDC_BTN_PLAY36, 36}}};
    for (const auto& p : aPlay) {
        // The table is local to this method, so the lambda takes a copy of the count; a reference
        // into it would dangle by the first click.
        const int nCount = p.second;
        connect(Button(p.first), &QPushButton::clicked, this, [this, nCount] { OnBnClickedBtnPlayLayout(nCount); });
    }
    on(IDC_BTN_STOPPLAY, &CVideoToolbarDlg::OnBnClickedBtnStopPlayback);
    on(IDC_BTN_HIDESHOW, &CVideoToolbarDlg::OnBnClickedBtnHideShow);
    on(IDC_BTN_FULLSCREEN, &CVideoToolbarDlg::OnBnClickedBtnFullScreen);
    on(IDC_BTN_STOP, &CVideoToolbarDlg::OnBnClickedBtnStop);
    on(IDC_BTN_CIFD1, &CVideoToolbarDlg::OnBnClickedBtnCifD1);
    on(IDC_BTN_SNAPSHOT, &CVideoToolbarDlg::OnBnClickedBtnSnapshot);
    on(IDC_BTN_SPEAK, &CVideoToolbarDlg::OnBnClickedBtnSpeak);
    on(IDC_BTN_SOUND, &CVideoToolbarDlg::OnBnClickedBtnSound);
    on(IDC_BTN_BROADCAST, &CVideoToolbarDlg::OnBnClickedBtnBroadcast);
    on(IDC_BTN_STOPALL, &CVideoToolbarDlg::OnBnClickedBtnStopAll);
    on(IDC_BTN_ALARMLINK, &CVideoToolbarDlg::OnBnClickedBtnAlarmLink);
    on(IDC_BTN_FILL, &CVideoToolbarDlg::OnBnClickedBtnFill);
    on(IDC_BTN_PATROL, &CVideoToolbarDlg::OnBnClickedBtnPatrol);
    on(IDC_BTN_TVWALL, &CVideoToolbarDlg::OnBnClickedBtnTvWall);
    on(IDC_BTN_LOCALREC, &CVideoToolbarDlg::OnBnClickedBtnLocalRec);
    on(IDC_BTN_VIDEOFLIP, &CVideoToolbarDlg::OnBnClickedBtnVideoFlip);
    on(IDC_BTN_LOCK, &CVideoToolbarDlg::OnBnClickedBtnLockScreen);
    on(IDC_BTN_DEFAULTREC, &CVideoToolbarDlg::OnBnClickedBtnDefaultRec);
    // The second number is the mode handed to OnMouseMode. It does not follow the order in the
    // bar: the move button stands second but sends 3.
    const std::array<std::pair<int, int>, 4> aMouse = {
        {{IDC_BTN_POINTER, 0}, {IDC_BTN_MOVE, 3}, {IDC_BTN_ZOOMIN, 1}, {IDC_BTN_ZOOMOUT, 2}}};
    for (const auto& m : aMouse) {
        const int nMode = m.second;
        connect(Button(m.first), &QPushButton::clicked, this, [this, nMode] { OnMouseMode(nMode); });
    }
}
