#pragma once

#include "models/local_file_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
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

// Which files a command brought in step with the server: their present signatures may enter the
// manifest. Any other file keeps its previous entry, so that a file whose transfer failed, or
// that never reached the server, is offered again by sync now and is not taken for synced (and
// overwritten without being kept) by the next download.
class InStep {
public:
    // Every file but those at `paths` (sync now: all but the files it did not finish).
    static InStep allBut(QSet<QString> paths) { return InStep(Kind::AllBut, std::move(paths)); }
    // Only the files at `paths` (a download: the files it wrote).
    static InStep only(QSet<QString> paths) { return InStep(Kind::Only, std::move(paths)); }
    // No file the manifest holds (a deletion of own files, which sends no content); a file it
    // does not hold is taken as it is now.
    static InStep unknownOnly() { return InStep(Kind::UnknownOnly, {}); }

    // `known`: the manifest holds an entry for the file.
    bool contains(const QString& relativePath, bool known) const {
        switch (m_kind) {
        case Kind::AllBut:
            return !m_paths.contains(relativePath);
        case Kind::Only:
            return m_paths.contains(relativePath);
        case Kind::UnknownOnly:
            break;
        }
        return !known;
    }

private:
    enum class Kind { AllBut, Only, UnknownOnly };
    InStep(Kind kind, QSet<QString> paths) : m_kind(kind), m_paths(std::move(paths)) {}
    Kind m_kind;
    QSet<QString> m_paths;
};

// The manifest a command writes: each file of `present` (manifestEntries of the folder now)
// that `inStep` holds takes its present signature; any other keeps its `previous` entry, or has
// none when it had none.
QList<std::pair<QString, QString>> manifestAfter(const QList<std::pair<QString, QString>>& present,
                                                 const QHash<QString, QString>& previous,
                                                 const InStep& inStep);

} // namespace ostrel
