/*
 * Reads one server file from JSON and picks out the paths a given member uploaded. fromJson()
 * insists on both ids, since uploadedBy() compares uploaders and would otherwise work with a
 * made-up 0.
 */
#include "models/remote_file_entry.h"

#include "errors.h"
#include "json_util.h"

namespace ostrel {

namespace {
std::optional<qint64> intMember(const Json& object, const char* key) {
    const Json* value = jsonMember(object, key);
    return value ? jsonInt(*value) : std::nullopt;
}
} // namespace

RemoteFileEntry RemoteFileEntry::fromJson(const nlohmann::ordered_json& object) {
    const std::optional<qint64> id = intMember(object, "id");
    if (!id)
        throw FormatError(QStringLiteral("Server file without a readable id"));
    const std::optional<qint64> uploader = intMember(object, "uploader_member_id");
    if (!uploader)
        throw FormatError(QStringLiteral("Server file without a readable uploader_member_id"));
    RemoteFileEntry entry;
    entry.id = *id;
    const Json* path = jsonMember(object, "relative_path");
    // A missing or null path is no error, unlike a missing id; it becomes an empty string.
    entry.relativePath = path && !path->is_null() ? jsonTextForm(*path) : QString();
    entry.uploaderMemberId = *uploader;
    return entry;
}

QSet<QString> uploadedBy(const QList<RemoteFileEntry>& entries, std::optional<qint64> member) {
    QSet<QString> paths;
    if (!member)
        return paths;
    for (const RemoteFileEntry& entry : entries) {
        // The removal lets the later entry win: for member 7, "a.txt" from 7 and then from 9 is
        // added and dropped again.
        if (entry.uploaderMemberId == *member)
            paths.insert(entry.relativePath);
        else
            paths.remove(entry.relativePath);
    }
    return paths;
}

} // namespace ostrel
