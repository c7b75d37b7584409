#include "sync/atomic_file.h"

#include "sync/local_fs.h"

#include <QFileInfo>

namespace ostrel {

void replaceFileAtomically(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    const localfs::Descriptor dir = localfs::openDirectory(info.path());
    if (!dir.isValid())
        localfs::throwLastError(QStringLiteral("Cannot open file"), path);
    localfs::TemporaryFile temporary = localfs::createTemporarySibling(
        dir, info.fileName(), TemporaryKind::Replace, QStringLiteral("Cannot open file"), path);
    const QByteArray temporaryName = localfs::nativeName(temporary.name);
    try {
        localfs::writeAll(temporary.file, content.constData(), content.size(),
                          QStringLiteral("Cannot write file"), path);
        localfs::syncFile(temporary.file, QStringLiteral("Cannot flush file"), path);
        // Still open, and so held, while it is renamed: a scan's sweep leaves it alone.
        localfs::renameAt(dir, temporaryName, localfs::nativeName(info.fileName()),
                          QStringLiteral("Cannot rename file"), path);
    } catch (...) {
        localfs::removeAt(dir, temporaryName);
        throw;
    }
    temporary.file.reset();
    // The rename is durable once the directory itself is flushed.
    localfs::syncDirectory(dir);
}

} // namespace ostrel
