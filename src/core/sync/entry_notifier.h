#pragma once

#include "sync/local_fs.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace ostrel {

// The system's own notification for the entries of one directory (not recursive), through
// localfs::watchDirectoryEntries: changed() for every batch of writes in place, attribute
// changes, creations, removals and moves of its entries, on the thread that made it. One
// watch whatever the directory holds. Qt's file-system watcher reports only entries that come
// and go; this adds a file rewritten where it is. Where the system has no such notification,
// isActive() is false and the object stays silent.
class EntryNotifier : public QObject {
    Q_OBJECT
public:
    explicit EntryNotifier(const QString& directory, QObject* parent = nullptr);
    ~EntryNotifier() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void changed();

private:
    localfs::Descriptor m_notifications;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace ostrel
