#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// The user's persistent key-value store: text values plus the one bool "logged_in".
// All calls run on the user-interface thread. Every write is durable (on disk, surviving a
// crash of the program) when the call returns. Failures throw FileSystemError.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Opens the store; later calls do nothing. Throws when the store cannot be opened; a store
    // file that cannot be opened is left untouched (never deleted or overwritten).
    virtual void open() = 0;
    virtual bool isOpen() const = 0;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
};

} // namespace ostrel
