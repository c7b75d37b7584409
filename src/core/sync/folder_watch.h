#pragma once

#include "sync/folder_index.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;
class QThreadPool;

namespace ostrel {

// The watch of a group folder and every directory in it (one system watch per directory, none
// raised beyond what the system gives the user), with the folder's index: changed() for every
// batch of notifications, and scan(), which re-reads only the directories that had them. The
// whole folder is walked by the first scan, after notifications were lost, at most once per
// fullWalk otherwise, and by every scan where not every directory could be watched (the limit
// of watches) or the system has no such notifications (then only the folder's own entries are
// watched, through Qt's watcher). Lives on the thread that made it.
class FolderWatch : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::chrono::milliseconds fullWalk = std::chrono::hours(1);
        int maxWatches = -1; // -1: as many as the system lets this user have
    };

    // The scans run on `pool`, which must outlive the watch.
    FolderWatch(QString folder, Options options, QThreadPool& pool, QObject* parent = nullptr);
    ~FolderWatch() override;

    const QString& folder() const { return m_folder; }
    // False when the folder itself could not be watched (nothing there, no permission).
    bool watchesFolder() const { return m_watchesFolder; }

    // The folder scanned now, as scanDirectory would give it, with the files changed since the
    // previous scan. Scans run one at a time on a worker: a call made while one runs joins it
    // and gives nullopt, and the running one then reads again before it ends. `wanted` false:
    // the caller only prepares the index, and gets nullopt unless a joining call wanted it.
    QCoro::Task<std::optional<FolderIndex::Scan>> scan(bool wanted = true);

    // True once when a scan found that not every directory can be watched (the limit of
    // watches): to be said once.
    bool takeLimitNotice();
    // Every directory of the folder is watched (after the first scan).
    bool watchesEveryDirectory() const;

signals:
    void changed();

private:
    void drain();

    QString m_folder;
    Options m_options;
    QThreadPool* m_pool;
    std::shared_ptr<localfs::Descriptor> m_notifications;
    std::shared_ptr<FolderIndex> m_index;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QFileSystemWatcher> m_fallback;
    std::vector<int> m_pending; // watch numbers with notifications since the last scan
    bool m_lost = false;        // notifications were dropped, or the folder itself went
    QElapsedTimer m_sinceFullWalk;
    std::optional<ScanDirectoryResult> m_last;
    bool m_running = false;
    bool m_again = false;
    bool m_wanted = false;
    bool m_limitNoticed = false;
    bool m_incomplete = false;
    bool m_watchesFolder = false;
};

} // namespace ostrel
