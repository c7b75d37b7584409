#include "platform/sqlite_preferences_store.h"

#include "errors.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace ostrel {

namespace {

constexpr const char* kKindText = "text";
constexpr const char* kKindBool = "bool";

// A long-running write of another instance of the client holds the lock for milliseconds;
// anything longer means the file is locked and the store is unavailable.
constexpr int kBusyTimeoutMs = 2000;

QString sqliteText(const unsigned char* text, int bytes) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
}

} // namespace

SqlitePreferencesStore::SqlitePreferencesStore(QString filePath)
    : m_filePath(std::move(filePath)) {}

SqlitePreferencesStore::~SqlitePreferencesStore() {
    close();
}

FileSystemError SqlitePreferencesStore::error(const QString& what) const {
    QString message = what;
    int osError = 0;
    if (m_db) {
        message += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
        osError = sqlite3_system_errno(m_db);
        // SQLite keeps the last system error even when a later failure has another cause.
        const int code = sqlite3_extended_errcode(m_db) & 0xff;
        if (code != SQLITE_CANTOPEN && code != SQLITE_IOERR && code != SQLITE_READONLY &&
            code != SQLITE_PERM && code != SQLITE_FULL)
            osError = 0;
    }
    return FileSystemError(message, m_filePath, osError);
}

void SqlitePreferencesStore::fail(const QString& what) const {
    throw error(what);
}

void SqlitePreferencesStore::close() {
    sqlite3_finalize(m_upsert);
    sqlite3_finalize(m_delete);
    m_upsert = nullptr;
    m_delete = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqlitePreferencesStore::open() {
    if (m_db)
        return;
    const QByteArray path = QFile::encodeName(m_filePath);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db = db; // set even on failure so that fail() reads the message; close() frees it
    try {
        if (rc != SQLITE_OK)
            fail(QStringLiteral("Cannot open preferences store"));
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

        auto exec = [this](const char* sql, const QString& what) {
            if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(what);
        };

        // Read before anything is written: a file that is not an intact database (or is
        // locked) fails here and stays byte for byte as it was.
        {
            sqlite3_stmt* check = nullptr;
            if (sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &check, nullptr) != SQLITE_OK)
                fail(QStringLiteral("Cannot read preferences store"));
            const int step = sqlite3_step(check);
            const QString verdict = step == SQLITE_ROW ? sqliteText(sqlite3_column_text(check, 0),
                                                                    sqlite3_column_bytes(check, 0))
                                                       : QString();
            sqlite3_finalize(check);
            if (step != SQLITE_ROW)
                fail(QStringLiteral("Cannot read preferences store"));
            if (verdict != u"ok")
                throw FileSystemError(QStringLiteral("Preferences store is damaged: ") + verdict,
                                      m_filePath, 0);
        }
        // SQLite opens a write-protected file read-only without an error; writes would fail
        // later, so such a store counts as one that cannot be opened.
        if (sqlite3_db_readonly(m_db, "main") == 1)
            throw FileSystemError(QStringLiteral("Preferences store is read-only"), m_filePath,
                                  EACCES);

        // WAL appends each commit to the log instead of rewriting pages in place. With
        // synchronous=NORMAL a commit has reached the operating system when the call returns,
        // so it survives a crash of the program; only a power loss or kernel crash can undo
        // the last commits. FULL adds an fsync per write on the user-interface thread (one per
        // uploaded file), which on a slow disk costs tens of milliseconds each.
        {
            sqlite3_stmt* mode = nullptr;
            if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr) !=
                SQLITE_OK)
                fail(QStringLiteral("Cannot set up preferences store"));
            const int step = sqlite3_step(mode);
            sqlite3_finalize(mode);
            if (step != SQLITE_ROW)
                fail(QStringLiteral("Cannot set up preferences store"));
        }
        exec("PRAGMA synchronous=NORMAL", QStringLiteral("Cannot set up preferences store"));
        exec("CREATE TABLE IF NOT EXISTS preferences("
             "key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value NOT NULL)",
             QStringLiteral("Cannot set up preferences store"));

        QHash<QString, Value> values;
        {
            sqlite3_stmt* select = nullptr;
            if (sqlite3_prepare_v2(m_db, "SELECT key, kind, value FROM preferences", -1, &select,
                                   nullptr) != SQLITE_OK)
                fail(QStringLiteral("Cannot read preferences store"));
            int step;
            while ((step = sqlite3_step(select)) == SQLITE_ROW) {
                const QString key =
                    sqliteText(sqlite3_column_text(select, 0), sqlite3_column_bytes(select, 0));
                const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
                if (kind && qstrcmp(kind, kKindBool) == 0)
                    values.insert(key, sqlite3_column_int(select, 2) != 0);
                else
                    values.insert(key, sqliteText(sqlite3_column_text(select, 2),
                                                  sqlite3_column_bytes(select, 2)));
            }
            sqlite3_finalize(select);
            if (step != SQLITE_DONE)
                fail(QStringLiteral("Cannot read preferences store"));
        }

        if (sqlite3_prepare_v3(m_db,
                               "INSERT INTO preferences(key, kind, value) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, "
                               "value = excluded.value",
                               -1, SQLITE_PREPARE_PERSISTENT, &m_upsert, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(m_db, "DELETE FROM preferences WHERE key = ?1", -1,
                               SQLITE_PREPARE_PERSISTENT, &m_delete, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot set up preferences store"));
        m_values = std::move(values);
    } catch (...) {
        close();
        throw;
    }
}

std::optional<QString> SqlitePreferencesStore::getString(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || !std::holds_alternative<QString>(*it))
        return std::nullopt;
    return std::get<QString>(*it);
}

