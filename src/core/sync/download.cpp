// Download from the server: every file of the group's server folder is written into the local
// folder. Each file is received into a temporary file beside its target and renamed over the
// target only when complete, so a failure never leaves a half-written or truncated file, and no
// write ever passes through a symbolic link inside the folder.
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "request_helpers.h"
#include "sync/atomic_file.h"
#include "sync/progress_reset.h"
#include "sync/safe_path.h"
#include "sync/server_listing.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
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

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

QByteArray native(const QString& name) {
    return QFile::encodeName(name);
}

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
        m_dir =
            FileDescriptor(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_dir.get() < 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot open directory"), folder,
                                             errno);
        QString relative;
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            const QString& segment = segments[i];
            relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + segment;
            const QString path = m_directoryPath + u'/' + segment;
            const QByteArray name = native(segment);
            struct stat status {};
            if (::fstatat(m_dir.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path,
                                                     errno);
                if (::mkdirat(m_dir.get(), name.constData(), 0777) == 0)
                    m_created.push_back({FileDescriptor(::dup(m_dir.get())), segment});
                else if (errno != EEXIST)
                    throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path,
                                                     errno);
            } else if (S_ISLNK(status.st_mode)) {
                throw LinkedPathRefused(relative);
            }
            const int next = ::openat(m_dir.get(), name.constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) {
                if (errno == ELOOP)
                    throw LinkedPathRefused(relative);
                throw FileSystemError::fromErrno(QStringLiteral("Creation failed"), path, errno);
            }
            m_dir = FileDescriptor(next);
            m_directoryPath = path;
        }

        const QByteArray targetName = native(m_name);
        const QString targetPath = m_directoryPath + u'/' + m_name;
        struct stat status {};
        mode_t mode = 0666;
        bool keepMode = false;
        if (::fstatat(m_dir.get(), targetName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(status.st_mode))
                throw LinkedPathRefused(relative.isEmpty() ? m_name : relative + u'/' + m_name);
            if (S_ISDIR(status.st_mode))
                throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), targetPath,
                                                 EISDIR);
            // The replaced file keeps its permissions, as an in-place write would.
            mode = status.st_mode & 07777;
            keepMode = true;
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            m_temporaryName = temporarySiblingName(m_name, QStringLiteral(".download"));
            const int fd = ::openat(m_dir.get(), native(m_temporaryName).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                if (keepMode)
                    ::fchmod(fd, mode);
                ::close(fd);
                m_haveTemporary = true;
                return;
            }
            if (errno != EEXIST)
                throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), targetPath,
                                                 errno);
        }
        throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), targetPath, EEXIST);
    }

    ~DownloadTarget() {
        if (m_haveTemporary)
            ::unlinkat(m_dir.get(), native(m_temporaryName).constData(), 0);
        // Deepest first; a directory that meanwhile holds something stays.
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
            ::unlinkat(it->parent.get(), native(it->name).constData(), AT_REMOVEDIR);
    }

    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    QString temporaryPath() const { return m_directoryPath + u'/' + m_temporaryName; }
    QString targetPath() const { return m_directoryPath + u'/' + m_name; }

    // Flushes the complete temporary file to disk and renames it over the target, inside the
    // directory that was checked. Throws FileSystemError.
    void commit() {
        const QByteArray temporary = native(m_temporaryName);
        FileDescriptor file(
            ::openat(m_dir.get(), temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0 || ::fsync(file.get()) != 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot flush file"), targetPath(),
                                             errno);
        if (::renameat(m_dir.get(), temporary.constData(), m_dir.get(),
                       native(m_name).constData()) != 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot rename file"), targetPath(),
                                             errno);
        m_haveTemporary = false;
        m_created.clear();
        ::fsync(m_dir.get());
    }

private:
    struct CreatedDirectory {
        FileDescriptor parent;
        QString name;
    };
    FileDescriptor m_dir;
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
