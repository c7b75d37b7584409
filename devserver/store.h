#pragma once

#include "crypto.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ostrel::devserver {

struct Member {
    std::int64_t id = 0;
    std::string loginId;
    std::string name;
    std::string email;
    std::optional<std::int64_t> quotaBytes; // none: the server's default quota
};

// A group as one member sees it.
struct MemberGroup {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::int64_t> parentId;
    std::optional<std::int64_t> folderId;
    std::string role;
};

struct GroupMember {
    std::int64_t memberId = 0;
    std::string role;
    std::string name;
};

struct Folder {
    std::int64_t id = 0;
    std::int64_t groupId = 0;
    std::string name;
    std::int64_t createdBy = 0;
};

struct StoredFile {
    std::int64_t id = 0;
    std::int64_t folderId = 0;
    std::string relativePath;
    std::int64_t uploaderMemberId = 0;
    std::int64_t sizeBytes = 0;
    std::string modifiedAt;
    std::string uploadedAt;
    std::string blobName;
};

struct Usage {
    std::int64_t usedBytes = 0;
    std::int64_t fileCount = 0;
};

struct UploadCommit {
    enum class Outcome { Created, Replaced, OverQuota };
    Outcome outcome = Outcome::Created;
    StoredFile file;              // the listing entry after the commit
    std::string replacedBlobName; // the previous content's blob, to remove from disk
    std::int64_t freeBytes = 0;   // for OverQuota: what the account still has
};

class DuplicateLoginError : public std::runtime_error {
public:
    DuplicateLoginError() : std::runtime_error("duplicate login id") {}
};

// The server's data in one SQLite database (WAL). One connection, one lock: every public call
// is atomic and may be made from any thread.
class Store {
public:
    explicit Store(const std::filesystem::path& databaseFile);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Throws DuplicateLoginError when the login id is taken.
    Member createMember(const std::string& loginId, const std::string& name,
                        const std::string& email, const PasswordHash& password);
    std::optional<Member> memberById(std::int64_t id);
    std::optional<Member> memberByLogin(const std::string& loginId);
    std::optional<PasswordHash> passwordOf(std::int64_t memberId);
    void setQuota(std::int64_t memberId, std::optional<std::int64_t> quotaBytes);

    // Tokens are kept as their SHA-256, never in the clear.
    void addToken(const std::string& tokenHash, std::int64_t memberId);
    std::optional<std::int64_t> memberForToken(const std::string& tokenHash);

    std::int64_t createGroup(const std::string& name, std::optional<std::int64_t> parentId);
    bool groupExists(std::int64_t groupId);
    void setRole(std::int64_t groupId, std::int64_t memberId, const std::string& role);
    std::optional<std::string> roleOf(std::int64_t groupId, std::int64_t memberId);
    std::vector<MemberGroup> groupsOf(std::int64_t memberId);
    std::vector<GroupMember> membersOf(std::int64_t groupId);

    // The group's sync folder, created on first use: every member of a group shares one.
    std::pair<Folder, bool> folderForGroup(std::int64_t groupId, std::int64_t createdBy,
                                           const std::string& name,
                                           const std::string& localIdentifier);
    std::optional<Folder> folder(std::int64_t folderId);

    // A number that changes whenever the folder's files change (none: any folder's files, or
    // any membership); read it before the files, so that a tag never claims a newer listing.
    std::int64_t listingRevision(std::optional<std::int64_t> folderId);
    std::vector<StoredFile> filesInFolder(std::int64_t folderId);
    // Files of every folder whose group the member belongs to.
    std::vector<StoredFile> filesVisibleTo(std::int64_t memberId);
    std::optional<StoredFile> file(std::int64_t fileId);
    std::optional<StoredFile> fileByPath(std::int64_t folderId, const std::string& relativePath);

    Usage accountUsage(std::int64_t memberId);
    Usage folderUsage(std::int64_t folderId);

    // Records an upload whose content is already in blob `blobName`. A file with the same
    // relative path in the folder is replaced (one listing entry). The quota is checked here,
    // under the lock, so concurrent uploads cannot together pass it.
    UploadCommit commitUpload(std::int64_t folderId, const std::string& relativePath,
                              std::int64_t uploaderId, std::int64_t sizeBytes,
                              const std::string& modifiedAt, const std::string& blobName,
                              std::int64_t quotaBytes);
    // Removes the listing entry; returns the blob to remove from disk.
    std::optional<std::string> deleteFile(std::int64_t fileId);

private:
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace ostrel::devserver
