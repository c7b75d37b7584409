#pragma once

#include "sync/local_fs.h"
#include "sync/scan_directory.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

// What one directory of a folder held at its last reading, kept between scans so that a rescan
// re-reads only the directories that changed: its files and, between them in walk order, its
// failure lines, names left out and sub-directories. Every directory it holds is watched (one
// watch per directory, on the notification source it was given), so that the watch numbers of
// the notifications name the directories to read again.
//
// Not thread-safe: one thread at a time (a worker while it scans). The notification source may
// be read on another thread meanwhile.
class FolderIndex {
public:
    // maxWatches: how many directories it may watch at most (-1: as many as the system lets
    // this user have).
    FolderIndex(QString folder, std::shared_ptr<const localfs::Descriptor> notifications,
                int maxWatches = -1);
    ~FolderIndex();
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    struct Scan {
        ScanDirectoryResult result; // exactly what scanDirectory gives for the folder now
        // The files that are new or changed in size or modification time since the previous
        // scan of this index (none for its first), in walk order.
        QList<LocalFileEntry> changed;
        // How many directories this scan listed (all of them for a whole walk).
        qsizetype directoriesRead = 0;
    };

    // Walks the whole folder again, watching every directory, and drops what is gone.
    Scan rebuild();
    // Re-reads the directories of these watch numbers, walks what is new below them and drops
    // what is gone; unknown numbers are passed over. The result is the whole folder's.
    Scan rescan(const std::vector<int>& watches);

    // False until the first rebuild, and after one that found no folder.
    bool isBuilt() const { return m_built; }
    // A directory could not be watched (the limit of watches, or another refusal): changes in
    // it are seen only by a rebuild. Stays set until a rebuild watches everything.
    bool isWatchIncomplete() const { return m_watchIncomplete; }
    std::size_t watchCount() const { return m_byWatch.size(); }

private:
    struct Marker {
        enum class Kind : quint8 { Failure, Skipped, Child };
        quint32 filesBefore = 0; // how many of the directory's files come before it
        Kind kind = Kind::Failure;
        QString text;      // the failure line or the name left out
        std::string child; // the sub-directory's relative path
    };
    struct Record {
        std::vector<LocalFileEntry> files; // in walk order
        std::vector<Marker> markers;       // in walk order
        int watch = -1;
    };
    class Sink;

    // Reads the directory `relative` (ending in "/", or "" for the folder) again into its
    // record. False when it cannot be opened.
    bool relist(const std::string& relative, std::vector<std::string>& walkedNow,
                QList<LocalFileEntry>& changed);
    // Watches the directory; -1 when it cannot be (the index then counts as incomplete).
    int watch(const std::string& relative);
    // Drops the record of the directory and those below it, and their watches except `keep`.
    void removeSubtree(const std::string& relative, int keep = -1);
    ScanDirectoryResult assemble() const;
    QString absolute(const std::string& relative) const;
    static void compareFiles(const Record* before, const Record& after,
                             QList<LocalFileEntry>& changed);

    QString m_folder;
    QString m_base;
    std::shared_ptr<const localfs::Descriptor> m_notifications;
    int m_maxWatches;
    std::unordered_map<std::string, Record> m_records;
    std::unordered_map<int, std::string> m_byWatch;
    bool m_built = false;
    bool m_watchIncomplete = false;
    qsizetype m_directoriesRead = 0;
};

} // namespace ostrel
