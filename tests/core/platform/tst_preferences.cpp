// The preferences facade: where secret and ordinary keys are read from and written to, with
// memory stores standing in for the platform's.
#include "errors.h"
#include "memory_stores.h"
#include "platform/preferences.h"
#include "run_task.h"

#include <QTest>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;

namespace {

using Optional = std::optional<QString>;

// The state of the three places a secret can be in, before the step under test.
struct Places {
    Optional secure;  // in the secure store
    Optional legacy;  // a clear-text entry of the preferences store, from an older version
    Optional thisRun; // written during this run while the secure store could not be reached
    bool secureReachable = true;
};

} // namespace

Q_DECLARE_METATYPE(Optional)

class TestPreferences : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryPreferencesStore> m_store;
    std::shared_ptr<MemoryCredentialStore> m_secrets;
    std::unique_ptr<Preferences> m_prefs;

    // Puts a secret into the three places as described, through the facade where it must be.
    void arrange(const QString& key, const Places& places) {
        if (places.legacy)
            m_store->seedString(key, *places.legacy);
        runTask(m_prefs->open());
        if (places.thisRun) {
            m_secrets->setUnavailable(true);
            runTask(m_prefs->setString(key, *places.thisRun));
        }
        if (places.secure)
            m_secrets->seed(key, *places.secure);
        m_secrets->setUnavailable(!places.secureReachable);
    }

    static void addPlacesColumns() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Optional>("secure");
        QTest::addColumn<Optional>("legacy");
        QTest::addColumn<Optional>("thisRun");
        QTest::addColumn<bool>("secureReachable");
    }
    static Places fetchPlaces() {
        QFETCH(Optional, secure);
        QFETCH(Optional, legacy);
        QFETCH(Optional, thisRun);
        QFETCH(bool, secureReachable);
        return Places{secure, legacy, thisRun, secureReachable};
    }

