#include "platform/preferences.h"

#include "errors.h"

#include <QTimer>

namespace ostrel {

using Outcome = CredentialStore::Outcome;
using Status = CredentialStore::Status;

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
}

Preferences::~Preferences() = default;

void Preferences::setSecureStoreObserver(SecureStoreObserver observer) {
    m_observer = std::move(observer);
    m_noticeTimer->setInterval(m_observer.noticeAfter);
}

Preferences::SecureCall::SecureCall(Preferences& preferences) : m_preferences(preferences) {
    if (m_preferences.m_secureCalls++ == 0)
        m_preferences.m_noticeTimer->start();
}

Preferences::SecureCall::~SecureCall() {
    if (--m_preferences.m_secureCalls > 0)
        return;
    m_preferences.m_noticeTimer->stop();
    if (m_preferences.m_waitingNoticed) {
        m_preferences.m_waitingNoticed = false;
        if (m_preferences.m_observer.waiting)
            m_preferences.m_observer.waiting(false);
    }
}

void Preferences::reportKeptForThisRun(bool noAnswer) {
    if (m_keptReported)
        return;
    m_keptReported = true;
    if (m_observer.keptForThisRun)
        m_observer.keptForThisRun(noAnswer);
}

bool Preferences::isSecretKey(const QString& key) {
    return key == u"api_token" || key == u"api_key";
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
        if (m_secrets) {
            CredentialStore::ReadResult result;
            {
                const SecureCall call(*this);
                result = co_await m_secrets->read(key);
            }
            if (result.status == Status::Found)
                co_return result.value;
            if (result.status == Status::NoAnswer)
                reportKeptForThisRun(true);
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
            // The secure store holds the value now: drop any legacy clear-text entry.
            if (m_store && m_store->isOpen() && m_store->getString(key))
                m_store->remove(key);
        } else {
            // No secure store reachable: keep the secret for this run only.
            m_sessionSecrets.insert(key, value);
            reportKeptForThisRun(outcome == Outcome::NoAnswer);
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
        if (m_secrets) {
            Outcome outcome = Outcome::Done;
            {
                const SecureCall call(*this);
                outcome = co_await m_secrets->remove(key);
            }
            if (outcome == Outcome::NoAnswer)
                reportKeptForThisRun(true);
        }
    }
    if (m_store && m_store->isOpen())
        m_store->remove(key);
}

} // namespace ostrel
