#include "sync/scan_directory.h"

#include "errors.h"
#include "request_helpers.h"
#include "sync/local_fs.h"
#include "sync/paths.h"
#include "sync/temporary_name.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel {

namespace {

const QString kListingFailed = QStringLiteral("Directory listing failed");
const QString kStatusFailed = QStringLiteral("Cannot read file status");

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The length of the UTF-8 sequence at the start of bytes, or 0 when it is not one (a stray
// byte, a cut-off sequence, an over-long form, a surrogate, a value past U+10FFFF).
qsizetype utf8SequenceLength(QByteArrayView bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    qsizetype length = 0;
    char32_t codePoint = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        codePoint = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        codePoint = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10ffff ||
        (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

class Walker {
public:
    explicit Walker(const QString& folder)
        : m_folder(folder), m_base(folder.endsWith(u'/') ? folder : folder + u'/') {}

    // Walks the directory open at dir; m_relative holds its path below the folder with a
    // trailing "/" ("" for the folder itself).
    void walk(localfs::Descriptor dir, bool isFolder) {
        localfs::DirectoryListing listing(std::move(dir));
        if (!listing.isValid()) {
            fail(currentDirectoryPath(), kListingFailed, listing.error());
            return;
        }
        const localfs::Descriptor& here = listing.descriptor();
        const std::size_t relativeLength = m_relative.size();
        for (;;) {
            const std::optional<localfs::DirectoryListing::Entry> entry = listing.next();
            if (!entry) {
                if (listing.error() != 0) {
                    m_relative.resize(relativeLength);
                    fail(currentDirectoryPath(), kListingFailed, listing.error());
                }
                break;
            }
            const char* name = entry->name;
            const QByteArrayView nameBytes(name, qsizetype(std::strlen(name)));
            m_relative.resize(relativeLength);
            m_relative.append(name);

            localfs::FileKind kind = entry->kind;
            std::optional<localfs::FileStatus> status;
            if (kind == localfs::FileKind::Unknown) {
                // The file system does not tell the kind in the listing: ask without following.
                status = localfs::statusAt(
                    here, QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
                if (!status) {
                    const int error = errno;
                    fail(m_base + QString::fromUtf8(m_relative), kStatusFailed, error);
                    continue;
                }
                kind = status->kind;
            }
            if ((kind == localfs::FileKind::Regular || kind == localfs::FileKind::Directory) &&
                !nameBytes.isValidUtf8()) {
                // A name that is not text: QString::fromUtf8 would turn its stray bytes into
                // U+FFFD, so it could be neither sent to the server nor found again.
                m_relative.resize(relativeLength);
                m_skipped.append(
                    QString::fromUtf8(m_relative) + readableName(nameBytes) +
                    (kind == localfs::FileKind::Directory ? QStringLiteral("/") : QString()));
                continue;
            }
            if (kind == localfs::FileKind::Regular && isTemporarySiblingName(nameBytes)) {
                // The client's own temporary file: in use by a transfer, or left by a run that
                // was killed, which goes now.
                localfs::removeUnusedTemporary(here, nameBytes.toByteArray());
                continue;
            }
            if (kind == localfs::FileKind::Regular) {
                QString relative = QString::fromUtf8(m_relative);
                QString path;
                path.reserve(m_base.size() + relative.size()); // exactly: no slack per file
                path.append(m_base).append(relative);
                if (isFolder && isLocalSyncMetaPath(m_folder, path))
                    continue;
                if (!status)
                    status = localfs::statusAt(
                        here, QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
                if (!status) {
                    const int error = errno;
                    fail(path, kStatusFailed, error);
                    continue;
                }
                if (status->kind != localfs::FileKind::Regular)
                    continue; // replaced by something else since it was listed
                append(std::move(relative), std::move(path), *status);
            } else if (kind == localfs::FileKind::Directory) {
                if (isFolder && isLocalSyncMetaPath(m_folder, m_base + QString::fromUtf8(name))) {
                    removeLeftoverTemporaries(here, nameBytes.toByteArray());
                    continue;
                }
                localfs::Descriptor child = localfs::openDirectoryNoFollow(
                    here, QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
                const int error = errno;
                m_relative.push_back('/');
                if (!child.isValid()) {
                    fail(currentDirectoryPath(), kListingFailed, error);
                    continue;
                }
                walk(std::move(child), false);
            }
            // Symbolic links, sockets, devices and the like are not files of the folder.
        }
        m_relative.resize(relativeLength);
    }

    // The metadata directory is not walked, but the manifest's temporary files that a killed
    // run left at its top go.
    static void removeLeftoverTemporaries(const localfs::Descriptor& parent,
                                          const QByteArray& name) {
        localfs::DirectoryListing listing(localfs::openDirectoryNoFollow(parent, name));
        if (!listing.isValid())
            return;
        while (const std::optional<localfs::DirectoryListing::Entry> entry = listing.next()) {
            const QByteArrayView entryName(entry->name, qsizetype(std::strlen(entry->name)));
            if (isTemporarySiblingName(entryName))
                localfs::removeUnusedTemporary(listing.descriptor(), entryName.toByteArray());
        }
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
        result.skippedNames = std::move(m_skipped);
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

    void append(QString&& relative, QString&& path, const localfs::FileStatus& status) {
        const qint64 micros = status.modifiedMicros;
        const qint64 millis = floorDiv(micros, 1000);
        LocalFileEntry entry;
        entry.relativePath = std::move(relative);
        entry.path = std::move(path);
        entry.sizeBytes = status.sizeBytes;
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
    QStringList m_skipped;
};

} // namespace

QString readableName(QByteArrayView name) {
    QString readable;
    while (!name.isEmpty()) {
        const qsizetype length = utf8SequenceLength(name);
        if (length == 0) {
            readable += QStringLiteral("\\x") +
                        QString::number(static_cast<unsigned char>(name.front()), 16)
                            .toUpper()
                            .rightJustified(2, u'0');
            name = name.sliced(1);
        } else if (name.front() == '\\') {
            readable += QStringLiteral("\\\\");
            name = name.sliced(1);
        } else {
            readable += QString::fromUtf8(name.first(length));
            name = name.sliced(length);
        }
    }
    return readable;
}

ScanDirectoryResult scanDirectory(const QString& folder) {
    if (const std::optional<localfs::FileStatus> status = localfs::status(folder)) {
        if (status->kind != localfs::FileKind::Directory)
            return {};
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return {};
    }
    // Any other failure of the existence test is left to the listing, which reports it.
    Walker walker(folder);
    localfs::Descriptor dir = localfs::openDirectory(folder);
    if (!dir.isValid())
        walker.fail(folder, kListingFailed, errno);
    else
        walker.walk(std::move(dir), true);
    return walker.finish();
}

} // namespace ostrel
