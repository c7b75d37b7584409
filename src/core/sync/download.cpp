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
#include "sync/listing_elements.h"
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
    std::optional<QString> signature; // of what arrived, before the rename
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
        std::optional<std::pair<qint64, QString>> usable = usableListedFile(element);
        if (!usable)
            continue;
        auto& [fileId, relative] = *usable;
        qint64 size = 0;
        if (const Json* sizeValue = jsonMember(element, "size_bytes"))
            size = std::max<qint64>(0, jsonInt(*sizeValue).value_or(0));
        files.append({fileId, std::move(relative), size});
    }
    return files;
}

// How one file of a download run ended.
struct FileOutcome {
    enum class Kind { Written, Failed, Cancelled };
    Kind kind = Kind::Written;
    QString line; // Failed: the line that says why
    // Written: the file's local path, whether a local edit was kept aside, and the signature
    // of what arrived as it was before the rename (the rename keeps size and time, and a write
    // to the file after it, an edit, must not pass for the download).
    QString localPath;
    bool keptLocalEdit = false;
    std::optional<QString> signature;

    static FileOutcome written() { return {Kind::Written, {}, {}, false, {}}; }
    static FileOutcome failed(const ServerFile& file, const QString& reason) {
        return {Kind::Failed,
                QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' + reason,
                {},
                false,
                {}};
    }
    static FileOutcome cancelled() { return {Kind::Cancelled, {}, {}, false, {}}; }
};

// One download run, as its steps share it.
struct DownloadRun {
    QString member; // as the requests name it
    QString folder;
    std::shared_ptr<Cancellation> cancellation;
    // The signatures of the last run: they tell a local edit from a file as that run left it.
    QHash<QString, QString> manifest;
    SyncProgress progress;
    qint64 fileBytesBefore = 0; // of the file under way: progress.bytesDone at its start
    qint64 fileMovedBefore = 0; // and progress.bytesMoved
    qsizetype listed = 0;
    qsizetype done = 0;
    int written = 0;
    // The local paths written: never taken for local edits later in the run, and the files the
    // manifest records as in step with the server.
    QSet<QString> writtenPaths;
};

// The request for one file's content, received into the target's temporary file through the
// descriptor the target already holds.
HttpRequest contentRequest(DesktopHomeState& state, const ServerFile& file,
                           const DownloadTarget& target, DownloadRun& run) {
    HttpRequest request;
    request.method = "GET";
    request.url = state.apiUri(QStringLiteral("/sync/files/") + QString::number(file.id) +
                               QStringLiteral("/download"));
    const QList<std::pair<QString, QString>> query = {{QStringLiteral("member_id"), run.member}};
    request.url.setQuery(formEncodedQuery(query), QUrl::StrictMode);
    request.headers = state.headers();
    request.responseFile = target.temporaryPath();
    request.responseSink = target.openSink();
    request.timeout = state.dependencies().timings.transfer;
    request.timeoutCountsInactivity = true;
    request.downloadProgress = [&state, &run](qint64 received, qint64) {
        run.progress.bytesDone = run.fileBytesBefore + received;
        run.progress.bytesMoved = run.fileMovedBefore + received;
        state.setProgress(run.progress);
    };
    request.cancellation = run.cancellation;
    return request;
}

// Moves a local edit out of the way of the server's content: the line that says where it went.
// Throws FileSystemError when it could be kept nowhere.
QString keepLocalEditLine(const DownloadTarget& target, const QString& relative,
                          const DownloadRun& run, const QDateTime& now) {
    const KeptLocalEdit kept = target.keepExisting(now);
    return QStringLiteral("로컬 변경 보존: ") + relative +
           (kept.inTrash ? QStringLiteral(" → 휴지통")
                         : QStringLiteral(" → ") + relativePath(run.folder, kept.keptPath));
}

