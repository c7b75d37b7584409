#include "sync/folder_watch.h"

#include "off_thread.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QSocketNotifier>

namespace ostrel {

FolderWatch::FolderWatch(QString folder, Options options, QThreadPool& pool, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_options(options), m_pool(&pool),
      m_notifications(std::make_shared<localfs::Descriptor>(localfs::openNotifications())) {
    m_index = std::make_shared<FolderIndex>(m_folder, m_notifications, m_options.maxWatches);
    if (m_notifications->isValid()) {
        m_notifier =
            std::make_unique<QSocketNotifier>(m_notifications->get(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
        // The folder's own watch at once; the first scan adds the directories in it.
        m_watchesFolder = localfs::watchDirectory(*m_notifications, m_folder) >= 0;
    } else {
        // No notifications per directory here: Qt's watcher tells of the folder's own entries,
        // and every scan walks the whole folder.
        m_fallback = std::make_unique<QFileSystemWatcher>();
        connect(m_fallback.get(), &QFileSystemWatcher::directoryChanged, this,
                [this] { emit changed(); });
        m_watchesFolder = m_fallback->addPath(m_folder);
    }
}

FolderWatch::~FolderWatch() {
    // The notifier goes before the descriptor it listens on; the index, which a scan under way
    // may still hold, unwatches its directories when it goes.
    m_notifier.reset();
}

void FolderWatch::drain() {
    bool any = false;
    for (const localfs::Notification& notification : localfs::readNotifications(*m_notifications)) {
        if (notification.overflow) {
            m_lost = true;
            any = true;
        } else if (!notification.ignored) {
            m_pending.push_back(notification.watch);
            any = true;
        }
    }
    if (any)
        emit changed();
}

bool FolderWatch::takeLimitNotice() {
    if (!m_incomplete || m_limitNoticed || !m_notifications->isValid())
        return false;
    m_limitNoticed = true;
    return true;
}

bool FolderWatch::watchesEveryDirectory() const {
    return m_notifications->isValid() && m_index->isBuilt() && !m_incomplete;
}

QCoro::Task<std::optional<FolderIndex::Scan>> FolderWatch::scan(bool wanted) {
    m_wanted = m_wanted || wanted;
    if (m_running) {
        m_again = true;
        co_return std::nullopt;
    }
    m_running = true;
    QPointer<FolderWatch> alive(this);
    FolderIndex::Scan scan;
    do {
        m_again = false;
        if (m_notifications->isValid())
            drain();
        const bool full =
            !m_index->isBuilt() || m_lost || m_incomplete || !m_sinceFullWalk.isValid() ||
            std::chrono::milliseconds(m_sinceFullWalk.elapsed()) >= m_options.fullWalk;
        if (!full && m_pending.empty() && m_last) {
            scan = FolderIndex::Scan{*m_last, {}};
            continue;
        }
        std::vector<int> watches = std::exchange(m_pending, {});
        m_lost = false;
        if (full)
            m_sinceFullWalk.restart();
        std::shared_ptr<FolderIndex> index = m_index;
        // A named task: GCC 12 miscompiles a capturing lambda built inside a co_await.
        QCoro::Task<FolderIndex::Scan> scanning =
            runOffThread(*m_pool, [index, watches = std::move(watches), full] {
                return full ? index->rebuild() : index->rescan(watches);
            });
        scan = co_await scanning;
        if (!alive)
            co_return std::nullopt;
        m_incomplete = m_index->isWatchIncomplete();
        m_last = scan.result;
    } while (m_again);
    m_running = false;
    const bool deliver = m_wanted;
    m_wanted = false;
    if (!deliver)
        co_return std::nullopt;
    co_return scan;
}

} // namespace ostrel
