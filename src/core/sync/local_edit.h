#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// The name under which a local file's old content is kept beside it when a download replaces
// it and there is no trash: "report (local 2024-03-01 09.05.03).pdf" for "report.pdf" at that
// local time; " n" follows the time from the second copy of the same second on. A name
// without an extension, or whose only dot leads it (".env"), takes the mark at its end.
QString keptCopyName(const QString& fileName, const QDateTime& localTime, int copy = 1);

// The signature (as the manifest holds it) of the regular file at path, without following a
// link; none when there is no regular file there.
std::optional<QString> currentSignature(const QString& path);

// True when the files at a and b differ in size or content. Blocking: run off the window's
// thread. Throws FileSystemError when either cannot be read.
bool contentsDiffer(const QString& a, const QString& b);

// Where the old content of a locally edited file went before the download replaced it.
struct KeptLocalEdit {
    bool inTrash = false;
    QString keptPath; // beside the file, when not in the trash
};

// Moves the file at path to the system trash; where that is refused (no trash on this system
// or for this disk) renames it beside itself under keptCopyName(), never over an existing
// file. Throws FileSystemError when neither works: the download must then not replace it.
KeptLocalEdit keepLocalEdit(const QString& path, const QDateTime& localTime);

} // namespace ostrel
