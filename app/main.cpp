// VQ: the video-surveillance client.
#include "admin/CAdminModule.h"
#include "compat/TermSignals.h"
#include "devices/CDeviceModule.h"
#include "foundation/CrashReport.h"
#include "platform/CCloudModule.h"
#include "platform/CRelayBridge.h"
#include "recording/CRecordModule.h"
#include "shell/CQuelvinApp.h"
#include "video/CVideoModule.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Referring to the crash report installs its handler for the program.
    (void)g_crashReport.GetReportPath();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VQ"));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    // The subsystems, in the order they build on each other. The main
    // window reaches them through the registration table and their faces;
    // they outlive it.
    CDeviceModule devices;
    CVideoModule video;
    CRecordModule recording;
    CCloudModule cloud;
    CRelayBridge relay;
    CAdminModule admin;
    for (CShellModule* p : {static_cast<CShellModule*>(&devices), static_cast<CShellModule*>(&video),
                            static_cast<CShellModule*>(&recording), static_cast<CShellModule*>(&cloud), static_cast<CShellModule*>(&relay),
                            static_cast<CShellModule*>(&admin)})
        RegisterModule(*p);
    CQuelvinApp app;
    // A service stop or the end of the desktop session closes the session
    // in order; it has 20 s for that, and a second signal ends at once.
    CTermSignals termSignals([&app](int nSignal) { app.OnTermSignal(nSignal); }, 20000);
    int nResult = app.InitInstance(args);
    for (CShellModule* p : {static_cast<CShellModule*>(&admin), static_cast<CShellModule*>(&relay), static_cast<CShellModule*>(&cloud),
                            static_cast<CShellModule*>(&recording), static_cast<CShellModule*>(&video), static_cast<CShellModule*>(&devices)})
        UnregisterModule(*p);
    return nResult;
}
