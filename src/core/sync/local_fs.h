#pragma once

#include "errors.h"
#include "sync/temporary_name.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

// The client's one seam to the operating system's file API: every call of the folder code that
// needs more than QFile gives (directories opened without following links, exclusive creation,
// placing a file without replacing another, flushing to disk) goes through here, so a second
// platform has one file to write. Functions that return a descriptor or a status leave the OS
// error in errno when they fail; functions that take a message and a path throw
// FileSystemError instead. All of them block and are safe on any thread.
namespace ostrel::localfs {

// An open file or directory, closed when the object goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Another descriptor of the same open file or directory.
    Descriptor duplicate() const;

private:
    int m_fd = -1;
};

enum class FileKind { Regular, Directory, SymbolicLink, Other, Unknown };

struct FileStatus {
    FileKind kind = FileKind::Other;
    qint64 sizeBytes = 0;
    qint64 modifiedMicros = 0; // since the epoch
    quint32 permissions = 0;   // the permission bits of the mode
    quint64 device = 0;        // with inode: which file this is, whatever its name
    quint64 inode = 0;
};

// The OS error err (errno) as the client's failure for message and path.
FileSystemError errorFrom(const QString& message, const QString& path, int err);
[[noreturn]] void throwLastError(const QString& message, const QString& path);

// The name as the file system spells it.
inline QByteArray nativeName(const QString& name) {
    return QFile::encodeName(name);
}

// Opens the directory at path, following links (the folder a person chose may be one).
Descriptor openDirectory(const QString& path);
// Opens the directory name inside dir without following a symbolic link (errno ELOOP for one).
Descriptor openDirectoryNoFollow(const Descriptor& dir, const QByteArray& name);
Descriptor openForReading(const QString& path);

// The status of path (following links) or of name inside dir (not following links).
std::optional<FileStatus> status(const QString& path);
std::optional<FileStatus> statusAt(const Descriptor& dir, const QByteArray& name);
// The status of an open file or directory.
std::optional<FileStatus> statusOf(const Descriptor& file);

// Creates the directory name inside dir: false with errno set when it failed (EEXIST too).
bool makeDirectoryAt(const Descriptor& dir, const QByteArray& name);
// Creates directory path and its missing parents. Throws FileSystemError naming the directory
// that could not be made.
void makeDirectories(const QString& path);

// A new, empty file beside `name` in dir under a hidden temporary name of the given kind that
// no other file has (created exclusively, never through a link), with the given permission
// bits when set. The file is held under an exclusive lock for as long as `file` stays open, so
// that removeUnusedTemporary never takes a temporary file that is in use, in this process or
// another: keep `file` open until the temporary file has its final name or is removed. On a
// file system without locks (ENOLCK, ENOTSUP) the file stays unlocked, and no sweep removes
// it. Throws FileSystemError(message, targetPath).
struct TemporaryFile {
    QString name;
    Descriptor file;
};
TemporaryFile createTemporarySibling(const Descriptor& dir, const QString& name, TemporaryKind kind,
                                     const QString& message, const QString& targetPath,
                                     std::optional<quint32> permissions = std::nullopt);

// Removes the temporary file name inside dir when nothing holds it: a leftover of a run that
// ended without cleaning up (a killed program). A file that is in use stays. Best effort; true
// when it was removed.
bool removeUnusedTemporary(const Descriptor& dir, const QByteArray& name);

// Opens name inside dir for reading without following a link.
Descriptor openForReadingAt(const Descriptor& dir, const QByteArray& name);

void writeAll(const Descriptor& file, const char* data, qint64 size, const QString& message,
              const QString& path);
QByteArray readAll(const Descriptor& file, const QString& message, const QString& path);
// Reads up to size bytes (fewer only at the end of the file): how many were read.
qint64 readUpTo(const Descriptor& file, char* buffer, qint64 size, const QString& message,
                const QString& path);
// Copies the rest of from into to. Read failures name source, write failures targetPath.
void copyAll(const Descriptor& from, const Descriptor& to, const QString& source,
             const QString& targetPath, const QString& writeMessage);
// Flushes the file's content to disk. Throws FileSystemError(message, path).
void syncFile(const Descriptor& file, const QString& message, const QString& path);
// Flushes a directory's entries to disk, so that a rename in it is durable; best effort.
void syncDirectory(const Descriptor& dir);

// Renames from to to inside dir, replacing what is at to. Throws FileSystemError.
void renameAt(const Descriptor& dir, const QByteArray& from, const QByteArray& to,
              const QString& message, const QString& path);

// Renames from inside fromDir to to inside toDir (same file system), replacing what is at to.
// Throws FileSystemError.
void renameBetween(const Descriptor& fromDir, const QByteArray& from, const Descriptor& toDir,
                   const QByteArray& to, const QString& message, const QString& path);

enum class PlaceResult { Placed, Taken };
// Gives the complete file `from` the name `to` inside dir unless that name is taken. The check
// and the naming are one step, so a file that appears at that name meanwhile is never replaced:
// rename without replacing where the system has it, else a hard link (which fails on an
// existing name) and removing the old name. Throws FileSystemError(message, targetPath).
PlaceResult placeWithoutReplacing(const Descriptor& dir, const QByteArray& from,
                                  const QByteArray& to, const QString& message,
                                  const QString& targetPath);

// True when path (following links) leads to the file or directory that `open` is.
bool leadsTo(const QString& path, const Descriptor& open);

// Best effort removals of name inside dir: a file, or an empty directory.
void removeAt(const Descriptor& dir, const QByteArray& name);
void removeDirectoryAt(const Descriptor& dir, const QByteArray& name);

// One source of notifications for many directories, each added with watchDirectory: an entry
// of the directory created, removed, moved in or out, written to, closed after writing or
// changed in its attributes, and the directory itself removed or moved; not recursive. Invalid
// with errno set where the system has none (ENOSYS).
Descriptor openNotifications();
// Adds the directory at path (not following a link) to the source: its watch number, or -1
// with errno set (ENOSPC when the user's limit of watches is reached). A directory already
// watched keeps its number.
int watchDirectory(const Descriptor& notifications, const QString& path);
void unwatchDirectory(const Descriptor& notifications, int watch);
// One pending notification of openNotifications' source.
struct Notification {
    int watch = -1;             // the directory it concerns; -1 for an overflow
    bool overflow = false;      // the system dropped notifications: anything may have changed
    bool ignored = false;       // the watch is gone (directory removed or unwatched)
    bool directoryGone = false; // the watched directory itself was removed or moved
};
// Reads the pending notifications without waiting; empty when none were pending.
std::vector<Notification> readNotifications(const Descriptor& notifications);

// The entries of one open directory, without "." and "..", in the order the file system
// delivers them.
class DirectoryListing {
public:
    // Takes over dir. isValid() is false (errno set) when it cannot be listed.
    explicit DirectoryListing(Descriptor dir);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    bool isValid() const { return m_stream != nullptr; }
    // The open directory itself, for statusAt and openDirectoryNoFollow of its entries.
    const Descriptor& descriptor() const { return m_dir; }

    struct Entry {
        const char* name; // valid until the next call
        FileKind kind;    // Unknown where the listing does not say
    };
    // The next entry; nullopt at the end, or on failure with error() set.
    std::optional<Entry> next();
    int error() const { return m_error; }

private:
    Descriptor m_dir; // shares the stream's descriptor; released, never closed, by this object
    void* m_stream = nullptr;
    int m_error = 0;
};

} // namespace ostrel::localfs
