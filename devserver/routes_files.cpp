// The files of the sync folders: listing, upload, download and deletion.
#include "services.h"

#include "blob_store.h"
#include "relative_path.h"
#include "store.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string_view>

namespace ostrel::devserver {
namespace {

// Upper bound of one read in download and the size of its stack buffer. With 65,536 bytes per
// step, a file of 150,000 bytes goes out as 65,536 + 65,536 + 18,928.
constexpr std::size_t downloadChunkBytes = 64 * 1024;

// The blob name stays out of the reply on purpose of the shape: clients address content by id and
// see only the relative path.
Json fileJson(const StoredFile& file) {
    return Json{{"id", file.id},
                {"folder_id", file.folderId},
                {"relative_path", file.relativePath},
                {"uploader_member_id", file.uploaderMemberId},
                {"size_bytes", file.sizeBytes},
                {"modified_at", file.modifiedAt},
                {"uploaded_at", file.uploadedAt}};
}

// Whole seconds, used when an upload names no modification time. The text is 20 characters long,
// so it fits the buffer with its terminator, and strftime's return value gives the string its
// exact length.
std::string nowUtcSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc));
}

std::string quotaMessage(std::int64_t needed, std::int64_t freeBytes, std::int64_t quota) {
    return "Storage quota exceeded: the upload needs " + std::to_string(needed) +
           " bytes, but only " + std::to_string(freeBytes) + " of " + std::to_string(quota) +
           " bytes are free";
}

// Removes a blob unless the upload it holds was committed.
struct BlobGuard {
    // Held by reference, so the blob store must outlive the guard.
    BlobStore& blobs;
    std::string name;
    bool keep = false;
    // Runs on each way out of upload once the guard exists, so a refused, broken or failed upload
    // leaves no orphan blob. In upload the stream is declared after the guard and is therefore
    // destroyed, and closed, before the removal.
    ~BlobGuard() {
        if (!keep)
            blobs.remove(name);
    }
};

