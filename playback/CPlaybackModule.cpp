/*
 * Connects the record search page to the rest of the program. Calls from the main window and the
 * video toolbar are passed on to the page, and do nothing while no page exists. Results of the
 * platform library arrive as posted messages: OnMessage hands their contents to the page and then
 * frees them. The replay and download data itself goes through callbacks on the CRelayHandOver
 * singleton, set while the main window is attached. On closing, the hand-over is told first, and
 * only then are replays stopped or callbacks removed.
 */
#include "playback/CPlaybackModule.h"

#include "playback/CSearchRecDlg.h"

#include "compat/Post.h"
#include "playback/CPlayBackAtl.h"
#include "foundation/AppGlobals.h"
#include "foundation/DevInfo.h"
#include "playback/RelayHandOver.h"
#include "sdk/wz/WZ.h"
#include "video/SaveFolder.h"

#include <cstring>

#include <algorithm>

QWidget* CPlaybackModule::CreateRecordPage(QWidget* pMainWnd, const QRect& rc)
{
    // The main window offers a frame at least 1000 px high; the page keeps
    // to the page area of the window's layout and scrolls the rest.
    QRect rcPage = rc;
    // The smaller bottom wins: with a layout height of 900 the limit is 889, so a frame ending at
    // 999 is cut to 889 and one ending at 800 stays as it is.
    rcPage.setBottom(std::min(rc.bottom(), g_nLayoutHeight - 11));
    auto* pPage = new CSearchRecDlg(rcPage, pMainWnd);
    pPage->OnInitDialog();
    // Stored only after OnInitDialog, so a call into this module during the page's set-up does not
    // reach the half-built page. The QPointer turns null by itself when the page is destroyed.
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
    // SetPageActive gets the screen number reduced to 0 or 1, while SetScreen gets it as it is:
    // screen 2 gives 1 and 2.
    m_pPage->SetPageActive(nScreen != 0 ? 1 : 0);
    m_pPage->SetScreen(nScreen);
    if (nScreen == 0)
        m_pPage->RedrawTimeline();
}

