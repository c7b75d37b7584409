// Drag-and-drop import: dropped files are copied into the top of the group folder under a
// cleaned name that never replaces an existing file.
#include "errors.h"
#include "home_state.h"
#include "request_helpers.h"
#include "sync/atomic_file.h"
#include "sync/safe_path.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrel {

namespace {
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The cleaned name of a dropped path: its last "/"-separated part (the one before a trailing
// "/").
QString droppedFileName(QString path) {
    if (path.endsWith(u'/'))
        path.chop(1);
    return sanitizeFileName(path.mid(path.lastIndexOf(u'/') + 1));
}

enum class PlaceResult { Placed, Taken };

// Gives the complete temporary file `temporary` the name `name` in the directory dirFd unless
// that name is taken. The check and the naming are one step, so a file that appears at that
// name in the meantime (another drop, another program) is never replaced: rename with
// RENAME_NOREPLACE where the system has it, else a hard link (which fails on an existing name)
// followed by removing the temporary name.
PlaceResult placeWithoutReplacing(int dirFd, const QString& temporary, const QString& name,
                                  const QString& targetPath) {
    const QByteArray from = native(temporary);
    const QByteArray to = native(name);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return PlaceResult::Placed;
    if (errno == EEXIST)
        return PlaceResult::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), targetPath, errno);
#endif
    if (::linkat(dirFd, from.constData(), dirFd, to.constData(), 0) != 0) {
        if (errno == EEXIST)
            return PlaceResult::Taken;
        throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), targetPath, errno);
    }
    ::unlinkat(dirFd, from.constData(), 0);
    return PlaceResult::Placed;
}

void copyContent(int from, int to, const QString& source, const QString& targetPath) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot read file"), source, errno);
        if (got == 0)
            return;
        const char* data = buffer.data();
        ssize_t left = got;
        while (left > 0) {
            const ssize_t written = ::write(to, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), targetPath,
                                                 errno);
            data += written;
            left -= written;
        }
    }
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
    struct stat status {};
    if (::stat(native(source).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return outcome;

    const QString name = droppedFileName(source);
    int dirFd = -1;
    int sourceFd = -1;
    int targetFd = -1;
    QString temporary;
    try {
        dirFd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot open directory"), folder,
                                             errno);
        sourceFd = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
        if (sourceFd < 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot open file"), source, errno);
        const QString firstTarget = folder + u'/' + name;
        for (int attempt = 0; attempt < 8 && targetFd < 0; ++attempt) {
            temporary = temporarySiblingName(name, QStringLiteral(".import"));
            targetFd = ::openat(dirFd, native(temporary).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (targetFd < 0 && errno != EEXIST)
                throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), firstTarget,
                                                 errno);
        }
        if (targetFd < 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), firstTarget,
                                             EEXIST);
        copyContent(sourceFd, targetFd, source, firstTarget);
        if (::fsync(targetFd) != 0)
            throw FileSystemError::fromErrno(QStringLiteral("Cannot copy file"), firstTarget,
                                             errno);
        ::close(targetFd);
        targetFd = -1;

        const QString stamp = QString::number(nowMs);
        for (int counter = 0;; ++counter) {
            const QString candidate =
                counter == 0   ? name
                : counter == 1 ? stamp + u'-' + name
                               : stamp + u'-' + QString::number(counter - 1) + u'-' + name;
            const QString targetPath = folder + u'/' + candidate;
            if (placeWithoutReplacing(dirFd, temporary, candidate, targetPath) ==
                PlaceResult::Placed) {
                temporary.clear();
                outcome.kind = ImportOutcome::Kind::Copied;
                outcome.copiedTo = targetPath;
                break;
            }
        }
        ::fsync(dirFd);
    } catch (const FileSystemError& failure) {
        outcome.kind = ImportOutcome::Kind::Failed;
        outcome.failure = failure;
    }
    if (targetFd >= 0)
        ::close(targetFd);
    if (!temporary.isEmpty() && dirFd >= 0)
        ::unlinkat(dirFd, native(temporary).constData(), 0);
    if (sourceFd >= 0)
        ::close(sourceFd);
    if (dirFd >= 0)
        ::close(dirFd);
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
    const QStringList chosen = co_await picker->pickFiles(std::nullopt);
    if (!mounted || chosen.isEmpty())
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
            const ImportOutcome outcome =
                co_await QtConcurrent::run(importOne, source, folder, nowMs);
            if (outcome.kind == ImportOutcome::Kind::Failed)
                throw *outcome.failure;
            if (outcome.kind == ImportOutcome::Kind::Copied)
                ++copied;
        }
        if (!mounted)
            co_return;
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
