// Download from the server: every file of the group's server folder is written into the local
// folder. Each file is received into a temporary file beside its target and renamed over the
// target only when complete, so a failure never leaves a half-written or truncated file, and no
// write ever passes through a symbolic link inside the folder.
#include "cancellation.h"
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "off_thread.h"
#include "request_helpers.h"
#include "sync/cancellable_run.h"
#include "sync/local_edit.h"
#include "sync/local_fs.h"
#include "sync/manifest.h"
#include "sync/paths.h"
#include "sync/progress_reset.h"
#include "sync/safe_path.h"
#include "sync/server_listing.h"
#include "sync/temporary_name.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

namespace {
// A server path whose local place lies behind a symbolic link: this file is refused, the run
// goes on.
class LinkedPathRefused : public std::exception {
public:
    explicit LinkedPathRefused(QString localPath) : m_localPath(std::move(localPath)) {}
    QString reason() const {
        return QStringLiteral("심볼릭 링크를 거치는 경로에는 쓰지 않습니다: ") + m_localPath;
    }
    const char* what() const noexcept override { return "path passes through a symbolic link"; }

private:
    QString m_localPath;
};

// The temporary file of one download. The target's directories are only looked at before the
// request: the temporary file is staged in the deepest of them that already exists, and the
// missing ones are made at commit, after the server has answered with the file, so that a
// directory that cannot be made fails only a download that would otherwise be written. Unless
// committed, the destructor removes the temporary file and the directories the commit created
// (when still empty). The commit is in two steps around the keeping of a local edit: prepare()
// (directories, flush to disk), then place() (the rename), so that an old content is moved
// away only once the new one is safe on disk.
class DownloadTarget {
public:
    // Opens the folder, walks the target's existing parent directories one component at a
    // time without following links, and creates the temporary file in the deepest one. Throws
    // LinkedPathRefused when a component or the target itself is a symbolic link, and
    // FileSystemError when the temporary file cannot be made.
    DownloadTarget(const QString& folder, const QString& localPath) {
        const QStringList segments = localPath.mid(folder.size() + 1).split(u'/');
        m_name = segments.last();
        m_stagePath = folder;
        m_stage = localfs::openDirectory(folder);
        if (!m_stage.isValid())
            localfs::throwLastError(QStringLiteral("Cannot open directory"), folder);
        qsizetype i = 0;
        for (; i + 1 < segments.size(); ++i) {
            const QString& segment = segments[i];
            const QByteArray name = localfs::nativeName(segment);
            const std::optional<localfs::FileStatus> status = localfs::statusAt(m_stage, name);
            // Missing, or something the commit cannot enter (a file, a name the system
            // refuses): left to the commit, which reports it if the file comes.
            if (!status || status->kind != localfs::FileKind::Directory) {
                if (status && status->kind == localfs::FileKind::SymbolicLink)
                    throw LinkedPathRefused(relativeUpTo(segments, i));
                break;
            }
            localfs::Descriptor next = localfs::openDirectoryNoFollow(m_stage, name);
            if (!next.isValid()) {
                if (errno == ELOOP)
                    throw LinkedPathRefused(relativeUpTo(segments, i));
                break;
            }
            m_stage = std::move(next);
            m_stagePath += u'/' + segment;
            m_relative = relativeUpTo(segments, i);
        }
        m_missing = segments.mid(i, segments.size() - 1 - i);

        const QString openFailed = QStringLiteral("Cannot open file");
        std::optional<quint32> permissions;
        if (m_missing.isEmpty())
            permissions = checkTarget(m_stage);
        localfs::TemporaryFile temporary = localfs::createTemporarySibling(
            m_stage, m_name, TemporaryKind::Download, openFailed, targetPath(), permissions);
        m_temporaryName = std::move(temporary.name);
        m_temporaryFile = std::move(temporary.file);
    }