// Downloads one file: its place, its content into a temporary file, the commit made ready, a
// local edit kept, and the rename. A failure of this file only is its outcome; a failure that
// ends the run is thrown.
QCoro::Task<FileOutcome> downloadOne(DesktopHomeState& state, const ServerFile& file,
                                     DownloadRun& run) {
    // 1. The place. A name of the client's own temporary files would be swept by the next scan,
    // and then taken for missing locally; a path through a symbolic link is refused.
    const QString localPath = safeLocalPathForRelativePath(run.folder, file.relativePath);
    if (isTemporarySiblingName(localfs::nativeName(localPath.section(u'/', -1))))
        co_return FileOutcome::failed(
            file, QStringLiteral("클라이언트의 임시 파일 이름이어서 내려받지 않습니다"));
    std::optional<DownloadTarget> target;
    try {
        target.emplace(run.folder, localPath);
    } catch (const LinkedPathRefused& refused) {
        co_return FileOutcome::failed(file, refused.reason());
    }

    // 2. The content. A cancel leaves the old content in place; the temporary file goes with
    // the target.
    HttpRequest request = contentRequest(state, file, *target, run);
    const auto closeSink = qScopeGuard([sink = request.responseSink] { sink->close(); });
    HttpResponse response;
    bool cancelled = false;
    try {
        response = co_await state.send(std::move(request));
    } catch (const CancelledError&) {
        cancelled = true;
    }
    if (cancelled)
        co_return FileOutcome::cancelled();
    if (!response.ok())
        co_return FileOutcome::failed(file, apiErrorMessage(response));

    // 3. Made ready off the window's thread: the missing directories, the flush to disk (a
    // large file takes a while), and whether a file in the way holds a local edit, compared
    // with what arrived. A file this run wrote already (two server paths onto one local file)
    // is no local edit. The target goes to the worker and comes back.
    const QString relative = relativePath(run.folder, localPath);
    std::optional<QString> recorded;
    if (const auto entry = run.manifest.constFind(relative); entry != run.manifest.constEnd())
        recorded = *entry;
    const bool mayBeEdited = !run.writtenPaths.contains(localPath);
    QCoro::Task<PreparedTarget> preparing =
        state.offThread([complete = std::move(*target), recorded, mayBeEdited]() mutable {
            complete.prepare();
            const bool edited = mayBeEdited && complete.existingIsEdited(recorded);
            std::optional<QString> signature = currentSignature(complete.temporaryPath());
            return PreparedTarget{std::move(complete), edited, std::move(signature)};
        });
    target.reset();
    std::optional<QString> refused;
    bool edited = false;
    std::optional<QString> arrived;
    try {
        PreparedTarget prepared = co_await preparing;
        target.emplace(std::move(prepared.target));
        edited = prepared.edited;
        arrived = std::move(prepared.signature);
    } catch (const LinkedPathRefused& refusal) {
        refused = refusal.reason();
    }
    if (refused)
        co_return FileOutcome::failed(file, *refused);

    // 4. A local file changed since the last run is not lost: now that the server's content is
    // safe on disk, the old content goes to the trash, or beside it.
    if (edited) {
        try {
            state.log(keepLocalEditLine(*target, relative, run, state.dependencies().now()));
        } catch (const FileSystemError& failure) {
            co_return FileOutcome::failed(file, diagnosticErrorMessage(failure));
        }
    }

    // 5. The rename.
    QCoro::Task<DownloadTarget> placing =
        state.offThread([complete = std::move(*target)]() mutable {
            complete.place();
            return std::move(complete);
        });
    target.reset();
    co_await placing;
    ++run.written;
    run.writtenPaths.insert(localPath);
    FileOutcome outcome = FileOutcome::written();
    outcome.localPath = localPath;
    outcome.keptLocalEdit = edited;
    outcome.signature = std::move(arrived);
    co_return outcome;
}

