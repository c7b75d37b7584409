#pragma once

#include "platform/preferences_store.h"

#include <QHash>
#include <QString>

#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel {

class FileSystemError;

// The preferences store on one SQLite file: table preferences(key, kind, value), WAL journal.
// open() loads every row into memory, so reads never touch the disk; each write is one
// transaction, committed before the call returns, and costs the same however many keys the
// store holds. A file that is not a database, cannot be read or written, or is locked makes
// open() throw FileSystemError and is left exactly as it was.
class SqlitePreferencesStore : public PreferencesStore {
public:
    explicit SqlitePreferencesStore(QString filePath);
    ~SqlitePreferencesStore() override;

    SqlitePreferencesStore(const SqlitePreferencesStore&) = delete;
    SqlitePreferencesStore& operator=(const SqlitePreferencesStore&) = delete;

    const QString& filePath() const { return m_filePath; }

    void open() override;
    bool isOpen() const override { return m_db != nullptr; }

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    // Writes throw FileSystemError when the store is not open or the write fails; the
    // in-memory copy changes only after the row is committed.
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

private:
    using Value = std::variant<QString, bool>;

    void write(const QString& key, const Value& value);
    // Throws when the store is not open.
    void requireOpen() const;
    // Runs a bound write statement once and readies it for the next call (reset, bindings
    // cleared), also when it fails; throws FileSystemError with `what` when it fails.
    void run(sqlite3_stmt* statement, const QString& what);
    void close();
    // The failure with SQLite's message and, for I/O failures, the operating system's code.
    FileSystemError error(const QString& what) const;
    [[noreturn]] void fail(const QString& what) const;

    QString m_filePath;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    QHash<QString, Value> m_values;
};

// $XDG_CONFIG_HOME/ostrel/preferences.sqlite3 (~/.config when XDG_CONFIG_HOME is not set);
// creates the directory.
QString defaultPreferencesPath();

} // namespace ostrel
