#include "sync/entry_notifier.h"

#include <QSocketNotifier>

namespace ostrel {

EntryNotifier::EntryNotifier(const QString& directory, QObject* parent)
    : QObject(parent), m_notifications(localfs::watchDirectoryEntries(directory)) {
    if (!m_notifications.isValid())
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_notifications.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (localfs::drainNotifications(m_notifications) > 0)
            emit changed();
    });
}

EntryNotifier::~EntryNotifier() {
    // The notifier goes before the descriptor it listens on is closed.
    m_notifier.reset();
}

} // namespace ostrel