std::optional<bool> SqlitePreferencesStore::getBool(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd() || !std::holds_alternative<bool>(*it))
        return std::nullopt;
    return std::get<bool>(*it);
}

void SqlitePreferencesStore::setString(const QString& key, const QString& value) {
    write(key, value);
}

void SqlitePreferencesStore::setBool(const QString& key, bool value) {
    write(key, value);
}

void SqlitePreferencesStore::requireOpen() const {
    if (!m_db)
        throw FileSystemError(QStringLiteral("Preferences store is not open"), m_filePath, 0);
}

void SqlitePreferencesStore::run(sqlite3_stmt* statement, const QString& what) {
    const int step = sqlite3_step(statement);
    // SQLite's message and system error are read right after the step that failed.
    const std::optional<FileSystemError> failure =
        step == SQLITE_DONE ? std::nullopt : std::optional(error(what));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (failure)
        throw *failure;
}

void SqlitePreferencesStore::write(const QString& key, const Value& value) {
    requireOpen();
    const QByteArray keyUtf8 = key.toUtf8();
    sqlite3_bind_text(m_upsert, 1, keyUtf8.constData(), int(keyUtf8.size()), SQLITE_STATIC);
    QByteArray textUtf8;
    if (const auto* text = std::get_if<QString>(&value)) {
        textUtf8 = text->toUtf8();
        sqlite3_bind_text(m_upsert, 2, kKindText, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_upsert, 3, textUtf8.constData(), int(textUtf8.size()), SQLITE_STATIC);
    } else {
        sqlite3_bind_text(m_upsert, 2, kKindBool, -1, SQLITE_STATIC);
        sqlite3_bind_int(m_upsert, 3, std::get<bool>(value) ? 1 : 0);
    }
    run(m_upsert, QStringLiteral("Cannot write preference"));
    m_values.insert(key, value);
}

void SqlitePreferencesStore::remove(const QString& key) {
    requireOpen();
    const QByteArray keyUtf8 = key.toUtf8();
    sqlite3_bind_text(m_delete, 1, keyUtf8.constData(), int(keyUtf8.size()), SQLITE_STATIC);
    run(m_delete, QStringLiteral("Cannot remove preference"));
    m_values.remove(key);
}

QString defaultPreferencesPath() {
    const QString configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString directory = configHome + QStringLiteral("/ostrel");
    // A failure shows when the store is opened, with the operating system's reason.
    QDir().mkpath(directory);
    return directory + QStringLiteral("/preferences.sqlite3");
}

} // namespace ostrel
