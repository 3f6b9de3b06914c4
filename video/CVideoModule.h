// Live video as the program installs it: the video grids of the live page
// and of the extension screens (CShellVideoFace), the saved surveillance
// status at start-up and at close, and the grids as the device code sees
// them (CDevGridFace, CDevPageHost).
#pragma once

#include "shell/Faces.h"
#include "shell/Module.h"
#include "video/CVideoDevPageHost.h"
#include "video/CVideoGridFace.h"
#include "video/CPatrolHost.h"

class CVideoModule : public CShellModule, public CShellVideoFace {
public:
    const char* Name() const override { return "video"; }
    void Install() override;
    void Uninstall() override;
    std::vector<ECloseStep> CloseSteps() const override;
    void RunCloseStep(ECloseStep eStep, QWidget* pMainWnd) override;

    // CShellVideoFace
    QWidget* CreateVideoGrid(QWidget* pMainWnd, const QRect& rc, int nScreen) override;
    void LoadRecoverInfo() override;
    void RecoverWatchStatus(int nScreen) override;
    // Esc in the main window: a locked grid asks for the session user's
    // password and unlocks; else every grid in full screen leaves it.
    void OnEscapeKey(QWidget* pMainWnd) override;
    bool IsMainVideoTalking() const override;
    int StopSpeak(const std::string& strDevName) override;
    int RequestPtzPresets(QWidget* pMainWnd) override;
    QWidget* CreateVideoToolbar(QWidget* pMainWnd, const QRect& rc) override;
    void OnMainPageChanged(int nPage) override;
    void OnLayoutModeChanged(bool bFullScreen) override;

private:
    CVideoGridFace m_grid;
    CVideoDevPageHost m_pageHost; // the device settings page finds the main grid's panes
    CPatrolHost m_patrol; // pane tours
};
