// The local folder scan: the walk runs on a worker thread so that a large folder does not
// hold up the window; its result is applied here, on the user-interface thread.
#include "home_state.h"
#include "request_helpers.h"
#include "sync/scan_directory.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

QCoro::Task<QList<LocalFileEntry>> DesktopHomeState::scanFolder() {
    if (!localFolderPath || localFolderPath->isEmpty())
        co_return QList<LocalFileEntry>();
    const QString folder = *localFolderPath;

    ScanDirectoryResult walk = co_await QtConcurrent::run(scanDirectory, folder);

    if (!walk.folderExists) {
        log(QStringLiteral("선택한 폴더가 없습니다: ") + folder);
        if (mounted) {
            update([&] {
                localFiles.clear();
                ++localFilesRevision;
            });
        }
        co_return QList<LocalFileEntry>();
    }
    if (!mounted)
        co_return std::move(walk.files);

    update([&] {
        localFiles = walk.files;
        ++localFilesRevision;
        if (!selectedSyncedPaths.isEmpty()) {
            QSet<QString> present;
            for (const LocalFileEntry& file : std::as_const(walk.files)) {
                if (selectedSyncedPaths.contains(file.relativePath))
                    present.insert(file.relativePath);
            }
            selectedSyncedPaths.retain([&](const QString& path) { return present.contains(path); });
        }
    });
    const QString count = QString::number(walk.files.size());
    if (walk.failures.isEmpty()) {
        log(QStringLiteral("폴더 스캔 완료: ") + count + QStringLiteral("개 파일"));
    } else {
        log(QStringLiteral("폴더 스캔 완료: ") + count + QStringLiteral("개 파일, 읽기 실패 ") +
            QString::number(walk.failures.size()) + QStringLiteral("개"));
        const QString& first = walk.failures.first();
        log(QStringLiteral("읽기 실패 경로: ") + first);
        if (isPermissionErrorMessage(first))
            log(permissionHintLine());
    }
    co_return std::move(walk.files);
}

} // namespace ostrel
