#pragma once

#include "models/local_file_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace ostrel {

// The manifest's place inside a group folder.
QString localSyncManifestPath(const QString& folderPath);

// The manifest's "files" map for a scan: relative path (to folderPath) -> file signature, in
// scan order; a later file with the same relative path replaces the value and keeps the place.
// Empty when folderPath is empty. Linear in the number of files.
QList<std::pair<QString, QString>> manifestEntries(const QString& folderPath,
                                                   const QList<LocalFileEntry>& files);

// The manifest file's content in UTF-8: {"version": 1, "updated_at": ..., "files": {...}} with
// two spaces of indentation, one member per line, an empty "files" written as {}, text other
// than the quote, the backslash and control characters left unescaped, and no final line
// break. A repeated path keeps its first place and takes the later signature.
QByteArray manifestText(const QList<std::pair<QString, QString>>& files,
                        const QDateTime& updatedAtUtc);

// The "files" map of a manifest's content: each member's value as text (a string unchanged,
// anything else in its JSON text form). Empty when the top level is not an object or "files"
// is missing or not an object. Throws FormatError when the content is not JSON. Linear in
// the size of the content (a manifest of 100,000 files parses in one pass).
QHash<QString, QString> manifestFilesFromText(const QByteArray& utf8);

} // namespace ostrel
