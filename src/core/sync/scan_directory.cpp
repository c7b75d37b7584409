#include "sync/scan_directory.h"

#include "errors.h"
#include "request_helpers.h"
#include "sync/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

const QString kListingFailed = QStringLiteral("Directory listing failed");
const QString kStatusFailed = QStringLiteral("Cannot read file status");

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

class Walker {
public:
    explicit Walker(const QString& folder)
        : m_folder(folder), m_base(folder.endsWith(u'/') ? folder : folder + u'/') {}

    // Walks the directory open at fd (taken over and closed); m_relative holds its path below
    // the folder with a trailing "/" ("" for the folder itself).
    void walk(int fd, bool isFolder) {
        DIR* dir = fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            fail(currentDirectoryPath(), kListingFailed, error);
            return;
        }
        const int dirFd = dirfd(dir);
        const std::size_t relativeLength = m_relative.size();
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (!entry) {
                if (errno != 0) {
                    const int error = errno;
                    m_relative.resize(relativeLength);
                    fail(currentDirectoryPath(), kListingFailed, error);
                }
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            m_relative.resize(relativeLength);
            m_relative.append(name);

            unsigned char type = entry->d_type;
            struct stat status;
            bool haveStatus = false;
            if (type == DT_UNKNOWN) {
                // The file system does not tell the kind in the listing: ask without following.
                if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    const int error = errno;
                    fail(m_base + QString::fromUtf8(m_relative), kStatusFailed, error);
                    continue;
                }
                haveStatus = true;
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_REG) {
                QString relative = QString::fromUtf8(m_relative);
                QString path;
                path.reserve(m_base.size() + relative.size()); // exactly: no slack per file
                path.append(m_base).append(relative);
                if (isFolder && isLocalSyncMetaPath(m_folder, path))
                    continue;
                if (!haveStatus && ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    const int error = errno;
                    fail(path, kStatusFailed, error);
                    continue;
                }
                if (!S_ISREG(status.st_mode))
                    continue; // replaced by something else since it was listed
                append(std::move(relative), std::move(path), status);
            } else if (type == DT_DIR) {
                if (isFolder && isLocalSyncMetaPath(m_folder, m_base + QString::fromUtf8(name)))
                    continue;
                const int child =
                    ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const int error = errno;
                m_relative.push_back('/');
                if (child < 0) {
                    fail(currentDirectoryPath(), kListingFailed, error);
                    continue;
                }
                walk(child, false);
            }
            // Symbolic links, sockets, devices and the like are not files of the folder.
        }
        m_relative.resize(relativeLength);
        closedir(dir);
    }

    ScanDirectoryResult finish() {
        // Newest first; equal times keep their walk order. Sorting positions and then moving the
        // entries once keeps the sort from shuffling whole records around.
        std::vector<quint32> order(size_t(m_files.size()));
        for (quint32 i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) {
            return m_keys[a] != m_keys[b] ? m_keys[a] > m_keys[b] : a < b;
        });
        m_keys = {};
        permuteInPlace(order);
        ScanDirectoryResult result;
        result.folderExists = true;
        result.files = std::move(m_files);
        result.failures = std::move(m_failures);
        return result;
    }

    void fail(const QString& path, const QString& message, int error) {
        const FileSystemError failure(message, path, error);
        m_failures.append(path + QStringLiteral(": ") + diagnosticErrorMessage(failure));
    }

private:
    // The directory being listed, as the listing names it (without the trailing "/").
    QString currentDirectoryPath() const {
        if (m_relative.empty())
            return m_folder;
        return m_base + QString::fromUtf8(m_relative.data(), qsizetype(m_relative.size()) - 1);
    }

    void append(QString&& relative, QString&& path, const struct stat& status) {
        const qint64 micros =
            qint64(status.st_mtim.tv_sec) * 1000000 + qint64(status.st_mtim.tv_nsec) / 1000;
        const qint64 millis = floorDiv(micros, 1000);
        LocalFileEntry entry;
        entry.relativePath = std::move(relative);
        entry.path = std::move(path);
        entry.sizeBytes = qint64(status.st_size);
        // UTC: a local-time QDateTime asks the time-zone database on creation and on every
        // conversion, which costs more than the whole walk for a large folder.
        entry.modifiedAt = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
        entry.modifiedAtMicros = int(micros - millis * 1000);
        m_files.append(std::move(entry));
        m_keys.push_back(micros);
    }

    // Reorders m_files so that position k holds the entry that was at order[k], without a
    // second list (the list of a large folder is the bulk of the scan's memory).
    void permuteInPlace(std::vector<quint32>& order) {
        for (quint32 i = 0; i < order.size(); ++i) {
            if (order[i] == i)
                continue;
            LocalFileEntry held = std::move(m_files[i]);
            quint32 j = i;
            while (order[j] != i) {
                const quint32 k = order[j];
                m_files[j] = std::move(m_files[k]);
                order[j] = j;
                j = k;
            }
            m_files[j] = std::move(held);
            order[j] = j;
        }
    }

    const QString m_folder;
    const QString m_base;
    std::string m_relative; // UTF-8 path below the folder of the entry at hand
    QList<LocalFileEntry> m_files;
    std::vector<qint64> m_keys; // modification time in microseconds, per file
    QStringList m_failures;
};

} // namespace

ScanDirectoryResult scanDirectory(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat status;
    if (::stat(encoded.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            return {};
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return {};
    }
    // Any other failure of the existence test is left to the listing, which reports it.
    Walker walker(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    if (fd < 0)
        walker.fail(folder, kListingFailed, error);
    else
        walker.walk(fd, true);
    return walker.finish();
}

} // namespace ostrel