// The files of the server folder, as the listing names them.
QCoro::Task<QList<ServerFile>> listServerFiles(DesktopHomeState& state, qint64 member,
                                               qint64 folderId, const DownloadRun& run) {
    const QByteArray noTag;
    HttpResponse listing =
        co_await state.requestFileListing(member, folderId, noTag, run.cancellation);
    co_return co_await convertServerListing(state, std::move(listing), usableServerFiles);
}

void startProgress(DesktopHomeState& state, DownloadRun& run, const QList<ServerFile>& files) {
    run.progress.phase = SyncProgress::Phase::Downloading;
    run.progress.filesTotal = files.size();
    for (const ServerFile& file : files)
        run.progress.bytesTotal += file.sizeBytes;
    state.setProgress(run.progress, true);
}

void startFileProgress(DesktopHomeState& state, DownloadRun& run, const ServerFile& file) {
    run.progress.currentPath = file.relativePath;
    state.setProgress(run.progress);
    run.fileBytesBefore = run.progress.bytesDone;
    run.fileMovedBefore = run.progress.bytesMoved;
}

void finishFileProgress(DesktopHomeState& state, DownloadRun& run, const ServerFile& file) {
    ++run.done;
    ++run.progress.filesDone;
    run.progress.bytesDone = run.fileBytesBefore + file.sizeBytes;
    state.setProgress(run.progress);
}

// After the last file: the folder scanned again and its manifest written, in which only the
// files written are in step with the server (one that failed, or that the server does not have,
// keeps its entry, so a local edit in it is still kept later), and the final line.
QCoro::Task<> recordCompletedDownload(DesktopHomeState& state, const DownloadRun& run) {
    state.setProgress(SyncProgress{SyncProgress::Phase::Scanning, {}, 0, 0, 0, 0, 0}, true);
    QSet<QString> written;
    for (const QString& path : run.writtenPaths)
        written.insert(relativePath(run.folder, path));
    co_await state.recordFolderStateAfterChange(InStep::only(std::move(written)));
    state.log(QStringLiteral("서버 기준 내려받기 완료: ") + QString::number(run.written) +
              QStringLiteral("개"));
}

// After a cancel: the files written so far are recorded as the download left them, every other
// entry of the manifest stays as it was, nothing more is sent, and the cancelled line.
QCoro::Task<> recordCancelledDownload(DesktopHomeState& state, const DownloadRun& run) {
    if (!run.writtenPaths.isEmpty()) {
        QHash<QString, QString> previous = co_await state.loadLocalSyncManifest();
        for (const QString& path : run.writtenPaths) {
            if (const std::optional<QString> signature = currentSignature(path))
                previous.insert(relativePath(run.folder, path), *signature);
        }
        QStringList paths = previous.keys();
        paths.sort();
        QList<std::pair<QString, QString>> entries;
        entries.reserve(paths.size());
        for (const QString& path : std::as_const(paths))
            entries.append({path, previous.value(path)});
        // A manifest that cannot be written ends the run with its failure line alone: the
        // files written are then not recorded, and the run is not also told as cancelled.
        try {
            co_await state.saveLocalSyncManifest(std::move(entries));
        } catch (const std::exception& failure) {
            state.log(QStringLiteral("서버 기준 내려받기 실패: ") +
                      diagnosticErrorMessage(failure));
            if (isPermissionError(failure))
                state.log(permissionHintLine());
            co_return;
        }
    }
    QString line = QStringLiteral("서버 기준 내려받기 취소: ") + QString::number(run.written) +
                   QStringLiteral("개 완료");
    if (run.listed - run.done > 0)
        line += QStringLiteral(", 남은 파일 ") + QString::number(run.listed - run.done) +
                QStringLiteral("개");
    state.log(line);
}

} // namespace

