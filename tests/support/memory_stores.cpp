/*
 * Keeps preferences and credentials in hash maps, with switches that make a store fail on demand.
 * The preferences store moves from closed to open once and has no way back, and its writes pass
 * through requireOpen(). The credential store has no such state and looks at its switch on every
 * call.
 */
#include "memory_stores.h"

#include "errors.h"

namespace ostrel {

void MemoryPreferencesStore::open() {
    // Checked before the failure switch, so an open store stays open even if failures are turned
    // on later.
    if (m_open)
        return;
    if (m_openFails)
        throw FileSystemError(QStringLiteral("Cannot open preferences store"), QString(), 0);
    m_open = true;
}

void MemoryPreferencesStore::requireOpen() const {
    if (!m_open)
        throw FileSystemError(QStringLiteral("Preferences store is not open"), QString(), 0);
}

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const {
    const auto it = m_values.constFind(key);
    // A value of the other type reads as absent, not as an error: after setBool() on a key,
    // getString() gives nothing for it.
    if (!m_open || it == m_values.constEnd() || !std::holds_alternative<QString>(*it))
        return std::nullopt;
    return std::get<QString>(*it);
}

std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (!m_open || it == m_values.constEnd() || !std::holds_alternative<bool>(*it))
        return std::nullopt;
    return std::get<bool>(*it);
}

void MemoryPreferencesStore::setString(const QString& key, const QString& value) {
    requireOpen();
    m_values.insert(key, value);
}

void MemoryPreferencesStore::setBool(const QString& key, bool value) {
    requireOpen();
    m_values.insert(key, value);
}

void MemoryPreferencesStore::remove(const QString& key) {
    requireOpen();
    m_values.remove(key);
}

QCoro::Task<CredentialStore::ReadResult> MemoryCredentialStore::read(QString key) {
    if (m_unavailable)
        co_return ReadResult{Status::Unavailable, {}};
    const auto it = m_secrets.constFind(key);
    if (it == m_secrets.constEnd())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Found, *it};
}

QCoro::Task<CredentialStore::Outcome> MemoryCredentialStore::write(QString key, QString value) {
    if (m_unavailable)
        co_return Outcome::Unavailable;
    m_secrets.insert(key, value);
    co_return Outcome::Done;
}

QCoro::Task<CredentialStore::Outcome> MemoryCredentialStore::remove(QString key) {
    if (m_unavailable)
        co_return Outcome::Unavailable;
    // Removing a key that is not there is also answered with Done.
    m_secrets.remove(key);
    co_return Outcome::Done;
}

} // namespace ostrel
