/*
 * Keeps members, tokens, groups, folders and file records in one SQLite database; file content
 * lives elsewhere and is known here only by blob name. The public methods take the store's mutex
 * and then prepare, bind and step a short-lived Statement on the shared connection. Methods that
 * read first and write depending on the result also open a Transaction, which rolls back unless
 * commit was reached. Triggers in the schema move the listing revisions on, so the methods that
 * write need not do it themselves.
 */
#include "store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace ostrel::devserver {
namespace {

// Run at each start, hence IF NOT EXISTS throughout. Other code relies on its unique keys: one
// folder per group, one file row per folder and path. Folder ids start at 1, which leaves 0 free
// for the shared counter. The first file in folder 3 sets both counters to 1; replacing it names
// the folder as OLD and NEW, so folder 3 goes to 3 and the shared one to 2. Only the fact that a
// number changed matters, not by how much.
const char* const schema = R"sql(
CREATE TABLE IF NOT EXISTS members (
    id INTEGER PRIMARY KEY,
    login_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    email TEXT NOT NULL,
    password_salt TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    password_iterations INTEGER NOT NULL,
    quota_bytes INTEGER
);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id),
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS groups (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    parent_id INTEGER REFERENCES groups(id)
);
CREATE TABLE IF NOT EXISTS memberships (
    group_id INTEGER NOT NULL REFERENCES groups(id),
    member_id INTEGER NOT NULL REFERENCES members(id),
    role TEXT NOT NULL,
    PRIMARY KEY (group_id, member_id)
);
CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY,
    group_id INTEGER NOT NULL UNIQUE REFERENCES groups(id),
    name TEXT NOT NULL,
    created_by INTEGER NOT NULL REFERENCES members(id),
    local_identifier TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY,
    folder_id INTEGER NOT NULL REFERENCES folders(id),
    relative_path TEXT NOT NULL,
    uploader_member_id INTEGER NOT NULL REFERENCES members(id),
    size_bytes INTEGER NOT NULL,
    modified_at TEXT NOT NULL,
    uploaded_at TEXT NOT NULL,
    blob_name TEXT NOT NULL,
    UNIQUE (folder_id, relative_path)
);
CREATE INDEX IF NOT EXISTS files_uploader ON files(uploader_member_id);
-- A counter per folder that every change to its files moves on, and one for all folders
-- (folder_id 0) that changes to files and to memberships move on: the listings' ETags.
CREATE TABLE IF NOT EXISTS listing_revisions (
    folder_id INTEGER PRIMARY KEY,
    revision INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS files_inserted AFTER INSERT ON files BEGIN
    INSERT INTO listing_revisions VALUES (NEW.folder_id, 1), (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER IF NOT EXISTS files_updated AFTER UPDATE ON files BEGIN
    INSERT INTO listing_revisions VALUES (OLD.folder_id, 1), (NEW.folder_id, 1), (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER IF NOT EXISTS files_deleted AFTER DELETE ON files BEGIN
    INSERT INTO listing_revisions VALUES (OLD.folder_id, 1), (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER IF NOT EXISTS memberships_inserted AFTER INSERT ON memberships BEGIN
    INSERT INTO listing_revisions VALUES (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER IF NOT EXISTS memberships_updated AFTER UPDATE ON memberships BEGIN
    INSERT INTO listing_revisions VALUES (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
CREATE TRIGGER IF NOT EXISTS memberships_deleted AFTER DELETE ON memberships BEGIN
    INSERT INTO listing_revisions VALUES (0, 1)
        ON CONFLICT (folder_id) DO UPDATE SET revision = revision + 1;
END;
)sql";

// UTC with milliseconds, as in 2024-03-01T09:05:03.250Z. The fraction is padded to three digits, 5
// becoming .005, so the texts have equal width and sort in time order.
std::string nowUtc() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[40];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%03dZ", static_cast<int>(millis));
    return std::string(buffer, length) + tail;
}

// One prepared statement; binds by position (1-based) and steps row by row.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : m_db(db) {
        // When preparing fails, SQLite leaves the statement null, so there is nothing to finalize
        // although the destructor does not run after this throw.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite take its own copy at once, so callers may bind temporaries
        // such as the result of nowUtc().
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // An empty optional is stored as SQL NULL, which optionalInteger turns back into an empty
    // optional.
    Statement& bind(int index, std::optional<std::int64_t> value) {
        if (value)
            sqlite3_bind_int64(m_stmt, index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
        return *this;
    }

    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Kept apart from other failures so that a caller can react to a broken UNIQUE or foreign
        // key rule; callers that do not care still catch it as a runtime_error.
        if (rc == SQLITE_CONSTRAINT)
            throw ConstraintError(sqlite3_errmsg(m_db));
        throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(m_db));
    }
    // For statements whose rows are of no interest. SQLite does the work only when stepped, so a
    // write that is bound but not run has no effect.
    void run() {
        while (step()) {
        }
    }

    // Columns count from 0, whereas bind counts from 1.
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::optional<std::int64_t> optionalInteger(int column) const {
        // Asked first because SQLite reads NULL as the integer 0, and a quota of 0 must stay
        // distinct from no quota.
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(m_stmt, column);
    }
    std::string text(int column) const {
        // The text is fetched before its byte count, since fetching may convert the value and
        // change its length. NULL reads as an empty string.
        const auto* data = sqlite3_column_text(m_stmt, column);
        return data ? std::string(reinterpret_cast<const char*>(data),
                                  static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

    struct ConstraintError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

private:
    // Borrowed from the Store, which closes it; a Statement must not outlive the connection.
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void execute(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before the buffer is released: SQLite allocated the message, so it must be given
        // back with sqlite3_free.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message);
    }
}

// BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left by an exception.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so what the transaction reads cannot be changed
    // by another connection before it writes.
    explicit Transaction(sqlite3* db) : m_db(db) { execute(db, "BEGIN IMMEDIATE"); }
    // Also covers a plain return without commit, as commitUpload and deleteFile do. The result of
    // the rollback is ignored because a destructor must not throw.
    ~Transaction() {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        execute(m_db, "COMMIT");
        // Set only once COMMIT has succeeded; if it throws, the destructor still rolls back.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

// The order must match the column numbers in readMember: a column added or moved here has to be
// changed there as well.
const char* const memberColumns = "id, login_id, name, email, quota_bytes";

Member readMember(const Statement& s) {
    return Member{s.integer(0), s.text(1), s.text(2), s.text(3), s.optionalInteger(4)};
}

// Read by position in readFile, so list and reader must change together.
const char* const fileColumns = "id, folder_id, relative_path, uploader_member_id, size_bytes, "
                                "modified_at, uploaded_at, blob_name";

StoredFile readFile(const Statement& s) {
    return StoredFile{s.integer(0), s.integer(1), s.text(2), s.integer(3),
                      s.integer(4), s.text(5),    s.text(6), s.text(7)};
}

std::vector<StoredFile> readFiles(Statement& s) {
    std::vector<StoredFile> files;
    while (s.step())
        files.push_back(readFile(s));
    return files;
}

// A sum without GROUP BY yields one row even when no file matches, and the queries use COALESCE so
// that the sum is then 0 and not NULL.
Usage readUsage(Statement& s) {
    Usage usage;
    if (s.step()) {
        usage.usedBytes = s.integer(0);
        usage.fileCount = s.integer(1);
    }
    return usage;
}

} // namespace

Store::Store(const std::filesystem::path& databaseFile) {
    if (sqlite3_open_v2(databaseFile.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. It holds the error text,
        // so the message is copied before the connection is closed.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + databaseFile.string() + ": " + message);
    }
    // Waits up to five seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(m_db, 5000);
    // Foreign keys are enforced per connection and are usually off by default, so this must run at
    // each opening. Without it the REFERENCES clauses in the schema would not be checked.
    execute(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    execute(m_db, schema);
}

Store::~Store() {
    // Closing needs all statements finalized, which holds because the methods create them as
    // locals.
    sqlite3_close(m_db);
}

Member Store::createMember(const std::string& loginId, const std::string& name,
                           const std::string& email, const PasswordHash& password) {
    // Held to the end of the method: the last row id belongs to the connection, and another
    // thread's insert would replace it before it is read below.
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO members (login_id, name, email, password_salt, password_hash, "
                      "password_iterations) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, loginId).bind(2, name).bind(3, email).bind(4, password.saltHex);
    s.bind(5, password.hashHex).bind(6, std::int64_t{password.iterations});
    try {
        s.run();
    } catch (const Statement::ConstraintError&) {
        // The unique login is the constraint a caller can run into here, so a violation is
        // reported as a taken login. Relying on the insert itself avoids a gap between asking and
        // writing.
        throw DuplicateLoginError();
    }
    // The insert leaves the quota column NULL, so the returned member has none and the server
    // default applies.
    return Member{sqlite3_last_insert_rowid(m_db), loginId, name, email, std::nullopt};
}

std::optional<Member> Store::memberById(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, std::string("SELECT ") + memberColumns + " FROM members WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readMember(s);
}

std::optional<Member> Store::memberByLogin(const std::string& loginId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, std::string("SELECT ") + memberColumns + " FROM members WHERE login_id = ?");
    s.bind(1, loginId);
    if (!s.step())
        return std::nullopt;
    return readMember(s);
}

// The iteration count is stored with each hash, so a password can be checked with the count it was
// hashed with even if new hashes use another.
std::optional<PasswordHash> Store::passwordOf(std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT password_salt, password_hash, password_iterations FROM members "
                      "WHERE id = ?");
    s.bind(1, memberId);
    if (!s.step())
        return std::nullopt;
    return PasswordHash{s.text(0), s.text(1), static_cast<int>(s.integer(2))};
}

// An empty optional clears the member's own quota, after which quotaOf falls back to the default.
// An unknown id matches no row and is not reported.
void Store::setQuota(std::int64_t memberId, std::optional<std::int64_t> quotaBytes) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "UPDATE members SET quota_bytes = ? WHERE id = ?");
    s.bind(1, quotaBytes).bind(2, memberId).run();
}

// The table holds the hash as its key, and memberForToken looks it up by exact match, so callers
// must hash a token the same way both times. An unknown member breaks the foreign key and throws.
void Store::addToken(const std::string& tokenHash, std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO tokens (token_hash, member_id, created_at) VALUES (?, ?, ?)");
    s.bind(1, tokenHash).bind(2, memberId).bind(3, nowUtc()).run();
}

std::optional<std::int64_t> Store::memberForToken(const std::string& tokenHash) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT member_id FROM tokens WHERE token_hash = ?");
    s.bind(1, tokenHash);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

// The parent must already exist, or the foreign key makes the insert throw. An empty parent makes
// a top-level group.
std::int64_t Store::createGroup(const std::string& name, std::optional<std::int64_t> parentId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO groups (name, parent_id) VALUES (?, ?)");
    s.bind(1, name).bind(2, parentId).run();
    return sqlite3_last_insert_rowid(m_db);
}

bool Store::groupExists(std::int64_t groupId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT 1 FROM groups WHERE id = ?");
    s.bind(1, groupId);
    // The existence of a row is the answer; the selected value is never read.
    return s.step();
}

// Adds the membership or changes the role of an existing one, so there is never more than one row
// per group and member. Either way a trigger moves the shared listing counter, since the set of
// visible files may have changed.
void Store::setRole(std::int64_t groupId, std::int64_t memberId, const std::string& role) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "INSERT INTO memberships (group_id, member_id, role) VALUES (?, ?, ?) "
                      "ON CONFLICT (group_id, member_id) DO UPDATE SET role = excluded.role");
    s.bind(1, groupId).bind(2, memberId).bind(3, role).run();
}

// Looks at this one group only: a role in a parent group gives none in its children.
std::optional<std::string> Store::roleOf(std::int64_t groupId, std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT role FROM memberships WHERE group_id = ? AND member_id = ?");
    s.bind(1, groupId).bind(2, memberId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

std::vector<MemberGroup> Store::groupsOf(std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    // The LEFT JOIN keeps groups without a folder, whose folder id then reads as empty. As a group
    // has at most one folder, no group appears twice.
    Statement s(m_db, "SELECT g.id, g.name, g.parent_id, f.id, m.role FROM memberships m "
                      "JOIN groups g ON g.id = m.group_id "
                      "LEFT JOIN folders f ON f.group_id = g.id "
                      "WHERE m.member_id = ? ORDER BY g.id");
    s.bind(1, memberId);
    std::vector<MemberGroup> groups;
    while (s.step())
        groups.push_back(MemberGroup{s.integer(0), s.text(1), s.optionalInteger(2),
                                     s.optionalInteger(3), s.text(4)});
    return groups;
}

std::vector<GroupMember> Store::membersOf(std::int64_t groupId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT m.member_id, m.role, p.name FROM memberships m "
                      "JOIN members p ON p.id = m.member_id WHERE m.group_id = ? "
                      "ORDER BY m.member_id");
    s.bind(1, groupId);
    std::vector<GroupMember> members;
    while (s.step())
        members.push_back(GroupMember{s.integer(0), s.text(1), s.text(2)});
    return members;
}

// Finds the group's folder or creates it, and the flag in the result is true when it was created.
// Lookup and insert share one transaction, so two first calls cannot both insert.
std::pair<Folder, bool> Store::folderForGroup(std::int64_t groupId, std::int64_t createdBy,
                                              const std::string& name,
                                              const std::string& localIdentifier) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    Statement find(m_db, "SELECT id, group_id, name, created_by FROM folders WHERE group_id = ?");
    find.bind(1, groupId);
    // An existing folder wins: the name, creator and identifier passed in are not applied to it.
    if (find.step()) {
        Folder folder{find.integer(0), find.integer(1), find.text(2), find.integer(3)};
        transaction.commit();
        return {folder, false};
    }
    Statement insert(m_db, "INSERT INTO folders (group_id, name, created_by, local_identifier, "
                           "created_at) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, groupId).bind(2, name).bind(3, createdBy).bind(4, localIdentifier);
    insert.bind(5, nowUtc()).run();
    // Built from the arguments and the new row id, which is still that of the insert above because
    // the lock is held.
    Folder folder{sqlite3_last_insert_rowid(m_db), groupId, name, createdBy};
    transaction.commit();
    return {folder, true};
}

std::optional<Folder> Store::folder(std::int64_t folderId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT id, group_id, name, created_by FROM folders WHERE id = ?");
    s.bind(1, folderId);
    if (!s.step())
        return std::nullopt;
    return Folder{s.integer(0), s.integer(1), s.text(2), s.integer(3)};
}

// No folder selects row 0, the counter shared by all folders. A missing row means nothing has
// changed yet and gives 0, which no stored counter equals as they start at 1.
std::int64_t Store::listingRevision(std::optional<std::int64_t> folderId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT revision FROM listing_revisions WHERE folder_id = ?");
    s.bind(1, folderId.value_or(0));
    return s.step() ? s.integer(0) : 0;
}

std::vector<StoredFile> Store::filesInFolder(std::int64_t folderId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, std::string("SELECT ") + fileColumns +
                          " FROM files WHERE folder_id = ? ORDER BY id");
    s.bind(1, folderId);
    return readFiles(s);
}

std::vector<StoredFile> Store::filesVisibleTo(std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    // Membership is tested in a subquery, so a file is listed once and without the columns of the
    // joined tables. Files of groups the member is not in never leave the database.
    Statement s(m_db,
                std::string("SELECT ") + fileColumns +
                    " FROM files WHERE folder_id IN (SELECT f.id FROM folders f JOIN memberships m "
                    "ON m.group_id = f.group_id WHERE m.member_id = ?) ORDER BY id");
    s.bind(1, memberId);
    return readFiles(s);
}

std::optional<StoredFile> Store::file(std::int64_t fileId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, std::string("SELECT ") + fileColumns + " FROM files WHERE id = ?");
    s.bind(1, fileId);
    if (!s.step())
        return std::nullopt;
    return readFile(s);
}

