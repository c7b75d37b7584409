#include "sync/atomic_file.h"

#include "sync/local_fs.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace ostrel {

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

void replaceFileAtomically(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    const localfs::Descriptor dir = localfs::openDirectory(info.path());
    if (!dir.isValid())
        localfs::throwLastError(QStringLiteral("Cannot open file"), path);
    localfs::TemporaryFile temporary = localfs::createTemporarySibling(
        dir, info.fileName(), QStringLiteral(".tmp"), QStringLiteral("Cannot open file"), path);
    const QByteArray temporaryName = localfs::nativeName(temporary.name);
    try {
        localfs::writeAll(temporary.file, content.constData(), content.size(),
                          QStringLiteral("Cannot write file"), path);
        localfs::syncFile(temporary.file, QStringLiteral("Cannot flush file"), path);
        temporary.file.reset();
        localfs::renameAt(dir, temporaryName, localfs::nativeName(info.fileName()),
                          QStringLiteral("Cannot rename file"), path);
    } catch (...) {
        localfs::removeAt(dir, temporaryName);
        throw;
    }
    // The rename is durable once the directory itself is flushed.
    localfs::syncDirectory(dir);
}

} // namespace ostrel
