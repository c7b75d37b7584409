// The credential store against the real Secret Service of the session, under a service name
// of its own, and the move of a clear-text token from the preferences store into it.
#include "platform/keychain_credential_store.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences_store.h"
#include "run_task.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using Status = CredentialStore::Status;
using Outcome = CredentialStore::Outcome;

class TestKeychain : public QObject {
    Q_OBJECT

    QString m_service;
    QStringList m_keysUsed;

    std::shared_ptr<KeychainCredentialStore> store() {
        return std::make_shared<KeychainCredentialStore>(m_service);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("No session bus (DBUS_SESSION_BUS_ADDRESS is not set), so no Secret Service to "
                  "test against. scripts/test runs the suite in dbus-run-session with an unlocked "
                  "gnome-keyring-daemon.");
        m_service = QStringLiteral("Ostrel Desktop test ") +
                    QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanupTestCase() {
        const auto keychain = store();
        for (const QString& key : std::as_const(m_keysUsed))
            runTask(keychain->remove(key));
    }

    void writeReadRemove_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.payload.signature");
        QTest::newRow("empty api key") << QString();
        QTest::newRow("non-ASCII") << QStringLiteral("열쇠-🔑-clé");
        QTest::newRow("long") << QString(8192, u'k');
    }
    void writeReadRemove() {
        QFETCH(QString, value);
        const QString key =
            QStringLiteral("api_key_") + QString::fromLatin1(QTest::currentDataTag());
        m_keysUsed.append(key);
        const auto keychain = store();

        QCOMPARE(runTask(keychain->read(key)).status, Status::NotFound);
        QCOMPARE(runTask(keychain->write(key, QStringLiteral("first"))), Outcome::Done);
        QCOMPARE(runTask(keychain->write(key, value)), Outcome::Done);

        // Another store object (as in the next run) sees the last value; another service does not.
        const CredentialStore::ReadResult read = runTask(store()->read(key));
        QCOMPARE(read.status, Status::Found);
        QCOMPARE(read.value, value);
        KeychainCredentialStore otherService(m_service + QStringLiteral(" other"));
        QCOMPARE(runTask(otherService.read(key)).status, Status::NotFound);

        QCOMPARE(runTask(keychain->remove(key)), Outcome::Done);
        QCOMPARE(runTask(keychain->read(key)).status, Status::NotFound);
        // Removing what is not there is not a failure.
        QCOMPARE(runTask(keychain->remove(key)), Outcome::Done);
    }

    // A token an older version kept in the clear is read from there, moves into the Secret
    // Service with the next write, and is gone from the preferences file.
    void tokenMigratesFromThePreferencesStore() {
        const QString key = QStringLiteral("api_token");
        m_keysUsed.append(key);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite3"));
        {
            SqlitePreferencesStore legacy(path);
            legacy.open();
            legacy.setString(key, QStringLiteral("legacy-token"));
            legacy.setString(QStringLiteral("member_id"), QStringLiteral("12"));
        }

        Preferences prefs(std::make_shared<SqlitePreferencesStore>(path), store());
        runTask(prefs.open());
        const std::optional<QString> token = runTask(prefs.getString(key));
        QCOMPARE(token, QStringLiteral("legacy-token"));
        runTask(prefs.setString(key, *token));

        const CredentialStore::ReadResult secure = runTask(store()->read(key));
        QCOMPARE(secure.status, Status::Found);
        QCOMPARE(secure.value, QStringLiteral("legacy-token"));
        SqlitePreferencesStore onDisk(path);
        onDisk.open();
        QCOMPARE(onDisk.getString(key), std::nullopt);
        QCOMPARE(onDisk.getString(QStringLiteral("member_id")), QStringLiteral("12"));

        // The next run reads it from the Secret Service; sign-out removes it from there.
        Preferences nextRun(std::make_shared<SqlitePreferencesStore>(path), store());
        runTask(nextRun.open());
        QCOMPARE(runTask(nextRun.getString(key)), QStringLiteral("legacy-token"));
        runTask(nextRun.remove(key));
        QCOMPARE(runTask(store()->read(key)).status, Status::NotFound);
        QCOMPARE(runTask(nextRun.getString(key)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
