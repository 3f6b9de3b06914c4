// zolthost: loads the recorder-configuration plug-in and shows its window
// for one recorder.
//
//   zolthost [--address A] [--port N] [--user U] [--lang 0|1|2] [--plugin PATH]
//
// The password is taken from ZOLTHOST_PASSWORD, else read as one line from
// standard input; it is never shown. The plug-in is looked for beside the
// program first, then where the build made it.
#include "recorder-config/ZoltConfig.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The opened library and its entry points. The pointers stay null until Load has run, and they may
// be called only while pLib is open.
struct SPlugin {
    void* pLib = nullptr;
    PFN_ZOLT_LoadLanguage LoadLanguage = nullptr;
    PFN_ZOLT_ConfigInitVq ConfigInitVq = nullptr;
    PFN_ZOLT_ShowConfigByVq ShowConfigByVq = nullptr;
    PFN_ZOLT_MoveWindow MoveWindow = nullptr;
    PFN_DllPreTranslateMessage PreTranslate = nullptr;
    PFN_ZOLT_CloseDlgByVq CloseDlg = nullptr;

    // RTLD_NOW resolves the library's undefined functions here, so a plug-in that lacks one fails
    // at load and not at its first call. A library that opens but does not export all six names
    // also counts as a failure, so after true no pointer needs a check.
    bool Load(const std::string& strPath)
    {
        pLib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!pLib)
            return false;
        LoadLanguage = reinterpret_cast<PFN_ZOLT_LoadLanguage>(dlsym(pLib, "ZOLT_LoadLanguage"));
        ConfigInitVq = reinterpret_cast<PFN_ZOLT_ConfigInitVq>(dlsym(pLib, "ZOLT_ConfigInitVq"));
        ShowConfigByVq = reinterpret_cast<PFN_ZOLT_ShowConfigByVq>(dlsym(pLib, "ZOLT_ShowConfigByVq"));
        MoveWindow = reinterpret_cast<PFN_ZOLT_MoveWindow>(dlsym(pLib, "ZOLT_MoveWindow"));
        PreTranslate = reinterpret_cast<PFN_DllPreTranslateMessage>(dlsym(pLib, "DllPreTranslateMessage"));
        CloseDlg = reinterpret_cast<PFN_ZOLT_CloseDlgByVq>(dlsym(pLib, "ZOLT_CloseDlgByVq"));
        return LoadLanguage && ConfigInitVq && ShowConfigByVq && MoveWindow && PreTranslate && CloseDlg;
    }
};

// Global because the event filter reaches the plug-in through it as well as main.
SPlugin s_plugin;

// Every event passes the plug-in's pre-translation first.
class CPreTranslateFilter : public QObject {
public:
    // Installed on the application, so it sees events before their target does. A nonzero answer
    // from the plug-in returns true, which makes Qt drop the event. msg lives on the stack and is
    // valid for this call only.
    bool eventFilter(QObject* pTarget, QEvent* pEvent) override
    {
        ZOLT_MSG msg{pTarget, pEvent};
        return s_plugin.PreTranslate && s_plugin.PreTranslate(&msg) != 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::string strAddress = "127.0.0.1";
    int nPort = 8000;
    std::string strUser = "admin";
    int nLang = 0;
    std::string strPlugin =
        QFileInfo(QCoreApplication::applicationDirPath() + "/libZoltConfig.so").exists()
            ? (QCoreApplication::applicationDirPath() + "/libZoltConfig.so").toStdString()
            : std::string(ZOLT_BUILT_PLUGIN);
    const QStringList args = QCoreApplication::arguments();
    // Options are read as pairs of name and value. An unknown name is skipped together with its
    // value, and a last name without a value is ignored: "--port 8001 --lang" sets the port and
    // leaves the language at 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const std::string v = args[i + 1].toStdString();
        if (k == "--address")
            strAddress = v;
        else if (k == "--port")
            nPort = std::atoi(v.c_str());
        else if (k == "--user")
            strUser = v;
        else if (k == "--lang")
            nLang = std::atoi(v.c_str());
        else if (k == "--plugin")
            strPlugin = v;
    }
    std::string strPassword;
    // A variable that is set but empty counts as an empty password; standard input is then not
    // read.
    if (const char* psz = std::getenv("ZOLTHOST_PASSWORD"))
        strPassword = psz;
    else
        std::getline(std::cin, strPassword);

    if (!s_plugin.Load(strPlugin)) {
        std::fprintf(stderr, "zolthost: cannot load %s: %s\n", strPlugin.c_str(), dlerror());
        return 1;
    }
    // Installed after a successful Load and declared outside the window's code, so it lives until
    // main returns.
    CPreTranslateFilter filter;
    app.installEventFilter(&filter);

    QWidget wnd;
    wnd.setWindowTitle("zolthost");
    wnd.resize(1000, 700);
    auto* pLayout = new QVBoxLayout(&wnd);
    auto* pBar = new QHBoxLayout;
    auto* pStatus = new QLabel(&wnd);
    pStatus->setObjectName("status");
    auto* pBtnClose = new QPushButton("Close configuration window", &wnd);
    pBar->addWidget(pStatus, 1);
    pBar->addWidget(pBtnClose);
    pLayout->addLayout(pBar);
    auto* pArea = new QWidget(&wnd);
    pArea->setObjectName("area");
    pArea->setMinimumSize(920, 620);
    pLayout->addWidget(pArea, 1);
    wnd.show();

    s_plugin.LoadLanguage(nLang);
    const long nHandle = s_plugin.ConfigInitVq(strAddress.c_str(), nPort, strUser.c_str(), strPassword.c_str());
    // Same length as before, so the characters are overwritten in place once the login call has
    // returned.
    strPassword.assign(strPassword.size(), '\0');
    pStatus->setText(QString("Recorder %1:%2, user %3: %4")
                         .arg(QString::fromStdString(strAddress))
                         .arg(nPort)
                         .arg(QString::fromStdString(strUser))
                         .arg(nHandle > 0 ? QString("logged in, handle %1").arg(nHandle)
                                          : QString("login failed (%1)").arg(nHandle)));
    // Runs after a failed login too; the status label then shows the result that was not above 0.
    s_plugin.ShowConfigByVq(0, pArea, ZOLT_RECT{0, 0, 0, 0});
    QObject::connect(pBtnClose, &QPushButton::clicked, [&] {
        s_plugin.CloseDlg();
        pStatus->setText("Configuration window closed");
    });

    const int rc = app.exec();
    // The order matters: the dialog is closed and the filter removed while the plug-in's code is
    // still mapped. An event filtered after dlclose would call into an unloaded library. This call
    // also comes after the button may have closed the dialog already.
    s_plugin.CloseDlg();
    app.removeEventFilter(&filter);
    dlclose(s_plugin.pLib);
    return rc;
}
