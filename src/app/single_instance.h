#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace ostrel {

// One client per profile. The first program started on a profile takes the profile's lock for
// its whole life and listens on a local socket beside it; a program started later finds the
// lock taken, asks the running client through the socket to come to the front, and ends. A
// client that is closing stops listening but keeps the lock until it has ended: a start
// meanwhile waits for that end and then becomes the client. The lock and the socket of a client
// that crashed are taken over, so nothing a crash leaves can keep the client from starting.
//
// Lock and socket live in a directory only the user can enter: the user's runtime directory,
// or, without a usable one, a directory of the profile's own under its configuration
// directory, never a shared one such as /tmp. A directory that is not the user's alone, and a
// peer on the socket that is not the user's, are refused.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this program is the profile's client
        HandedOver, // the running client was asked to come to the front and said it did
        Unguarded,  // no private place for the lock and socket (see problem()): this program
                    // runs without the check
    };

    // The socket of the current user's profile: in the user's runtime directory, named after
    // the configuration directory the preferences live in; without a usable runtime directory,
    // in a directory of the profile's own beside the preferences. The lock is the same path
    // with ".lock" added.
    static QString profileServerName();

    explicit SingleInstance(QString serverName = profileServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the profile's client, or hands over to the one running. While a client holds the
    // profile without answering (it is starting, or closing), blocks until it answers or ends;
    // `waiting` is called once when that has lasted noticeAfter.
    Role claim(std::chrono::milliseconds noticeAfter = std::chrono::seconds(3),
               const std::function<void()>& waiting = {});

    // The program begins to close: no more requests are taken. The profile stays this
    // program's until this object is destroyed, at the end of the program.
    void close();

    const QString& serverName() const { return m_serverName; }
    // Why claim() answered Unguarded.
    const QString& problem() const { return m_problem; }

signals:
    // Another start on this profile asks the window to come to the front.
    void activationRequested();

private:
    bool listen();
    void answerNextConnection();

    QString m_serverName;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

// Whether the process at the other end of a connected local socket runs as this program's user.
bool peerIsThisUser(qintptr socketDescriptor);

// Empty when directory is the user's alone: a real directory (not a link), owned by the user,
// that no one else may enter. A directory of the user's that others may enter is closed to them
// first. Otherwise, what is wrong with it.
QString privateDirectoryProblem(const QString& directory);

} // namespace ostrel