    ~DownloadTarget() {
        // Removed while still held, so that no sweep sees it unheld first.
        if (m_temporaryFile.isValid())
            localfs::removeAt(m_stage, localfs::nativeName(m_temporaryName));
        m_temporaryFile.reset();
        // Deepest first; a directory that meanwhile holds something stays.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            localfs::removeDirectoryAt(it->parent, it->name);
    }

    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;
    // Handed to the worker that commits it, and back: a moved-from target holds nothing.
    DownloadTarget(DownloadTarget&&) = default;
    DownloadTarget& operator=(DownloadTarget&&) = default;

    QString temporaryPath() const { return m_stagePath + u'/' + m_temporaryName; }
    QString targetPath() const {
        QString path = m_stagePath;
        for (const QString& segment : m_missing)
            path += u'/' + segment;
        return path + u'/' + m_name;
    }

    // A file that writes into the temporary file through the descriptor already held, for the
    // transport: no path is looked up again while the body arrives.
    std::shared_ptr<QFile> openSink() const {
        auto sink = std::make_shared<QFile>();
        localfs::Descriptor held = m_temporaryFile.duplicate();
        if (!held.isValid())
            localfs::throwLastError(QStringLiteral("Cannot open file"), temporaryPath());
        if (!sink->open(held.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            throw localfs::errorFrom(QStringLiteral("Cannot open file"), temporaryPath(), EBADF);
        held.release();
        return sink;
    }

    // Makes the missing directories (without following links) and flushes the complete
    // temporary file to disk: only the rename is left. Throws LinkedPathRefused when a link
    // took the place of a directory meanwhile, and FileSystemError.
    void prepare() {
        const QString creationFailed = QStringLiteral("Creation failed");
        localfs::Descriptor dir = m_stage.duplicate();
        QString path = m_stagePath;
        QString relative = m_relative;
        for (const QString& segment : std::as_const(m_missing)) {
            path += u'/' + segment;
            relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + segment;
            const QByteArray name = localfs::nativeName(segment);
            if (localfs::makeDirectoryAt(dir, name))
                m_created.push_back({dir.duplicate(), name});
            else if (errno != EEXIST)
                localfs::throwLastError(creationFailed, path);
            localfs::Descriptor next = localfs::openDirectoryNoFollow(dir, name);
            if (!next.isValid()) {
                if (errno == ELOOP)
                    throw LinkedPathRefused(relative);
                localfs::throwLastError(creationFailed, path);
            }
            dir = std::move(next);
        }
        if (!m_missing.isEmpty())
            checkTarget(dir);
        m_targetDir = std::move(dir);
        localfs::syncFile(m_temporaryFile, QStringLiteral("Cannot flush file"), targetPath());
    }

    // After prepare(): true when a regular file at the target holds a local edit, that is when
    // its signature is not `recorded` (the last run's) and its content is not what arrived. A
    // file that cannot be compared counts as edited: keeping it costs nothing, losing it
    // cannot be undone.
    bool existingIsEdited(const std::optional<QString>& recorded) const {
        const QByteArray name = localfs::nativeName(m_name);
        const std::optional<QString> signature = currentSignatureAt(m_targetDir, name);
        if (!signature || (recorded && *recorded == *signature))
            return false;
        try {
            const localfs::Descriptor existing = localfs::openForReadingAt(m_targetDir, name);
            const localfs::Descriptor arrived =
                localfs::openForReadingAt(m_stage, localfs::nativeName(m_temporaryName));
            if (!existing.isValid() || !arrived.isValid())
                return true;
            return contentsDiffer(existing, targetPath(), arrived, temporaryPath());
        } catch (const FileSystemError&) {
            return true;
        }
    }

    // After prepare(): moves the file at the target out of the way, relative to the target's
    // directory as the walk opened it. Throws FileSystemError.
    KeptLocalEdit keepExisting(const QDateTime& localTime) const {
        const QString path = targetPath();
        return keepLocalEdit(m_targetDir, path.left(path.size() - m_name.size() - 1), m_name,
                             localTime);
    }

    // After prepare(): renames the temporary file over the target. Throws FileSystemError.
    void place() {
        localfs::renameBetween(m_stage, localfs::nativeName(m_temporaryName), m_targetDir,
                               localfs::nativeName(m_name), QStringLiteral("Cannot rename file"),
                               targetPath());
        m_temporaryFile.reset();
        m_created.clear();
        localfs::syncDirectory(m_targetDir);
        if (!m_missing.isEmpty())
            localfs::syncDirectory(m_stage);
    }

private:
    static QString relativeUpTo(const QStringList& segments, qsizetype last) {
        return segments.mid(0, last + 1).join(u'/');
    }

    // The target's permission bits when a file is there to replace. Throws LinkedPathRefused
    // for a link and FileSystemError for a directory.
    std::optional<quint32> checkTarget(const localfs::Descriptor& dir) const {
        const std::optional<localfs::FileStatus> status =
            localfs::statusAt(dir, localfs::nativeName(m_name));
        if (!status)
            return std::nullopt;
        if (status->kind == localfs::FileKind::SymbolicLink) {
            QStringList parts{m_relative};
            parts.removeAll(QString());
            parts += m_missing;
            parts.append(m_name);
            throw LinkedPathRefused(parts.join(u'/'));
        }
        if (status->kind == localfs::FileKind::Directory)
            throw localfs::errorFrom(QStringLiteral("Cannot open file"), targetPath(), EISDIR);
        // The replaced file keeps its permissions, as an in-place write would.
        return status->permissions;
    }

    struct CreatedDirectory {
        localfs::Descriptor parent;
        QByteArray name;
    };
    localfs::Descriptor m_stage; // the deepest existing directory: holds the temporary file
    QString m_stagePath;
    QString m_relative;    // m_stage's path below the folder ("" for the folder itself)
    QStringList m_missing; // the directories below m_stage still to be made, in order
    QString m_name;
    QString m_temporaryName;
    localfs::Descriptor m_temporaryFile; // open, and so locked, until committed or removed
    localfs::Descriptor m_targetDir;     // the target's directory, once prepared
    std::vector<CreatedDirectory> m_created;
};

// A target made ready for its rename, and whether the file it replaces holds a local edit.
struct PreparedTarget {
    DownloadTarget target;
    bool edited = false;
};

struct ServerFile {
    qint64 id = 0;
    QString relativePath; // as received
    qint64 sizeBytes = 0; // for the progress only; 0 when the listing does not say
};

// The usable elements of a listing: objects with an integer "id" and a "relative_path" that is
// not blank. Anything else is skipped without a line.
QList<ServerFile> usableServerFiles(const Json& list) {
    QList<ServerFile> files;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        const Json* id = jsonMember(element, "id");
        const Json* path = jsonMember(element, "relative_path");
        if (!id || !path)
            continue;
        const std::optional<qint64> fileId = jsonInt(*id);
        const QString relative = jsonTextForm(*path);
        if (!fileId || relative.trimmed().isEmpty())
            continue;
        qint64 size = 0;
        if (const Json* sizeValue = jsonMember(element, "size_bytes"))
            size = std::max<qint64>(0, jsonInt(*sizeValue).value_or(0));
        files.append({*fileId, relative, size});
    }
    return files;
}

} // namespace

QCoro::Task<> DesktopHomeState::downloadRemoteFilesToLocal() {
    if (!memberId) {
        log(QStringLiteral("서버 기준 내려받기 불가: 로그인 정보가 없습니다."));
        co_return;
    }
    const CancellableRun run(*this);
    const QString folder = co_await ensureSharedFolder();
    const std::optional<qint64> folderId = co_await ensureRemoteSyncFolder();
    if (!folderId) {
        log(QStringLiteral("서버 기준 내려받기 불가: 그룹 공유폴더 ID가 없습니다."));
        co_return;
    }
    const ProgressReset progressReset(*this);
    log(QStringLiteral("서버 기준 내려받기 시작: ") + folder);

    int written = 0;
    qsizetype done = 0;
    qsizetype listed = 0;
    // The local paths written: never taken for local edits later in the run, and recorded in
    // the manifest of a cancelled run.
    QSet<QString> writtenPaths;
    bool cancelled = run.isCancelled();
    try {
        const QString member = QString::number(*memberId);
        const QByteArray noTag;
        HttpResponse listing =
            co_await requestFileListing(*memberId, folderId, noTag, run.cancellation());
        const QList<ServerFile> files =
            co_await convertServerListing(*this, std::move(listing), usableServerFiles);
        listed = files.size();
        // The signatures of the last run tell a local edit from a file as the last run left it.
        const QHash<QString, QString> manifest = co_await loadLocalSyncManifest();

        SyncProgress progressState;
        progressState.phase = SyncProgress::Phase::Downloading;
        progressState.filesTotal = files.size();
        for (const ServerFile& file : files)
            progressState.bytesTotal += file.sizeBytes;
        setProgress(progressState, true);

        for (const ServerFile& file : files) {
            if (run.isCancelled()) {
                cancelled = true;
                break;
            }
            progressState.currentPath = file.relativePath;
            setProgress(progressState);
            const qint64 bytesBefore = progressState.bytesDone;
            const qint64 movedBefore = progressState.bytesMoved;
            const auto finishFile = [&] {
                ++done;
                ++progressState.filesDone;
                progressState.bytesDone = bytesBefore + file.sizeBytes;
                setProgress(progressState);
            };

            const QString localPath = safeLocalPathForRelativePath(folder, file.relativePath);
            // A name of the client's own temporary files would be swept by the next scan, and
            // then taken for missing locally.
            if (isTemporarySiblingName(localfs::nativeName(localPath.section(u'/', -1)))) {
                log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                    QStringLiteral("클라이언트의 임시 파일 이름이어서 내려받지 않습니다"));
                finishFile();
                continue;
            }
            std::optional<DownloadTarget> target;
            try {
                target.emplace(folder, localPath);
            } catch (const LinkedPathRefused& refused) {
                log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                    refused.reason());
                finishFile();
                continue;
            }

            HttpRequest request;
            request.method = "GET";
            request.url = apiUri(QStringLiteral("/sync/files/") + QString::number(file.id) +
                                 QStringLiteral("/download"));
            const QList<std::pair<QString, QString>> query = {
                {QStringLiteral("member_id"), member}};
            request.url.setQuery(formEncodedQuery(query), QUrl::StrictMode);
            request.headers = headers();
            request.responseFile = target->temporaryPath();
            request.responseSink = target->openSink();
            const auto closeSink = qScopeGuard([sink = request.responseSink] { sink->close(); });
            request.timeout = m_deps.timings.transfer;
            request.timeoutCountsInactivity = true;
            request.downloadProgress = [this, &progressState, bytesBefore,
                                        movedBefore](qint64 received, qint64) {
                progressState.bytesDone = bytesBefore + received;
                progressState.bytesMoved = movedBefore + received;
                setProgress(progressState);
            };
            request.cancellation = run.cancellation();
            HttpResponse response;
            try {
                response = co_await send(std::move(request));
            } catch (const CancelledError&) {
                // The temporary file goes with the target; the old content stays in place.
                cancelled = true;
            }
            if (cancelled)
                break;
            if (!response.ok()) {
                log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                    apiErrorMessage(response));
                finishFile();
                continue;
            }

