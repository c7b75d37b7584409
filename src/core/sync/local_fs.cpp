/*
 * Wraps the POSIX file calls that work relative to an open directory, so that a path which changes
 * meanwhile cannot redirect a step already begun. Descriptors own what the open calls return, and
 * the stat calls pass through one conversion into FileStatus. Temporary files rest on an agreement
 * between two functions: createTemporarySibling locks what it creates, and removeUnusedTemporary
 * deletes only what it can lock itself. Several operations ask failsByInjection first, and a true
 * answer skips the system call and takes the path of its failure. Errors travel in errno, so it
 * has to be read before another call can change it.
 */
#include "sync/local_fs.h"

#include "sync/local_fs_faults.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace ostrel::localfs {

namespace {
FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Other;
}

// The answers of flock on a file system that has no locks: the file is then not locked.
bool isLockingUnsupported(int error) {
    switch (error) {
    case ENOLCK:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Where both names have the same value, as on Linux, a second case label for it would not
    // compile, hence the condition around this one.
    case EOPNOTSUPP:
#endif
        return true;
    default:
        return false;
    }
}

FileStatus statusFrom(const struct stat& status) {
    FileStatus result;
    result.kind = kindOf(status.st_mode);
    result.sizeBytes = qint64(status.st_size);
    // Whole seconds and the nanosecond part are added, which also holds before the epoch, where
    // the nanoseconds still count forward: -1 s and 500000000 ns give -1000000 + 500000 = -500000.
    result.modifiedMicros =
        qint64(status.st_mtim.tv_sec) * 1000000 + qint64(status.st_mtim.tv_nsec) / 1000;
    // The mask drops the file type bits, which kindOf has already read, and keeps set-id and
    // sticky bits beside the nine access bits.
    result.permissions = quint32(status.st_mode & 07777);
    result.device = quint64(status.st_dev);
    result.inode = quint64(status.st_ino);
    return result;
}
} // namespace

