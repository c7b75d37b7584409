/*
 * Turns the JSON answers to group and member requests, which come in several shapes, into typed
 * values. readListPayload() first finds the array inside its wrappers, then the list readers
 * convert the objects in it. readGroupListing() joins that list with the group the answer marks as
 * current, giving refreshGroups() both in one result. The functions keep nothing between calls, so
 * they suit a worker thread.
 */
#include "groups/response_readers.h"

#include "errors.h"

#include <algorithm>

namespace ostrel {

namespace {
// Callers get a reference, so the empty array must outlive the call; a function-local static does,
// and its initialization is thread-safe.
const Json& emptyArray() {
    static const Json empty = Json::array();
    return empty;
}
} // namespace

const Json& readListPayload(const Json& value, std::initializer_list<const char*> keys) {
    if (value.is_array())
        return value;
    if (!value.is_object())
        return emptyArray();
    // Key order is priority. For {"data": {"items": [1, 2]}} "items" is not found at the top,
    // "data" is an object, and the recursion with the same keys finds [1, 2] there.
    for (const char* key : keys) {
        const Json* member = jsonMember(value, key);
        if (!member)
            continue;
        // An empty array ends the search, an object without a list does not: {"groups": [],
        // "data": [1]} gives the empty list, {"groups": {}, "data": [1]} gives [1].
        if (member->is_array())
            return *member;
        if (member->is_object()) {
            const Json& inner = readListPayload(*member, keys);
            if (!inner.empty())
                return inner;
        }
    }
    return emptyArray();
}

const Json* readMap(const Json& value) {
    return value.is_object() ? &value : nullptr;
}

std::optional<qint64> readInt(const Json& value) {
    return jsonInt(value);
}

std::optional<qint64> readInt(const Json* value) {
    return value ? jsonInt(*value) : std::nullopt;
}

std::optional<SyncGroup> readGroupPayload(const Json& value) {
    const Json* object = readMap(value);
    if (!object)
        return std::nullopt;
    for (const char* key : {"current_group", "selected_group", "active_group", "group"}) {
        const Json* member = jsonMember(*object, key);
        if (!member || !member->is_object())
            continue;
        try {
            return SyncGroup::fromJson(*member);
        } catch (const FormatError&) {
            // An unreadable group under one key lets the next key speak.
        }
    }
    // Reached when no wrapper key gave a group. An unreadable id here means no group instead of an
    // exception, unlike in readGroupList().
    if (object->contains("id") || object->contains("group_id")) {
        try {
            return SyncGroup::fromJson(*object);
        } catch (const FormatError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QList<SyncGroup> readGroupList(const Json& body) {
    const Json& list =
        readListPayload(body, {"groups", "joined_groups", "my_groups", "items", "results", "data"});
    QList<SyncGroup> groups;
    for (const Json& element : list) {
        // One object that fromJson() rejects makes the whole list fail, as the exception is not
        // caught here.
        if (element.is_object())
            groups.append(SyncGroup::fromJson(element));
    }
    return groups;
}

namespace {
// The group id a group-list body prefers when it names no current group object.
std::optional<qint64> preferredGroupId(const Json& body) {
    if (!body.is_object())
        return std::nullopt;
    for (const char* key : {"current_group_id", "selected_group_id", "group_id"}) {
        // A missing key arrives as nullptr and reads as none, and so does an unreadable value, so
        // the next key is tried: {"current_group_id": "abc", "group_id": "12"} gives 12.
        if (const std::optional<qint64> id = readInt(jsonMember(body, key)))
            return id;
    }
    return std::nullopt;
}
} // namespace

GroupListing readGroupListing(const Json& body) {
    GroupListing listing;
    listing.groups = readGroupList(body);
    const std::optional<SyncGroup> current = readGroupPayload(body);
    if (current) {
        // Compared by id, so a current group that is also in the list does not appear twice.
        const bool listed = std::any_of(listing.groups.cbegin(), listing.groups.cend(),
                                        [&](const SyncGroup& g) { return g.id == current->id; });
        if (!listed)
            listing.groups.prepend(*current);
        listing.preferred = current->id;
    } else {
        // This id need not occur in the list; refreshGroups() then falls back to the first group.
        listing.preferred = preferredGroupId(body);
    }
    return listing;
}

QList<SyncGroupMember> readMemberList(const Json& body) {
    const Json& list = readListPayload(body, {"members", "items", "results", "data"});
    QList<SyncGroupMember> members;
    for (const Json& element : list) {
        if (element.is_object())
            members.append(SyncGroupMember::fromJson(element));
    }
    return members;
}

} // namespace ostrel
