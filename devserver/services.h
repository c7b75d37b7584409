#pragma once

#include "api.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::devserver {

class BlobStore;
class FaultTable;
class Store;
struct Folder;

// What the route handlers share.
struct Services {
    Store& store;
    BlobStore& blobs;
    FaultTable& faults;
    std::int64_t defaultQuotaBytes;
    // File listings carry an ETag; the tags of one server run begin with `tagPrefix`, so a
    // tag from an earlier run (whose counters may have started again) never matches.
    bool listingTags = true;
    std::string tagPrefix;

    std::int64_t quotaOf(std::int64_t memberId);
    // The member's role in the group; 404 for an unknown group, 403 for a non-member.
    std::string requireMembership(std::int64_t groupId, std::int64_t memberId);
    // The folder, after the same checks on its group; 404 for an unknown folder.
    Folder requireFolderAccess(std::int64_t folderId, std::int64_t memberId);
};

// A member of a JSON object as an id (a number or a numeric text): none when absent or null,
// 400 when present but not an integer.
std::optional<std::int64_t> jsonId(const Json& object, const char* key);
// A member of a JSON object as text with surrounding white space removed; empty when absent.
std::string jsonText(const Json& object, const char* key, bool trim = true);

void addAuthRoutes(Router& router, Services& services);
void addGroupRoutes(Router& router, Services& services);
void addFileRoutes(Router& router, Services& services);
void addStorageRoutes(Router& router, Services& services);
// Development-only endpoints: /__faults and /__admin.
void addDevelopmentRoutes(Router& router, Services& services);

} // namespace ostrel::devserver
