// VQ: the video-surveillance client.
#include "app/AppModules.h"
#include "compat/AbruptExit.h"
#include "compat/AllocatorArenas.h"
#include "compat/TermSignals.h"
#include "foundation/CrashReport.h"
#include "foundation/Log.h"
#include "shell/CQuelvinApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    LimitAllocatorArenas();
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
    CAppModules modules;
    CQuelvinApp app;
    // A service stop or the end of the desktop session closes the session
    // in order; it has 20 s for that, and a second signal ends at once.
    CTermSignals termSignals([&app](int nSignal) { app.OnTermSignal(nSignal); }, 20000);
    int nResult = app.InitInstance(args);
    modules.UnregisterAll();
    DisarmAbruptExit();
    return nResult;
}
