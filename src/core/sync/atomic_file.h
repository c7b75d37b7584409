#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// Replaces the file at path with content so that a reader (or a crash) sees either the old or
// the new content, never a part: the content goes to a fresh temporary file in the same
// directory, is flushed to disk, renamed over path, and the directory entry is flushed too.
// The temporary file is removed on failure. Throws FileSystemError with the OS error code.
// Blocking; callers run it off the user-interface thread when the content is large.
void replaceFileAtomically(const QString& path, const QByteArray& content);

} // namespace ostrel
