#pragma once

#include "platform/credential_store.h"
#include "platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace ostrel {

// The preferences as the client sees them: one key space in which "api_token" and "api_key"
// live in the secure credential store and everything else in the preferences store.
//
// Secret keys: a read takes the value this run kept in memory (the newest, see below), else the
// secure store's value, else a legacy entry of the preferences store. A write goes to the
// secure store and then removes the legacy entry; when the secure store cannot be reached the
// value is kept in memory for this run only and never written in the clear. Removal clears all
// three places.
class Preferences {
public:
    Preferences(std::shared_ptr<PreferencesStore> store, std::shared_ptr<CredentialStore> secrets);

    static bool isSecretKey(const QString& key);

    // Opens the preferences store (once); throws when it cannot be opened.
    QCoro::Task<> open();
    bool isOpen() const;

    QCoro::Task<std::optional<QString>> getString(QString key);
    // Synchronous read of a key that is not secret (the fast path for upload records).
    std::optional<QString> cachedString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;

    QCoro::Task<> setString(QString key, QString value);
    QCoro::Task<> setBool(QString key, bool value);
    QCoro::Task<> remove(QString key);

private:
    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<CredentialStore> m_secrets;
    QHash<QString, QString> m_sessionSecrets;
};

} // namespace ostrel
