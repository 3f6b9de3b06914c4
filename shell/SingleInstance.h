// One running client per user: a lock file held for the life of the
// process, and a local socket through which a second start asks the first
// one to raise its main window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // strName: the application's name; the lock and the socket are per user.
    explicit CSingleInstance(const std::string& strName, QObject* pParent = nullptr);
    ~CSingleInstance() override;

    // True when this process is the only one; it then listens for raise
    // requests. False when another instance holds the lock.
    bool Acquire();
    // Asks the running instance to raise its main window. True when it
    // answered.
    bool AskRunningToRaise(int nTimeoutMs = 1000);
    // The window raised on request (the main window while it runs; none
    // while the first instance is still at its login).
    void SetWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    QWidget* Window() const { return m_pWindow; }
    void Release();

    std::string LockPath() const;
    QString ServerName() const;

signals:
    void RaiseRequested();

private:
    void OnNewConnection();

    std::string m_strName;
    int m_nLockFd = -1;
    QLocalServer* m_pServer = nullptr;
    QPointer<QWidget> m_pWindow;
};