// Closes the descriptor held so far before taking over fd. Passing the number already held would
// leave the object with a closed descriptor; release() gives one up without closing it.
void Descriptor::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// The copy shares the read position and any flock lock with the original, so a lock lasts until
// both are closed or one of them unlocks. On an invalid descriptor fcntl fails and the result is
// invalid too.
Descriptor Descriptor::duplicate() const {
    return Descriptor(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
}

FileSystemError errorFrom(const QString& message, const QString& path, int err) {
    return FileSystemError::fromErrno(message, path, err);
}

// Call it directly after the failed system call: any call in between may overwrite errno and the
// exception would then name the wrong cause.
void throwLastError(const QString& message, const QString& path) {
    throw errorFrom(message, path, errno);
}

Descriptor openDirectory(const QString& path) {
    return Descriptor(::open(nativeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// O_NOFOLLOW concerns only the last component, so name should be a single entry: links in earlier
// components of a longer path would still be followed.
Descriptor openDirectoryNoFollow(const Descriptor& dir, const QByteArray& name) {
    return Descriptor(
        ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Descriptor openForReading(const QString& path) {
    if (failsByInjection(Operation::Open))
        return Descriptor();
    return Descriptor(::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

Descriptor openForReadingAt(const Descriptor& dir, const QByteArray& name) {
    if (failsByInjection(Operation::Open))
        return Descriptor();
    return Descriptor(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// Any failure gives nullopt, a refused access as well as a missing file; errno tells them apart.
std::optional<FileStatus> status(const QString& path) {
    struct stat status {};
    if (::stat(nativeName(path).constData(), &status) != 0)
        return std::nullopt;
    return statusFrom(status);
}

std::optional<FileStatus> statusAt(const Descriptor& dir, const QByteArray& name) {
    struct stat status {};
    if (::fstatat(dir.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return statusFrom(status);
}

std::optional<FileStatus> statusOf(const Descriptor& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return std::nullopt;
    return statusFrom(status);
}

bool makeDirectoryAt(const Descriptor& dir, const QByteArray& name) {
    if (failsByInjection(Operation::MakeDirectory))
        return false;
    return ::mkdirat(dir.get(), name.constData(), 0777) == 0;
}

void makeDirectories(const QString& path) {
    // Follows links, so a link to a directory counts as already made.
    if (QFileInfo(path).isDir())
        return;
    // Walk up to the first existing ancestor, then create downwards, so that the OS error of
    // the directory that failed is reported.
    QStringList missing;
    QString current = QDir::cleanPath(path);
    while (!QFileInfo(current).exists()) {
        missing.prepend(current);
        // For "/a/b/c" with only "/a" present, the walk collects "/a/b" and then "/a/b/c", parents
        // first because each is prepended. A parent equal to its child means the top was reached,
        // and stopping there prevents an endless loop.
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& directory : std::as_const(missing)) {
        // EEXIST is passed over because another process may have made the directory since the
        // walk. Whether the name really is a directory is settled by the check after the loop.
        if ((failsByInjection(Operation::MakeDirectory) ||
             ::mkdir(nativeName(directory).constData(), 0777) != 0) &&
            errno != EEXIST)
            throwLastError(QStringLiteral("Creation failed"), directory);
    }
    // Catches a name occupied by something else, such as a regular file or a link that leads
    // nowhere, which the steps above let through.
    if (!QFileInfo(path).isDir())
        throw errorFrom(QStringLiteral("Creation failed"), path, ENOTDIR);
}

TemporaryFile createTemporarySibling(const Descriptor& dir, const QString& name, TemporaryKind kind,
                                     const QString& message, const QString& targetPath,
                                     std::optional<quint32> permissions) {
    // Each attempt uses a new call of temporarySiblingName. A name that exists, or a file removed
    // before it was locked, costs one attempt; after eight the function gives up with EEXIST.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QString temporary = temporarySiblingName(name, kind);
        // O_EXCL makes creation fail on an existing name, so a file of someone else is never
        // opened or emptied here. The mode 0666 is still reduced by the process's umask.
        Descriptor file(failsByInjection(Operation::Create)
                            ? -1
                            : ::openat(dir.get(), nativeName(temporary).constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.isValid()) {
            if (errno != EEXIST)
                throwLastError(message, targetPath);
            continue;
        }
        // Between the creation and the lock, a sweep may have taken the new file for a
        // leftover and removed it: then the lock is on a file without a name, and another name
        // is tried. A file system without locks (a network share) keeps the file unlocked: no
        // sweep removes a file it cannot lock itself.
        while (failsByInjection(Operation::Lock) || ::flock(file.get(), LOCK_EX) != 0) {
            if (isLockingUnsupported(errno))
                break;
            // A signal that interrupts the wait for the lock only starts the wait again; other
            // errors end the whole call.
            if (errno != EINTR)
                throwLastError(message, targetPath);
        }
        struct stat status {};
        if (::fstat(file.get(), &status) != 0)
            throwLastError(message, targetPath);
        // The link count is meaningful only once the lock is held: from then on
        // removeUnusedTemporary cannot lock the file and leaves it alone.
        if (status.st_nlink == 0)
            continue;
        // Set through fchmod because the umask does not apply to it, so the file gets exactly the
        // bits asked for.
        if (permissions)
            ::fchmod(file.get(), mode_t(*permissions));
        return {std::move(temporary), std::move(file)};
    }
    throw errorFrom(message, targetPath, EEXIST);
}

bool removeUnusedTemporary(const Descriptor& dir, const QByteArray& name) {
    // O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO without a writer; the
    // regular file check then turns such an entry away. The descriptor stays open to the end, and
    // with it the lock taken below, so the removal happens under the lock.
    const Descriptor file(
        ::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return false;
    struct stat held {};
    if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode))
        return false;
    // The one that creates or uses a temporary file holds this lock until it is done with it.
    if (failsByInjection(Operation::Lock) || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The name still leads to the file that was locked, not to one made meanwhile.
    struct stat named {};
    if (::fstatat(dir.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return false;
    return ::unlinkat(dir.get(), name.constData(), 0) == 0;
}

// Repeats until all bytes are out, since write may accept fewer than offered. Requests are capped
// at 1 MiB: 2621440 bytes go out as 1048576, 1048576 and 524288 when each is accepted whole. A
// failure can leave part of the data written.
void writeAll(const Descriptor& file, const char* data, qint64 size, const QString& message,
              const QString& path) {
    while (size > 0) {
        const ssize_t written =
            failsByInjection(Operation::Write)
                ? -1
                : ::write(file.get(), data, size_t(std::min<qint64>(size, 1 << 20)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwLastError(message, path);
        }
        data += written;
        size -= written;
    }
}

// Keeps reading after a short read, so a result below size means the end was reached.
// contentsDiffer relies on this both to compare blocks of equal position and to know when to stop.
qint64 readUpTo(const Descriptor& file, char* buffer, qint64 size, const QString& message,
                const QString& path) {
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = ::read(file.get(), buffer + total, size_t(size - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwLastError(message, path);
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// Device and inode are compared together because inode numbers are unique only within one file
// system. A failure of either stat counts as not leading there.
bool leadsTo(const QString& path, const Descriptor& open) {
    struct stat named {};
    struct stat held {};
    return ::stat(nativeName(path).constData(), &named) == 0 && ::fstat(open.get(), &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

QByteArray readAll(const Descriptor& file, const QString& message, const QString& path) {
    QByteArray content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwLastError(message, path);
        if (got == 0)
            return content;
        content.append(buffer, got);
    }
}

// Starts at the current position of from, and does not flush: a caller that needs the copy on disk
// calls syncFile afterwards.
void copyAll(const Descriptor& from, const Descriptor& to, const QString& source,
             const QString& targetPath, const QString& writeMessage) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwLastError(QStringLiteral("Cannot read file"), source);
        if (got == 0)
            return;
        writeAll(to, buffer.data(), got, writeMessage, targetPath);
    }
}

void syncFile(const Descriptor& file, const QString& message, const QString& path) {
    if (!file.isValid() || failsByInjection(Operation::Flush) || ::fsync(file.get()) != 0)
        throwLastError(message, path);
}

void syncDirectory(const Descriptor& dir) {
    if (dir.isValid())
        ::fsync(dir.get());
}

void renameAt(const Descriptor& dir, const QByteArray& from, const QByteArray& to,
              const QString& message, const QString& path) {
    if (failsByInjection(Operation::Rename) ||
        ::renameat(dir.get(), from.constData(), dir.get(), to.constData()) != 0)
        throwLastError(message, path);
}

void renameBetween(const Descriptor& fromDir, const QByteArray& from, const Descriptor& toDir,
                   const QByteArray& to, const QString& message, const QString& path) {
    if (failsByInjection(Operation::Rename) ||
        ::renameat(fromDir.get(), from.constData(), toDir.get(), to.constData()) != 0)
        throwLastError(message, path);
}

// Taken is an ordinary answer and leaves `from` untouched, so a caller can try another name, as
// keepLocalEdit does with its numbered copies.
PlaceResult placeWithoutReplacing(const Descriptor& dir, const QByteArray& from,
                                  const QByteArray& to, const QString& message,
                                  const QString& targetPath) {
    if (failsByInjection(Operation::Rename))
        throwLastError(message, targetPath);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(dir.get(), from.constData(), dir.get(), to.constData(), RENAME_NOREPLACE) == 0)
        return PlaceResult::Placed;
    if (errno == EEXIST)
        return PlaceResult::Taken;
    // These errors mean that the kernel or the file system lacks the no-replace rename, and the
    // hard link below is tried instead. Others are real failures.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throwLastError(message, targetPath);
#endif
    // The new name is made before the old one is removed, so the content has a name throughout.
    // The reverse order could lose the file if the link failed.
    if (::linkat(dir.get(), from.constData(), dir.get(), to.constData(), 0) != 0) {
        if (errno == EEXIST)
            return PlaceResult::Taken;
        throwLastError(message, targetPath);
    }
    ::unlinkat(dir.get(), from.constData(), 0);
    return PlaceResult::Placed;
}

void removeAt(const Descriptor& dir, const QByteArray& name) {
    ::unlinkat(dir.get(), name.constData(), 0);
}

void removeDirectoryAt(const Descriptor& dir, const QByteArray& name) {
    ::unlinkat(dir.get(), name.constData(), AT_REMOVEDIR);
}

#if defined(__linux__)
namespace {
// IN_ONLYDIR is a condition rather than an event: adding a watch fails if the path is not a
// directory.
constexpr uint32_t kEntryEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;
} // namespace
#endif

Descriptor openNotifications() {
#if defined(__linux__)
    // IN_NONBLOCK is what lets readNotifications stop once the queue is empty; without it the last
    // read would wait for the next event.
    return Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
#else
    errno = ENOSYS;
    return Descriptor();
#endif
}

int watchDirectory(const Descriptor& notifications, const QString& path) {
#if defined(__linux__)
    return ::inotify_add_watch(notifications.get(), nativeName(path).constData(),
                               kEntryEvents | IN_DONT_FOLLOW);
#else
    Q_UNUSED(notifications);
    Q_UNUSED(path);
    errno = ENOSYS;
    return -1;
#endif
}

void unwatchDirectory(const Descriptor& notifications, int watch) {
#if defined(__linux__)
    ::inotify_rm_watch(notifications.get(), watch);
#else
    Q_UNUSED(notifications);
    Q_UNUSED(watch);
#endif
}

std::vector<Notification> readNotifications(const Descriptor& notifications) {
    std::vector<Notification> pending;
#if defined(__linux__)
    // The alignment allows events to be read in place. The buffer must hold at least one event
    // with the longest name, or read fails; this size has room for many.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(notifications.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: nothing more is pending
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in length: a fixed header, then len bytes of name with its padding. With
            // a 16-byte header and a len of 16 the next event starts 32 bytes on. The name itself
            // is not passed on, so a notification tells only which directory changed.
            offset += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            Notification notification;
            notification.watch = event->wd;
            notification.overflow = (event->mask & IN_Q_OVERFLOW) != 0;
            notification.ignored = (event->mask & IN_IGNORED) != 0;
            notification.directoryGone = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            pending.push_back(notification);
        }
    }
#else
    Q_UNUSED(notifications);
#endif
    return pending;
}

DirectoryListing::DirectoryListing(Descriptor dir) {
    DIR* stream = ::fdopendir(dir.get());
    if (!stream) {
        // Saved before dir is destroyed, because closing it may change errno.
        m_error = errno;
        return; // dir closes itself
    }
    // From here the stream owns the descriptor and m_dir only refers to the same number. The
    // destructor therefore releases m_dir before closedir, or the number would be closed twice.
    m_dir = Descriptor(dir.release());
    m_stream = stream;
}

DirectoryListing::~DirectoryListing() {
    if (m_stream) {
        m_dir.release(); // closedir closes it
        ::closedir(static_cast<DIR*>(m_stream));
    }
}

// Needs a listing for which isValid() is true, since the stream is passed to readdir unchecked.
std::optional<DirectoryListing::Entry> DirectoryListing::next() {
    for (;;) {
        // readdir returns null both at the end and on failure and sets errno only for the latter,
        // so clearing it first makes error() 0 after a complete listing.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(m_stream));
        if (!entry) {
            m_error = errno;
            return std::nullopt;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and "..": names such as ".env" or "..a" have a further character and
        // are delivered.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        FileKind kind = FileKind::Unknown;
        switch (entry->d_type) {
        case DT_REG:
            kind = FileKind::Regular;
            break;
        case DT_DIR:
            kind = FileKind::Directory;
            break;
        case DT_LNK:
            kind = FileKind::SymbolicLink;
            break;
        // Some file systems do not fill in the type; the entry keeps Unknown, and statusAt on
        // descriptor() can find the kind.
        case DT_UNKNOWN:
            break;
        default:
            kind = FileKind::Other;
        }
        return Entry{name, kind};
    }
}

} // namespace ostrel::localfs
