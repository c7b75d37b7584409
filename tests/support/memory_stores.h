#pragma once

#include "platform/credential_store.h"
#include "platform/preferences_store.h"

#include <QHash>
#include <QString>

#include <variant>

namespace ostrel {

// A preferences store held in memory, for unit tests. Behaves like the real one: reads and
// writes need open(), and writes to a store that is not open throw FileSystemError.
class MemoryPreferencesStore : public PreferencesStore {
public:
    // While set, open() throws FileSystemError as for a file that cannot be opened.
    void setOpenFails(bool fails) { m_openFails = fails; }

    void open() override;
    bool isOpen() const override { return m_open; }

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void remove(const QString& key) override;

    // What the store holds, open or not (for assertions and for seeding before open()).
    bool contains(const QString& key) const { return m_values.contains(key); }
    void seedString(const QString& key, const QString& value) { m_values.insert(key, value); }

private:
    void requireOpen() const;

    bool m_openFails = false;
    bool m_open = false;
    QHash<QString, std::variant<QString, bool>> m_values;
};

// A credential store held in memory, for unit tests.
class MemoryCredentialStore : public CredentialStore {
public:
    // While set, every call answers as a store that cannot be reached.
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<Outcome> write(QString key, QString value) override;
    QCoro::Task<Outcome> remove(QString key) override;

    bool contains(const QString& key) const { return m_secrets.contains(key); }
    QString value(const QString& key) const { return m_secrets.value(key); }
    void seed(const QString& key, const QString& value) { m_secrets.insert(key, value); }

private:
    bool m_unavailable = false;
    QHash<QString, QString> m_secrets;
};

} // namespace ostrel
