#include "playback/CPlaybackModule.h"

#include "playback/CSearchRecDlg.h"

#include "foundation/DevInfo.h"

#include <algorithm>

QWidget* CPlaybackModule::CreateRecordPage(QWidget* pMainWnd, const QRect& rc)
{
    // The main window offers a frame at least 1000 px high; the page keeps
    // to the page area of the window's layout and scrolls the rest.
    QRect rcPage = rc;
    rcPage.setBottom(std::min(rc.bottom(), g_nLayoutHeight - 11));
    auto* pPage = new CSearchRecDlg(rcPage, pMainWnd);
    pPage->OnInitDialog();
    m_pPage = pPage;
    return pPage;
}

void CPlaybackModule::SetSearchDevInfo(_DEV_INFO* pDev)
{
    if (m_pPage)
        m_pPage->SetSearchDevInfo(pDev);
}

void CPlaybackModule::SetSearchPlatformDev(const _WZ_DEVICE_ITEM* pEntry)
{
    if (m_pPage)
        m_pPage->SetSearchPlatformDev(pEntry);
}

void CPlaybackModule::DestroyPanes()
{
    if (m_pPage)
        m_pPage->DestroyPanes();
}

void CPlaybackModule::SetRecordPageScreen(int nScreen)
{
    if (!m_pPage)
        return;
    m_pPage->SetPageActive(nScreen != 0 ? 1 : 0);
    m_pPage->SetScreen(nScreen);
    if (nScreen == 0)
        m_pPage->RedrawTimeline();
}

void CPlaybackModule::PlaybackSetPaneCount(int n)
{
    if (m_pPage)
        m_pPage->SetPaneCount(n);
}

void CPlaybackModule::PlaybackStopAll()
{
    if (m_pPage)
        m_pPage->StopAllPlayback();
}

void CPlaybackModule::PlaybackToggleSearchPanel()
{
    if (m_pPage)
        m_pPage->ToggleSearchPanel();
}

void CPlaybackModule::PlaybackSwitchFullScreen()
{
    if (m_pPage)
        m_pPage->SwitchFullScreen();
}

void CPlaybackModule::PlaybackSetFullPane(int bOn)
{
    if (m_pPage)
        m_pPage->SetPanesFullPane(bOn);
}

void CPlaybackModule::PlaybackSetMouseMode(int nMode)
{
    if (m_pPage)
        m_pPage->SetMouseMode(nMode);
}
