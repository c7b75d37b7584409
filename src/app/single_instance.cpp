#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "ostrel.instance")

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kActivated = QByteArrayLiteral("activated\n");

// How long one step of waiting for a client that holds the profile lasts.
constexpr int kStepMs = 200;

QString profileDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .absoluteFilePath(QStringLiteral("ostrel"));
}

} // namespace

bool peerIsThisUser(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(socketDescriptor);
    return true;
#endif
}

QString privateDirectoryProblem(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return QStringLiteral("%1 cannot be read").arg(directory);
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a directory").arg(directory);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 is not owned by this user").arg(directory);
    if ((status.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("%1 is open to other users").arg(directory);
    return {};
}

QString SingleInstance::profileServerName() {
    // The preferences store lives under the configuration directory, so a client runs once per
    // such directory: the demo profile of scripts/run is not the user's own client.
    const QString profile = profileDirectory();
    // The runtime directory is the user's alone (Qt accepts it only when the user owns it and
    // it has mode 0700).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QDir(profile).absoluteFilePath(QStringLiteral(".instance/client"));
    const QByteArray digest =
        QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(runtime).absoluteFilePath(QStringLiteral("ostrel-desktop-") +
                                          QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock, so a start that finds the lock free finds no socket.
    delete m_server;
    m_server = nullptr;
    m_lock.reset();
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds noticeAfter,
                                           const std::function<void()>& waiting) {
    const QString directory = QFileInfo(m_serverName).absolutePath();
    QDir().mkpath(directory);
    m_problem = privateDirectoryProblem(directory);
    if (!m_problem.isEmpty())
        return Role::Unguarded;
    // Only a lock whose process has ended is stale, however long a client runs.
    m_lock = std::make_unique<QLockFile>(m_serverName + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);

    QElapsedTimer waited;
    waited.start();
    bool noticed = false;
    std::unique_ptr<QLocalSocket> request; // the question to the running client, while it waits
    for (;;) {
        // Without a question under way, waiting for the lock is the step's wait.
        if (m_lock->tryLock(request ? 0 : kStepMs)) {
            if (listen())
                return Role::Primary;
            m_problem = QStringLiteral("cannot listen on %1: %2")
                            .arg(m_serverName, m_server ? m_server->errorString() : QString());
            delete m_server;
            m_server = nullptr;
            m_lock.reset();
            return Role::Unguarded;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_problem = QStringLiteral("cannot take %1.lock").arg(m_serverName);
            return Role::Unguarded;
        }

        // A client that runs holds the profile: ask it to come to the front.
        if (!request) {
            request = std::make_unique<QLocalSocket>();
            request->connectToServer(m_serverName);
            if (!request->waitForConnected(kStepMs)) {
                request.reset(); // not listening: it is starting, or closing
            } else if (!peerIsThisUser(request->socketDescriptor())) {
                m_problem = QStringLiteral("%1 is answered by another user").arg(m_serverName);
                return Role::Unguarded;
            } else {
                request->write(kActivate);
                request->flush();
            }
        }
        if (request) {
            if (request->canReadLine() || request->waitForReadyRead(kStepMs)) {
                if (request->canReadLine()) {
                    if (request->readLine() == kActivated)
                        return Role::HandedOver;
                    request.reset(); // not the answer of a client: ask again
                }
            } else if (request->state() != QLocalSocket::ConnectedState) {
                request.reset(); // closed without an answer: the client is closing
            }
        }
        if (!noticed && waited.elapsed() >= noticeAfter.count()) {
            noticed = true;
            if (waiting)
                waiting();
        }
    }
}

void SingleInstance::close() {
    if (m_server)
        m_server->close();
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // This program holds the lock, so the socket is one a crashed client left behind.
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
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcInstance) << "refused a connection of another user on" << m_serverName;
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
