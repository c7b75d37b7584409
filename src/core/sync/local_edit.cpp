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
    const std::optional<localfs::FileStatus> status = localfs::statusAt(
        localfs::openDirectory(info.path()), localfs::nativeName(info.fileName()));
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

bool contentsDiffer(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), a, EACCES);
    if (!second.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), b, EACCES);
    if (first.size() != second.size())
        return true;
    constexpr qint64 chunk = 256 * 1024;
    while (!first.atEnd()) {
        const QByteArray left = first.read(chunk);
        const QByteArray right = second.read(chunk);
        if (left != right)
            return true;
        if (left.isEmpty())
            break;
    }
    return false;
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

KeptLocalEdit keepLocalEdit(const QString& path, const QDateTime& localTime) {
    KeptLocalEdit kept;
    if (moveToSystemTrash(path)) {
        kept.inTrash = true;
        return kept;
    }
    const QFileInfo info(path);
    const QString message = QStringLiteral("Cannot keep local copy");
    const localfs::Descriptor dir = localfs::openDirectory(info.path());
    if (!dir.isValid())
        localfs::throwLastError(message, path);
    const QByteArray from = localfs::nativeName(info.fileName());
    // A name taken (another copy kept in the same second) moves on to the next number.
    for (int copy = 1; copy <= 100; ++copy) {
        const QString name = keptCopyName(info.fileName(), localTime, copy);
        const QString keptPath = info.path() + u'/' + name;
        if (localfs::placeWithoutReplacing(dir, from, localfs::nativeName(name), message,
                                           keptPath) == localfs::PlaceResult::Placed) {
            localfs::syncDirectory(dir);
            kept.keptPath = keptPath;
            return kept;
        }
    }
    throw localfs::errorFrom(message, path, EEXIST);
}

} // namespace ostrel
