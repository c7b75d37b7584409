// The local folder scan: the walk runs on a worker thread so that a large folder does not
// hold up the window; its result is applied here, on the user-interface thread.
#include "home_state.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/scan_directory.h"
#include "sync/scan_folder.h"

#include <QSet>

#include <utility>

namespace ostrel {

QSet<QString> selectedPathsAmong(const QList<LocalFileEntry>& files,
                                 const OrderedStringSet& selected) {
    QSet<QString> present;
    if (!selected.isEmpty()) {
        for (const LocalFileEntry& file : files) {
            if (selected.contains(file.relativePath))
                present.insert(file.relativePath);
        }
    }
    return present;
}

QList<LocalFileEntry> applyScanResult(DesktopHomeState& state, const QString& folder,
                                      ScanDirectoryResult&& walk,
                                      const QSet<QString>& selectedPresent,
                                      const OrderedStringSet& selected) {
    if (!walk.folderExists) {
        state.log(QStringLiteral("선택한 폴더가 없습니다: ") + folder);
        state.update([&] {
            state.localFiles.clear();
            ++state.localFilesRevision;
        });
        return {};
    }

    state.update([&] {
        // The previous scan's entries are freed on a worker: a million of them take a good
        // part of a second. A list that is the one shown already stays as it is.
        if (!state.localFiles.isSharedWith(walk.files)) {
            releaseOffThread(std::exchange(state.localFiles, walk.files));
            ++state.localFilesRevision;
        }
        // A path selected during the walk stays until the next scan.
        state.selectedSyncedPaths.retain([&](const QString& path) {
            return selectedPresent.contains(path) || !selected.contains(path);
        });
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
    return std::move(walk.files);
}

QCoro::Task<QList<LocalFileEntry>> scanFolderOf(DesktopHomeState& state,
                                                QStringList* skippedNames) {
    if (!state.localFolderPath || state.localFolderPath->isEmpty())
        co_return QList<LocalFileEntry>();
    const QString folder = *state.localFolderPath;

    // The walk, and which of the selected paths it found, run on a worker.
    struct Walked {
        ScanDirectoryResult walk;
        QSet<QString> selectedPresent;
    };
    const OrderedStringSet selected = state.selectedSyncedPaths;
    QCoro::Task<Walked> walking = state.offThread([folder, selected] {
        Walked walked{scanDirectory(folder), {}};
        walked.selectedPresent = selectedPathsAmong(walked.walk.files, selected);
        return walked;
    });
    Walked walked = co_await walking;
    if (skippedNames)
        *skippedNames = std::move(walked.walk.skippedNames);
    co_return applyScanResult(state, folder, std::move(walked.walk), walked.selectedPresent,
                              selected);
}

QCoro::Task<QList<LocalFileEntry>> DesktopHomeState::scanFolder() {
    return scanFolderOf(*this, nullptr);
}

} // namespace ostrel
