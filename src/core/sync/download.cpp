// Download from the server: every file of the group's server folder is written into the local
// folder. Each file is received into a temporary file beside its target and renamed over the
// target only when complete, so a failure never leaves a half-written or truncated file, and no
// write ever passes through a symbolic link inside the folder.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"
#include "sync/local_fs.h"
#include "sync/progress_reset.h"
#include "sync/safe_path.h"
#include "sync/server_listing.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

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

// The temporary file of one download and the directories made for it. Unless committed, the
// destructor removes the temporary file and the directories it created (when still empty).
class DownloadTarget {
public:
    // Opens the folder, walks (and creates) the target's parent directories one component at
    // a time without following links, and creates the temporary file. Throws
    // LinkedPathRefused when a component or the target itself is a symbolic link, and
    // FileSystemError when a directory cannot be created or the file cannot be made.
    DownloadTarget(const QString& folder, const QString& localPath) {
        const QStringList segments = localPath.mid(folder.size() + 1).split(u'/');
        m_name = segments.last();
        m_directoryPath = folder;
        m_dir = localfs::openDirectory(folder);
        if (!m_dir.isValid())
            localfs::throwLastError(QStringLiteral("Cannot open directory"), folder);
        const QString creationFailed = QStringLiteral("Creation failed");
        QString relative;
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            const QString& segment = segments[i];
            relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + segment;
            const QString path = m_directoryPath + u'/' + segment;
            const QByteArray name = localfs::nativeName(segment);
            const std::optional<localfs::FileStatus> status = localfs::statusAt(m_dir, name);
            if (!status) {
                if (errno != ENOENT)
                    localfs::throwLastError(creationFailed, path);
                if (localfs::makeDirectoryAt(m_dir, name))
                    m_created.push_back({m_dir.duplicate(), name});
                else if (errno != EEXIST)
                    localfs::throwLastError(creationFailed, path);
            } else if (status->kind == localfs::FileKind::SymbolicLink) {
                throw LinkedPathRefused(relative);
            }
            localfs::Descriptor next = localfs::openDirectoryNoFollow(m_dir, name);
            if (!next.isValid()) {
                if (errno == ELOOP)
                    throw LinkedPathRefused(relative);
                localfs::throwLastError(creationFailed, path);
            }
            m_dir = std::move(next);
            m_directoryPath = path;
        }

        const QString targetPath = m_directoryPath + u'/' + m_name;
        const QString openFailed = QStringLiteral("Cannot open file");
        std::optional<quint32> permissions;
        if (const std::optional<localfs::FileStatus> status =
                localfs::statusAt(m_dir, localfs::nativeName(m_name))) {
            if (status->kind == localfs::FileKind::SymbolicLink)
                throw LinkedPathRefused(relative.isEmpty() ? m_name : relative + u'/' + m_name);
            if (status->kind == localfs::FileKind::Directory)
                throw localfs::errorFrom(openFailed, targetPath, EISDIR);
            // The replaced file keeps its permissions, as an in-place write would.
            permissions = status->permissions;
        }
        m_temporaryName =
            localfs::createTemporarySibling(m_dir, m_name, QStringLiteral(".download"), openFailed,
                                            targetPath, permissions)
                .name;
        m_haveTemporary = true;
    }

    ~DownloadTarget() {
        if (m_haveTemporary)
            localfs::removeAt(m_dir, localfs::nativeName(m_temporaryName));
        // Deepest first; a directory that meanwhile holds something stays.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            localfs::removeDirectoryAt(it->parent, it->name);
    }

    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    QString temporaryPath() const { return m_directoryPath + u'/' + m_temporaryName; }
    QString targetPath() const { return m_directoryPath + u'/' + m_name; }

    // Flushes the complete temporary file to disk and renames it over the target, inside the
    // directory that was checked. Throws FileSystemError.
    void commit() {
        const QByteArray temporary = localfs::nativeName(m_temporaryName);
        localfs::syncFile(localfs::openForReadingAt(m_dir, temporary),
                          QStringLiteral("Cannot flush file"), targetPath());
        localfs::renameAt(m_dir, temporary, localfs::nativeName(m_name),
                          QStringLiteral("Cannot rename file"), targetPath());
        m_haveTemporary = false;
        m_created.clear();
        localfs::syncDirectory(m_dir);
    }

