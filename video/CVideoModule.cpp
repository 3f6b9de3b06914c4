/*
 * Connects the live-video grids, the toolbar and the TV wall page to the host registries that
 * other parts of the program call through. Install publishes the module and its member hosts as
 * raw pointers and Uninstall withdraws them, so the module has to outlive that span. In between,
 * the Create methods build the widgets, while most other calls find their grid in
 * CVideoManagerDlg::s_aScreens, where index 0 is the main grid and a slot may be null. At close,
 * CloseSteps names the one step RunCloseStep handles, and that step saves the panes before it
 * stops them.
 */
#include "video/CVideoModule.h"

#include "controls/CResMsgDlg.h"
#include "foundation/Recover.h"
#include "media/sound/SoundInput.h"
#include "sdk/travik/TalkAudio.h"
#include "shell/SysSettingPages.h"
#include "video/CConfigPatrol.h"
#include "video/CTVWallManager.h"
#include "video/CVideoManagerDlg.h"
#include "video/CVideoToolbarDlg.h"
#include "video/CDlgBroadcast.h"
#include "video/CVideoWnd.h"
#include "video/VideoHost.h"

namespace {

// The microphone as the auxiliary control's talk source.
class CMicSource final : public travik::IAudioSource {
public:
    explicit CMicSource(std::unique_ptr<CSoundInput> pInput) : m_pInput(std::move(pInput)) {}
    void Read(int16_t* pOut, int nSamples) override { m_pInput->Read(pOut, nSamples); }

private:
    std::unique_ptr<CSoundInput> m_pInput;
};

std::unique_ptr<travik::IAudioSource> OpenMicSource()
{
    // Opened at the talk rate because CMicSource hands samples on without converting them. With no
    // input the factory returns null, so Read never meets an empty m_pInput.
    auto pInput = CSoundInput::OpenDefault(travik::TALK_RATE);
    if (!pInput)
        return nullptr;
    return std::make_unique<CMicSource>(std::move(pInput));
}

} // namespace

void CVideoModule::Install()
{
    travik::SetMicSourceFactory(OpenMicSource);
    SetShellVideo(this);
    SetDevGrid(&m_grid);
    SetDevPageHost(&m_pageHost);
    SetPatrolHost(&m_patrol);
    SetTvWallHost(&TheTvWallHost());
    SetDevTvWall(&TheTvWallHost());
    SetAudioHost(&m_audio);
    SetDevTalkAudio(&m_audio);
    // The factory finishes OnInitDialog before it returns, so the caller receives a page ready to
    // show; pParent owns it.
    SetSysSettingPageFactory(ESysSettingTab::Broadcast, [](QWidget* pParent) -> QWidget* {
        auto* p = new CDlgBroadcast(pParent);
        p->OnInitDialog();
        return p;
    });
    SetSysSettingPageFactory(ESysSettingTab::Patrol, [](QWidget* pParent) -> QWidget* {
        auto* p = new CConfigPatrol(pParent);
        p->OnInitDialog();
        return p;
    });
}

void CVideoModule::Uninstall()
{
    travik::SetMicSourceFactory({});
    // Not set by Install: the toolbar's stop-all button stores this action while the program runs,
    // and it is dropped here with the other hooks.
    CResMsgDlg::SetStopAllWatchAction({});
    SetSysSettingPageFactory(ESysSettingTab::Patrol, {});
    SetSysSettingPageFactory(ESysSettingTab::Broadcast, {});
    SetDevTalkAudio(nullptr);
    SetAudioHost(nullptr);
    // Comes after both audio hooks are null, so nobody can reach m_audio through them once its
    // codec is freed.
    m_audio.FreeNvrSpeakCodec();
    SetPatrolHost(nullptr);
    SetDevTvWall(nullptr);
    SetTvWallHost(nullptr);
    SetDevPageHost(nullptr);
    SetDevGrid(nullptr);
    SetShellVideo(nullptr);
}

std::vector<ECloseStep> CVideoModule::CloseSteps() const
{
    return {ECloseStep::SaveSurveillanceStatus};
}

QWidget* CVideoModule::CreateVideoGrid(QWidget* pMainWnd, const QRect& rc, int nScreen)
{
    if (nScreen < 0 || nScreen >= static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        return nullptr;
    // The main grid is a child of the main window; an extension screen's
    // grid is a window of its own over its monitor.
    auto* pGrid = new CVideoManagerDlg(rc, nScreen == 0 ? pMainWnd : nullptr, nScreen > 0);
    pGrid->m_nScreenNo = nScreen;
    pGrid->OnInitDialog();
    // The slot is filled last, so loops over s_aScreens do not meet a grid that is still
    // initialising.
    CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)] = pGrid;
    return pGrid;
}

