// VQ: the video-surveillance client.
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
    CQuelvinApp app;
    int nResult = app.InitInstance(args);
    return nResult;
}
