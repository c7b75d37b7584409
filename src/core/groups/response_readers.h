#pragma once

#include "json_util.h"
#include "models/sync_group.h"

#include <QList>

#include <initializer_list>
#include <optional>

namespace ostrel {

// The list a response holds, whatever its shape: the value itself when it is an array;
// otherwise the first of `keys` whose member is an array (even an empty one), or whose member
// is an object that yields a non-empty list by the same rule. An empty array when nothing
// matches. The result refers into value (or to a static empty array).
const Json& readListPayload(const Json& value, std::initializer_list<const char*> keys);

// The value when it is a JSON object, nullptr otherwise.
const Json* readMap(const Json& value);

// An integer, or the value's text form read as a decimal integer; none for null and for
// anything that does not read (12.5, "abc", true).
std::optional<qint64> readInt(const Json& value);
std::optional<qint64> readInt(const Json* value); // nullptr: none

// The current group a response names under "current_group", "selected_group", "active_group"
// or "group" (the first that reads), or the response itself when it has "id" or "group_id".
std::optional<SyncGroup> readGroupPayload(const Json& value);

// The groups of a group-list response; elements that are not objects are skipped. Throws
// FormatError when an object has no readable id.
QList<SyncGroup> readGroupList(const Json& body);

// What a group-list answer says, read whole: the groups (with the current group of
// readGroupPayload() first when the list lacks it), and the id of the group the answer prefers:
// the current group's, else the first readable of "current_group_id", "selected_group_id" and
// "group_id". Throws FormatError as readGroupList().
struct GroupListing {
    QList<SyncGroup> groups;
    std::optional<qint64> preferred;
};
GroupListing readGroupListing(const Json& body);

// The members of a member-list response; elements that are not objects are skipped. Throws
// FormatError when an object has no readable "member_id".
QList<SyncGroupMember> readMemberList(const Json& body);

} // namespace ostrel
