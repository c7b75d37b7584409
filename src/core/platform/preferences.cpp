#include "platform/preferences.h"

#include "errors.h"

#include <QScopeGuard>
#include <QTimer>

namespace ostrel {

using Outcome = CredentialStore::Outcome;
using Status = CredentialStore::Status;

namespace {

// Where a removal owed to the secure store is remembered for the next run.
QString owedRemovalKey(const QString& key) {
    return key + QStringLiteral("_removal_owed");
}

// A token belongs to one session: while the secure store may still hold an earlier one, that
// one is owed a removal.
bool isSessionSecret(const QString& key) {
    return key == u"api_token";
}

const QString kSecretKeys[] = {QStringLiteral("api_token"), QStringLiteral("api_key")};

} // namespace

Preferences::Preferences(std::shared_ptr<PreferencesStore> store,
                         std::shared_ptr<CredentialStore> secrets)
    : m_store(std::move(store)), m_secrets(std::move(secrets)),
      m_noticeTimer(std::make_unique<QTimer>()) {
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(m_observer.noticeAfter);
    QObject::connect(m_noticeTimer.get(), &QTimer::timeout, m_noticeTimer.get(), [this] {
        if (m_secureCalls > 0 && !m_waitingNoticed) {
            m_waitingNoticed = true;
            if (m_observer.waiting)
                m_observer.waiting(true);
        }
    });
    if (m_secrets) {
        const std::weak_ptr<bool> alive = m_alive;
        m_secrets->setAnsweredAgainHandler([this, alive] {
            if (!alive.expired() && !m_catchingUp) {
                auto task = catchUp();
                Q_UNUSED(task); // runs on by itself; it stops once this object is gone
            }
        });
    }
}

Preferences::~Preferences() = default;

void Preferences::setSecureStoreObserver(SecureStoreObserver observer) {
    m_observer = std::move(observer);
    m_noticeTimer->setInterval(m_observer.noticeAfter);
}

Preferences::SecureCall::SecureCall(Preferences& preferences)
    : m_preferences(preferences), m_alive(preferences.m_alive) {
    if (m_preferences.m_secureCalls++ == 0)
        m_preferences.m_noticeTimer->start();
}

Preferences::SecureCall::~SecureCall() {
    // A catch-up may outlive the preferences it started from.
    if (m_alive.expired() || --m_preferences.m_secureCalls > 0)
        return;
    m_preferences.m_noticeTimer->stop();
    if (m_preferences.m_waitingNoticed) {
        m_preferences.m_waitingNoticed = false;
        if (m_preferences.m_observer.waiting)
            m_preferences.m_observer.waiting(false);
    }
}

void Preferences::report(SecureStoreEvent event) {
    const quint32 bit = 1u << unsigned(event);
    if (m_reported & bit)
        return;
    m_reported |= bit;
    if (m_observer.reported)
        m_observer.reported(event);
}

bool Preferences::isSecretKey(const QString& key) {
    return key == u"api_token" || key == u"api_key";
}

bool Preferences::removalOwed(const QString& key) const {
    if (m_owedRemovals.contains(key))
        return true;
    return m_store && m_store->isOpen() && m_store->getBool(owedRemovalKey(key)).value_or(false);
}

void Preferences::setRemovalOwed(const QString& key, bool owed) {
    if (owed)
        m_owedRemovals.insert(key);
    else
        m_owedRemovals.remove(key);
    if (!m_store || !m_store->isOpen())
        return;
    if (owed)
        m_store->setBool(owedRemovalKey(key), true);
    else if (m_store->getBool(owedRemovalKey(key)))
        m_store->remove(owedRemovalKey(key));
}

QCoro::Task<bool> Preferences::removeFromSecureStore(QString key, bool reportOwed) {
    const std::shared_ptr<CredentialStore> secrets = m_secrets;
    const std::weak_ptr<bool> alive = m_alive;
    Outcome outcome = Outcome::Done;
    {
        const SecureCall call(*this);
        outcome = co_await secrets->remove(key);
    }
    if (alive.expired())
        co_return false;
    if (outcome != Outcome::Done) {
        setRemovalOwed(key, true);
        if (reportOwed)
            report(outcome == Outcome::NoAnswer ? SecureStoreEvent::RemovalOwedNoAnswer
                                                : SecureStoreEvent::RemovalOwedUnavailable);
        co_return false;
    }
    setRemovalOwed(key, false);
    if (m_store && m_store->isOpen() && m_store->getString(key))
        m_store->remove(key);
    co_return true;
}

QCoro::Task<> Preferences::catchUp() {
    m_catchingUp = true;
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<CredentialStore> secrets = m_secrets;
    const auto finished = qScopeGuard([this, alive] {
        if (!alive.expired())
            m_catchingUp = false;
    });
    for (const QString& key : kSecretKeys) {
        const auto kept = m_sessionSecrets.constFind(key);
        // A value this run could not read is not replaced, except a session's token: the one
        // stored then belongs to an earlier session.
        const bool store = kept != m_sessionSecrets.constEnd() &&
                           (!m_unreadSecrets.contains(key) || isSessionSecret(key));
        if (store) {
            const QString value = *kept;
            Outcome outcome = Outcome::Unavailable;
            {
                const SecureCall call(*this);
                outcome = co_await secrets->write(key, value);
            }
            if (alive.expired() || outcome != Outcome::Done)
                co_return; // not answering after all: its next answer starts over
            // A newer value that arrived meanwhile stays in memory until its own write lands.
            if (m_sessionSecrets.value(key) == value)
                m_sessionSecrets.remove(key);
            m_unreadSecrets.remove(key);
            setRemovalOwed(key, false);
            report(SecureStoreEvent::StoredLate);
        } else if (kept == m_sessionSecrets.constEnd() && removalOwed(key)) {
            if (!co_await removeFromSecureStore(key, true))
                co_return;
            report(SecureStoreEvent::RemovedLate);
        }
    }
}

QCoro::Task<> Preferences::open() {
    if (!m_store)
        throw StateError(QStringLiteral("preferences store is not registered"));
    m_store->open();
    co_return;
}

bool Preferences::isOpen() const {
    return m_store && m_store->isOpen();
}

QCoro::Task<std::optional<QString>> Preferences::getString(QString key) {
    if (isSecretKey(key)) {
        // A value kept for this run is the newest one: it exists only because its write to the
        // secure store failed, so the secure store may still hold an older value.
        if (const auto it = m_sessionSecrets.constFind(key); it != m_sessionSecrets.constEnd())
            co_return *it;
        if (m_secrets && removalOwed(key)) {
            // What the secure store holds under the key was signed out of, or belongs to an
            // earlier session: it is removed, never read. Its failure was reported when the
            // removal was first owed.
            if (co_await removeFromSecureStore(key, false))
                report(SecureStoreEvent::RemovedFromEarlierRun);
            co_return std::nullopt;
        }
        if (m_secrets) {
            CredentialStore::ReadResult result;
            {
                const SecureCall call(*this);
                result = co_await m_secrets->read(key);
            }
            if (result.status == Status::Found)
                co_return result.value;
            if (result.status == Status::NoAnswer) {
                m_unreadSecrets.insert(key);
                report(SecureStoreEvent::ReadNoAnswer);
            }
        }
    }
    co_return cachedString(key);
}

std::optional<QString> Preferences::cachedString(const QString& key) const {
    if (!m_store || !m_store->isOpen())
        return std::nullopt;
    return m_store->getString(key);
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    if (!m_store || !m_store->isOpen())
        return std::nullopt;
    return m_store->getBool(key);
}

QCoro::Task<> Preferences::setString(QString key, QString value) {
    if (isSecretKey(key)) {
        Outcome outcome = Outcome::Unavailable;
        if (m_secrets) {
            const SecureCall call(*this);
            outcome = co_await m_secrets->write(key, value);
        }
        if (outcome == Outcome::Done) {
            m_sessionSecrets.remove(key);
            m_unreadSecrets.remove(key);
            // The store's value is replaced: nothing of an earlier session is left to remove.
            setRemovalOwed(key, false);
            // The secure store holds the value now: drop any legacy clear-text entry.
            if (m_store && m_store->isOpen() && m_store->getString(key))
                m_store->remove(key);
        } else {
            // No secure store reachable: keep the secret for this run only.
            m_sessionSecrets.insert(key, value);
            // A write left with a store that did not answer may still land, and the store may
            // hold an earlier session's token meanwhile: both are owed a removal.
            if (outcome == Outcome::NoAnswer && isSessionSecret(key))
                setRemovalOwed(key, true);
            report(outcome == Outcome::NoAnswer ? SecureStoreEvent::KeptNoAnswer
                                                : SecureStoreEvent::KeptUnavailable);
        }
        co_return;
    }
    if (!m_store)
        throw StateError(QStringLiteral("preferences store is not registered"));
    m_store->setString(key, value);
}

QCoro::Task<> Preferences::setBool(QString key, bool value) {
    if (!m_store)
        throw StateError(QStringLiteral("preferences store is not registered"));
    m_store->setBool(key, value);
    co_return;
}

QCoro::Task<> Preferences::remove(QString key) {
    if (isSecretKey(key)) {
        m_sessionSecrets.remove(key);
        if (m_secrets)
            co_await removeFromSecureStore(key, true);
    }
    if (m_store && m_store->isOpen())
        m_store->remove(key);
}

} // namespace ostrel
