// Drag-and-drop import: dropped files are copied into the top of the group folder under a
// cleaned name that never replaces an existing file.
#include "errors.h"
#include "home_state.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/local_fs.h"
#include "sync/safe_path.h"

#include <QFile>

#include <optional>

namespace ostrel {

namespace {
// The cleaned name of a dropped path: its last "/"-separated part (the one before a trailing
// "/").
QString droppedFileName(QString path) {
    if (path.endsWith(u'/'))
        path.chop(1);
    return sanitizeFileName(path.mid(path.lastIndexOf(u'/') + 1));
}

struct ImportOutcome {
    enum class Kind { Skipped, Copied, Failed } kind = Kind::Skipped;
    QString copiedTo;
    std::optional<FileSystemError> failure;
};

// Copies one dropped file into folder (blocking; runs on a worker thread). The content goes to
// a temporary name first and gets its final name only when complete: the plain name, else
// "<milliseconds>-<name>", else "<milliseconds>-<n>-<name>".
ImportOutcome importOne(const QString& source, const QString& folder, qint64 nowMs) {
    ImportOutcome outcome;
    const std::optional<localfs::FileStatus> status = localfs::status(source);
    if (!status || status->kind != localfs::FileKind::Regular)
        return outcome;

    const QString name = droppedFileName(source);
    const localfs::Descriptor dir = localfs::openDirectory(folder);
    QByteArray temporary;
    try {
        if (!dir.isValid())
            localfs::throwLastError(QStringLiteral("Cannot open directory"), folder);
        const localfs::Descriptor sourceFile = localfs::openForReading(source);
        if (!sourceFile.isValid())
            localfs::throwLastError(QStringLiteral("Cannot open file"), source);
        const QString firstTarget = folder + u'/' + name;
        const QString copyFailed = QStringLiteral("Cannot copy file");
        localfs::TemporaryFile target = localfs::createTemporarySibling(
            dir, name, TemporaryKind::Import, copyFailed, firstTarget);
        temporary = localfs::nativeName(target.name);
        localfs::copyAll(sourceFile, target.file, source, firstTarget, copyFailed);
        localfs::syncFile(target.file, copyFailed, firstTarget);
        // target.file stays open, and the temporary file locked, until it has its name.

        const QString stamp = QString::number(nowMs);
        for (int counter = 0;; ++counter) {
            const QString candidate =
                counter == 0   ? name
                : counter == 1 ? stamp + u'-' + name
                               : stamp + u'-' + QString::number(counter - 1) + u'-' + name;
            const QString targetPath = folder + u'/' + candidate;
            if (localfs::placeWithoutReplacing(dir, temporary, localfs::nativeName(candidate),
                                               copyFailed,
                                               targetPath) == localfs::PlaceResult::Placed) {
                temporary.clear();
                outcome.kind = ImportOutcome::Kind::Copied;
                outcome.copiedTo = targetPath;
                break;
            }
        }
        localfs::syncDirectory(dir);
    } catch (const FileSystemError& failure) {
        outcome.kind = ImportOutcome::Kind::Failed;
        outcome.failure = failure;
    }
    if (!temporary.isEmpty())
        localfs::removeAt(dir, temporary);
    return outcome;
}
} // namespace

QCoro::Task<> DesktopHomeState::pickFilesToImport() {
    if (!groupId) {
        log(QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요."));
        co_return;
    }
    const std::shared_ptr<FolderPicker> picker = m_deps.platform.folderPicker;
    if (!picker)
        co_return;
    const QStringList chosen = co_await wait(picker->pickFiles(std::nullopt));
    if (chosen.isEmpty())
        co_return;
    co_await importDroppedFiles(chosen);
}

QCoro::Task<> DesktopHomeState::importDroppedFiles(QStringList droppedPaths) {
    if (droppedPaths.isEmpty())
        co_return;
    if (!groupId) {
        log(QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요."));
        co_return;
    }
    try {
        const QString folder = co_await ensureSharedFolder();
        int copied = 0;
        for (const QString& source : std::as_const(droppedPaths)) {
            if (source.isEmpty())
                continue;
            const qint64 nowMs = m_deps.now().toMSecsSinceEpoch();
            QCoro::Task<ImportOutcome> importing =
                offThread([source, folder, nowMs] { return importOne(source, folder, nowMs); });
            const ImportOutcome outcome = co_await importing;
            if (outcome.kind == ImportOutcome::Kind::Failed)
                throw *outcome.failure;
            if (outcome.kind == ImportOutcome::Kind::Copied)
                ++copied;
        }
        co_await scanFolder();
        if (copied > 0)
            log(QStringLiteral("드래그앤드롭 파일 추가: ") + QString::number(copied) +
                QStringLiteral("개"));
    } catch (const std::exception& failure) {
        // The import ends at the failing file; files copied before it stay. It runs outside the
        // busy guard, so it shows the failure itself, as a transient message only.
        showUserMessage(QStringLiteral("파일 추가 실패: ") + diagnosticErrorMessage(failure));
    }
}

void DesktopHomeState::setDraggingFiles(bool value) {
    if (value == draggingFiles || !mounted)
        return;
    update([&] { draggingFiles = value; });
}

} // namespace ostrel
