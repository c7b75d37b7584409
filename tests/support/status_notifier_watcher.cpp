/*
 * Answers a client's tray registrations over D-Bus and keeps the list of services that registered.
 * start() runs a thread, moves a bus object to it and exports the object from there, so incoming
 * calls run its slots on that thread and reach the list through recordItem(). The test reads the
 * same list from its own thread through registeredItems(), which is why both take the mutex.
 */
#include "status_notifier_watcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

namespace ostrel::test {

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString connectionName = QStringLiteral("ostrel-test-status-notifier-watcher");
} // namespace

// The watcher's bus object; lives on the watcher's thread.
class WatcherObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit WatcherObject(StatusNotifierWatcher& owner) : m_owner(owner) {}

    QStringList registeredItems() const { return m_owner.registeredItems(); }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // Qt D-Bus fills in the trailing message itself; it is not part of the exported signature, so
    // callers pass one string.
    void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
        // A path names no service, so the sender's bus name stands in: "/Item" sent from ":1.42"
        // is recorded as ":1.42", while "org.example.Item" is kept as given.
        const QString service = serviceOrPath.startsWith(u'/') ? message.service() : serviceOrPath;
        m_owner.recordItem(service);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    StatusNotifierWatcher& m_owner;
};

StatusNotifierWatcher::StatusNotifierWatcher() = default;

StatusNotifierWatcher::~StatusNotifierWatcher() {
    // The thread must end before the members go, because the bus object on it holds a reference to
    // this watcher.
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
    // While the name stays registered, connectToBus() would hand a later watcher this same
    // connection.
    QDBusConnection::disconnectFromBus(connectionName);
}

bool StatusNotifierWatcher::start(const QString& address) {
    m_thread.start();
    bool started = false;
    // Connected on the watcher's thread, so that its calls are answered there.
    auto* object = new WatcherObject(*this);
    object->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, object, &QObject::deleteLater);
    // Blocks until the lambda has run, since it writes to the local result by reference. Calling
    // start() from the watcher's own thread would deadlock.
    QMetaObject::invokeMethod(
        object,
        [&, object] {
            QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
            // The object is exported before the name is taken, so a client that sees the name
            // finds the object there. A failed step skips the rest.
            started = bus.isConnected() &&
                      bus.registerObject(watcherPath, object,
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllSignals |
                                             QDBusConnection::ExportAllProperties) &&
                      bus.registerService(watcherName);
        },
        Qt::BlockingQueuedConnection);
    return started;
}

QStringList StatusNotifierWatcher::registeredItems() const {
    const QMutexLocker lock(&m_mutex);
    return m_items;
}

void StatusNotifierWatcher::recordItem(const QString& service) {
    const QMutexLocker lock(&m_mutex);
    // A repeated registration keeps its first position in the list, though the signal is still
    // emitted for it.
    if (!m_items.contains(service))
        m_items.append(service);
}

} // namespace ostrel::test

#include "status_notifier_watcher.moc"
