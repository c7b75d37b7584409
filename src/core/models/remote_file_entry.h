#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace ostrel {

// One file in the server's sync folder.
struct RemoteFileEntry {
    qint64 id = 0;
    QString relativePath; // as the server sent it, not trimmed
    qint64 uploaderMemberId = 0;

    // Throws FormatError when "id" or "uploader_member_id" is missing or not an integer.
    static RemoteFileEntry fromJson(const nlohmann::ordered_json& object);
    bool operator==(const RemoteFileEntry&) const = default;
};

} // namespace ostrel
