#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;

namespace ostrel {

// One client per profile. The first program started on a profile listens on a local socket
// named after the user and the profile's configuration directory; a program started later
// finds it, asks it to come to the front, and ends. A socket left behind by a client that
// crashed answers no connection and is replaced, so nothing a crash leaves can keep the client
// from starting.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,    // this program is the profile's client
        HandedOver, // the running client was asked to come to the front and said it did
        NoAnswer,   // a client runs on the profile but did not answer in time
    };

    // The socket of the current user's profile: in the user's runtime directory, named after
    // the configuration directory the preferences live in.
    static QString profileServerName();

    explicit SingleInstance(QString serverName = profileServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the profile's client, or hands over to the one running. Blocks for at most
    // answerLimit while a running client answers.
    Role claim(std::chrono::milliseconds answerLimit = std::chrono::milliseconds(5000));

    const QString& serverName() const { return m_serverName; }

signals:
    // Another start on this profile asks the window to come to the front.
    void activationRequested();

private:
    Role handOver(std::chrono::milliseconds answerLimit);
    bool listen();
    void answerNextConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace ostrel
