// What the automatic sync decides without touching anything: which listed files arrived since
// the listing it last acted on, how long it waits after a failure, and its record of that
// listing.
#include "sync/auto_sync_plan.h"

#include "sync/listing_elements.h"

#include <algorithm>

namespace ostrel {

// The index holds positions rather than pointers, and entries are only overwritten or appended
// here, so a stored position stays right as the list grows. Code that removes or reorders files
// must rebuild the index, or find() returns the wrong version.
void ListedVersions::put(const QString& path, const ListedVersion& version) {
    const auto found = index.constFind(path);
    if (found != index.constEnd()) {
        files[*found].second = version;
        return;
    }
    // The size is read before the append, so it is the new entry's own position: 0 for the first
    // path, 1 for the second.
    index.insert(path, files.size());
    files.append({path, version});
}

// The pointer leads into files, so a later put() may invalidate it when the list grows.
const ListedVersion* ListedVersions::find(const QString& path) const {
    const auto found = index.constFind(path);
    return found == index.constEnd() ? nullptr : &files[*found].second;
}

ListedVersions listedVersions(const Json& list) {
    ListedVersions versions;
    for (const Json& element : list) {
        const std::optional<std::pair<qint64, QString>> usable = usableListedFile(element);
        if (!usable)
            continue;
        const auto& [fileId, relative] = *usable;
        ListedVersion version;
        version.id = fileId;
        // A missing size and one that is no integer both end as -1, so they compare equal between
        // two listings.
        if (const Json* size = jsonMember(element, "size_bytes"))
            version.sizeBytes = jsonInt(*size).value_or(-1);
        if (const Json* uploader = jsonMember(element, "uploader_member_id"))
            version.uploaderMemberId = jsonInt(*uploader).value_or(-1);
        // A null time counts as a missing one and leaves the text empty, so a change between the
        // two forms does not make a file look new.
        if (const Json* modified = jsonMember(element, "modified_at");
            modified && !modified->is_null())
            version.modifiedAt = jsonTextForm(*modified);
        if (const Json* uploaded = jsonMember(element, "uploaded_at");
            uploaded && !uploaded->is_null())
            version.uploadedAt = jsonTextForm(*uploaded);
        versions.put(relative, version);
    }
    return versions;
}

QList<std::pair<QString, ListedVersion>> arrivedFiles(const ListedVersions& actedOn,
                                                      const ListedVersions& listing,
                                                      std::optional<qint64> self) {
    QList<std::pair<QString, ListedVersion>> arrived;
    for (const auto& [path, version] : listing.files) {
        // This comes before the comparison, so an own upload is left out even when its version is
        // new. Without a known member nothing is left out on this ground.
        if (self && version.uploaderMemberId == *self)
            continue;
        const ListedVersion* before = actedOn.find(path);
        // Any differing field is enough: with id 7 acted on and id 8 listed, the file has arrived
        // even if its size is the same.
        if (!before || *before != version)
            arrived.append({path, version});
    }
    return arrived;
}

std::chrono::milliseconds nextRetryDelay(std::optional<std::chrono::milliseconds> previous,
                                         std::chrono::milliseconds first,
                                         std::chrono::milliseconds cap) {
    // With a first wait of 30 s and a cap of 300 s, the waits run 30, 60, 120, 240 and then 300,
    // as 480 is over the cap. The caller passes each result back in as the previous wait, and none
    // after a success to begin again.
    if (!previous)
        return std::min(first, cap);
    return std::min(*previous * 2, cap);
}

bool mayTryNow(NetworkStatus::Reachability reachability) {
    return reachability != NetworkStatus::Reachability::Offline;
}

bool triesOnNetworkChange(NetworkStatus::Reachability before, NetworkStatus::Reachability now) {
    using Reachability = NetworkStatus::Reachability;
    // Unknown to Online and Offline to Unknown both start a run; Online to Unknown does not, since
    // nothing shows that the network improved.
    if (now == before || now == Reachability::Offline)
        return false;
    return before == Reachability::Offline || now == Reachability::Online;
}

QByteArray actedOnRecordText(const QByteArray& etag, const ListedVersions& versions) {
    Json files = Json::array();
    for (const auto& [path, version] : versions.files) {
        // The fields are stored by position, without names, so their order must match what
        // actedOnRecordFromText() reads.
        files.push_back(Json::array({path.toStdString(), version.id, version.sizeBytes,
                                     version.uploaderMemberId, version.modifiedAt.toStdString(),
                                     version.uploadedAt.toStdString()}));
    }
    const Json record = {{"version", 1}, {"etag", etag.toStdString()}, {"files", std::move(files)}};
    return QByteArray::fromStdString(record.dump());
}

std::optional<std::pair<QByteArray, ListedVersions>> actedOnRecordFromText(const QByteArray& utf8) {
    const std::optional<Json> record = parseJson(utf8);
    if (!record || !record->is_object())
        return std::nullopt;
    const Json* version = jsonMember(*record, "version");
    const Json* etag = jsonMember(*record, "etag");
    const Json* files = jsonMember(*record, "files");
    // An unreadable version number is an empty optional, which also differs from 1, so it is
    // refused here too.
    if (!version || jsonInt(*version) != 1 || !etag || !etag->is_string() || !files ||
        !files->is_array())
        return std::nullopt;
    ListedVersions versions;
    for (const Json& file : *files) {
        // The size is checked before any field is indexed. One malformed row refuses the whole
        // record, as the entity tag would otherwise stand beside an incomplete list of files.
        if (!file.is_array() || file.size() != 6 || !file[0].is_string() ||
            !file[1].is_number_integer() || !file[2].is_number_integer() ||
            !file[3].is_number_integer() || !file[4].is_string() || !file[5].is_string())
            return std::nullopt;
        // Going through put() rebuilds the index, which the record does not store.
        versions.put(QString::fromStdString(file[0].get<std::string>()),
                     ListedVersion{file[1].get<qint64>(), file[2].get<qint64>(),
                                   file[3].get<qint64>(),
                                   QString::fromStdString(file[4].get<std::string>()),
                                   QString::fromStdString(file[5].get<std::string>())});
    }
    return std::pair{QByteArray::fromStdString(etag->get<std::string>()), std::move(versions)};
}

} // namespace ostrel