void CPlaybackModule::SnapshotFolderChanged()
{
    if (!m_pPage)
        return;
    // Every pane took the folder when the page was made; each takes the new one.
    const long bEnglish = (g_nLanguage == 1 || g_nLanguage == 2 || g_nLanguage == 3 || g_nLanguage == 5) ? 1 : 0;
    const std::string strFolder = SnapshotFolder();
    for (int i = 0; i < CSearchRecDlg::PANE_COUNT; ++i)
        if (CPlayBackAtl* p = m_pPage->GetPane(i))
            p->SetSnapshotDir(bEnglish, strFolder);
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

namespace {

// Copies a fixed-size character field that may lack a terminating zero: the copy ends at the first
// zero or after n characters. p must not be null.
std::string Field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

} // namespace

std::vector<CMessageRange> CPlaybackModule::Messages() const
{
    std::vector<CMessageRange> v;
    // Each message becomes a range of its own, with equal first and last number. A message added
    // here also needs a case in OnMessage, whose default branch leaves the block unfreed.
    for (unsigned n : {WM_WZ_REPLAY_SEARCH_RESULT, WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT, WM_WZ_REPLAY_START_RESULT,
                       WM_WZ_REPLAY_STOPPED, WM_WZ_DLOAD_START_RESULT, WM_WZ_DLOAD_STOPPED,
                       WM_WZ_REPLAY_STOPPED_BY_DATE})
        v.push_back({n, n});
    return v;
}

// The module owns the block in WParam and frees it even when the page is gone. The page must
// therefore copy whatever it wants to keep before its handler returns.
void CPlaybackModule::OnMessage(CPostedEvent& ev)
{
    CSearchRecDlg* pPage = m_pPage.data();
    void* w = reinterpret_cast<void*>(ev.WParam());
    if (!w)
        return;
    switch (ev.Message()) {
    case WM_WZ_REPLAY_SEARCH_RESULT: {
        auto* p = static_cast<_WZ_REPLAY_SEARCH_RESULT*>(w);
        if (pPage)
            pPage->OnReplaySearchRsp(p);
        // The inner list is a separate allocation, released while the outer block that holds its
        // pointer still exists.
        if (p->pszList)
            WZ_Delete(p->pszList, 2);
        p->pszList = nullptr;
        break;
    }
    case WM_WZ_REPLAY_SEARCH_BY_DATE_RESULT: {
        auto* p = static_cast<_WZ_RECORD_DAY*>(w);
        if (pPage)
            pPage->OnReplaySearchByDateRsp(Field(p->szKey, sizeof p->szKey), p->nChannel, p->pMap, p->nYear,
                                           p->nMonth, p->nDay);
        if (p->pMap)
            WZ_Delete(p->pMap, 2);
        p->pMap = nullptr;
        break;
    }
    case WM_WZ_REPLAY_START_RESULT: {
        auto* p = static_cast<_WZ_REPLAY_START_RESULT*>(w);
        // Only a successful start (result 0) reaches the page; a failed one is just freed.
        if (pPage && p->nResult == 0)
            pPage->OnPlatformReplayStart(p->video, p->audio, p->nTotalSeconds, Field(p->szPath, sizeof p->szPath),
                                         p->head, static_cast<int>(ev.LParam()));
        break;
    }
    case WM_WZ_REPLAY_STOPPED:
        if (pPage)
            pPage->OnPlatformReplayStop(Field(static_cast<_WZ_FILE_NOTICE*>(w)->szPath, WZ_PATH_LEN));
        break;
    case WM_WZ_DLOAD_START_RESULT: {
        auto* p = static_cast<_WZ_FILE_NOTICE*>(w);
        if (pPage)
            pPage->OnPlatformDloadStartResult(Field(p->szPath, sizeof p->szPath), p->nResult);
        break;
    }
    case WM_WZ_DLOAD_STOPPED:
        if (pPage)
            pPage->OnPlatformDloadStop(Field(static_cast<_WZ_FILE_NOTICE*>(w)->szPath, WZ_PATH_LEN));
        break;
    case WM_WZ_REPLAY_STOPPED_BY_DATE: {
        auto* p = static_cast<_WZ_REPLAY_HEAD*>(w);
        if (pPage)
            pPage->OnPlatformReplayByDateStop(Field(p->szKey, sizeof p->szKey), p->nChannel);
        break;
    }
    default:
        // Returns without freeing, since the type and owner of an unknown message's block are not
        // known here.
        return;
    }
    WZ_Delete(w, 1);
}

void CPlaybackModule::AttachMainWindow(QWidget*)
{
    CRelayHandOver& h = CRelayHandOver::Instance();
    // Takes back the closing state left by an earlier detach, before any callback can deliver
    // data.
    h.SetClosing(false);
    WZ_SetRealReplayCallback(&CRelayHandOver::OnReplayData, &h);
    WZ_SetReplayByDateCallback(&CRelayHandOver::OnByDateData, &h);
    WZ_SetDownloadRealDataCallback(&CRelayHandOver::OnDownloadData, &h);
}

void CPlaybackModule::DetachMainWindow(QWidget*)
{
    // Removing a callback waits for a call of it in progress.
    CRelayHandOver::Instance().SetClosing(true);
    WZ_SetRealReplayCallback(nullptr, nullptr);
    WZ_SetReplayByDateCallback(nullptr, nullptr);
    WZ_SetDownloadRealDataCallback(nullptr, nullptr);
}

void CPlaybackModule::RunCloseStep(ECloseStep eStep, QWidget*)
{
    if (eStep != ECloseStep::StopPlatformReplay)
        return;
    // From here on the library's data reaches no page; what runs is stopped.
    CRelayHandOver::Instance().SetClosing(true);
    // The page may already be gone at this step; the closing flag is set in either case.
    if (m_pPage)
        m_pPage->StopAllPlatformReplay();
}