QCoro::Task<DesktopHomeState::ServerFileDownload>
DesktopHomeState::downloadServerFile(QString folder, qint64 member, qint64 fileId,
                                     QString relativePathAsListed, QHash<QString, QString> manifest,
                                     bool writtenInThisRun,
                                     std::shared_ptr<Cancellation> cancellation) {
    // One file as the download command's job writes it, in a run of its own.
    DownloadRun run;
    run.member = QString::number(member);
    run.folder = folder;
    run.cancellation = std::move(cancellation);
    run.manifest = std::move(manifest);
    const ServerFile file{fileId, relativePathAsListed, 0};
    const QString localPath = safeLocalPathForRelativePath(folder, relativePathAsListed);
    if (writtenInThisRun)
        run.writtenPaths.insert(localPath);
    const FileOutcome outcome = co_await downloadOne(*this, file, run);
    using Result = ServerFileDownload::Result;
    switch (outcome.kind) {
    case FileOutcome::Kind::Cancelled:
        co_return ServerFileDownload{Result::Cancelled, localPath, false, std::nullopt};
    case FileOutcome::Kind::Failed:
        log(outcome.line);
        co_return ServerFileDownload{Result::Failed, localPath, false, std::nullopt};
    case FileOutcome::Kind::Written:
        break;
    }
    co_return ServerFileDownload{Result::Written, outcome.localPath, outcome.keptLocalEdit,
                                 outcome.signature};
}

QCoro::Task<> DesktopHomeState::recordWrittenFiles(QString folder, QStringList writtenPaths,
                                                   QHash<QString, QString> writtenSignatures) {
    QHash<QString, QString> previous = co_await loadLocalSyncManifest();
    for (const QString& path : std::as_const(writtenPaths)) {
        if (const auto known = writtenSignatures.constFind(path);
            known != writtenSignatures.constEnd())
            previous.insert(relativePath(folder, path), *known);
        else if (const std::optional<QString> signature = currentSignature(path))
            previous.insert(relativePath(folder, path), *signature);
    }
    QStringList paths = previous.keys();
    paths.sort();
    QList<std::pair<QString, QString>> entries;
    entries.reserve(paths.size());
    for (const QString& path : std::as_const(paths))
        entries.append({path, previous.value(path)});
    co_await saveLocalSyncManifest(std::move(entries));
}

QCoro::Task<> DesktopHomeState::downloadRemoteFilesToLocal() {
    // 1. The member, the folder and its server sync folder, and the start line.
    if (!memberId) {
        log(QStringLiteral("서버 기준 내려받기 불가: 로그인 정보가 없습니다."));
        co_return;
    }
    const CancellableRun cancellable(*this);
    const QString folder = co_await ensureSharedFolder();
    const std::optional<qint64> folderId = co_await ensureRemoteSyncFolder();
    if (!folderId) {
        log(QStringLiteral("서버 기준 내려받기 불가: 그룹 공유폴더 ID가 없습니다."));
        co_return;
    }
    const ProgressReset progressReset(*this);
    log(QStringLiteral("서버 기준 내려받기 시작: ") + folder);

    DownloadRun run;
    run.member = QString::number(*memberId);
    run.folder = folder;
    run.cancellation = cancellable.cancellation();
    bool cancelled = cancellable.isCancelled();
    try {
        // 2. The listing, and the last run's manifest.
        const QList<ServerFile> files = co_await listServerFiles(*this, *memberId, *folderId, run);
        run.listed = files.size();
        run.manifest = co_await loadLocalSyncManifest();
        startProgress(*this, run, files);

        // 3. One file at a time; a failed file is said, and the run goes on.
        for (const ServerFile& file : files) {
            if (cancellable.isCancelled()) {
                cancelled = true;
                break;
            }
            startFileProgress(*this, run, file);
            const FileOutcome outcome = co_await downloadOne(*this, file, run);
            if (outcome.kind == FileOutcome::Kind::Cancelled) {
                cancelled = true;
                break;
            }
            if (outcome.kind == FileOutcome::Kind::Failed)
                log(outcome.line);
            finishFileProgress(*this, run, file);
        }

        // 4. The manifest and the final line.
        if (!cancelled) {
            co_await recordCompletedDownload(*this, run);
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
    co_await recordCancelledDownload(*this, run);
}

} // namespace ostrel
