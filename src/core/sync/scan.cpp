// The local folder scan: the walk runs on a worker thread so that a large folder does not
// hold up the window; its result is applied here, on the user-interface thread.
#include "home_state.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/scan_directory.h"
#include "sync/scan_folder.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace ostrel {

QCoro::Task<QList<LocalFileEntry>> scanFolderOf(DesktopHomeState& state,
                                                QStringList* skippedNames) {
    if (!state.localFolderPath || state.localFolderPath->isEmpty())
        co_return QList<LocalFileEntry>();
    const QString folder = *state.localFolderPath;

    QFuture<ScanDirectoryResult> walking = QtConcurrent::run(scanDirectory, folder);
    ScanDirectoryResult walk = co_await walking;
    if (skippedNames)
        *skippedNames = std::move(walk.skippedNames);

    if (!walk.folderExists) {
        state.log(QStringLiteral("선택한 폴더가 없습니다: ") + folder);
        if (state.mounted) {
            state.update([&] {
                state.localFiles.clear();
                ++state.localFilesRevision;
            });
        }
        co_return QList<LocalFileEntry>();
    }
    if (!state.mounted)
        co_return std::move(walk.files);

    state.update([&] {
        // The previous scan's entries are freed on a worker: a million of them take a good
        // part of a second.
        releaseOffThread(std::exchange(state.localFiles, walk.files));
        ++state.localFilesRevision;
        if (!state.selectedSyncedPaths.isEmpty()) {
            QSet<QString> present;
            for (const LocalFileEntry& file : std::as_const(walk.files)) {
                if (state.selectedSyncedPaths.contains(file.relativePath))
                    present.insert(file.relativePath);
            }
            state.selectedSyncedPaths.retain(
                [&](const QString& path) { return present.contains(path); });
        }
    });
    const QString count = QString::number(walk.files.size());
    if (walk.failures.isEmpty()) {
        state.log(QStringLiteral("폴더 스캔 완료: ") + count + QStringLiteral("개 파일"));
    } else {
        state.log(QStringLiteral("폴더 스캔 완료: ") + count +
                  QStringLiteral("개 파일, 읽기 실패 ") + QString::number(walk.failures.size()) +
                  QStringLiteral("개"));
        const QString& first = walk.failures.first();
        state.log(QStringLiteral("읽기 실패 경로: ") + first);
        if (isPermissionErrorMessage(first))
            state.log(permissionHintLine());
    }
    co_return std::move(walk.files);
}

QCoro::Task<QList<LocalFileEntry>> DesktopHomeState::scanFolder() {
    return scanFolderOf(*this, nullptr);
}

} // namespace ostrel
