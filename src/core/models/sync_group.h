#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace ostrel {

// One group the member belongs to.
struct SyncGroup {
    qint64 id = 0;
    QString name;
    std::optional<qint64> folderId;
    std::optional<qint64> parentId;

    // Reads a group object tolerantly; throws FormatError when no id can be read.
    static SyncGroup fromJson(const nlohmann::ordered_json& object);
    bool operator==(const SyncGroup&) const = default;
};

// One member of the selected group, with the role as the server spells it.
struct SyncGroupMember {
    qint64 memberId = 0;
    QString role;

    // Throws FormatError when "member_id" is absent or not an integer.
    static SyncGroupMember fromJson(const nlohmann::ordered_json& object);
    bool operator==(const SyncGroupMember&) const = default;
};

} // namespace ostrel
