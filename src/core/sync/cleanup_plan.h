#pragma once

#include "models/local_file_entry.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace ostrel {

// What a server clean-up deletes, decided from one listing before anything is deleted, so that
// the number a second confirmation states is the number deleted.
struct CleanupPlan {
    struct Deletion {
        qint64 id = 0;
        QString relativePath;
        bool operator==(const Deletion&) const = default;
    };
    QList<Deletion> deletions; // in the listing's order
    qint64 listed = 0;         // the listed files: elements with a readable id and a path
};

// The relative paths (to `folder`) of a scan's files.
QSet<QString> localRelativePaths(const QString& folder, const QList<LocalFileEntry>& files);

// The files of a listing body that `localPaths` does not hold, by exact text ("Docs/A.txt" on
// the server is not "docs/a.txt" here). An element without a readable id or without a
// "relative_path" member is skipped and not counted. Read element by element, without a
// document: a listing of a million files is read on a worker thread. Throws as
// readListingElements() does, and StateError with malformedListingMessage() for an element
// that is not an object.
CleanupPlan planCleanup(const QByteArray& body, const QSet<QString>& localPaths);

} // namespace ostrel
