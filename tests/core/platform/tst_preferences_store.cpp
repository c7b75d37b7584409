// The SQLite preferences store on real files in a temporary directory.
#include "errors.h"
#include "platform/sqlite_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a caller that needs
// content has to check for it, as the destroyed-page test does with the size.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the whole content; false if the file cannot be opened or fewer bytes than given were
// accepted.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Bytes this process has handed to write() so far (Linux), or -1.
qint64 bytesWritten() {
    // The kernel's wchar counter grows with the bytes passed to write calls, whether or not they
    // have reached the disk. Reading this file adds to the read counter only, so measuring does
    // not disturb the result.
    const QByteArray io = readAll(QStringLiteral("/proc/self/io"));
    for (const QByteArray& line : io.split('\n')) {
        // The prefix is six characters long: "wchar: 5120" leaves " 5120", which is trimmed and
        // becomes 5120.
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // Reached when the file is unreadable or has no such line; the cost test skips itself on a
    // negative value.
    return -1;
}

} // namespace

// Every test function and data row works in a directory of its own. Within one test all stores
// share path(), so a second store object sees exactly what the first one left on disk.
class TestPreferencesStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(QStringLiteral("preferences.sqlite3")); }

private slots:
    // Qt Test calls this before each test function and each data row. Replacing the pointer also
    // deletes the previous directory with its files, so no store starts with another test's data.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void valuesSurviveReopen() {
        {
            // The inner scope destroys this store before the second one opens, so the values
            // checked below can only come from the file.
            SqlitePreferencesStore store(path());
            QVERIFY(!store.isOpen());
            store.open();
            QVERIFY(store.isOpen());
            QCOMPARE(store.getString(QStringLiteral("api_base_url")), std::nullopt);

            store.setString(QStringLiteral("api_base_url"), QStringLiteral("https://old.example"));
            store.setString(QStringLiteral("api_base_url"), QStringLiteral("https://api.example"));
            // The quotes, the semicolon and the emoji beyond 16 bits would show up any pasting of
            // values into SQL text or a lossy text conversion.
            store.setString(QStringLiteral("user_label"),
                            QStringLiteral("김하늘 🌙 'quote\" ; DROP"));
            // A null string is still an entry: it has to read back as an empty value, not as the
            // nullopt of a key that was never written.
            store.setString(QStringLiteral("api_key"), QString());
            store.setBool(QStringLiteral("logged_in"), true);
            store.setString(QStringLiteral("group_id"), QStringLiteral("7"));
            store.remove(QStringLiteral("group_id"));
            store.remove(QStringLiteral("never_written"));
            // A key keeps the kind of its last write.
            store.setBool(QStringLiteral("member_id"), false);
            store.setString(QStringLiteral("member_id"), QStringLiteral("12"));
        }
        SqlitePreferencesStore store(path());
        store.open();
        QCOMPARE(store.getString(QStringLiteral("api_base_url")),
                 QStringLiteral("https://api.example"));
        QCOMPARE(store.getString(QStringLiteral("user_label")),
                 QStringLiteral("김하늘 🌙 'quote\" ; DROP"));
        QCOMPARE(store.getString(QStringLiteral("api_key")), QString());
        QCOMPARE(store.getBool(QStringLiteral("logged_in")), true);
        // Reading with the other type's getter gives nullopt rather than a converted "true" or
        // "1".
        QCOMPARE(store.getString(QStringLiteral("logged_in")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("group_id")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("member_id")), QStringLiteral("12"));
        QCOMPARE(store.getBool(QStringLiteral("member_id")), std::nullopt);
    }

    // A write that fails (another connection holds the store's write lock past the busy wait)
    // throws with SQLite's reason and changes nothing, in memory or on disk; once the lock is
    // gone, the next writes go through.
    void failedWriteChangesNothing() {
        SqlitePreferencesStore store(path());
        store.open();
        store.setString(QStringLiteral("api_key"), QStringLiteral("old"));
        store.setBool(QStringLiteral("logged_in"), true);

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
        const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
        // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first
        // statement, and the store's write would go through.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        // Turns the expected exception into its text, so that a write which wrongly succeeds shows
        // up as "no failure" in the check's message. Other exception types are not caught and fail
        // the test.
        auto failureOf = [](auto write) -> QString {
            try {
                write();
            } catch (const FileSystemError& error) {
                return error.text();
            }
            return QStringLiteral("no failure");
        };
        const QString writeFailure =
            failureOf([&] { store.setString(QStringLiteral("api_key"), QStringLiteral("new")); });
        QVERIFY2(writeFailure.contains(QStringLiteral("Cannot write preference: database is "
                                                      "locked")),
                 qPrintable(writeFailure));
        const QString removeFailure = failureOf([&] { store.remove(QStringLiteral("logged_in")); });
        QVERIFY2(removeFailure.contains(QStringLiteral("Cannot remove preference")),
                 qPrintable(removeFailure));
        // Read while the other connection still holds its lock, which blocks writers but not
        // readers.
        QCOMPARE(store.getString(QStringLiteral("api_key")), QStringLiteral("old"));
        QCOMPARE(store.getBool(QStringLiteral("logged_in")), true);

        QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        store.setString(QStringLiteral("api_key"), QStringLiteral("new"));
        store.remove(QStringLiteral("logged_in"));
        // A second store on the same file shows what was committed, apart from anything the first
        // object may hold in memory.
        SqlitePreferencesStore reopened(path());
        reopened.open();
        QCOMPARE(reopened.getString(QStringLiteral("api_key")), QStringLiteral("new"));
        QCOMPARE(reopened.getBool(QStringLiteral("logged_in")), std::nullopt);
    }

    // Each write is committed when the call returns: a program killed right after it (no
    // destructor, no close) loses nothing.
    void writesSurviveAKilledProcess() {
        // The child must never return into the test runner: it would run the remaining tests a
        // second time and delete the temporary directory the parent still needs. Each of its paths
        // therefore ends in _exit() or the signal, which run no destructors.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            SqlitePreferencesStore store(path());
            try {
                store.open();
                store.setString(QStringLiteral("api_base_url"),
                                QStringLiteral("https://api.example"));
                store.setBool(QStringLiteral("logged_in"), true);
                for (int i = 0; i < 200; ++i)
                    store.setString(QStringLiteral("uploaded_file_3_/f%1").arg(i),
                                    QStringLiteral("%1:x").arg(i));
            } catch (...) {
                _exit(1);
            }
            raise(SIGKILL);
            _exit(2);
        }
        int status = 0;
        // Blocks until the child is gone, so the parent opens the file only after the last write.
        QCOMPARE(waitpid(child, &status, 0), child);
        // Only death by SIGKILL proves that every write returned; an exception in the child ends
        // in exit code 1 and fails here.
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                 "the writer did not get to the end");

        SqlitePreferencesStore store(path());
        store.open();
        QCOMPARE(store.getString(QStringLiteral("api_base_url")),
                 QStringLiteral("https://api.example"));
        QCOMPARE(store.getBool(QStringLiteral("logged_in")), true);
        // The loop's last write, i = 199, made immediately before the kill and so the likeliest to
        // be lost.
        QCOMPARE(store.getString(QStringLiteral("uploaded_file_3_/f199")), QStringLiteral("199:x"));
    }

    void unusableFileIsLeftUntouched_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("damagePage");
        QTest::newRow("not a database")
            << QByteArray("[General]\napi_base_url=https://api.example\n") << false;
        // The contents are empty because the test builds this file itself.
        QTest::newRow("database with a destroyed page") << QByteArray() << true;
    }
    void unusableFileIsLeftUntouched() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, damagePage);
        if (damagePage) {
            {
                // Closed before the bytes are read, so that the main file is complete.
                SqlitePreferencesStore store(path());
                store.open();
                for (int i = 0; i < 500; ++i)
                    store.setString(QStringLiteral("uploaded_file_1_/a/%1").arg(i),
                                    QString(40, u'x'));
            }
            contents = readAll(path());
            // Makes sure that page 2, bytes 4096 to 8191, exists and is not the end of the file.
            // Page 1 with the database header stays intact, so the file still looks like a
            // database. The noise starts with 0, 7, 14 (4096 * 7 is a multiple of 256), and 0 is
            // no valid type for a table page.
            QVERIFY(contents.size() > 4 * 4096);
            // Page 2 holds the table's root: overwrite it with noise.
            for (int i = 4096; i < 8192; ++i)
                contents[i] = char(i * 7);
        }
        QVERIFY(writeAll(path(), contents));
        // Taken before the first open, so that a journal, a backup or a renamed copy left behind
        // by the failed attempts would be noticed.
        const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files);

        SqlitePreferencesStore store(path());
        QVERIFY_THROWS_EXCEPTION(FileSystemError, store.open());
        QVERIFY(!store.isOpen());
        QVERIFY_THROWS_EXCEPTION(FileSystemError,
                                 store.setString(QStringLiteral("api_key"), QStringLiteral("k")));
        // A second attempt fails the same way and writes nothing either.
        QVERIFY_THROWS_EXCEPTION(FileSystemError, store.open());

        QCOMPARE(readAll(path()), contents);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesBefore);
    }

    void pathThatCannotBeAFileThrows() {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("preferences.sqlite3")));
        SqlitePreferencesStore store(path());
        // Caught by hand because the throwing macro checks only the type, while the path in the
        // error matters here too.
        try {
            store.open();
            QFAIL("open() of a directory succeeded");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.path(), path());
        }
        QVERIFY(QFileInfo(path()).isDir());
    }

    void readOnlyFileThrows() {
        if (geteuid() == 0)
            QSKIP("root may write a write-protected file");
        {
            SqlitePreferencesStore store(path());
            store.open();
            store.setString(QStringLiteral("api_key"), QStringLiteral("k"));
        }
        const QByteArray before = readAll(path());
        QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner));
        SqlitePreferencesStore store(path());
        // The refusal has to come from open() itself, not from the first write later on.
        QVERIFY_THROWS_EXCEPTION(FileSystemError, store.open());
        QCOMPARE(readAll(path()), before);
    }

    // One more key costs one row, not a rewrite of the file: the bytes written for one key
    // are the same with 50,000 keys in the store as with 100.
    void appendingAKeyDoesNotRewriteTheStore() {
        if (bytesWritten() < 0)
            QSKIP("needs /proc/self/io");
        SqlitePreferencesStore store(path());
        store.open();
        int keys = 0;
        // The counter makes each key new, so every call inserts a row and none replaces one.
        const auto addKey = [&] {
            store.setString(
                QStringLiteral("uploaded_file_9_/home/u/Documents/file-%1.bin").arg(keys++),
                QStringLiteral("1048576:2024-05-01T10:00:00.000Z"));
        };
        // The median of a few writes, so that the one write that checkpoints the log does not
        // count.
        const auto costOfOneKey = [&] {
            // With 21 sorted costs, index 10 is the middle one. Measuring adds 21 keys itself, so
            // the filling loop below goes on from 121.
            QList<qint64> costs;
            for (int i = 0; i < 21; ++i) {
                const qint64 before = bytesWritten();
                addKey();
                costs.append(bytesWritten() - before);
            }
            std::sort(costs.begin(), costs.end());
            return costs[costs.size() / 2];
        };
        while (keys < 100)
            addKey();
        const qint64 small = costOfOneKey();
        while (keys < 50000)
            addKey();
        const qint64 large = costOfOneKey();
        qInfo() << "bytes written for one key at 100 keys:" << small << "at 50,000 keys:" << large;
        QVERIFY(small > 0);
        // The allowance leaves room for a deeper tree: with 8,000 bytes at 100 keys, up to 48,384
        // are accepted at 50,000.
        QVERIFY2(large <= 4 * small + 16 * 1024,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large).arg(small)));
        // Keeps the comparison meaningful: rewriting a file of more than 2 MiB for one key would
        // far exceed the allowance, whereas a small file could pass unnoticed.
        QVERIFY(QFileInfo(path()).size() > 2 * 1024 * 1024);
    }

    void defaultPathIsUnderTheConfigDirectory() {
        // A null array means the variable was unset, as opposed to set but empty, and decides how
        // it is restored. That happens before the checks, because a failing QCOMPARE returns at
        // once and would leave the changed value to later code.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("config"))));
        const QString result = defaultPreferencesPath();
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(result, m_dir->filePath(QStringLiteral("config/ostrel/preferences.sqlite3")));
        // Nothing else in the test creates this directory, so asking for the path must do it.
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("config/ostrel"))).isDir());
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
