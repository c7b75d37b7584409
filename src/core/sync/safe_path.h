#pragma once

#include <QString>

namespace ostrel {

// A path segment made safe as one file or directory name: each of \ / : * ? " < > | and the NUL
// character becomes "_", each run of white space one blank, blanks at both ends go, and an
// empty result becomes "received.bin".
QString sanitizeFileName(const QString& segment);

// The local path for a server relative path: folderPath + "/" + its cleaned segments, split at
// runs of "/" and "\", with empty, "." and ".." segments dropped, so the result never leaves
// the folder; folderPath + "/synced.bin" when no segment remains.
QString safeLocalPathForRelativePath(const QString& folderPath, const QString& relativePath);

} // namespace ostrel
