#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace ostrel {

// One regular file found by a folder scan.
struct LocalFileEntry {
    QString relativePath; // "/"-separated, no leading "/"
    QString path;         // absolute path as the listing reported it
    qint64 sizeBytes = 0;
    // The instant of the last modification, millisecond precision (see modifiedAtMicros). The
    // scan keeps it in UTC: a local-time QDateTime consults the time-zone database on creation
    // and conversion, which dominates a scan of 100,000 files. Show it with toLocalTime().
    QDateTime modifiedAt;
    // Microseconds within the millisecond of the modification time (0-999); kept because the
    // file signature writes them when they are not zero.
    int modifiedAtMicros = 0;

    bool operator==(const LocalFileEntry&) const = default;
};

} // namespace ostrel

// Moved as raw bytes when a list grows: a folder scan builds lists of 100,000 entries.
Q_DECLARE_TYPEINFO(ostrel::LocalFileEntry, Q_RELOCATABLE_TYPE);
