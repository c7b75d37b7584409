// The background watch: change events of the folder's entries (entries coming and going, and
// files written in place) and a periodic tick, coalesced by a one-shot debounce timer into a
// rescan. It never uploads; sync now does that.
#include "home_state.h"
#include "sync/entry_notifier.h"

#include <QFileSystemWatcher>
#include <QTimer>

namespace ostrel {

namespace {
// A scan started by the debounce timer; nothing waits for it.
QCoro::Task<> scanInBackground(DesktopHomeState* state) {
    co_await state->scanFolder();
}
} // namespace

QCoro::Task<> DesktopHomeState::startAsyncFolderSync() {
    folderWatchSubscription.reset();
    periodicSyncTimer.reset();

    const QString folder = co_await ensureSharedFolder();
    // A screen that went away meanwhile keeps no watch: disposal has already released it.
    if (!mounted)
        co_return;

    // Replaced again here: another start may have finished while this one waited.
    folderWatchSubscription = std::make_unique<QFileSystemWatcher>();
    connect(folderWatchSubscription.get(), &QFileSystemWatcher::directoryChanged, this,
            [this] { scheduleAsyncFolderScan(); });
    // Qt's watcher reports entries that come and go, but not a file of the folder written to
    // in place or changed in its attributes: the system's own notification of the folder's
    // entries adds those. A child of the subscription, so it goes with it.
    const auto* inPlace = new EntryNotifier(folder, folderWatchSubscription.get());
    connect(inPlace, &EntryNotifier::changed, this, [this] { scheduleAsyncFolderScan(); });
    if (!folderWatchSubscription->addPath(folder)) {
        log(QStringLiteral("비동기 동기화 감시 오류: ") +
            QStringLiteral("Cannot watch the directory '%1'").arg(folder));
    }

    periodicSyncTimer = std::make_unique<QTimer>();
    periodicSyncTimer->setInterval(m_deps.timings.periodicScan);
    connect(periodicSyncTimer.get(), &QTimer::timeout, this, [this] { scheduleAsyncFolderScan(); });
    periodicSyncTimer->start();

    log(QStringLiteral("비동기 동기화 감시 시작: ") + folder);
}

void DesktopHomeState::scheduleAsyncFolderScan() {
    if (!mounted)
        return;
    if (!scanDebounceTimer) {
        scanDebounceTimer = std::make_unique<QTimer>();
        scanDebounceTimer->setSingleShot(true);
        connect(scanDebounceTimer.get(), &QTimer::timeout, this,
                [this] { startDetached(scanInBackground(this)); });
    }
    // Restarting the one timer cancels the pending scan and arms a new one.
    scanDebounceTimer->setInterval(m_deps.timings.scanDebounce);
    scanDebounceTimer->start();
}

} // namespace ostrel
