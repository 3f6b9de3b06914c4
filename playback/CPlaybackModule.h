// Record search and playback as the program installs it: the record page
// of the main window (CShellPlaybackFace) and what the video toolbar asks
// of it (CPlaybackHostFace).
#pragma once

#include "playback/CSearchRecDlg.h"
#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/VideoHost.h"

#include <QPointer>


class CPlaybackModule : public CShellModule, public CShellPlaybackFace, public CPlaybackHostFace {
public:
    const char* Name() const override { return "playback"; }
    void Install() override
    {
        SetShellPlayback(this);
        SetPlaybackHost(this);
    }
    void Uninstall() override
    {
        SetPlaybackHost(nullptr);
        SetShellPlayback(nullptr);
    }

    // The main window's relay answers and notices of the page's platform
    // replays, searches and downloads; the library's data callbacks (set
    // while the main window is attached); the close step that stops the
    // page's platform replays.
    std::vector<CMessageRange> Messages() const override;
    void OnMessage(CPostedEvent& ev) override;
    void AttachMainWindow(QWidget* pMainWnd) override;
    void DetachMainWindow(QWidget* pMainWnd) override;
    std::vector<ECloseStep> CloseSteps() const override { return {ECloseStep::StopPlatformReplay}; }
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    QWidget* CreateRecordPage(QWidget* pMainWnd, const QRect& rc) override;
    void SetSearchDevInfo(_DEV_INFO* pDev) override;
    void SetSearchPlatformDev(const _WZ_DEVICE_ITEM* pEntry) override;
    void DestroyPanes() override;
    void SetRecordPageScreen(int nScreen) override;
    void SnapshotFolderChanged() override;

    void PlaybackSetPaneCount(int n) override;
    void PlaybackStopAll() override;
    void PlaybackToggleSearchPanel() override;
    void PlaybackSwitchFullScreen() override;
    void PlaybackSetFullPane(int bOn) override;
    void PlaybackSetMouseMode(int nMode) override;

    // The page, null before the main window made it and after it went.
    CSearchRecDlg* Page() const { return m_pPage.data(); }

private:
    QPointer<CSearchRecDlg> m_pPage;
};
