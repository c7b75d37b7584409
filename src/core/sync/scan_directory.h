#pragma once

#include "models/local_file_entry.h"
#include "sync/local_fs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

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

// False when nothing is at folder or it is not a directory: scanDirectory then finds nothing and
// says the folder does not exist. Any other failure of the test is left to the listing.
bool isScannableFolder(const QString& folder);

// What a walk finds, in walk order: the files with their modification time in microseconds,
// the failure lines and the names left out, as scanDirectory reports them, and each
// sub-directory it enters.
class ScanSink {
public:
    virtual ~ScanSink() = default;
    virtual void file(LocalFileEntry&& entry, qint64 micros) = 0;
    virtual void failure(QString line) = 0;
    virtual void skipped(QString name) = 0;
    // A sub-directory, open at dir, whose path below the folder is relative (ending in "/"):
    // true walks it now (its findings follow, then leaveDirectory), false passes over it.
    virtual bool enterDirectory(const std::string& relative, const localfs::Descriptor& dir) = 0;
    virtual void leaveDirectory() = 0;
};

// Walks the one directory open at dir, whose path below folder is relative ("" for the folder
// itself, otherwise ending in "/"), exactly as scanDirectory walks it, handing what it finds to
// sink. An invalid dir (errno set) is reported as the directory's listing failure.
void walkDirectory(const QString& folder, const localfs::Descriptor& dir,
                   const std::string& relative, ScanSink& sink);

// The result of a walk from its findings in walk order: add the files in walk order, append the
// failures and names left out, then finish, which sorts the files as scanDirectory does.
struct ScanAssembly {
    QList<LocalFileEntry> files;
    QStringList failures;
    QStringList skippedNames;

    void add(LocalFileEntry&& entry, qint64 micros);
    ScanDirectoryResult finish();

private:
    void permuteInPlace(std::vector<quint32>& order);
    std::vector<qint64> m_keys;
};

// A scanned file's modification time in microseconds since the epoch.
qint64 modificationMicros(const LocalFileEntry& entry);

} // namespace ostrel
