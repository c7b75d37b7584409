#include "sync/safe_path.h"

#include <QRegularExpression>
#include <QStringList>

namespace ostrel {

QString sanitizeFileName(const QString& segment) {
    // NUL is replaced too: it cannot be part of a file name, and a system call would silently
    // end the path at it and write to a different name.
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x{0}]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString name = segment;
    name.replace(forbidden, QStringLiteral("_"));
    name.replace(blanks, QStringLiteral(" "));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("received.bin") : name;
}

QString safeLocalPathForRelativePath(const QString& folderPath, const QString& relativePath) {
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    QStringList kept;
    for (const QString& segment : relativePath.split(separators, Qt::SkipEmptyParts)) {
        const QString name = sanitizeFileName(segment);
        if (name != u"." && name != u"..")
            kept.append(name);
    }
    if (kept.isEmpty())
        return folderPath + QStringLiteral("/synced.bin");
    return folderPath + u'/' + kept.join(u'/');
}

} // namespace ostrel
