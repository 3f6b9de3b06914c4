// The application object: the whole life of the client runs inside
// InitInstance: settings, single instance, language, splash, login, the
// main window, and the orderly exit that saves the settings.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class CSingleInstance;
class QDialog;
class QTimer;

// The controls' caption (the display title) and log (the client's), as the
// application object installs them.
void InstallClientControlsHost();

class CQuelvinApp {
public:
    CQuelvinApp();
    ~CQuelvinApp();

    // Runs start-up, the session and the exit. Returns the process's exit
    // code (0 after an ordinary session, a cancelled login or a second
    // start).
    int InitInstance(const QStringList& args);
    int ExitInstance();

    // Always true here: the client never needs or asks for administrator
    // rights (a relaunch to gain them has no counterpart).
    bool CheckElevation();
    static bool IsDirExist(const std::string& strPath);

    // Seams for tests: the dialogs that InitInstance runs. By default the
    // login dialog in start-up mode and the main window.
    std::function<int()> m_fnRunLogin;
    std::function<int()> m_fnRunMainWindow;

    CSingleInstance* SingleInstance() const { return m_pSingle.get(); }

    // A termination signal (service stop, desktop logout, Ctrl+C): the
    // session ends as if the operator had closed it and confirmed, without
    // asking. Open dialogs are cancelled first; a signal before the main
    // window runs skips it. UI thread only.
    void OnTermSignal(int nSignal);
    bool IsEndRequested() const { return m_bEndRequested; }

private:
    void EndStep();
    // Removes the temporary files that saves killed in an earlier run left
    // in the folders the program saves into, each one logged.
    static void RemoveUnfinishedSaves();
    std::unique_ptr<CSingleInstance> m_pSingle;
    bool m_bLanguageLoaded = false;
    bool m_bEndRequested = false;
    QTimer* m_pEndTimer = nullptr;
};

extern CQuelvinApp* g_pApp;

// Start and end steps, in the order the application object runs them.
void AppInit();
void AppExit();
void RegisterActiveXDlls();
void ReadLanguageSetting();
void CheckAutoRun();
// Renames each record scheme's old "VQRecord" folder to "Record" when the
// new name is free.
void RenameOldRecordFolders();