private slots:
    void init() {
        m_store = std::make_shared<MemoryPreferencesStore>();
        m_secrets = std::make_shared<MemoryCredentialStore>();
        m_prefs = std::make_unique<Preferences>(m_store, m_secrets);
    }

    void secretReadOrder_data() {
        addPlacesColumns();
        QTest::addColumn<Optional>("expected");
        const Optional none;
        const auto v = [](const char* text) {
            return Optional(QString::fromUtf8(text));
        };
        QTest::newRow("secure store over legacy entry")
            << "api_token" << v("secure") << v("legacy") << none << true << v("secure");
        QTest::newRow("legacy entry when the secure store has none")
            << "api_token" << none << v("legacy") << none << true << v("legacy");
        QTest::newRow("legacy entry when the secure store is unreachable")
            << "api_key" << v("secure") << v("legacy") << none << false << v("legacy");
        QTest::newRow("stored empty key stays empty")
            << "api_key" << v("") << v("legacy") << none << true << v("");
        QTest::newRow("nothing anywhere") << "api_token" << none << none << none << true << none;
        QTest::newRow("value of this run over the secure store's older one")
            << "api_token" << v("older") << v("legacy") << v("newest") << true << v("newest");
        QTest::newRow("value of this run while the store stays unreachable")
            << "api_token" << none << v("legacy") << v("newest") << false << v("newest");
    }
    void secretReadOrder() {
        QFETCH(QString, key);
        QFETCH(Optional, expected);
        arrange(key, fetchPlaces());
        QCOMPARE(runTask(m_prefs->getString(key)), expected);
    }

    // Whatever was where before, a write ends with the value in the secure store (and no
    // clear-text entry left), or, with the secure store unreachable, in memory only: the
    // preferences store never receives it.
    void secretWrite_data() {
        addPlacesColumns();
        const Optional none;
        const auto v = [](const char* text) {
            return Optional(QString::fromUtf8(text));
        };
        QTest::newRow("legacy entry migrated on the next write")
            << "api_token" << none << v("legacy") << none << true;
        QTest::newRow("secure value replaced") << "api_key" << v("old") << none << none << true;
        QTest::newRow("value of this run reaches the store once it is reachable")
            << "api_token" << none << v("legacy") << v("run") << true;
        QTest::newRow("unreachable, nothing stored")
            << "api_token" << none << none << none << false;
        QTest::newRow("unreachable, legacy entry not overwritten in the clear")
            << "api_token" << none << v("legacy") << none << false;
    }
    void secretWrite() {
        QFETCH(QString, key);
        const Places places = fetchPlaces();
        arrange(key, places);
        const QString value = QStringLiteral("new-secret");

        runTask(m_prefs->setString(key, value));

        QCOMPARE(runTask(m_prefs->getString(key)), value);
        if (places.secureReachable) {
            QCOMPARE(m_secrets->value(key), value);
            QVERIFY(!m_store->contains(key));
        } else {
            QVERIFY(!m_secrets->contains(key) || m_secrets->value(key) != value);
            QCOMPARE(m_store->getString(key), places.legacy);
        }
        // What stays for the next run: a fresh facade over the same stores.
        Preferences nextRun(m_store, m_secrets);
        runTask(nextRun.open());
        m_secrets->setUnavailable(false);
        QCOMPARE(runTask(nextRun.getString(key)) == value, places.secureReachable);
    }

    void removeClearsEveryPlace_data() {
        QTest::addColumn<bool>("secureReachableOnRemove");
        QTest::newRow("secure store reachable") << true;
        QTest::newRow("secure store unreachable") << false;
    }
    void removeClearsEveryPlace() {
        QFETCH(bool, secureReachableOnRemove);
        const QString key = QStringLiteral("api_token");
        arrange(key, Places{QStringLiteral("secure"), QStringLiteral("legacy"),
                            QStringLiteral("run"), secureReachableOnRemove});

        runTask(m_prefs->remove(key));

        QVERIFY(!m_store->contains(key));
        QCOMPARE(m_secrets->contains(key), !secureReachableOnRemove);
        QCOMPARE(runTask(m_prefs->getString(key)), std::nullopt);

        // A removal the secure store missed is done by the next run, before anything reads it.
        m_secrets->setUnavailable(false);
        Preferences nextRun(m_store, m_secrets);
        runTask(nextRun.open());
        QCOMPARE(runTask(nextRun.getString(key)), std::nullopt);
        QVERIFY(!m_secrets->contains(key));
    }

    void ordinaryKeysLiveInThePreferencesStore() {
        runTask(m_prefs->open());
        runTask(m_prefs->setString(QStringLiteral("member_id"), QStringLiteral("12")));
        runTask(m_prefs->setBool(QStringLiteral("logged_in"), true));
        m_secrets->seed(QStringLiteral("group_id"), QStringLiteral("not read from here"));

        QCOMPARE(m_store->getString(QStringLiteral("member_id")), QStringLiteral("12"));
        QCOMPARE(m_prefs->getBool(QStringLiteral("logged_in")), true);
        QVERIFY(!m_secrets->contains(QStringLiteral("member_id")));
        QCOMPARE(runTask(m_prefs->getString(QStringLiteral("group_id"))), std::nullopt);

        runTask(m_prefs->remove(QStringLiteral("member_id")));
        QVERIFY(!m_store->contains(QStringLiteral("member_id")));
    }

    void storeThatCannotBeOpened() {
        m_store->setOpenFails(true);
        m_store->seedString(QStringLiteral("member_id"), QStringLiteral("12"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, runTask(m_prefs->open()));
        QVERIFY(!m_prefs->isOpen());
        QCOMPARE(runTask(m_prefs->getString(QStringLiteral("member_id"))), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(
            FileSystemError,
            runTask(m_prefs->setString(QStringLiteral("member_id"), QStringLiteral("1"))));
        // Secrets still reach the secure store, and the entry on disk is left alone.
        runTask(m_prefs->setString(QStringLiteral("api_token"), QStringLiteral("t")));
        QCOMPARE(m_secrets->value(QStringLiteral("api_token")), QStringLiteral("t"));
        QCOMPARE(runTask(m_prefs->getString(QStringLiteral("api_token"))), QStringLiteral("t"));
        QVERIFY(m_store->contains(QStringLiteral("member_id")));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
