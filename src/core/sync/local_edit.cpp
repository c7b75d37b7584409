#include "sync/local_edit.h"

#include "errors.h"
#include "models/local_file_entry.h"
#include "sync/local_fs.h"
#include "sync/signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace ostrel {

QString keptCopyName(const QString& fileName, const QDateTime& localTime, int copy) {
    QString mark =
        QStringLiteral(" (local ") + localTime.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    if (copy > 1)
        mark += u' ' + QString::number(copy);
    mark += u')';
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return fileName + mark;
    return fileName.left(dot) + mark + fileName.mid(dot);
}

std::optional<QString> currentSignature(const QString& path) {
    const QFileInfo info(path);
    return currentSignatureAt(localfs::openDirectory(info.path()),
                              localfs::nativeName(info.fileName()));
}

std::optional<QString> currentSignatureAt(const localfs::Descriptor& dir, const QByteArray& name) {
    const std::optional<localfs::FileStatus> status = localfs::statusAt(dir, name);
    if (!status || status->kind != localfs::FileKind::Regular)
        return std::nullopt;
    // As the folder scan builds its entries: milliseconds in the time, the rest apart.
    const qint64 micros = status->modifiedMicros;
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    LocalFileEntry entry;
    entry.sizeBytes = status->sizeBytes;
    entry.modifiedAt = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
    entry.modifiedAtMicros = int(micros - millis * 1000);
    return localFileSignature(entry);
}

bool contentsDiffer(const localfs::Descriptor& a, const QString& aPath,
                    const localfs::Descriptor& b, const QString& bPath) {
    const QString message = QStringLiteral("Cannot read file");
    constexpr qint64 chunk = 256 * 1024;
    QByteArray left(chunk, Qt::Uninitialized);
    QByteArray right(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 leftSize = localfs::readUpTo(a, left.data(), chunk, message, aPath);
        const qint64 rightSize = localfs::readUpTo(b, right.data(), chunk, message, bPath);
        if (leftSize != rightSize ||
            std::memcmp(left.constData(), right.constData(), size_t(leftSize)) != 0)
            return true;
        if (leftSize < chunk)
            return false;
    }
}

namespace {
// Moves the file to the user's trash. Qt 6.4 reports success for a trash it could not set up,
// having moved the file into "files" of the working directory: the trash is used only where it
// can be made, and a file that did not reach a real trash is put back.
bool moveToSystemTrash(const QString& path) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome + QStringLiteral("/Trash")))
        return false;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    const QDir current = QDir::current();
    QFile::rename(current.absoluteFilePath(inTrash), path);
    QFile::remove(current.absoluteFilePath(QStringLiteral("info/") + QFileInfo(inTrash).fileName() +
                                           QStringLiteral(".trashinfo")));
    return false;
}
} // namespace

KeptLocalEdit keepLocalEdit(const localfs::Descriptor& dir, const QString& dirPath,
                            const QString& name, const QDateTime& localTime) {
    KeptLocalEdit kept;
    const QString path = dirPath + u'/' + name;
    // The trash takes a path: only while that path still leads into the directory held open,
    // so that a directory swapped for a link never sends a file elsewhere to the trash.
    if (localfs::leadsTo(dirPath, dir) && moveToSystemTrash(path)) {
        kept.inTrash = true;
        return kept;
    }
    const QString message = QStringLiteral("Cannot keep local copy");
    const QByteArray from = localfs::nativeName(name);
    // A name taken (another copy kept in the same second) moves on to the next number.
    for (int copy = 1; copy <= 100; ++copy) {
        const QString copyName = keptCopyName(name, localTime, copy);
        const QString keptPath = dirPath + u'/' + copyName;
        if (localfs::placeWithoutReplacing(dir, from, localfs::nativeName(copyName), message,
                                           keptPath) == localfs::PlaceResult::Placed) {
            localfs::syncDirectory(dir);
            kept.keptPath = keptPath;
            return kept;
        }
    }
    throw localfs::errorFrom(message, path, EEXIST);
}

} // namespace ostrel
