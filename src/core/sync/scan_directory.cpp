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

// Lists directories in walk order and hands what it finds to a Sink: every regular file
// (entry and modification time in microseconds), every failure line, every name left out, and
// every sub-directory, which the sink may have walked (enterDirectory true) or skipped.
template <typename Sink> class Walker {
public:
    Walker(const QString& folder, Sink& sink)
        : m_folder(folder), m_base(folder.endsWith(u'/') ? folder : folder + u'/'), m_sink(sink) {}

    // Walks the directory open at dir, whose path below the folder is relative ("" for the
    // folder itself, otherwise ending in "/").
    void walkAt(localfs::Descriptor dir, const std::string& relative) {
        m_relative = relative;
        walk(std::move(dir), relative.empty());
    }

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
                m_sink.skipped(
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
                if (m_sink.enterDirectory(m_relative, child)) {
                    walk(std::move(child), false);
                    m_sink.leaveDirectory();
                }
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

    void fail(const QString& path, const QString& message, int error) {
        const FileSystemError failure(message, path, error);
        m_sink.failure(path + QStringLiteral(": ") + diagnosticErrorMessage(failure));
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
        m_sink.file(std::move(entry), micros);
    }

    const QString m_folder;
    const QString m_base;
    Sink& m_sink;
    std::string m_relative; // UTF-8 path below the folder of the entry at hand
};

// The sink of a whole walk: everything in one flat list, in walk order.
class FlatSink {
public:
    void file(LocalFileEntry&& entry, qint64 micros) { m_assembly.add(std::move(entry), micros); }
    void failure(QString line) { m_assembly.failures.append(std::move(line)); }
    void skipped(QString name) { m_assembly.skippedNames.append(std::move(name)); }
    bool enterDirectory(const std::string&, const localfs::Descriptor&) { return true; }
    void leaveDirectory() {}

    ScanAssembly m_assembly;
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

void ScanAssembly::add(LocalFileEntry&& entry, qint64 micros) {
    files.append(std::move(entry));
    m_keys.push_back(micros);
}

ScanDirectoryResult ScanAssembly::finish() {
    // Newest first; equal times keep their walk order. Sorting positions and then moving the
    // entries once keeps the sort from shuffling whole records around.
    std::vector<quint32> order(size_t(files.size()));
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) {
        return m_keys[a] != m_keys[b] ? m_keys[a] > m_keys[b] : a < b;
    });
    m_keys = {};
    permuteInPlace(order);
    ScanDirectoryResult result;
    result.folderExists = true;
    result.files = std::move(files);
    result.failures = std::move(failures);
    result.skippedNames = std::move(skippedNames);
    return result;
}

void ScanAssembly::permuteInPlace(std::vector<quint32>& order) {
    for (quint32 i = 0; i < order.size(); ++i) {
        if (order[i] == i)
            continue;
        LocalFileEntry held = std::move(files[i]);
        quint32 j = i;
        while (order[j] != i) {
            const quint32 k = order[j];
            files[j] = std::move(files[k]);
            order[j] = j;
            j = k;
        }
        files[j] = std::move(held);
        order[j] = j;
    }
}

qint64 modificationMicros(const LocalFileEntry& entry) {
    return entry.modifiedAt.toMSecsSinceEpoch() * 1000 + entry.modifiedAtMicros;
}

bool isScannableFolder(const QString& folder) {
    if (const std::optional<localfs::FileStatus> status = localfs::status(folder))
        return status->kind == localfs::FileKind::Directory;
    // Any other failure of the existence test is left to the listing, which reports it.
    return errno != ENOENT && errno != ENOTDIR;
}

namespace {
template <typename Sink>
void walkWith(const QString& folder, const localfs::Descriptor& dir, const std::string& relative,
              Sink& sink) {
    Walker<Sink> walker(folder, sink);
    if (!dir.isValid()) {
        const int error = errno;
        walker.fail(relative.empty()
                        ? folder
                        : (folder.endsWith(u'/') ? folder : folder + u'/') +
                              QString::fromUtf8(relative.data(), qsizetype(relative.size()) - 1),
                    kListingFailed, error);
        return;
    }
    walker.walkAt(dir.duplicate(), relative);
}
} // namespace

void walkDirectory(const QString& folder, const localfs::Descriptor& dir,
                   const std::string& relative, ScanSink& sink) {
    walkWith(folder, dir, relative, sink);
}

ScanDirectoryResult scanDirectory(const QString& folder) {
    if (!isScannableFolder(folder))
        return {};
    FlatSink sink;
    walkWith(folder, localfs::openDirectory(folder), std::string(), sink);
    return sink.m_assembly.finish();
}

} // namespace ostrel