void CVideoModule::LoadRecoverInfo()
{
    ::LoadRecoverInfo();
}

void CVideoModule::RecoverWatchStatus(int nScreen)
{
    if (nScreen >= 0 && nScreen < static_cast<int>(CVideoManagerDlg::s_aScreens.size()))
        if (CVideoManagerDlg* p = CVideoManagerDlg::s_aScreens[static_cast<size_t>(nScreen)])
            p->RecoverWatchStatus();
}

void CVideoModule::OnEscapeKey(QWidget*)
{
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens) {
        // Only the first locked grid asks, and one accepted answer unlocks every screen. The
        // return follows either answer, so the same key press never also leaves full screen.
        if (p && p->IsLocked()) {
            if (p->AskUnlock())
                for (CVideoManagerDlg* q : CVideoManagerDlg::s_aScreens)
                    if (q)
                        q->UnlockScreen();
            return;
        }
    }
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p && p->IsFullScreen())
            p->OnEscKey();
}

bool CVideoModule::IsMainVideoTalking() const
{
    CVideoManagerDlg* p = CVideoManagerDlg::s_aScreens[0];
    return p && (p->m_bGridTalkOn || p->TalkingWnd());
}

int CVideoModule::StopSpeak(const std::string& strDevName)
{
    // Stops at the first grid that answers 0; -1 means that no grid accepted the name.
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p && p->OnStopSpeak(strDevName) == 0)
            return 0;
    return -1;
}

int CVideoModule::RequestPtzPresets(QWidget*)
{
    CVideoManagerDlg* pMgr = CVideoManagerDlg::s_pActive ? CVideoManagerDlg::s_pActive : CVideoManagerDlg::s_aScreens[0];
    CVideoWnd* pWnd = pMgr ? pMgr->Wnd(pMgr->SelectedWnd()) : nullptr;
    if (!pWnd || (!pWnd->m_bWatching && !pWnd->m_bPltWatching))
        return -1;
    // A pane with both flags set counts as directly watched, so the platform request is only for
    // panes with m_bPltWatching alone. The 0 returned below says a request was made, not that
    // presets arrived.
    if (!pWnd->m_bWatching)
        PlatformPaneHost().PlatformInvitePreset(*pWnd);
    else if (pWnd->m_stDevInfo.OnvifDev == 1)
        PtzPanelHost().ShowOnvifPresets(pWnd->m_stDevInfo);
    else
        pWnd->PtzAction(CVideoWnd::PRESET_LIST_CMD);
    return 0;
}

QWidget* CVideoModule::CreateVideoToolbar(QWidget* pMainWnd, const QRect& rc)
{
    // Mode 0 lets the constructor record this bar as the main one if there is none yet.
    auto* pBar = new CVideoToolbarDlg(pMainWnd, 0);
    pBar->setGeometry(rc);
    pBar->OnInitDialog();
    return pBar;
}

void CVideoModule::OnMainPageChanged(int nPage)
{
    if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
        p->OnMainPageChanged(nPage);
}

void CVideoModule::OnLayoutModeChanged(bool bFullScreen)
{
    if (CVideoToolbarDlg* p = CVideoToolbarDlg::Main())
        p->AdjustLayout(bFullScreen ? 1 : 0);
    if (CTVWallManager* p = TheTvWallHost().Page())
        p->AdjustLayout(bFullScreen);
}

QWidget* CVideoModule::CreateTvWallPage(QWidget* pMainWnd, const QRect& rc)
{
    auto* pPage = new CTVWallManager(rc, pMainWnd);
    pPage->setGeometry(rc);
    pPage->OnInitDialog();
    auto* pDlg = new CDrawTVwallDlg(pPage->Canvas(), pMainWnd);
    // The dialog flag makes it a window of its own although it has a parent.
    pDlg->setWindowFlags(Qt::Dialog);
    pDlg->OnInitDialog();
    pDlg->hide();
    TheTvWallHost().SetPage(pPage, pDlg);
    // Clears both host pointers when the page dies; otherwise OnLayoutModeChanged would call into
    // a deleted page.
    QObject::connect(pPage, &QObject::destroyed, [] { TheTvWallHost().SetPage(nullptr, nullptr); });
    return pPage;
}

void CVideoModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep != ECloseStep::SaveSurveillanceStatus)
        return;
    // Every screen's panes go into Recover.xml, then the streams close
    // before the media controls are released.
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            p->SaveWatchStatus();
    ::SaveRecoverInfo();
    for (CVideoManagerDlg* p : CVideoManagerDlg::s_aScreens)
        if (p)
            p->RemoveAllWatch();
}
