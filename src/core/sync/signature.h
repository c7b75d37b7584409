#pragma once

#include "models/local_file_entry.h"

#include <QDateTime>
#include <QString>

namespace ostrel {

// A moment in UTC as "YYYY-MM-DDTHH:MM:SS.mmm" + the three microsecond digits when
// microseconds (0-999) is not zero + "Z". Years outside 0..9999 are written with a sign and at
// least six digits ("+012345", "-000001"); the calendar is the proleptic Gregorian one with a
// year 0. Pure and cheap: it is called once per file of a scan.
QString utcTimestamp(qint64 msecsSinceEpoch, int microseconds = 0);
QString utcTimestamp(const QDateTime& time, int microseconds = 0);

// The version of a file as the upload records and the manifest store it: the size in bytes,
// ":", and the modification time as utcTimestamp() writes it. Compared as exact text.
QString localFileSignature(const LocalFileEntry& file);

// The preferences key of a file's upload record.
QString uploadRecordKey(qint64 syncFolderId, const QString& absolutePath);

} // namespace ostrel
