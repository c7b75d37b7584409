#pragma once

#include "sync/local_fs.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// The name under which a local file's old content is kept beside it when a download replaces
// it and there is no trash: "report (local 2024-03-01 09.05.03).pdf" for "report.pdf" at that
// local time; " n" follows the time from the second copy of the same second on. A name
// without an extension, or whose only dot leads it (".env"), takes the mark at its end.
QString keptCopyName(const QString& fileName, const QDateTime& localTime, int copy = 1);

// The signature (as the manifest holds it) of the regular file at path, or of name inside dir,
// without following a link; none when there is no regular file there.
std::optional<QString> currentSignature(const QString& path);
std::optional<QString> currentSignatureAt(const localfs::Descriptor& dir, const QByteArray& name);

// True when the two open files differ in size or content from where each is read on (paths
// for messages only). Blocking: run off the window's thread. Throws FileSystemError when
// either cannot be read.
bool contentsDiffer(const localfs::Descriptor& a, const QString& aPath,
                    const localfs::Descriptor& b, const QString& bPath);

// Where the old content of a locally edited file went before the download replaced it.
struct KeptLocalEdit {
    bool inTrash = false;
    QString keptPath; // beside the file, when not in the trash
};

// Moves the file `name` inside dir (the open directory at dirPath) to the system trash; where
// that is refused (no trash on this system or for this disk), or dirPath no longer leads to
// dir, renames it beside itself under keptCopyName() inside dir, never over an existing file.
// Throws FileSystemError when neither works: the download must then not replace it.
KeptLocalEdit keepLocalEdit(const localfs::Descriptor& dir, const QString& dirPath,
                            const QString& name, const QDateTime& localTime);

} // namespace ostrel
