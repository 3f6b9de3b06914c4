#include "shell/SingleInstance.h"

#include "compat/ModuleDir.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CSingleInstance::CSingleInstance(const std::string& strName, QObject* pParent)
    : QObject(pParent), m_strName(SafePathComponent(strName))
{
}

CSingleInstance::~CSingleInstance()
{
    Release();
}

std::string CSingleInstance::LockPath() const
{
    return GetUserConfigDir() + m_strName + ".lock";
}

QString CSingleInstance::ServerName() const
{
    // The socket lives in the runtime folder; its name carries the user and
    // the configuration folder so that test runs do not meet each other.
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromStdString(m_strName))
        .arg(getuid())
        .arg(qHash(QString::fromStdString(GetUserConfigDir())));
}

bool CSingleInstance::Acquire()
{
    if (m_nLockFd >= 0)
        return true;
    CreateDirectoryRecursive(GetUserConfigDir());
    int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock possible: do not keep the operator out
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_nLockFd = fd;
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerName()); // left by a crashed run; we hold the lock
    m_pServer->listen(ServerName());
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        // Any connection of this user is a raise request; nothing is read.
        pSocket->write("ok\n");
        pSocket->flush();
        pSocket->disconnectFromServer();
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        if (m_pWindow) {
            if (m_pWindow->isMinimized())
                m_pWindow->showNormal();
            m_pWindow->raise();
            m_pWindow->activateWindow();
        }
        emit RaiseRequested();
    }
}

bool CSingleInstance::AskRunningToRaise(int nTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(nTimeoutMs))
        return false;
    return socket.waitForReadyRead(nTimeoutMs);
}

void CSingleInstance::Release()
{
    if (m_pServer) {
        m_pServer->close();
        delete m_pServer;
        m_pServer = nullptr;
    }
    if (m_nLockFd >= 0) {
        ::flock(m_nLockFd, LOCK_UN);
        ::close(m_nLockFd);
        m_nLockFd = -1;
    }
}
