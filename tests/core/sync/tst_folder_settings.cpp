// Where a group's folder lives, how its settings are kept per group, and that the folder
// exists: with the SQLite store and real folders in a temporary home.
#include "client_fixture.h"
#include "errors.h"
#include "home_state.h"
#include "platform/sqlite_preferences_store.h"
#include "run_task.h"
#include "sync/auto_sync_settings.h"
#include "sync/folder_settings.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;

namespace {
// Sets or removes environment variables for one scope.
class ScopedEnvironment {
public:
    // The old value is recorded before the new one goes in. Only the pointer to the name is kept,
    // so the name must outlive this object; string literals do.
    void set(const char* name, const std::optional<QString>& value) {
        // An undefined variable and one set to an empty string both read as empty through qgetenv,
        // so being set is asked separately. The destructor can then remove what was absent instead
        // of leaving it defined but empty.
        m_saved.append({name, qEnvironmentVariableIsSet(name)
                                  ? std::optional<QByteArray>(qgetenv(name))
                                  : std::nullopt});
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        // Undone newest first: if one name was set twice, the value from before the first call is
        // written last and stays.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// The client on the SQLite store of the test's home, the store open.
struct Client : test::ClientFixture {
    // Tests read and write the store directly, often before any task of the state runs, so it is
    // opened here already.
    Client() { store->open(); }
};

SyncGroup group(qint64 id, std::optional<qint64> folderId) {
    SyncGroup g;
    g.id = id;
    g.name = QStringLiteral("g");
    g.folderId = folderId;
    return g;
}
} // namespace

class TestFolderSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;

private slots:
    // Runs before every test function and every data row, so stored settings and folders of one
    // row cannot reach the next. A Client has to be created after this.
    void init() {
        m_home = std::make_unique<test::TempHome>();
        QVERIFY(m_home->isValid());
    }
    // The Client is a local of the test function and is already destroyed here, so the home is
    // removed only after its store is gone.
    void cleanup() { m_home.reset(); }

    void defaultFolder_data() {
        QTest::addColumn<QString>("home");        // "<unset>" removes the variable
        QTest::addColumn<QString>("userProfile"); // "<unset>" removes the variable
        QTest::addColumn<QString>("expected");    // "<cwd>" stands for the working directory
        QTest::newRow("HOME, trimmed") << "/home/kim "
                                       << "<unset>"
                                       << "/home/kim/Documents/Ostrel";
        QTest::newRow("HOME wins") << "/home/kim"
                                   << "/users/kim"
                                   << "/home/kim/Documents/Ostrel";
        QTest::newRow("USERPROFILE when HOME is undefined") << "<unset>"
                                                            << "/users/kim"
                                                            << "/users/kim/Documents/Ostrel";
        // A blank HOME is still defined, so USERPROFILE is not consulted. Trimmed, it leaves
        // nothing, and the result is Ostrel directly under the working directory, without the
        // Documents part.
        QTest::newRow("blank HOME does not fall back") << "  "
                                                       << "/users/kim"
                                                       << "<cwd>/Ostrel";
        QTest::newRow("neither") << "<unset>"
                                 << "<unset>"
                                 << "<cwd>/Ostrel";
    }
    void defaultFolder() {
        QFETCH(QString, home);
        QFETCH(QString, userProfile);
        QFETCH(QString, expected);
        // Turns the marker into "no value", which makes set() remove the variable. Blank text such
        // as "  " stays a real value.
        const auto valueOf = [](const QString& text) {
            return text == u"<unset>" ? std::nullopt : std::optional<QString>(text);
        };
        // Restores both variables even when a failing QCOMPARE returns early from the function.
        ScopedEnvironment environment;
        environment.set("HOME", valueOf(home));
        // Both variables are set or removed in every row, otherwise the environment of the machine
        // running the test would decide the result.
        environment.set("USERPROFILE", valueOf(userProfile));
        expected.replace(QStringLiteral("<cwd>"), QDir::currentPath());
        QCOMPARE(defaultSharedFolderPath(), expected);
        // A group's folder hangs below the shared default: with HOME "/home/kim" group 12 gets
        // "/home/kim/Documents/Ostrel/groups/group_12".
        QCOMPARE(defaultGroupSharedFolderPath(12), expected + QStringLiteral("/groups/group_12"));
    }

    void keys() {
        // The exact spelling matters: settings already stored are found again only under the same
        // keys.
        QCOMPARE(groupFolderPathKey(7), QStringLiteral("group_7_folder_path"));
        QCOMPARE(groupSyncFolderIdKey(7), QStringLiteral("group_7_sync_folder_id"));
    }

