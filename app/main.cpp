// VQ: the video-surveillance client.
#include "admin/CAdminModule.h"
#include "compat/AbruptExit.h"
#include "alarms/CAlarmModule.h"
#include "compat/TermSignals.h"
#include "devices/CDeviceModule.h"
#include "foundation/CrashReport.h"
#include "foundation/Log.h"
#include "platform/CCloudModule.h"
#include "platform/CForwardModule.h"
#include "platform/CPlatformRecModule.h"
#include "platform/CRelayBridge.h"
#include "playback/CPlaybackModule.h"
#include "ptz/CPtzModule.h"
#include "recording/CRecordModule.h"
#include "shell/CQuelvinApp.h"
#include "video/CVideoModule.h"

#include <QApplication>

#include <iterator>

int main(int argc, char** argv)
{
    // Referring to the crash report installs its handler for the program.
    (void)g_crashReport.GetReportPath();
    QApplication qapp(argc, argv);
    // The toolkit calls exit() when the display connection is lost; the
    // workers must not see the globals go (the open record files are taken
    // back at the next start). The log's state is made first, so that it is
    // still there when the last step writes to it.
    (void)IsLogOpen();
    ArmAbruptExit([](int nStatus) { WriteLog(LOG_ERROR, "VQ: the program was ended during the session (status %d), closing at once", nStatus); });
    QApplication::setApplicationName(QStringLiteral("VQ"));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    // The subsystems, in the order they build on each other. The main
    // window reaches them through the registration table and their faces;
    // they outlive it.
    CDeviceModule devices;
    CVideoModule video;
    CRecordModule recording;
    CPlaybackModule playback;
    CPtzModule ptz;
    CAlarmModule alarms;
    CCloudModule cloud;
    CRelayBridge relay;
    CPlatformRecModule platformRecords;
    platformRecords.SetSearchPage([&playback] { return playback.Page(); });
    CForwardModule forward;
    CAdminModule admin;
    CShellModule* const modules[] = {&devices, &video, &recording, &playback, &ptz, &alarms, &cloud, &relay, &platformRecords, &forward, &admin};
    for (CShellModule* p : modules)
        RegisterModule(*p);
    CQuelvinApp app;
    // A service stop or the end of the desktop session closes the session
    // in order; it has 20 s for that, and a second signal ends at once.
    CTermSignals termSignals([&app](int nSignal) { app.OnTermSignal(nSignal); }, 20000);
    int nResult = app.InitInstance(args);
    // In the reverse order: a module goes before those it builds on.
    for (auto it = std::rbegin(modules); it != std::rend(modules); ++it)
        UnregisterModule(**it);
    DisarmAbruptExit();
    return nResult;
}
