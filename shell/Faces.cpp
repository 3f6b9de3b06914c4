/*
 * Defines the slots through which the main window reaches each subsystem, and the session face's
 * default actions, which show the login dialog, list the screens and stop the watchdog.
 */
#include "shell/Faces.h"

#include "shell/CLoginDlg.h"
#include "shell/MainWindowFace.h"
#include "shell/Watchdog.h"

#include <QGuiApplication>
#include <QScreen>

FACE_SLOT(CShellSessionFace, ShellSession)
FACE_SLOT(CShellDeviceFace, ShellDevices)
FACE_SLOT(CShellVideoFace, ShellVideo)
FACE_SLOT(CShellPtzFace, ShellPtz)
FACE_SLOT(CShellConfigFace, ShellConfig)
FACE_SLOT(CShellRecordFace, ShellRecord)
FACE_SLOT(CShellPlaybackFace, ShellPlayback)
FACE_SLOT(CShellAlarmFace, ShellAlarms)
FACE_SLOT(CShellPlatformFace, ShellPlatform)
FACE_SLOT(CShellCloudFace, ShellCloud)
FACE_SLOT(CMainWindowFace, MainWindow)

std::vector<CMonitorRect> CShellSessionFace::GetExtensionMonitors() const
{
    // Stays empty when the primary screen is the only one; otherwise it keeps the order of
    // screens().
    std::vector<CMonitorRect> vec;
    QScreen* pPrimary = QGuiApplication::primaryScreen();
    for (QScreen* pScreen : QGuiApplication::screens())
        if (pScreen != pPrimary)
            vec.push_back({pScreen->geometry(), pScreen->availableGeometry()});
    return vec;
}

bool CShellSessionFace::ConfirmExit(QWidget* pMainWnd)
{
    // A dialog of the main window: the window manager stacks it above the
    // main window and gives it the focus the moment it is shown.
    CLoginDlg dlg(pMainWnd, 1, 0);
    return dlg.exec() == QDialog::Accepted;
}

bool CShellSessionFace::ConfirmPassword(QWidget* pMainWnd)
{
    // Differs from ConfirmExit only in the dialog's third argument; a result other than Accepted
    // counts as cancelled.
    CLoginDlg dlg(pMainWnd, 1, 1);
    return dlg.exec() == QDialog::Accepted;
}

void CShellSessionFace::EndWatchdog()
{
    CWatchdog::Instance().Stop();
}
