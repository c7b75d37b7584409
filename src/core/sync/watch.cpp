// The background watch: notifications from the folder and every directory in it, and a periodic
// tick, coalesced by a one-shot debounce timer into a rescan that re-reads only the directories
// that changed. It never uploads; sync now does that.
#include "home_state.h"
#include "off_thread.h"
#include "sync/folder_watch.h"
#include "sync/scan_folder.h"

#include <QTimer>

namespace ostrel {

namespace {
// A scan started by the debounce timer; nothing waits for it. It gives exactly what a whole
// walk of the folder gives, list and lines alike.
QCoro::Task<> scanWatchedFolder(DesktopHomeState* state, bool wanted) {
    FolderWatch* watch = state->folderWatchSubscription.get();
    if (!watch || state->localFolderPath != watch->folder()) {
        // The folder is not the one watched (a folder chosen meanwhile): walked whole.
        if (wanted)
            co_await state->scanFolder();
        co_return;
    }
    const QString folder = watch->folder();
    const std::optional<FolderIndex::Scan> scan = co_await state->wait(watch->scan(wanted));
    if (!scan)
        co_return;
    if (state->folderWatchSubscription.get() == watch && watch->takeLimitNotice())
        state->log(QStringLiteral("비동기 동기화 감시 한도 도달: 하위 폴더의 변경은 주기 스캔으로 "
                                  "확인합니다: ") +
                   folder);
    if (state->localFolderPath != folder)
        co_return;
    const OrderedStringSet selected = state->selectedSyncedPaths;
    QSet<QString> present;
    if (!selected.isEmpty()) {
        QList<LocalFileEntry> files = scan->result.files;
        // A named task: GCC 12 miscompiles a capturing lambda built inside a co_await.
        QCoro::Task<QSet<QString>> finding = state->offThread(
            [files = std::move(files), selected] { return selectedPathsAmong(files, selected); });
        present = co_await finding;
        if (state->localFolderPath != folder)
            co_return;
    }
    ScanDirectoryResult result = scan->result;
    applyScanResult(*state, folder, std::move(result), present, selected);
    if (!scan->changed.isEmpty())
        emit state->folderFilesChanged(scan->changed);
}
} // namespace

QCoro::Task<> DesktopHomeState::startAsyncFolderSync() {
    folderWatchSubscription.reset();
    periodicSyncTimer.reset();
    updateAutoSync(); // none without a watch

    const QString folder = co_await ensureSharedFolder();
    // A screen that went away keeps no watch: disposal has already released it. (The folder may
    // be known without any wait, so this is asked here.)
    if (!mounted)
        co_return;

    // Replaced again here: another start may have finished while this one waited.
    FolderWatch::Options options;
    options.fullWalk = m_deps.timings.fullWalk;
    options.maxWatches = m_deps.timings.maxWatches;
    folderWatchSubscription = std::make_unique<FolderWatch>(folder, options, workerPool());
    connect(folderWatchSubscription.get(), &FolderWatch::changed, this, [this] {
        emit folderEvent();
        scheduleAsyncFolderScan();
    });
    if (!folderWatchSubscription->watchesFolder()) {
        log(QStringLiteral("비동기 동기화 감시 오류: ") +
            QStringLiteral("Cannot watch the directory '%1'").arg(folder));
    }

    periodicSyncTimer = std::make_unique<QTimer>();
    periodicSyncTimer->setInterval(m_deps.timings.periodicScan);
    connect(periodicSyncTimer.get(), &QTimer::timeout, this, [this] { scheduleAsyncFolderScan(); });
    periodicSyncTimer->start();

    log(QStringLiteral("비동기 동기화 감시 시작: ") + folder);
    // Every directory is watched from now on: the index is built at once, quietly.
    startDetached(scanWatchedFolder(this, false));
    updateAutoSync();
}

void DesktopHomeState::scheduleAsyncFolderScan() {
    if (!mounted)
        return;
    if (!scanDebounceTimer) {
        scanDebounceTimer = std::make_unique<QTimer>();
        scanDebounceTimer->setSingleShot(true);
        connect(scanDebounceTimer.get(), &QTimer::timeout, this,
                [this] { startDetached(scanWatchedFolder(this, true)); });
    }
    // Restarting the one timer cancels the pending scan and arms a new one.
    scanDebounceTimer->setInterval(m_deps.timings.scanDebounce);
    scanDebounceTimer->start();
}

} // namespace ostrel
