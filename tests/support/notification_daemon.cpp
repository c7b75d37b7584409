/*
 * Runs a dunst process as the desktop's notification service, so that tests can read back what a
 * program sent. start() writes a configuration, launches dunst on the given display and waits
 * until the service name is taken on the session bus. received() then asks dunst itself, over its
 * own D-Bus interface, for its history.
 */
#include "notification_daemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace ostrel::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString dunstInterface = QStringLiteral("org.dunstproject.cmd0");
} // namespace

NotificationDaemon::~NotificationDaemon() {
    // Up to 5 s for a normal exit and 5 s more after a kill, so that no daemon is left holding the
    // bus name for a later test.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

bool NotificationDaemon::start(const QString& display, const QString& configDir) {
    // A configuration of the test's own: markup in bodies read (as the system's configuration
    // has it), notifications that stay until closed, and a history long enough for every
    // notification of a test.
    const QString config = QDir(configDir).filePath(QStringLiteral("dunstrc"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("[global]\n    markup = full\n    history_length = 100\n    idle_threshold = 0\n"
                   "[urgency_normal]\n    timeout = 0\n") < 0) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    // Closing writes out the buffered text; dunst, started below, must find the file complete.
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // With this variable set dunst could choose Wayland over the X display given here.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_daemon.setProcessEnvironment(environment);
    // It warns of every icon it cannot find (the program's is not installed here).
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    if (!m_daemon.waitForStarted()) {
        m_error = QStringLiteral("dunst: ") + m_daemon.errorString();
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The watcher and its connections are in place before the first check, so a registration just
    // after that check still ends the loop.
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&m_daemon, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!bus.interface()->isServiceRegistered(service))
        loop.exec();
    // The loop ends on registration, on dunst's exit or after 30 s, so the name is checked again
    // to tell success from the other two.
    if (!bus.interface()->isServiceRegistered(service)) {
        m_error = QStringLiteral("dunst did not take the notifications' name");
        return false;
    }
    return true;
}

QList<NotificationDaemon::Received> NotificationDaemon::received() const {
    // Qt must know this type before it can unpack the reply, a list of string-to-variant maps.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Notifications still on screen are not in the history; closing them moves them there. A call
    // to received() thus also clears the display.
    bus.call(QDBusMessage::createMethodCall(service, path, dunstInterface,
                                            QStringLiteral("NotificationCloseAll")));
    const QDBusReply<QList<QVariantMap>> history = bus.call(QDBusMessage::createMethodCall(
        service, path, dunstInterface, QStringLiteral("NotificationListHistory")));
    QList<Received> received;
    // A failed call gives an empty list, the same as when nothing was received.
    if (!history.isValid())
        return received;
    for (const QVariantMap& entry : history.value()) {
        received.append({entry.value(QStringLiteral("appname")).toString(),
                         entry.value(QStringLiteral("summary")).toString(),
                         entry.value(QStringLiteral("body")).toString()});
    }
    std::reverse(received.begin(), received.end()); // the history is newest first
    return received;
}

} // namespace ostrel::test
