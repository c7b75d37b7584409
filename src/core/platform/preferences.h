#pragma once

#include "platform/credential_store.h"
#include "platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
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
//
// A removal the secure store did not confirm stays owed, also across runs (a marker in the
// preferences store): it is done as soon as the store answers again, and at the latest before
// the next run reads the key, which then reads nothing. A token the store did not confirm
// storing leaves the store's earlier token owed a removal the same way, so a token that
// arrives late, or one of an earlier session, never outlives a sign-out. When the store answers
// again, what this run kept in memory is stored after all, except a key whose stored value this
// run could not read (storing would replace a value nobody has seen).
class Preferences {
public:
    // What became of calls to the secure store that did not go as asked, and what was done
    // about it later. Each is reported at most once per Preferences.
    enum class SecureStoreEvent {
        KeptUnavailable,        // a secret is kept in memory: there is no secure store
        KeptNoAnswer,           // a secret is kept in memory: the store did not answer
        ReadNoAnswer,           // a stored secret could not be read: the store did not answer
        RemovalOwedUnavailable, // a secret could not be removed: no secure store; the next
                                // run removes it
        RemovalOwedNoAnswer,    // a secret could not be removed: the store did not answer;
                                // removed when it answers, at the latest by the next run
        StoredLate,             // the store answered again and holds what memory kept
        RemovedLate,            // the store answered again and the owed removal is done
        RemovedFromEarlierRun,  // a removal an earlier run owed is done
    };

    // What the screens learn of the secure store: that a call has been waiting longer than
    // noticeAfter (and when no call waits any more), and the events above.
    struct SecureStoreObserver {
        std::chrono::milliseconds noticeAfter{1000};
        std::function<void(bool waiting)> waiting;
        std::function<void(SecureStoreEvent event)> reported;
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
        std::weak_ptr<bool> m_alive;
    };

    void report(SecureStoreEvent event);
    // A removal of key is owed to the secure store (kept in the preferences store as well, for
    // the next run), or no longer.
    bool removalOwed(const QString& key) const;
    void setRemovalOwed(const QString& key, bool owed);
    // Removes key from the secure store (and any legacy entry); true when the store confirmed.
    // Otherwise the removal stays owed, reported when reportOwed.
    QCoro::Task<bool> removeFromSecureStore(QString key, bool reportOwed);
    // Once the secure store answers again: the owed removals, then what memory kept.
    QCoro::Task<> catchUp();

    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<CredentialStore> m_secrets;
    QHash<QString, QString> m_sessionSecrets;
    QSet<QString> m_owedRemovals;
    QSet<QString> m_unreadSecrets; // keys whose stored value the store did not answer for
    SecureStoreObserver m_observer;
    std::unique_ptr<QTimer> m_noticeTimer;
    int m_secureCalls = 0;
    bool m_waitingNoticed = false;
    bool m_catchingUp = false;
    quint32 m_reported = 0; // a bit per SecureStoreEvent reported
    // Expires with this object: a catch-up still running then stops.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ostrel
