// Endpoints only this development server has: fault injection for tests, and direct set-up of
// accounts, groups and quotas. They need the API key but no bearer token.
#include "services.h"

#include "crypto.h"
#include "faults.h"
#include "store.h"

namespace ostrel::devserver {
namespace {

// The handlers here read their bodies through this, so the key lookups that follow can rely on an
// object.
Json objectBody(Call& call) {
    Json body = call.jsonBody();
    if (!body.is_object())
        throw ApiError(400, "The request body must be a JSON object");
    return body;
}

void armFault(Services& services, Call& call) {
    Fault fault = parseFault(objectBody(call));
    // arm works on a copy, so the id it gives has to be put back into this fault for the answer to
    // show it.
    fault.id = services.faults.arm(fault);
    call.sendJson(201, faultToJson(fault));
}

void listFaults(Services& services, Call& call) {
    Json list = Json::array();
    // list returns a copy, so the table's lock is not held while the JSON is built.
    for (const Fault& fault : services.faults.list())
        list.push_back(faultToJson(fault));
    call.sendJson(200, Json{{"faults", std::move(list)}});
}

// Unlike registration, this needs just a login id and a password, fills in the rest and answers
// without a token. With login id "ann" alone, the name becomes "ann" and the e-mail address is
// built from it too.
void createMember(Services& services, Call& call) {
    const Json body = objectBody(call);
    const std::string loginId = jsonText(body, "login_id");
    const std::string password = jsonText(body, "password", false);
    if (loginId.empty() || password.empty())
        throw ApiError(400, "login_id and password are required");
    std::string name = jsonText(body, "name");
    if (name.empty())
        name = loginId;
    std::string email = jsonText(body, "email");
    if (email.empty())
        email = loginId + "@ostrel.test";
    Member member;
    try {
        member = services.store.createMember(loginId, name, email, hashPassword(password));
    } catch (const DuplicateLoginError&) {
        throw ApiError(409, "This login id is already taken");
    }
    if (const auto quota = jsonId(body, "quota_bytes"))
        services.store.setQuota(member.id, quota);
    call.sendJson(201,
                  Json{{"id", member.id}, {"login_id", member.loginId}, {"name", member.name}});
}

void setQuota(Services& services, Call& call) {
    const std::int64_t memberId = call.pathId(0);
    // The member is looked up before the body is read, so an unknown id gives 404 whatever the
    // body holds.
    if (!services.store.memberById(memberId))
        throw ApiError(404, "Member not found");
    const auto quota = jsonId(objectBody(call), "quota_bytes");
    if (quota && *quota < 0)
        throw ApiError(400, "quota_bytes must not be negative");
    // quota may be empty here and is passed on like that. The answer asks quotaOf for the
    // resulting figure and does not echo the request.
    services.store.setQuota(memberId, quota);
    call.sendJson(200, Json{{"member_id", memberId}, {"quota_bytes", services.quotaOf(memberId)}});
}

// Shared by createGroup and setMembership; the caller makes sure that the group exists. An entry
// without a role gets "member", and one whose member is unknown stops with 404.
void addMembership(Services& services, std::int64_t groupId, const Json& entry) {
    if (!entry.is_object())
        throw ApiError(400, "a group member is a JSON object");
    const auto memberId = jsonId(entry, "member_id");
    if (!memberId || !services.store.memberById(*memberId))
        throw ApiError(404, "Member not found");
    std::string role = jsonText(entry, "role");
    services.store.setRole(groupId, *memberId, role.empty() ? "member" : role);
}

void createGroup(Services& services, Call& call) {
    const Json body = objectBody(call);
    const std::string name = jsonText(body, "name");
    if (name.empty())
        throw ApiError(400, "name is required");
    const auto parentId = jsonId(body, "parent_id");
    if (parentId && !services.store.groupExists(*parentId))
        throw ApiError(404, "Parent group not found");
    // A missing key gives an empty list, but an explicit null is returned as null and refused
    // below.
    const auto members = body.value("members", Json::array());
    if (!members.is_array())
        throw ApiError(400, "members must be a list");
    // The parent and the type of members are checked above, so those refusals leave no group
    // behind.
    const std::int64_t groupId = services.store.createGroup(name, parentId);
    for (const Json& entry : members)
        addMembership(services, groupId, entry);
    call.sendJson(201, Json{{"id", groupId}, {"name", name}});
}

void setMembership(Services& services, Call& call) {
    const std::int64_t groupId = call.pathId(0);
    if (!services.store.groupExists(groupId))
        throw ApiError(404, "Group not found");
    Json entry = objectBody(call);
    // The id in the request path replaces one in the body, so the body needs only the role, and
    // addMembership can read it like an entry of createGroup.
    entry["member_id"] = call.pathId(1);
    addMembership(services, groupId, entry);
    call.sendJson(200, Json{{"group_id", groupId}, {"member_id", call.pathId(1)}});
}

} // namespace

void addDevelopmentRoutes(Router& router, Services& services) {
    router.add("POST", "/__faults", Access::ApiKey,
               [&services](Call& call) { armFault(services, call); });
    router.add("GET", "/__faults", Access::ApiKey,
               [&services](Call& call) { listFaults(services, call); });
    router.add("DELETE", "/__faults", Access::ApiKey, [&services](Call& call) {
        // Answers how many faults were dropped, 0 for an empty table.
        call.sendJson(200, Json{{"cleared", services.faults.clear()}});
    });
    router.add("POST", "/__admin/members", Access::ApiKey,
               [&services](Call& call) { createMember(services, call); });
    router.add("PUT", "/__admin/members/([^/]+)/quota", Access::ApiKey,
               [&services](Call& call) { setQuota(services, call); });
    router.add("POST", "/__admin/groups", Access::ApiKey,
               [&services](Call& call) { createGroup(services, call); });
    // Each ([^/]+) captures one path segment, and pathId counts them from 0:
    // /__admin/groups/7/members/3 gives group 7 and member 3, so their order here matters to
    // setMembership.
    router.add("PUT", "/__admin/groups/([^/]+)/members/([^/]+)", Access::ApiKey,
               [&services](Call& call) { setMembership(services, call); });
}

} // namespace ostrel::devserver