            // Made ready off the window's thread: the missing directories, the flush to disk
            // (a large file takes a while), and whether a file in the way holds a local edit,
            // compared with what arrived. A file this run wrote already (two server paths onto
            // one local file) is no local edit. The target goes to the worker and comes back;
            // one that fails is removed there. A link met on the way fails this file only; any
            // other failure ends the run.
            const QString relative = relativePath(folder, localPath);
            std::optional<QString> recorded;
            if (const auto entry = manifest.constFind(relative); entry != manifest.constEnd())
                recorded = *entry;
            const bool mayBeEdited = !writtenPaths.contains(localPath);
            QCoro::Task<PreparedTarget> preparing =
                offThread([complete = std::move(*target), recorded, mayBeEdited]() mutable {
                    complete.prepare();
                    const bool edited = mayBeEdited && complete.existingIsEdited(recorded);
                    return PreparedTarget{std::move(complete), edited};
                });
            target.reset();
            std::optional<QString> refused;
            bool edited = false;
            try {
                PreparedTarget prepared = co_await preparing;
                target.emplace(std::move(prepared.target));
                edited = prepared.edited;
            } catch (const LinkedPathRefused& refusal) {
                refused = refusal.reason();
            }
            if (refused) {
                log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                    *refused);
                finishFile();
                continue;
            }

            // A local file changed since the last run is not lost: now that the server's
            // content is safe on disk, the old content goes to the trash, or beside it.
            if (edited) {
                try {
                    const KeptLocalEdit kept = target->keepExisting(m_deps.now());
                    log(QStringLiteral("로컬 변경 보존: ") + relative +
                        (kept.inTrash
                             ? QStringLiteral(" → 휴지통")
                             : QStringLiteral(" → ") + relativePath(folder, kept.keptPath)));
                } catch (const FileSystemError& failure) {
                    log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                        diagnosticErrorMessage(failure));
                    finishFile();
                    continue;
                }
            }

            QCoro::Task<DownloadTarget> placing =
                offThread([complete = std::move(*target)]() mutable {
                    complete.place();
                    return std::move(complete);
                });
            target.reset();
            co_await placing;
            ++written;
            writtenPaths.insert(localPath);
            finishFile();
        }

        if (!cancelled) {
            const SyncProgress scanning{SyncProgress::Phase::Scanning, {}, 0, 0, 0, 0, 0};
            setProgress(scanning, true);
            // Only the files written are in step with the server: one that failed, or that the
            // server does not have, keeps its entry, so a local edit in it is still kept later.
            QSet<QString> writtenRelative;
            for (const QString& path : std::as_const(writtenPaths))
                writtenRelative.insert(relativePath(folder, path));
            co_await recordFolderStateAfterChange(InStep::only(std::move(writtenRelative)));
            log(QStringLiteral("서버 기준 내려받기 완료: ") + QString::number(written) +
                QStringLiteral("개"));
            co_return;
        }
    } catch (const CancelledError&) {
        cancelled = true; // the listing was aborted
    } catch (const std::exception& failure) {
        log(QStringLiteral("서버 기준 내려받기 실패: ") + diagnosticErrorMessage(failure));
        if (isPermissionError(failure))
            log(permissionHintLine());
        co_return;
    }

    // Cancelled: the files written so far are recorded as the download left them, every other
    // entry of the manifest stays as it was, and nothing more is sent.
    if (!writtenPaths.isEmpty()) {
        QHash<QString, QString> previous = co_await loadLocalSyncManifest();
        for (const QString& path : std::as_const(writtenPaths)) {
            if (const std::optional<QString> signature = currentSignature(path))
                previous.insert(relativePath(folder, path), *signature);
        }
        QStringList paths = previous.keys();
        paths.sort();
        QList<std::pair<QString, QString>> entries;
        entries.reserve(paths.size());
        for (const QString& path : std::as_const(paths))
            entries.append({path, previous.value(path)});
        try {
            co_await saveLocalSyncManifest(std::move(entries));
        } catch (const std::exception& failure) {
            log(QStringLiteral("서버 기준 내려받기 실패: ") + diagnosticErrorMessage(failure));
        }
    }
    QString line = QStringLiteral("서버 기준 내려받기 취소: ") + QString::number(written) +
                   QStringLiteral("개 완료");
    if (listed - done > 0)
        line +=
            QStringLiteral(", 남은 파일 ") + QString::number(listed - done) + QStringLiteral("개");
    log(line);
}

} // namespace ostrel
