/*
 * Builds groups and their members from server JSON whose keys may be spelled in several ways. The
 * key lists run in order of preference, and firstPresent() settles which value is used. Only an
 * unreadable id makes fromJson() throw; the other fields fall back to a default or stay empty.
 */
#include "models/sync_group.h"

#include "errors.h"
#include "json_util.h"

#include <initializer_list>

namespace ostrel {

namespace {
// The first of keys whose value exists and is not null; nullptr when there is none.
const Json* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json* value = jsonMember(object, key);
        // Null counts as absent, so {"id": null, "group_id": 7} gives 7.
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

// The first present value read as an integer; only the first present key counts.
std::optional<qint64> firstPresentInt(const Json& object, std::initializer_list<const char*> keys) {
    const Json* value = firstPresent(object, keys);
    // A present but unreadable value ends the search: with such an "id", a good "group_id" beside
    // it is not tried.
    return value ? jsonInt(*value) : std::nullopt;
}
} // namespace

SyncGroup SyncGroup::fromJson(const nlohmann::ordered_json& object) {
    const std::optional<qint64> id = firstPresentInt(object, {"id", "group_id", "groupId"});
    if (!id)
        throw FormatError(QStringLiteral("Group without a readable id"));
    SyncGroup group;
    group.id = *id;
    const Json* name = firstPresent(object, {"name", "group_name", "groupName"});
    // This fallback name is Korean whatever the interface language, as it does not come from
    // AppStrings.
    group.name = name ? jsonTextForm(*name) : QStringLiteral("이름 없는 그룹");
    // Both stay empty when no key has a readable integer, so callers must check before using them.
    group.folderId = firstPresentInt(object, {"folder_id", "sync_folder_id", "accepted_folder_id"});
    group.parentId = firstPresentInt(object, {"parent_id", "parent_group_id", "parentGroupId"});
    return group;
}

SyncGroupMember SyncGroupMember::fromJson(const nlohmann::ordered_json& object) {
    const Json* memberId = jsonMember(object, "member_id");
    const std::optional<qint64> id = memberId ? jsonInt(*memberId) : std::nullopt;
    if (!id)
        throw FormatError(QStringLiteral("Member without a readable member_id"));
    SyncGroupMember member;
    member.memberId = *id;
    const Json* role = jsonMember(object, "role");
    member.role = role && !role->is_null() ? jsonTextForm(*role) : QStringLiteral("member");
    return member;
}

} // namespace ostrel