// The path is compared byte for byte, so Readme.txt and readme.txt are two files.
std::optional<StoredFile> Store::fileByPath(std::int64_t folderId,
                                            const std::string& relativePath) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, std::string("SELECT ") + fileColumns +
                          " FROM files WHERE folder_id = ? AND relative_path = ?");
    s.bind(1, folderId).bind(2, relativePath);
    if (!s.step())
        return std::nullopt;
    return readFile(s);
}

// Charged to the latest uploader: when a member replaces someone else's file, its whole size moves
// to the member who replaced it.
Usage Store::accountUsage(std::int64_t memberId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db, "SELECT COALESCE(SUM(size_bytes), 0), COUNT(*) FROM files "
                      "WHERE uploader_member_id = ?");
    s.bind(1, memberId);
    return readUsage(s);
}

Usage Store::folderUsage(std::int64_t folderId) {
    std::lock_guard lock(m_mutex);
    Statement s(m_db,
                "SELECT COALESCE(SUM(size_bytes), 0), COUNT(*) FROM files WHERE folder_id = ?");
    s.bind(1, folderId);
    return readUsage(s);
}

// Decides on the quota and records an uploaded blob in one step. The blob must already be complete
// on disk, and its removal is left to the caller: the new one when this returns OverQuota or
// throws, the replaced one after success.
UploadCommit Store::commitUpload(std::int64_t folderId, const std::string& relativePath,
                                 std::int64_t uploaderId, std::int64_t sizeBytes,
                                 const std::string& modifiedAt, const std::string& blobName,
                                 std::int64_t quotaBytes) {
    // Lock and transaction together keep the sums read below valid until the row is written, so
    // parallel uploads cannot each spend the same free bytes.
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    UploadCommit result;

    // The inner block finalizes the lookup before anything is written; only the copied record
    // lives on.
    std::optional<StoredFile> previous;
    {
        Statement s(m_db, std::string("SELECT ") + fileColumns +
                              " FROM files WHERE folder_id = ? AND relative_path = ?");
        s.bind(1, folderId).bind(2, relativePath);
        if (s.step())
            previous = readFile(s);
    }
    // Counted afresh here because the caller's figure dates from before the body was received.
    std::int64_t used = 0;
    {
        Statement s(m_db, "SELECT COALESCE(SUM(size_bytes), 0) FROM files "
                          "WHERE uploader_member_id = ?");
        s.bind(1, uploaderId);
        if (s.step())
            used = s.integer(0);
    }
    // Replacing one's own file frees its old size first.
    if (previous && previous->uploaderMemberId == uploaderId)
        used -= previous->sizeBytes;
    // With a quota of 1000, 900 used and an own old file of 300, used is 600: a new size of 350
    // fits at 950, while 450 would make 1050 and is refused with 400 bytes free. Filling the quota
    // exactly is allowed.
    if (used + sizeBytes > quotaBytes) {
        result.outcome = UploadCommit::Outcome::OverQuota;
        result.freeBytes = std::max<std::int64_t>(0, quotaBytes - used);
        // Leaves without commit, so the transaction rolls back; nothing has been written at this
        // point.
        return result;
    }

    // Taken once, so the stored row and the returned record carry the same time.
    const std::string uploadedAt = nowUtc();
    if (previous) {
        // Updating in place keeps the file's id, so an id known to clients stays valid across
        // versions. The uploader changes to whoever sent this version, and the update trigger
        // makes older listing tags stale.
        Statement s(m_db, "UPDATE files SET uploader_member_id = ?, size_bytes = ?, "
                          "modified_at = ?, uploaded_at = ?, blob_name = ? WHERE id = ?");
        s.bind(1, uploaderId).bind(2, sizeBytes).bind(3, modifiedAt).bind(4, uploadedAt);
        s.bind(5, blobName).bind(6, previous->id).run();
        result.outcome = UploadCommit::Outcome::Replaced;
        // Stays empty for a new file, which is how the caller knows there is no old blob to
        // remove.
        result.replacedBlobName = previous->blobName;
        result.file = StoredFile{previous->id, folderId,   relativePath, uploaderId,
                                 sizeBytes,    modifiedAt, uploadedAt,   blobName};
    } else {
        Statement s(m_db, "INSERT INTO files (folder_id, relative_path, uploader_member_id, "
                          "size_bytes, modified_at, uploaded_at, blob_name) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, folderId).bind(2, relativePath).bind(3, uploaderId).bind(4, sizeBytes);
        s.bind(5, modifiedAt).bind(6, uploadedAt).bind(7, blobName).run();
        result.outcome = UploadCommit::Outcome::Created;
        // The insert trigger adds rows to listing_revisions, but SQLite restores the last row id
        // when a trigger ends, so this is the id of the file.
        result.file = StoredFile{sqlite3_last_insert_rowid(m_db),
                                 folderId,
                                 relativePath,
                                 uploaderId,
                                 sizeBytes,
                                 modifiedAt,
                                 uploadedAt,
                                 blobName};
    }
    // Must come before the return: without it the destructor would undo the row while the caller
    // was told it exists.
    transaction.commit();
    return result;
}

// Removes the record and returns the blob name, so that the caller can delete the content once the
// row is gone for good. An unknown id gives an empty optional and changes nothing.
std::optional<std::string> Store::deleteFile(std::int64_t fileId) {
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    Statement find(m_db, "SELECT blob_name FROM files WHERE id = ?");
    find.bind(1, fileId);
    if (!find.step())
        return std::nullopt;
    // Copied out before the row that holds it is deleted.
    std::string blob = find.text(0);
    Statement remove(m_db, "DELETE FROM files WHERE id = ?");
    remove.bind(1, fileId).run();
    transaction.commit();
    return blob;
}

} // namespace ostrel::devserver
