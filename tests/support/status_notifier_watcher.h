#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

namespace ostrel::test {

// The StatusNotifierWatcher of a desktop's tray, written for tests: on the given bus it owns
// org.kde.StatusNotifierWatcher, says a tray host is registered and records each item that
// registers. It answers from a thread and a bus connection of its own, so a client that asks it
// with a blocking call on the test's thread gets its answer.
class StatusNotifierWatcher {
public:
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // Connects to the bus at `address` and takes the watcher's name; false when it cannot.
    bool start(const QString& address);

    // The items registered so far, as their service names (the sender's when an item gave a
    // path), in the order they came.
    QStringList registeredItems() const;

private:
    friend class WatcherObject;
    void recordItem(const QString& service);

    QThread m_thread;
    mutable QMutex m_mutex;
    QStringList m_items;
};

} // namespace ostrel::test
