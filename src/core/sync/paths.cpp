/*
 * Compares paths as plain text, closing folder names with "/" so that a sibling with the same
 * beginning does not match.
 */
#include "sync/paths.h"

namespace ostrel {

QString relativePath(const QString& folder, const QString& filePath) {
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    if (filePath.startsWith(base))
        return filePath.mid(base.size());
    // For folder "/a/b", the path "/a/bc/x.txt" is not below it and gives "x.txt".
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash < 0 ? filePath : filePath.mid(slash + 1);
}

bool isLocalSyncMetaPath(const QString& folder, const QString& entryPath) {
    const QString metaDir = folder + u'/' + kSyncMetaDirName.toString();
    const QString prefix = metaDir + u'/';
    const QString entry = entryPath.endsWith(u'/') ? entryPath : entryPath + u'/';
    return entry.startsWith(prefix) || entryPath == metaDir;
}

} // namespace ostrel