    void loadSettings_data() {
        QTest::addColumn<QString>("storedPath"); // "<none>": nothing stored
        QTest::addColumn<QString>("storedId");   // "<none>": nothing stored
        QTest::addColumn<qint64>("expectedId");  // -1: none
        QTest::newRow("nothing stored: default folder, the group's folder id") << "<none>"
                                                                               << "<none>" << 41LL;
        QTest::newRow("a stored id wins") << "/data/team"
                                          << "40" << 40LL;
        // The second character is the letter O, not a zero. The text does not parse, so the id
        // falls back to the group's own 41.
        QTest::newRow("a stored id that is not a number is absent") << "<none>"
                                                                    << "4O" << 41LL;
        // A stored empty path is not the same as no stored path: it is loaded as an empty string
        // and the default folder does not replace it.
        QTest::newRow("a stored empty path is taken as it is") << ""
                                                               << "<none>" << 41LL;
    }
    void loadSettings() {
        QFETCH(QString, storedPath);
        QFETCH(QString, storedId);
        Client client;
        if (storedPath != u"<none>")
            client.store->setString(groupFolderPathKey(7), storedPath);
        if (storedId != u"<none>")
            client.store->setString(groupSyncFolderIdKey(7), storedId);
        // Group 7 is deliberately not first in the list: taking the first entry would give 30
        // instead of 41.
        client.state->groups = {group(3, 30), group(7, 41)};
        client.state->groupId = 7;
        // A selection left over from earlier, which loading the settings has to clear.
        client.state->selectedSyncedPaths.insert(QStringLiteral("a.txt"));

        runTask(client.state->loadSelectedGroupShareSettings());

        const QString expectedPath =
            storedPath == u"<none>" ? defaultGroupSharedFolderPath(7) : storedPath;
        QCOMPARE(client.state->localFolderPath, expectedPath);
        // An absent id is mapped to -1 so that it can be compared with the plain number in the
        // data column.
        QTEST(client.state->syncFolderId.value_or(-1), "expectedId");
        QVERIFY(client.state->selectedSyncedPaths.isEmpty());
    }

    // The switch is off until turned on, belongs to one group, and outlives the run in the
    // store; a damaged stored list loses only its damaged pieces.
    void autoSyncSwitchIsPerGroupAndStored_data() {
        QTest::addColumn<QString>("stored"); // "<none>": nothing stored
        QTest::addColumn<bool>("onForSeven");
        QTest::newRow("nothing stored: off") << "<none>" << false;
        QTest::newRow("another group's switch") << "3" << false;
        QTest::newRow("on among others") << "3,7" << true;
        // Split at the commas this gives " 7 ", "x", "", "7" and "-". Only the two sevens are
        // numbers, and they count as one group.
        QTest::newRow("damaged pieces and repeats skipped") << " 7 ,x,,7,-" << true;
        // Ids are compared as whole numbers; a text search for "7" would wrongly find it in both.
        QTest::newRow("a prefix is not the id") << "71,17" << false;
    }
    void autoSyncSwitchIsPerGroupAndStored() {
        QFETCH(QString, stored);
        QFETCH(bool, onForSeven);
        Client client;
        if (stored != u"<none>")
            client.store->setString(autoSyncGroupsKey(), stored);
        client.state->groupId = 7;
        runTask(client.state->loadSelectedGroupShareSettings());
        QCOMPARE(client.state->autoSyncEnabled, onForSeven);

        // Turned on for 7, and on again: stored once, kept for the other groups.
        runTask(client.state->setAutoSyncEnabled(true));
        // The repeated call must neither add a second 7 to the list nor log a second message; both
        // are checked below.
        runTask(client.state->setAutoSyncEnabled(true));
        QVERIFY(client.state->autoSyncEnabled);
        // The dereference relies on the list having been written by now, also in the row that
        // started with nothing stored.
        const QList<qint64> on = parseAutoSyncGroups(*client.store->getString(autoSyncGroupsKey()));
        QCOMPARE(on.count(7), 1);
        // The list in memory and the stored one must agree, order included.
        QCOMPARE(client.state->autoSyncGroupIds, on);

        // Another group chosen: its own switch, off.
        client.state->groupId = 3;
        // Changing groupId alone does not move the switch; it follows the group when the settings
        // are loaded.
        runTask(client.state->loadSelectedGroupShareSettings());
        // Only the rows "3" and "3,7" began with group 3 on, and turning on 7 must not have
        // changed that.
        QCOMPARE(client.state->autoSyncEnabled, stored == u"3" || stored == u"3,7");
        client.state->groupId = 7;
        runTask(client.state->loadSelectedGroupShareSettings());
        QVERIFY(client.state->autoSyncEnabled);

        runTask(client.state->setAutoSyncEnabled(false));
        QVERIFY(!client.state->autoSyncEnabled);
        // Switching off takes 7 out of the list but leaves a value under the key, even if 7 was
        // the only group; the dereference needs it.
        QVERIFY(!parseAutoSyncGroups(*client.store->getString(autoSyncGroupsKey())).contains(7));
        // Only a change is logged.
        QStringList changes;
        const QString folder = defaultGroupSharedFolderPath(7);
        // Where 7 was on from the start, turning it on changes nothing and logs nothing. So "3,7"
        // yields just the off message, while "3" yields on and then off.
        if (!onForSeven)
            changes.append(QStringLiteral("자동 동기화 켬: ") + folder);
        changes.append(QStringLiteral("자동 동기화 끔: ") + folder);
        QCOMPARE(client.messagesStartingWith(QStringLiteral("자동 동기화 ")), changes);
    }

