#pragma once

#include "models/local_file_entry.h"
#include "sync/auto_sync_plan.h"
#include "sync/auto_sync_run.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace ostrel {

class DesktopHomeState;

// The automatic sync of one group folder, on top of the commands: local changes the watch sees
// are sent by sync now once the folder has settled, and the server's listing is asked for
// periodically (conditionally, so that an unchanged folder costs one 304) and the files that
// arrived since the listing last acted on are written through the download's own per-file path.
// Runs one at a time, under the busy guard's flag, never beside a user command; a change seen
// during a run queues one follow-up run. A failed run writes its line and is tried again after
// a wait that doubles up to a cap; a 401 stops it and signs the member out. Nothing of it opens
// a dialog or a message. Lives on the window's thread; made and ended by the home state.
class AutoSync : public QObject {
    Q_OBJECT

public:
    // A child of `state`, which it must not outlive.
    AutoSync(DesktopHomeState& state, QString folder);
    ~AutoSync() override;

    // Ends it: nothing more starts, a run or a settling check under way ends as it would (but
    // tells nobody), and then the object deletes itself (or goes with the state).
    void retire();

    const QString& folder() const { return m_folder; }
    // Stopped by a 401 until the next sign-in makes a new one.
    bool isStopped() const { return m_stopped; }
    // A run is under way.
    bool isRunning() const { return m_running; }
    // The wait before the next attempt while runs fail; none after a success.
    std::optional<std::chrono::milliseconds> retryDelay() const { return m_backoff; }

    // The first run: asks for the listing and sends whatever sync now finds unsent.
    void start();
    // The pause ended: the listing is asked for at once, and what settled meanwhile is sent.
    void resume();

    // For runs that move time forward themselves (the random sequences): the timers that wait
    // fire now, the settling of the changes seen (`settle`), and the poll with any back-off
    // (`poll`). What they start runs as it would; isQuiet() tells when it has ended.
    void fastForward(bool settle, bool poll);
    // No run under way and no settling being checked.
    bool isQuiet() const { return !m_running && !m_settling; }

signals:
    // A run ended, with what it did.
    void runFinished(const ostrel::AutoSyncRun& run);

private:
    enum class Received { Unchanged, Done, Unauthorized };

    void noteChanges(const QList<LocalFileEntry>& files);
    void request(bool send);
    void startWhenFree();
    QCoro::Task<> settleChanges();
    QCoro::Task<> run();
    QCoro::Task<Received> receive(AutoSyncRun& outcome);
    void networkChanged();
    // Tells the run's outcome to the state's listeners.
    void finish(const AutoSyncRun& outcome);
    void deleteWhenQuiet();
    QCoro::Task<bool> hasUnsentChanges(QList<LocalFileEntry> files);
    QString recordPath() const;

    DesktopHomeState& m_state;
    QString m_folder;
    QTimer m_settle;
    QTimer m_poll;
    QTimer m_retry;
    // The files changed since the last run, by path, as the watch's rescan saw them.
    QHash<QString, LocalFileEntry> m_changed;
    QList<LocalFileEntry> m_toSend; // settled changes, for the next run
    bool m_sendWanted = false;
    bool m_sendAll = false; // the next run sends without checking the changed files first
    bool m_pollWanted = false;
    bool m_running = false;
    bool m_settling = false;
    bool m_stopped = false;
    bool m_retired = false;
    std::optional<std::chrono::milliseconds> m_backoff;
    NetworkStatus::Reachability m_reachability = NetworkStatus::Reachability::Unknown;
    // The last listing acted on, with its entity tag; read from the folder's record first.
    std::optional<ListedVersions> m_actedOn;
    QByteArray m_etag;
};

} // namespace ostrel
