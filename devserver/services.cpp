/*
 * Works out quotas, checks group and folder access against the store, and reads ids and texts from
 * JSON bodies for the route handlers. A refused check leaves as an ApiError with its HTTP status,
 * so a handler just calls it before touching data and goes on with the result. Folder access is
 * decided by membership in the folder's group.
 */
#include "services.h"

#include "relative_path.h"
#include "store.h"

#include <charconv>

namespace ostrel::devserver {

std::int64_t Services::quotaOf(std::int64_t memberId) {
    const auto member = store.memberById(memberId);
    // A quota of 0 is a set quota and is kept; an unset one, or an unknown member, gives the
    // default.
    return member && member->quotaBytes ? *member->quotaBytes : defaultQuotaBytes;
}

std::string Services::requireMembership(std::int64_t groupId, std::int64_t memberId) {
    if (!store.groupExists(groupId))
        throw ApiError(404, "Group not found");
    const auto role = store.roleOf(groupId, memberId);
    if (!role)
        throw ApiError(403, "You are not a member of this group");
    return *role;
}

Folder Services::requireFolderAccess(std::int64_t folderId, std::int64_t memberId) {
    const auto folder = store.folder(folderId);
    if (!folder)
        throw ApiError(404, "Folder not found");
    requireMembership(folder->groupId, memberId);
    return *folder;
}

std::optional<std::int64_t> jsonId(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Both 3 and "3" give 3, while 3.0 is a floating-point number and is refused.
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        std::int64_t value = 0;
        // The end pointer must reach the end of the text: "12a" stops after two characters and is
        // refused. Blanks, a leading plus and values beyond 64 bits fail too.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && ptr == text.data() + text.size() && !text.empty())
            return value;
    }
    throw ApiError(400, std::string(key) + " must be an integer");
}

std::string jsonText(const Json& object, const char* key, bool trim) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw ApiError(400, std::string(key) + " must be text");
    std::string text = it->get<std::string>();
    if (!isValidUtf8(text))
        throw ApiError(400, std::string(key) + " is not UTF-8 text");
    if (trim) {
        // For "  a b " begin is 2 and end is 4, so three characters remain and the inner blank is
        // kept.
        const auto begin = text.find_first_not_of(" \t\r\n\f\v");
        const auto end = text.find_last_not_of(" \t\r\n\f\v");
        text = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    }
    return text;
}

} // namespace ostrel::devserver
