// Groups, their members and the groups' sync folders.
#include "services.h"

#include "store.h"

namespace ostrel::devserver {
namespace {

// Keeps the key in the reply with an explicit null, so a top-level group still has a parent_id.
Json optionalId(const std::optional<std::int64_t>& id) {
    return id ? Json(*id) : Json(nullptr);
}

void listGroups(Services& services, Call& call) {
    call.requireSelf({"member_id", "actor_member_id"});
    Json groups = Json::array();
    for (const MemberGroup& group : services.store.groupsOf(call.memberId)) {
        Json entry{
            {"id", group.id}, {"name", group.name}, {"parent_id", optionalId(group.parentId)}};
        // Unlike parent_id, the key is left out when the group has no folder yet; registerFolder
        // is what creates one.
        if (group.folderId)
            entry["folder_id"] = *group.folderId;
        entry["role"] = group.role;
        groups.push_back(std::move(entry));
    }
    call.sendJson(200, Json{{"groups", std::move(groups)}});
}

void listMembers(Services& services, Call& call) {
    call.requireSelf({"member_id", "actor_member_id"});
    const std::int64_t groupId = call.pathId(0);
    // Checked before the list is read, so the names and roles of a group reach its members only.
    services.requireMembership(groupId, call.memberId);
    Json members = Json::array();
    for (const GroupMember& member : services.store.membersOf(groupId))
        members.push_back(
            Json{{"member_id", member.memberId}, {"role", member.role}, {"name", member.name}});
    call.sendJson(200, Json{{"members", std::move(members)}});
}

// Safe to repeat: the first call for a group creates its folder with 201, later calls return the
// same folder with 200.
void registerFolder(Services& services, Call& call) {
    const Json body = call.jsonBody();
    if (!body.is_object())
        throw ApiError(400, "The request body must be a JSON object");
    // Optional in the body, but when present it must be the signed-in member. The folder's creator
    // is taken from the session either way.
    const auto memberId = jsonId(body, "member_id");
    const auto groupId = jsonId(body, "group_id");
    if (!groupId)
        throw ApiError(400, "group_id is required");
    if (memberId && *memberId != call.memberId)
        throw ApiError(403, "member_id does not match the signed-in member");
    services.requireMembership(*groupId, call.memberId);

    // jsonText trims, so a name of blanks alone also ends up as the default.
    std::string name = jsonText(body, "name");
    if (name.empty())
        name = "desktop";
    // The identifier is passed on untrimmed, empty when absent. If the folder already exists, both
    // name and identifier are ignored and the reply shows the stored name and first creator.
    const auto [folder, created] = services.store.folderForGroup(
        *groupId, call.memberId, name, jsonText(body, "local_identifier", false));
    call.sendJson(created ? 201 : 200, Json{{"id", folder.id},
                                            {"group_id", folder.groupId},
                                            {"name", folder.name},
                                            {"created_by_member_id", folder.createdBy}});
}

} // namespace

// The handlers keep a reference to services, which must live as long as the router.
void addGroupRoutes(Router& router, Services& services) {
    router.add("GET", "/groups", Access::Member,
               [&services](Call& call) { listGroups(services, call); });
    router.add("GET", R"(/groups/([^/]+)/members)", Access::Member,
               [&services](Call& call) { listMembers(services, call); });
    router.add("POST", "/folders", Access::Member,
               [&services](Call& call) { registerFolder(services, call); });
}

} // namespace ostrel::devserver
