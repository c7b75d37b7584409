/*
 * Composes the text of file-system failures and gets the text back out of an exception of any
 * type.
 */
#include "errors.h"

#include <cstring>

namespace ostrel {

FileSystemError FileSystemError::fromErrno(const QString& message, const QString& path, int error) {
    return FileSystemError(message, path, error);
}

QString FileSystemError::describe(const QString& message, const QString& path, int osErrorCode) {
    QString text = message;
    if (!path.isEmpty())
        text += QStringLiteral(", path = '%1'").arg(path);
    // Message "open failed", path "/a" and code 0 give "open failed, path = '/a'"; a nonzero code
    // adds the system's own wording and the number.
    if (osErrorCode != 0) {
        text += QStringLiteral(" (OS Error: %1, errno = %2)")
                    .arg(QString::fromLocal8Bit(std::strerror(osErrorCode)))
                    .arg(osErrorCode);
    }
    return text;
}

QString failureText(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const Failure*>(&failure))
        return own->text();
    return QString::fromUtf8(failure.what());
}

} // namespace ostrel
