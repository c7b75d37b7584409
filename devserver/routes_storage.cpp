// Usage figures of an account and of a group's sync folder.
#include "services.h"

#include "store.h"

namespace ostrel::devserver {
namespace {

// Adds up the folder's files whoever uploaded them, so the figure is not comparable with a
// member's quota; any member of the group may read it.
void folderStorage(Services& services, Call& call) {
    call.requireSelf({"member_id"});
    const std::int64_t folderId = call.requiredQueryId("folder_id");
    services.requireFolderAccess(folderId, call.memberId);
    const Usage usage = services.store.folderUsage(folderId);
    call.sendJson(200, Json{{"folder_id", folderId},
                            {"used_bytes", usage.usedBytes},
                            {"file_count", usage.fileCount}});
}

// The member is named in the path, not in the query, so the comparison with the session is made
// here by hand.
void memberStorage(Services& services, Call& call) {
    const std::int64_t memberId = call.pathId(0);
    if (memberId != call.memberId)
        throw ApiError(403, "Only the signed-in member's storage can be read");
    const Usage usage = services.store.accountUsage(memberId);
    // used_bytes covers the member's uploads in all folders, the same sum that uploads are
    // measured against. The quota is the member's own or else the server default.
    call.sendJson(200, Json{{"member_id", memberId},
                            {"used_bytes", usage.usedBytes},
                            {"quota_bytes", services.quotaOf(memberId)},
                            {"file_count", usage.fileCount}});
}

} // namespace

// Both handlers hold services by reference, so it must outlive the router.
void addStorageRoutes(Router& router, Services& services) {
    router.add("GET", "/sync/files/storage", Access::Member,
               [&services](Call& call) { folderStorage(services, call); });
    router.add("GET", "/members/([^/]+)/storage", Access::Member,
               [&services](Call& call) { memberStorage(services, call); });
}

} // namespace ostrel::devserver
