#include "platform/preferences.h"

#include "errors.h"

namespace ostrel {

Preferences::Preferences(std::shared_ptr<PreferencesStore> store,
                         std::shared_ptr<CredentialStore> secrets)
    : m_store(std::move(store)), m_secrets(std::move(secrets)) {}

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
            const CredentialStore::ReadResult result = co_await m_secrets->read(key);
            if (result.status == CredentialStore::Status::Found)
                co_return result.value;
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
        const bool stored = m_secrets && co_await m_secrets->write(key, value);
        if (stored) {
            m_sessionSecrets.remove(key);
            // The secure store holds the value now: drop any legacy clear-text entry.
            if (m_store && m_store->isOpen() && m_store->getString(key))
                m_store->remove(key);
        } else {
            // No secure store reachable: keep the secret for this run only.
            m_sessionSecrets.insert(key, value);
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
            co_await m_secrets->remove(key);
    }
    if (m_store && m_store->isOpen())
        m_store->remove(key);
}

} // namespace ostrel
