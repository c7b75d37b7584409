#pragma once

#include <QList>
#include <QProcess>
#include <QString>

namespace ostrel::test {

// A real notification server from the system (dunst) on the test's session bus, drawing on the
// test's X server. It answers org.freedesktop.Notifications as a desktop's does; what it
// received is read back through its own bus interface. Stopped when the object goes.
class NotificationDaemon {
public:
    struct Received {
        QString appName;
        QString summary;
        QString body; // as the client sent it
    };

    NotificationDaemon() = default;
    ~NotificationDaemon();
    NotificationDaemon(const NotificationDaemon&) = delete;
    NotificationDaemon& operator=(const NotificationDaemon&) = delete;

    // Starts dunst on `display` and waits until it owns the notifications' name on the session
    // bus (DBUS_SESSION_BUS_ADDRESS); false (see errorString) when it does not.
    bool start(const QString& display, const QString& configDir);
    QString errorString() const { return m_error; }

    // Every notification received since the start, oldest first (the ones on screen are closed
    // first, so that the daemon's history holds them all).
    QList<Received> received() const;

private:
    QProcess m_daemon;
    QString m_error;
};

} // namespace ostrel::test