private:
    struct CreatedDirectory {
        localfs::Descriptor parent;
        QByteArray name;
    };
    localfs::Descriptor m_dir;
    QString m_directoryPath;
    QString m_name;
    QString m_temporaryName;
    bool m_haveTemporary = false;
    std::vector<CreatedDirectory> m_created;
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
    const QString folder = co_await ensureSharedFolder();
    if (!mounted)
        co_return;
    const std::optional<qint64> folderId = co_await ensureRemoteSyncFolder();
    if (!mounted)
        co_return;
    if (!folderId) {
        log(QStringLiteral("서버 기준 내려받기 불가: 그룹 공유폴더 ID가 없습니다."));
        co_return;
    }
    const ProgressReset progressReset(*this);
    log(QStringLiteral("서버 기준 내려받기 시작: ") + folder);

    try {
        const QString member = QString::number(*memberId);
        HttpResponse listing = co_await requestFileListing(*memberId, folderId);
        if (!mounted)
            co_return;
        const QList<ServerFile> files =
            co_await convertServerListing(std::move(listing), usableServerFiles);
        if (!mounted)
            co_return;

        SyncProgress progressState;
        progressState.phase = SyncProgress::Phase::Downloading;
        progressState.filesTotal = files.size();
        for (const ServerFile& file : files)
            progressState.bytesTotal += file.sizeBytes;
        setProgress(progressState, true);

        int written = 0;
        for (const ServerFile& file : files) {
            progressState.currentPath = file.relativePath;
            setProgress(progressState);
            const qint64 bytesBefore = progressState.bytesDone;
            const auto finishFile = [&] {
                ++progressState.filesDone;
                progressState.bytesDone = bytesBefore + file.sizeBytes;
                setProgress(progressState);
            };

            const QString localPath = safeLocalPathForRelativePath(folder, file.relativePath);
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
            request.timeout = m_deps.timings.transfer;
            request.timeoutCountsInactivity = true;
            request.downloadProgress = [this, &progressState, bytesBefore](qint64 done, qint64) {
                progressState.bytesDone = bytesBefore + done;
                setProgress(progressState);
            };
            const HttpResponse response = co_await m_deps.platform.http->send(std::move(request));
            if (!mounted)
                co_return;
            if (!response.ok()) {
                log(QStringLiteral("서버 파일 내려받기 실패: ") + file.relativePath + u' ' +
                    apiErrorMessage(response));
                finishFile();
                continue;
            }
            // Flushing a large file to disk takes a while: done off the window's thread.
            DownloadTarget* complete = &*target;
            const std::optional<FileSystemError> commitFailure =
                co_await QtConcurrent::run([complete]() -> std::optional<FileSystemError> {
                    try {
                        complete->commit();
                    } catch (const FileSystemError& failure) {
                        return failure;
                    }
                    return std::nullopt;
                });
            if (commitFailure)
                throw *commitFailure;
            if (!mounted)
                co_return;
            ++written;
            finishFile();
        }

        const SyncProgress scanning{SyncProgress::Phase::Scanning, {}, 0, 0, 0, 0};
        setProgress(scanning, true);
        co_await recordFolderStateAfterChange();
        log(QStringLiteral("서버 기준 내려받기 완료: ") + QString::number(written) +
            QStringLiteral("개"));
    } catch (const std::exception& failure) {
        log(QStringLiteral("서버 기준 내려받기 실패: ") + diagnosticErrorMessage(failure));
        if (isPermissionError(failure))
            log(permissionHintLine());
    }
}

} // namespace ostrel
