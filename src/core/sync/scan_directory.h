#pragma once

#include "models/local_file_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel {

struct ScanDirectoryResult {
    bool folderExists = false;   // false: nothing at the path, or not a directory
    QList<LocalFileEntry> files; // regular files, newest first
    QStringList failures;        // "<path>: <diagnosis>", in walk order
};

// Lists the regular files below folder: depth first, each directory's entries in the order the
// file system delivers them, never following a symbolic link, leaving out the metadata
// directory directly inside folder. A file whose status cannot be read or a directory that
// cannot be listed becomes one failure line and the walk goes on. Blocking; safe to run on any
// thread (it touches no shared state).
ScanDirectoryResult scanDirectory(const QString& folder);

} // namespace ostrel
