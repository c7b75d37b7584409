#pragma once

#include "json_util.h"
#include "platform/network_status.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace ostrel {

// What a server listing says of one file's version: its id, size and uploader, and the times
// the server reports of its content and its upload. A new upload changes at least one of them on
// a server that gives each upload a new id or its time; see the README for one that does not.
struct ListedVersion {
    qint64 id = 0;
    qint64 sizeBytes = -1;        // -1: the listing gives no usable size
    qint64 uploaderMemberId = -1; // -1: the listing gives no usable uploader
    QString modifiedAt;           // "modified_at" as text; empty when the server sends none
    QString uploadedAt;           // "uploaded_at" as text; empty when the server sends none
    bool operator==(const ListedVersion&) const = default;
};

// A listing as the automatic sync compares it: relative path as received -> version, in
// listing order. A path listed twice keeps its first place and takes the later entry.
struct ListedVersions {
    QList<std::pair<QString, ListedVersion>> files;
    QHash<QString, qsizetype> index; // path -> its place in files

    void put(const QString& path, const ListedVersion& version);
    const ListedVersion* find(const QString& path) const;
    bool operator==(const ListedVersions& other) const { return files == other.files; }
};

// The usable elements of a listing, as the download reads them: objects with an integer "id"
// and a "relative_path" that is not blank; anything else is skipped.
ListedVersions listedVersions(const Json& list);

// The files of `listing` that the automatic sync fetches: those whose path is new or whose
// version differs from `actedOn` (the last listing it acted on), in listing order, leaving out
// the versions `self` uploaded (this member's own uploads, already in the folder). Files that
// `actedOn` has and `listing` lacks (deleted on the server) are not named: nothing is deleted
// locally.
QList<std::pair<QString, ListedVersion>> arrivedFiles(const ListedVersions& actedOn,
                                                      const ListedVersions& listing,
                                                      std::optional<qint64> self);

// The wait before the next attempt after a failed automatic run: `first` after the first
// failure, then twice the wait before, at most `cap`.
std::chrono::milliseconds nextRetryDelay(std::optional<std::chrono::milliseconds> previous,
                                         std::chrono::milliseconds first,
                                         std::chrono::milliseconds cap);

// Whether a wanted automatic run starts now, from what the system says of the network: not
// while it says there is none (the run waits for the network to come back); where it does not
// say, the run is tried, and its failures wait longer each time.
bool mayTryNow(NetworkStatus::Reachability reachability);

// Whether a change of the system's report starts a waiting run at once, without waiting for
// its back-off: the network came back, or the system now says it is reachable.
bool triesOnNetworkChange(NetworkStatus::Reachability before, NetworkStatus::Reachability now);

// The record of the last listing acted on, as kept in the folder's metadata directory between
// runs: the listing's entity tag and versions. The reader gives nullopt for a record it cannot
// read (then everything listed counts as new, which the download's keeping of local edits makes
// safe).
QByteArray actedOnRecordText(const QByteArray& etag, const ListedVersions& versions);
std::optional<std::pair<QByteArray, ListedVersions>> actedOnRecordFromText(const QByteArray& utf8);

} // namespace ostrel
