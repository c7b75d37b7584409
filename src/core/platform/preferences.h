#pragma once

#include "platform/credential_store.h"
#include "platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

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
    // What the screens learn of the secure store: that a call has been waiting longer than
    // noticeAfter (and when no call waits any more), and, once per Preferences, that a secret
    // could not go into the secure store (noAnswer: it did not answer in time) and is kept for
    // this run only.
    struct SecureStoreObserver {
        std::chrono::milliseconds noticeAfter{1000};
        std::function<void(bool waiting)> waiting;
        std::function<void(bool noAnswer)> keptForThisRun;
    };

    Preferences(std::shared_ptr<PreferencesStore> store, std::shared_ptr<CredentialStore> secrets);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    void setSecureStoreObserver(SecureStoreObserver observer);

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
    // Counts a call to the secure store while it runs (see SecureStoreObserver::waiting).
    class SecureCall {
    public:
        explicit SecureCall(Preferences& preferences);
        ~SecureCall();
        SecureCall(const SecureCall&) = delete;
        SecureCall& operator=(const SecureCall&) = delete;

    private:
        Preferences& m_preferences;
    };

    void reportKeptForThisRun(bool noAnswer);

    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<CredentialStore> m_secrets;
    QHash<QString, QString> m_sessionSecrets;
    SecureStoreObserver m_observer;
    std::unique_ptr<QTimer> m_noticeTimer;
    int m_secureCalls = 0;
    bool m_waitingNoticed = false;
    bool m_keptReported = false;
};

} // namespace ostrel
