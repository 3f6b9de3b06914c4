// VQ: the video-surveillance client.
#include "CProgramServices.h"

#include "foundation/CrashReport.h"
#include "shell/CQuelvinApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Referring to the crash report installs its handler for the program.
    (void)g_crashReport.GetReportPath();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VQ"));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    // The main window reaches every subsystem through these services; they
    // outlive it.
    static CProgramServices s_services;
    SetShellServices(&s_services);
    CQuelvinApp app;
    int nResult = app.InitInstance(args);
    SetShellServices(nullptr);
    return nResult;
}
