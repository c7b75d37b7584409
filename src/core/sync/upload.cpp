// The upload step of sync now: each changed file is streamed to the server's sync folder, and
// an accepted upload is remembered in the preferences store under the file's record key.
#include "cancellation.h"
#include "errors.h"
#include "home_state.h"
#include "request_helpers.h"
#include "sync/local_fs.h"
#include "sync/paths.h"
#include "sync/signature.h"

#include <QEventLoopLocker>

namespace ostrel {

namespace {
// True when a regular file (following links) exists at path.
bool regularFileExists(const QString& path) {
    const std::optional<localfs::FileStatus> status = localfs::status(path);
    return status && status->kind == localfs::FileKind::Regular;
}

// Opens the file for reading and closes it again, so that a refused read is reported before
// anything is sent. Throws FileSystemError with the OS error code.
void checkReadable(const QString& path) {
    if (!localfs::openForReading(path).isValid())
        localfs::throwLastError(QStringLiteral("Cannot open file"), path);
}
} // namespace

QCoro::Task<int> DesktopHomeState::uploadChangedFiles(QList<LocalFileEntry> files,
                                                      QSet<QString> missingOnServer,
                                                      std::shared_ptr<Cancellation> cancellation,
                                                      QSet<QString>* unfinished,
                                                      QSet<QString>* failed) {
    if (!memberId || !syncFolderId) {
        log(QStringLiteral("업로드 불가: 로그인 또는 그룹 공유폴더 ID가 없습니다."));
        co_return 0;
    }
    if (!localFolderPath || localFolderPath->isEmpty()) {
        log(QStringLiteral("업로드 불가: 로컬 폴더가 지정되지 않았습니다."));
        co_return 0;
    }
    const qint64 member = *memberId;
    const qint64 folderId = *syncFolderId;
    const QString folder = *localFolderPath;

    Preferences& prefs = m_preferences;
    co_await wait(prefs.open());

    // Files whose record already holds their signature while the server lists them cost one
    // cached lookup each and nothing else.
    struct Pending {
        LocalFileEntry file;
        QString signature;
        QString recordKey;
        QString relative;
    };
    QList<Pending> pending;
    qint64 bytesTotal = 0;
    for (const LocalFileEntry& file : std::as_const(files)) {
        QString signature = localFileSignature(file);
        QString recordKey = uploadRecordKey(folderId, file.path);
        QString relative = relativePath(folder, file.path);
        if (!missingOnServer.contains(relative) && prefs.cachedString(recordKey) == signature)
            continue;
        bytesTotal += file.sizeBytes;
        pending.append({file, std::move(signature), std::move(recordKey), std::move(relative)});
    }
    files.clear();

    SyncProgress progressState;
    progressState.phase = SyncProgress::Phase::Uploading;
    progressState.filesTotal = pending.size();
    progressState.bytesTotal = bytesTotal;
    setProgress(progressState, true);

    int uploaded = 0;
    // After a cancel: the files from `index` on were not finished.
    const auto stopAt = [&](qsizetype index) {
        if (unfinished) {
            for (qsizetype i = index; i < pending.size(); ++i)
                unfinished->insert(pending[i].relative);
        }
    };
    const auto isCancelled = [&] {
        return cancellation && cancellation->isCancelled();
    };
    const auto markFailed = [&](const Pending& item) {
        if (failed)
            failed->insert(item.relative);
    };
    // A file that cannot be read, before or while it is sent: its line, the permission hint for
    // a refused read, and the run goes on with the next file.
    const auto reportReadFailure = [&](const Pending& item, const FileSystemError& failure) {
        markFailed(item);
        log(QStringLiteral("파일 읽기 실패: ") + item.file.relativePath + u' ' +
            diagnosticErrorMessage(failure));
        if (isPermissionError(failure))
            log(permissionHintLine());
    };
    for (qsizetype index = 0; index < pending.size(); ++index) {
        if (isCancelled()) {
            stopAt(index);
            co_return uploaded;
        }
        const Pending& item = pending[index];
        progressState.currentPath = item.file.relativePath;
        setProgress(progressState);
        const qint64 bytesBefore = progressState.bytesDone;
        const qint64 movedBefore = progressState.bytesMoved;
        const auto finishFile = [&] {
            ++progressState.filesDone;
            progressState.bytesDone = bytesBefore + item.file.sizeBytes;
        };

        if (!regularFileExists(item.file.path)) {
            finishFile();
            continue;
        }
        try {
            checkReadable(item.file.path);
        } catch (const FileSystemError& failure) {
            reportReadFailure(item, failure);
            finishFile();
            continue;
        }

        HttpRequest request;
        request.method = "PUT";
        request.url = apiUri(QStringLiteral("/sync/files"));
        const QList<std::pair<QString, QString>> query = {
            {QStringLiteral("member_id"), QString::number(member)},
            {QStringLiteral("folder_id"), QString::number(folderId)},
            {QStringLiteral("relative_path"), item.relative},
            {QStringLiteral("modified_at"),
             utcTimestamp(item.file.modifiedAt, item.file.modifiedAtMicros)},
        };
        request.url.setQuery(formEncodedQuery(query), QUrl::StrictMode);
        request.headers = binaryHeaders();
        request.bodyFile = item.file.path;
        request.timeout = m_deps.timings.transfer;
        request.timeoutCountsInactivity = true;
        request.uploadProgress = [this, &progressState, bytesBefore, movedBefore](qint64 done,
                                                                                  qint64) {
            progressState.bytesDone = bytesBefore + done;
            progressState.bytesMoved = movedBefore + done;
            setProgress(progressState);
        };
        request.cancellation = cancellation;

        // From the request until its record is stored, the application does not quit (closing
        // the window quits it): an upload the server accepted must find its record, or the next
        // run sends it again.
        const QEventLoopLocker keepRunning;
        HttpResponse response;
        try {
            response = co_await send(std::move(request), Until::Destroyed);
        } catch (const CancelledError&) {
            // Aborted before the server answered: this file is not finished.
            stopAt(index);
            co_return uploaded;
        } catch (const FileSystemError& failure) {
            // The body is read while it is sent: a file that became unreadable is a read
            // failure of this file, not of the run.
            endIfDisposed();
            reportReadFailure(item, failure);
            finishFile();
            continue;
        }
        // Recorded even when the screen closed meanwhile: the server holds the file.
        if (response.ok()) {
            co_await wait(prefs.setString(item.recordKey, item.signature), Until::Destroyed);
            ++uploaded;
        }
        endIfDisposed();
        if (!response.ok()) {
            markFailed(item);
            log(QStringLiteral("파일 업로드 실패: ") + item.file.relativePath + u' ' +
                apiErrorMessage(response));
        }
        finishFile();
        setProgress(progressState);
    }
    if (isCancelled())
        co_return uploaded; // every file was finished; the refreshes are not sent

    if (uploaded > 0)
        log(QStringLiteral("비동기 업로드 완료: ") + QString::number(uploaded) +
            QStringLiteral("개"));
    co_await refreshRemoteFiles(false);
    co_await refreshStorageUsage();
    co_return uploaded;
}

} // namespace ostrel