// Takes a copy of the role because it normalises the text before comparing: " Admin " becomes
// "admin" and is accepted.
bool canDeleteOthersFiles(std::string role) {
    std::transform(role.begin(), role.end(), role.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A role of blanks alone has no first character to find, so it becomes empty and matches none
    // of the three names.
    const auto begin = role.find_first_not_of(" \t");
    const auto end = role.find_last_not_of(" \t");
    role = begin == std::string::npos ? std::string() : role.substr(begin, end - begin + 1);
    return role == "owner" || role == "admin" || role == "manager";
}

// The opaque part of an entity tag: W/"x" and "x" both give "x" (weak comparison).
std::string_view opaqueTag(std::string_view tag) {
    // substr clamps at the end of the text, so a tag shorter than two characters simply compares
    // unequal.
    if (tag.substr(0, 2) == "W/")
        tag.remove_prefix(2);
    return tag;
}

// True when an If-None-Match value ("*", or a list of entity tags) names `etag`.
bool tagListNames(std::string_view list, std::string_view etag) {
    // The quotes stay part of the compared text on both sides; only the weak prefix is dropped.
    const std::string_view wanted = opaqueTag(etag);
    std::size_t at = 0;
    // Walks the list tag by tag. For "a", W/"b" the first tag spans 0 to 2, the scan resumes at
    // the comma, skips to 5 and cuts W/"b" out of 5 to 9. An empty value, as from an absent
    // header, never enters the loop and names nothing.
    while (at < list.size()) {
        const char c = list[at];
        if (c == ' ' || c == '\t' || c == ',') {
            ++at;
            continue;
        }
        // Reached only where a tag may start, so a star inside a quoted tag does not count as the
        // wildcard.
        if (c == '*')
            return true;
        // One tag: an optional W/ and a quoted text (which may hold commas).
        const std::size_t open = list.find('"', at);
        // A malformed rest ends the search with no match, which costs a full listing instead of a
        // wrong 304.
        if (open == std::string_view::npos)
            return false;
        const std::size_t close = list.find('"', open + 1);
        if (close == std::string_view::npos)
            return false;
        if (opaqueTag(list.substr(at, close + 1 - at)) == wanted)
            return true;
        // Continues behind the closing quote, so commas inside the tag are not taken for
        // separators and the loop moves forward each time.
        at = close + 1;
    }
    return false;
}

void listFiles(Services& services, Call& call) {
    call.requireSelf({"member_id"});
    // Without a folder the listing covers the folders of all the member's groups, and the query in
    // filesVisibleTo does the limiting. A named folder needs the explicit check, which also stands
    // before the 304 answer.
    const auto folderId = call.queryId("folder_id");
    if (folderId)
        services.requireFolderAccess(*folderId, call.memberId);
    // The tag names this server run, the query that shapes the answer, and the revision of
    // what it lists, read before the files: a change meanwhile makes the tag older, never newer.
    std::string etag;
    if (services.listingTags) {
        // Member 7 asking for folder 3 at revision 12 gets W/"<prefix>-7-3-12"; without a folder
        // the middle part is "all" and the revision is the shared counter, which membership
        // changes move on too.
        etag = "W/\"" + services.tagPrefix + '-' + std::to_string(call.memberId) + '-' +
               (folderId ? std::to_string(*folderId) : std::string("all")) + '-' +
               std::to_string(services.store.listingRevision(folderId)) + '"';
        call.response.set_header("ETag", etag);
        // The ETag header is already set here, so the 304 carries it as well. The file query is
        // skipped altogether.
        if (tagListNames(call.request.get_header_value("If-None-Match"), etag)) {
            call.response.status = 304;
            return;
        }
    }
    const std::vector<StoredFile> files = folderId ? services.store.filesInFolder(*folderId)
                                                   : services.store.filesVisibleTo(call.memberId);
    // Starts as an array so that an empty folder is sent as [] and not as null.
    Json list = Json::array();
    for (const StoredFile& file : files)
        list.push_back(fileJson(file));
    call.sendJson(200, list);
}

// Cheap checks come first, then access, then an early quota test, and only then is the body
// written to a blob. The database row is committed last, so a listing never shows a file whose
// content is still arriving.
void upload(Services& services, Call& call) {
    call.requireSelf({"member_id"});
    const std::int64_t folderId = call.requiredQueryId("folder_id");
    const std::string relativePath = call.query("relative_path").value_or("");
    if (const auto problem = relativePathProblem(relativePath))
        throw ApiError(400, *problem);
    // Checked for length, encoding and control characters but not parsed: the client's text is
    // stored as it came. The cast to unsigned matters, since bytes of non-ASCII characters may be
    // negative as char and would pass for control characters.
    std::string modifiedAt = call.query("modified_at").value_or("");
    if (modifiedAt.size() > 64 || !isValidUtf8(modifiedAt) ||
        std::any_of(modifiedAt.begin(), modifiedAt.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw ApiError(400, "modified_at is not a time");
    if (modifiedAt.empty())
        modifiedAt = nowUtcSeconds();
    services.requireFolderAccess(folderId, call.memberId);

    // What the account may still store; replacing one's own file frees its old size first.
    const std::int64_t quota = services.quotaOf(call.memberId);
    // An early estimate taken outside the commit's transaction. It saves useless transfers, while
    // commitUpload makes the binding decision.
    std::int64_t used = services.store.accountUsage(call.memberId).usedBytes;
    const auto previous = services.store.fileByPath(folderId, relativePath);
    // Only the member's own old file counts in their usage. Replacing someone else's file frees
    // nothing for this account.
    if (previous && previous->uploaderMemberId == call.memberId)
        used -= previous->sizeBytes;
    // With a quota of 1000, 900 used and an own old file of 300, used drops to 600 and 400 are
    // free. The floor of 0 covers a quota set below the present usage; a negative figure would
    // turn huge in the unsigned comparison below.
    const std::int64_t freeBytes = std::max<std::int64_t>(0, quota - used);
    // Refuse before reading a body that announces it cannot fit.
    if (const auto length = call.declaredLength();
        length && *length > static_cast<std::uint64_t>(freeBytes))
        throw ApiError(413, quotaMessage(static_cast<std::int64_t>(*length), freeBytes, quota));

    // The content goes straight to disk under a generated name, never under the client's path.
    BlobGuard blob{services.blobs, services.blobs.newName()};
    std::ofstream out(services.blobs.pathOf(blob.name), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create a blob file");
    // The callback can only answer false, so the two flags record why it stopped. Without them an
    // exceeded quota or a full disk would look like a body that broke off.
    std::int64_t received = 0;
    bool overQuota = false;
    bool writeFailed = false;
    const bool complete = call.receiveBody([&](const char* data, std::size_t size) {
        received += static_cast<std::int64_t>(size);
        // Counted before writing, so the blob never grows past the free bytes even when the
        // request declared no length or a wrong one.
        if (received > freeBytes) {
            overQuota = true;
            return false;
        }
        out.write(data, static_cast<std::streamsize>(size));
        writeFailed = !out;
        return !writeFailed;
    });
    // Closing flushes the buffered rest; a failure of that last write shows in out.fail() only
    // afterwards.
    out.close();
    if (overQuota) {
        // Part of the body is still unread, so the connection cannot carry a further request.
        call.response.set_header("Connection", "close");
        throw ApiError(413, "Storage quota exceeded: the upload is larger than the " +
                                std::to_string(freeBytes) + " bytes still free of " +
                                std::to_string(quota));
    }
    if (writeFailed || out.fail())
        throw std::runtime_error("cannot write a blob file");
    if (!complete)
        throw ApiError(400, "The upload body is incomplete");

    // Counts the quota again under the store's lock. With 100 bytes free, two parallel uploads of
    // 60 both pass the early test, but the second to commit gets OverQuota and its blob is removed
    // by the guard.
    const UploadCommit commit = services.store.commitUpload(folderId, relativePath, call.memberId,
                                                            received, modifiedAt, blob.name, quota);
    if (commit.outcome == UploadCommit::Outcome::OverQuota)
        throw ApiError(413, quotaMessage(received, commit.freeBytes, quota));
    // From here on the row refers to this blob. The old blob goes only after the commit, so a
    // failed commit leaves the former file intact.
    blob.keep = true;
    if (!commit.replacedBlobName.empty())
        services.blobs.remove(commit.replacedBlobName);
    call.sendJson(commit.outcome == UploadCommit::Outcome::Created ? 201 : 200,
                  fileJson(commit.file));
}

void download(Services& services, Call& call) {
    call.requireSelf({"member_id"});
    // The folder is known only from the file's row, so the lookup precedes the access check: an
    // unknown id gives 404, a file in a foreign group 403.
    const auto file = services.store.file(call.pathId(0));
    if (!file)
        throw ApiError(404, "File not found");
    services.requireFolderAccess(file->folderId, call.memberId);

    // The open stream keeps the content readable even if an upload replaces it meanwhile.
    const auto path = services.blobs.pathOf(file->blobName);
    // Shared because the provider runs after this handler has returned and must be copyable, which
    // a stream itself is not.
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    std::error_code error;
    // The error_code form reports a missing blob without throwing, so it ends in the 404 below.
    const auto size = std::filesystem::file_size(path, error);
    if (!*stream || error)
        throw ApiError(404, "The file's content is missing");
    call.response.status = 200;
    call.response.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Sequential chunks continue where the last read ended; a seek is needed only when a
            // request starts or jumps elsewhere, as with a byte range.
            if (static_cast<std::size_t>(stream->tellg()) != offset)
                stream->seekg(static_cast<std::streamoff>(offset));
            char buffer[downloadChunkBytes];
            stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const auto count = stream->gcount();
            // False ends the transfer: either the file gave no more bytes or the client no longer
            // takes them.
            return count > 0 && sink.write(buffer, static_cast<std::size_t>(count));
        });
}

void deleteFile(Services& services, Call& call) {
    call.requireSelf({"member_id"});
    const std::int64_t fileId = call.pathId(0);
    const auto file = services.store.file(fileId);
    if (!file)
        throw ApiError(404, "File not found");
    const Folder folder = services.requireFolderAccess(file->folderId, call.memberId);
    // Uploaders need no special role, though they must still belong to the group. The dereference
    // relies on requireFolderAccess having found a role for this member just above.
    if (file->uploaderMemberId != call.memberId &&
        !canDeleteOthersFiles(*services.store.roleOf(folder.groupId, call.memberId)))
        throw ApiError(403,
                       "Only the uploader or a group owner, admin or manager can delete this file");
    // The row goes before the blob, so no listed file loses its content. If another request
    // deleted the row meanwhile, there is no blob name and the answer stays the same.
    if (const auto blob = services.store.deleteFile(fileId))
        services.blobs.remove(*blob);
    call.sendJson(200, Json{{"id", fileId}, {"deleted", true}});
}

} // namespace

// The handlers capture services by reference, so it must outlive the router. Each ([^/]+) matches
// one path segment, the id that the handlers read with pathId(0).
void addFileRoutes(Router& router, Services& services) {
    router.add("GET", "/sync/files", Access::Member,
               [&services](Call& call) { listFiles(services, call); });
    router.add("PUT", "/sync/files", Access::Member,
               [&services](Call& call) { upload(services, call); });
    router.add("GET", "/sync/files/([^/]+)/download", Access::Member,
               [&services](Call& call) { download(services, call); });
    router.add("DELETE", "/sync/files/([^/]+)", Access::Member,
               [&services](Call& call) { deleteFile(services, call); });
}

} // namespace ostrel::devserver
