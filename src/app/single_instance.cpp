#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "ostrel.instance")

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kActivated = QByteArrayLiteral("activated\n");

} // namespace

QString SingleInstance::profileServerName() {
    // The preferences store lives under the configuration directory, so a client runs once per
    // such directory: the demo profile of scripts/run is not the user's own client.
    const QString profile =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .absoluteFilePath(QStringLiteral("ostrel"));
    const QByteArray digest =
        QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("ostrel-desktop-") + QString::fromLatin1(digest);
    // The runtime directory belongs to the user alone (mode 0700); without one, Qt's default
    // place for local sockets is used, the name still being the profile's.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).absoluteFilePath(name);
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds answerLimit) {
    // Two programs started at the same moment must not both find no client and both listen:
    // the check and the listen happen under a lock that lasts only this long, and that Qt
    // takes over when the process holding it died.
    const QString lockPath = QDir::isAbsolutePath(m_serverName)
                                 ? m_serverName + QStringLiteral(".lock")
                                 : QDir::temp().filePath(m_serverName + QStringLiteral(".lock"));
    QLockFile lock(lockPath);
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) {
        qCWarning(lcInstance) << "could not take" << lockPath << lock.error();
    }
    const Role role = handOver(answerLimit);
    if (role != Role::Primary) {
        return role;
    }
    if (!listen()) {
        // A broken runtime directory does not keep the client from starting.
        qCWarning(lcInstance) << "cannot listen on" << m_serverName << ":"
                              << (m_server ? m_server->errorString() : QString());
    }
    return Role::Primary;
}

SingleInstance::Role SingleInstance::handOver(std::chrono::milliseconds answerLimit) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(int(answerLimit.count()))) {
        return Role::Primary; // nobody listens: no client runs on this profile
    }
    socket.write(kActivate);
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(answerLimit.count()))) {
            return Role::NoAnswer;
        }
    }
    return socket.readLine() == kActivated ? Role::HandedOver : Role::NoAnswer;
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Nothing answered on the name, so the socket is one a crashed client left behind.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answerNextConnection);
    return true;
}

void SingleInstance::answerNextConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A request is one short line; anything longer is not a client's.
                if (socket->bytesAvailable() > kActivate.size()) {
                    socket->disconnectFromServer();
                }
                return;
            }
            if (socket->readLine() == kActivate) {
                emit activationRequested();
                socket->write(kActivated);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace ostrel
