// Sync now: scan the group folder, find what changed since the last run or is missing on the
// server, upload it, and write the new manifest.
#include "home_state.h"
#include "off_thread.h"
#include "sync/cancellable_run.h"
#include "sync/manifest.h"
#include "sync/paths.h"
#include "sync/progress_reset.h"
#include "sync/scan_folder.h"

namespace ostrel {

namespace {
struct SyncChanges {
    QList<std::pair<QString, QString>> currentManifest;
    QList<LocalFileEntry> changed;
    QSet<QString> missingOnServer;
};

// One linear pass over the scan with hash lookups; run on a worker thread because a folder
// of 100,000 files takes a noticeable moment.
SyncChanges findSyncChanges(const QString& folder, const QString& manifestFolder,
                            const QList<LocalFileEntry>& scan,
                            const QHash<QString, QString>& previousManifest,
                            const QSet<QString>& serverPaths) {
    SyncChanges changes;
    changes.currentManifest = manifestEntries(manifestFolder, scan);
    // When every scanned path is listed once, in the scan's order (a folder names a file
    // once), entry i is file i's path and present signature: no table of the signatures by
    // path is built beside the manifest.
    const bool inScanOrder =
        folder == manifestFolder && changes.currentManifest.size() == scan.size();
    QHash<QString, QString> current;
    if (!inScanOrder) {
        current.reserve(changes.currentManifest.size());
        for (const auto& [path, signature] : std::as_const(changes.currentManifest))
            current.insert(path, signature);
    }

    for (qsizetype index = 0; index < scan.size(); ++index) {
        const LocalFileEntry& file = scan.at(index);
        const QString relative =
            inScanOrder ? changes.currentManifest.at(index).first : relativePath(folder, file.path);
        const bool onServer = serverPaths.contains(relative);
        const auto previous = previousManifest.constFind(relative);
        const QString* now = nullptr;
        if (inScanOrder) {
            now = &changes.currentManifest.at(index).second;
        } else if (const auto found = current.constFind(relative); found != current.constEnd()) {
            now = &*found;
        }
        const bool unchanged =
            previous != previousManifest.constEnd() && now != nullptr && *previous == *now;
        if (!unchanged || !onServer)
            changes.changed.append(file);
        if (!onServer)
            changes.missingOnServer.insert(relative);
    }
    return changes;
}

SyncProgress scanningProgress() {
    SyncProgress progress;
    progress.phase = SyncProgress::Phase::Scanning;
    return progress;
}
} // namespace

QCoro::Task<> DesktopHomeState::syncNow() {
    if (!groupId) {
        log(QStringLiteral("그룹을 먼저 선택해야 동기화할 수 있습니다."));
        co_return;
    }
    const ProgressReset progressReset(*this);
    const CancellableRun run(*this);
    // The one line of a cancelled run: the uploads the server accepted, and what was left.
    const auto logCancelled = [this](int uploaded, qsizetype left) {
        QString line = QStringLiteral("지금 동기화 취소: 업로드 ") + QString::number(uploaded) +
                       QStringLiteral("개 완료");
        if (left > 0)
            line += QStringLiteral(", 남은 파일 ") + QString::number(left) + QStringLiteral("개");
        log(line);
    };

    const QString folder = co_await ensureSharedFolder();
    if (run.isCancelled()) {
        logCancelled(0, 0);
        co_return;
    }
    const std::optional<qint64> folderId = co_await ensureRemoteSyncFolder();
    if (run.isCancelled()) {
        logCancelled(0, 0);
        co_return;
    }
    log(QStringLiteral("지금 동기화 시작: ") + folder);

    setProgress(scanningProgress(), true);
    QStringList skippedNames;
    QCoro::Task<QList<LocalFileEntry>> scanning = scanFolderOf(*this, &skippedNames);
    QList<LocalFileEntry> scan = co_await scanning;
    for (const QString& name : std::as_const(skippedNames))
        log(QStringLiteral("동기화에서 제외: ") + name +
            QStringLiteral(" (이름이 UTF-8 텍스트가 아니어서 서버에 올릴 수 없습니다)"));
    QHash<QString, QString> previousManifest = co_await loadLocalSyncManifest();
    if (run.isCancelled()) {
        logCancelled(0, 0);
        co_return;
    }
    QSet<QString> serverPaths;
    if (folderId) {
        bool listingCancelled = false;
        try {
            serverPaths = co_await fetchRemoteRelativePaths(*folderId, run.cancellation());
        } catch (const CancelledError&) {
            listingCancelled = true;
        }
        if (listingCancelled) {
            logCancelled(0, 0);
            co_return;
        }
    }

    QCoro::Task<SyncChanges> finding =
        offThread([folder, manifestFolder = localFolderPath.value_or(QString()), scan,
                   previousManifest, serverPaths] {
            return findSyncChanges(folder, manifestFolder, scan, previousManifest, serverPaths);
        });
    SyncChanges changes = co_await finding;
    // The previous manifest is kept until the uploads end: a cancelled run writes from it.
    releaseOffThread(std::move(serverPaths));
    if (run.isCancelled()) {
        logCancelled(0, changes.changed.size());
        co_return;
    }
    const qsizetype changedCount = changes.changed.size();

    int uploadCount = 0;
    if (folderId) {
        QSet<QString> unfinished;
        QSet<QString> failed;
        uploadCount = co_await uploadChangedFiles(std::move(changes.changed),
                                                  std::move(changes.missingOnServer),
                                                  run.cancellation(), &unfinished, &failed);
        // The manifest takes the present signature of every file the run finished; a file it
        // did not reach, or that the server did not take, keeps its old entry (or none), so
        // the next run offers it again and a download does not take it for synced.
        QList<std::pair<QString, QString>> manifest =
            unfinished.isEmpty() && failed.isEmpty()
                ? std::move(changes.currentManifest)
                : manifestAfter(changes.currentManifest, previousManifest,
                                InStep::allBut(unfinished + failed));
        releaseOffThread(std::move(previousManifest), std::move(changes.currentManifest));
        co_await saveLocalSyncManifest(std::move(manifest));
        if (run.isCancelled()) {
            // The server holds what it accepted before the cancel: the lists show it.
            if (uploadCount > 0) {
                co_await refreshRemoteFiles(false);
                co_await refreshStorageUsage();
            }
            logCancelled(uploadCount, unfinished.size());
            co_return;
        }
        co_await refreshRemoteFiles(true);
        if (run.isCancelled()) {
            logCancelled(uploadCount, 0);
            co_return;
        }
    }

    setProgress(scanningProgress(), true);
    co_await scanFolder();

    const QString tail =
        folderId ? QStringLiteral("업로드 ") + QString::number(uploadCount) + QStringLiteral("개")
                 : QStringLiteral("서버 업로드는 폴더 등록 실패로 건너뜀");
    log(QStringLiteral("지금 동기화 완료: 로컬 파일 ") + QString::number(scan.size()) +
        QStringLiteral("개, 변경 ") + QString::number(changedCount) + QStringLiteral("개, ") +
        tail);
    // The final scan has replaced the run's scan everywhere else, so this is its last holder.
    releaseOffThread(std::move(scan));
}

QCoro::Task<> DesktopHomeState::recordFolderStateAfterChange(InStep inStep) {
    const QList<LocalFileEntry> scan = co_await scanFolder();
    QHash<QString, QString> previous = co_await loadLocalSyncManifest();
    // A signature per file: a million of them take over a second, so not on this thread.
    QCoro::Task<QList<std::pair<QString, QString>>> building =
        offThread([folder = localFolderPath.value_or(QString()), scan,
                   previous = std::move(previous), inStep = std::move(inStep)] {
            return manifestAfter(manifestEntries(folder, scan), previous, inStep);
        });
    QList<std::pair<QString, QString>> manifest = co_await building;
    co_await saveLocalSyncManifest(std::move(manifest));
    co_await refreshRemoteFiles(true);
    co_await refreshStorageUsage();
}

} // namespace ostrel