    void noGroupResetsTheSelectionState() {
        Client client;
        // Each field gets a value that differs from its reset state, so a field the reset forgets
        // shows up below. No group id is set, which is what leads to the reset.
        client.state->localFolderPath = QStringLiteral("/somewhere");
        client.state->syncFolderId = 5;
        client.state->accountUsedBytes = 10;
        client.state->accountQuotaBytes = 20;
        client.state->accountFileCount = 1;
        client.state->groupUsedBytes = 10;
        client.state->groupFileCount = 1;
        client.state->localFiles = {LocalFileEntry{}};
        client.state->remoteFiles = {RemoteFileEntry{}};
        client.state->selectedSyncedPaths.insert(QStringLiteral("a.txt"));

        runTask(client.state->loadSelectedGroupShareSettings());

        // Path and id end up without a value, which is different from an empty path or an id of
        // zero.
        QVERIFY(!client.state->localFolderPath);
        QVERIFY(!client.state->syncFolderId);
        QCOMPARE(client.state->accountUsedBytes, 0);
        // The quota returns to its default, not to zero like the used bytes and file counts.
        QCOMPARE(client.state->accountQuotaBytes, kDefaultQuotaBytes);
        QCOMPARE(client.state->accountFileCount, 0);
        QCOMPARE(client.state->groupUsedBytes, 0);
        QCOMPARE(client.state->groupFileCount, 0);
        QVERIFY(client.state->localFiles.isEmpty());
        QVERIFY(client.state->remoteFiles.isEmpty());
        QVERIFY(client.state->selectedSyncedPaths.isEmpty());
    }

    void saveWritesWhatIsKnownAndRemovesNothing() {
        Client client;
        client.store->setString(groupSyncFolderIdKey(7), QStringLiteral("40"));
        client.state->groupId = 7;
        // A path of spaces counts as unknown, and syncFolderId has no value yet. Neither is
        // written, so the stored 40 survives the save.
        client.state->localFolderPath = QStringLiteral("   ");
        runTask(client.state->saveSelectedGroupShareSettings());
        QVERIFY(!client.store->getString(groupFolderPathKey(7)));
        QCOMPARE(client.store->getString(groupSyncFolderIdKey(7)), QStringLiteral("40"));

        // Trimming only decides whether there is a path at all; the path is stored as given,
        // trailing space included.
        client.state->localFolderPath = QStringLiteral("/data/team ");
        client.state->syncFolderId = 41;
        runTask(client.state->saveSelectedGroupShareSettings());
        QCOMPARE(client.store->getString(groupFolderPathKey(7)), QStringLiteral("/data/team "));
        QCOMPARE(client.store->getString(groupSyncFolderIdKey(7)), QStringLiteral("41"));
    }

    void ensureFolderAdoptsTheDefault() {
        Client client;
        client.state->groupId = 7;
        client.state->localFolderPath = QString(); // a stored empty path

        // An empty path makes the task choose the group's default folder, create it, and save the
        // choice together with the group id.
        const QString path = runTask(client.state->ensureSharedFolder());

        const QString expected =
            m_home->filePath(QStringLiteral("Documents/Ostrel/groups/group_7"));
        QCOMPARE(path, expected);
        QVERIFY(QFileInfo(expected).isDir());
        QCOMPARE(client.state->localFolderPath, expected);
        QCOMPARE(client.store->getString(groupFolderPathKey(7)), expected);
        QCOMPARE(client.store->getString(QStringLiteral("group_id")), QStringLiteral("7"));
        // The complete message list is compared, so the creation is logged once and nothing else
        // is.
        QCOMPARE(client.messages(),
                 QStringList{QStringLiteral("기본 공유 폴더 생성: ") + expected});
    }

    void ensureFolderRecreatesAMissingFolderQuietly() {
        Client client;
        // Neither "picked" nor "team" exists, so the missing parent has to be created as well.
        const QString chosen = m_home->filePath(QStringLiteral("picked/team"));
        client.state->groupId = 7;
        client.state->localFolderPath = chosen;
        QCOMPARE(runTask(client.state->ensureSharedFolder()), chosen);
        QVERIFY(QFileInfo(chosen).isDir());
        QVERIFY(client.messages().isEmpty());
        // The path was already chosen, so unlike adopting the default this saves nothing.
        QVERIFY(!client.store->getString(QStringLiteral("group_id")));
    }

    void ensureFolderFailures() {
        Client client;
        // Caught by hand because the text of the message is compared too, not just the type of the
        // exception.
        try {
            runTask(client.state->ensureSharedFolder());
            QFAIL("a folder without a group");
        } catch (const StateError& failure) {
            QCOMPARE(failure.message(), QStringLiteral("동기화할 그룹을 먼저 선택해주세요."));
        }

        // An ordinary file stands where a parent folder would be needed. No directory can be
        // created below it, whatever the permissions of the user running the test.
        QFile blocker(m_home->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        client.state->groupId = 7;
        client.state->localFolderPath = blocker.fileName() + QStringLiteral("/team");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, runTask(client.state->ensureSharedFolder()));
    }
};

QTEST_GUILESS_MAIN(TestFolderSettings)
#include "tst_folder_settings.moc"
