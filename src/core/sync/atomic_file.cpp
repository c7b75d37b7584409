#include "sync/atomic_file.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {
QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

[[noreturn]] void throwErrno(const QString& message, const QString& path, int error) {
    throw FileSystemError::fromErrno(message, path, error);
}

void writeAll(int fd, const QByteArray& content, const QString& path) {
    const char* data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(left, 1 << 20)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(QStringLiteral("Cannot write file"), path, errno);
        }
        data += written;
        left -= written;
    }
}
} // namespace

QString temporarySiblingName(const QString& name, const QString& suffix) {
    // At most 32 characters of the name, so that the temporary name stays within the system's
    // limit for a name even where the target's name is close to it.
    qsizetype keep = std::min<qsizetype>(name.size(), 32);
    if (keep > 0 && keep < name.size() && name.at(keep - 1).isHighSurrogate())
        --keep;
    const quint64 random = QRandomGenerator::global()->generate64() & 0xffffffffffffULL;
    return u'.' + name.left(keep) + u'.' + QString::number(random, 16).rightJustified(12, u'0') +
           suffix;
}

void createDirectories(const QString& path) {
    QFileInfo info(path);
    if (info.isDir())
        return;
    // Walk up to the first existing ancestor, then create downwards, so that the OS error of
    // the directory that failed is reported.
    QStringList missing;
    QString current = QDir::cleanPath(path);
    while (!QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& directory : std::as_const(missing)) {
        if (::mkdir(nativePath(directory).constData(), 0777) != 0 && errno != EEXIST)
            throwErrno(QStringLiteral("Creation failed"), directory, errno);
    }
    if (!QFileInfo(path).isDir())
        throwErrno(QStringLiteral("Creation failed"), path, ENOTDIR);
}

void replaceFileAtomically(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    const QString directory = info.path();
    QString temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary =
            directory + u'/' + temporarySiblingName(info.fileName(), QStringLiteral(".tmp"));
        fd = ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST)
            throwErrno(QStringLiteral("Cannot open file"), path, errno);
    }
    if (fd < 0)
        throwErrno(QStringLiteral("Cannot open file"), path, EEXIST);
    try {
        writeAll(fd, content, path);
        if (::fsync(fd) != 0)
            throwErrno(QStringLiteral("Cannot flush file"), path, errno);
        if (::close(fd) != 0) {
            fd = -1;
            throwErrno(QStringLiteral("Cannot close file"), path, errno);
        }
        fd = -1;
        if (::rename(nativePath(temporary).constData(), nativePath(path).constData()) != 0)
            throwErrno(QStringLiteral("Cannot rename file"), path, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(nativePath(temporary).constData());
        throw;
    }
    // The rename is durable once the directory itself is flushed.
    const int dirFd = ::open(nativePath(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace ostrel
