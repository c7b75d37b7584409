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
    // Files and directories left out because their names are not UTF-8 (they could not be
    // named to the server nor found again): their paths below folder in readableName's form,
    // a directory's with a trailing "/", in walk order.
    QStringList skippedNames;
};

// A name as the file system spells it, readable: its UTF-8 text, with every byte that is not
// part of UTF-8 written as \xNN (two upper-case hex digits) and a backslash as \\.
QString readableName(QByteArrayView name);

// Lists the regular files below folder: depth first, each directory's entries in the order the
// file system delivers them, never following a symbolic link, leaving out the metadata
// directory directly inside folder and the client's own temporary files
// (isTemporarySiblingName). A temporary file that nothing holds is a leftover of a killed run
// and is removed on the way, as are those at the top of the metadata directory. Files and
// directories whose names are not UTF-8 are left out and named in skippedNames. A file whose
// status cannot be read or a directory that cannot be listed becomes one failure line and the
// walk goes on. Blocking; safe to run on any thread (it touches no shared state).
ScanDirectoryResult scanDirectory(const QString& folder);

} // namespace ostrel
