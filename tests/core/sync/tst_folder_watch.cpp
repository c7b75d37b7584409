// The background watch on a real folder: change events and ticks coalesce into rescans.
#include "client_fixture.h"
#include "errors.h"
#include "home_state.h"
#include "run_task.h"
#include "sync/folder_watch.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <memory>

using namespace ostrel;
using namespace std::chrono_literals;
using ostrel::test::runTask;

namespace {
struct WatchClient : test::ClientFixture {
    // The timings go to the base constructor, so they are fixed before the state is used. A group
    // is set because starting the watch without one throws StateError.
    explicit WatchClient(Timings timings) : ClientFixture(options(timings)) { state->groupId = 7; }

    // Static because it runs while the base class is still to be constructed, when no member may
    // be touched.
    static Options options(Timings timings) {
        Options options;
        options.preferences = Preferences::InMemory;
        options.timings = timings;
        return options;
    }

    // Counts finished scans by their log message, so rewording that message would break the tests
    // that wait on this number.
    int scans() const { return int(messagesStartingWith(QStringLiteral("폴더 스캔 완료")).size()); }
};

// Each test picks the two durations so that it knows what causes a scan: a period of an hour
// leaves only change events, a short one brings in the tick.
Timings watchTimings(std::chrono::milliseconds debounce, std::chrono::milliseconds period) {
    Timings timings;
    timings.scanDebounce = debounce;
    timings.periodicScan = period;
    return timings;
}

// Opening for writing also empties a file that already exists. A failing QVERIFY returns from this
// helper only; the test is marked as failed but its caller carries on.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}
} // namespace

class TestFolderWatch : public QObject {
    Q_OBJECT

private slots:
    void fiftyEventsWithinTheDebounceLeadToOneScan() {
        QTemporaryDir dir;
        // The debounce has to be longer than the gap between two events, or a scan would start in
        // the middle of the loop.
        WatchClient client(watchTimings(1000ms, 1h));
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());
        // Attached after the start, since the subscription exists only from then on.
        QSignalSpy events(client.state->folderWatchSubscription.get(), &FolderWatch::changed);

        for (int i = 0; i < 50; ++i) {
            touch(dir.filePath(QStringLiteral("file%1.txt").arg(i)));
            // Waiting after each file keeps the events apart; files created in one go could be
            // reported together and would not re-arm the timer fifty times.
            QVERIFY(events.wait(5000)); // each event re-arms the debounce
        }
        // Still no scan, because the last event restarted the full second.
        QCOMPARE(client.scans(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(client.scans(), 1, 10000);
        QVERIFY(!client.state->scanDebounceTimer->isActive()); // nothing else is pending
        QCOMPARE(client.messagesStartingWith(QStringLiteral("폴더 스캔 완료")),
                 QStringList{QStringLiteral("폴더 스캔 완료: 50개 파일")});
        QCOMPARE(client.state->localFiles.size(), 50);
    }

    // Every kind of change of a top-level entry shows in the list without waiting for the tick,
    // in-place writes included.
    void aChangeOfEveryKindIsSeen_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("listed"); // "name size", sorted
        QTest::newRow("appended in place") << "append" << QStringList{"a.txt 9"};
        QTest::newRow("truncated and rewritten in place") << "rewrite" << QStringList{"a.txt 2"};
        // The listing is the same before and after this change, so only the scan count can show
        // that it was noticed.
        QTest::newRow("permissions changed") << "chmod" << QStringList{"a.txt 6"};
        QTest::newRow("created") << "create" << QStringList{"a.txt 6", "b.txt 1"};
        QTest::newRow("removed") << "remove" << QStringList{};
        QTest::newRow("renamed") << "rename" << QStringList{"c.txt 6"};
        QTest::newRow("moved into a sub-folder") << "move" << QStringList{"sub/a.txt 6"};
    }
    void aChangeOfEveryKindIsSeen() {
        QFETCH(QString, change);
        QFETCH(QStringList, listed);
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        // The sub-folder exists before the watch starts, so the "move" row changes nothing but the
        // place of the file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        {
            QFile file(a);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("before");
        }
        WatchClient client(watchTimings(20ms, 1h)); // no tick within the test
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());
        // A first scan puts "a.txt 6" in the list. From these six bytes, appending "+++" gives 9
        // and rewriting with "ok" gives 2.
        runTask(client.state->scanFolder());
        const int scansBefore = client.scans();

        if (change == u"append" || change == u"rewrite") {
            // The same file, written where it is: no entry of the folder comes or goes.
            QFile file(a);
            QVERIFY(file.open(change == u"append" ? QIODevice::Append
                                                  : QIODevice::ReadWrite | QIODevice::Truncate));
            file.write(change == u"append" ? "+++" : "ok");
        } else if (change == u"chmod") {
            QVERIFY(QFile::setPermissions(a, QFile::ReadOwner));
        } else if (change == u"create") {
            // Creating and filling are separate steps, so a scan may catch the file while it is
            // still empty.
            touch(dir.filePath(QStringLiteral("b.txt")));
            QFile file(dir.filePath(QStringLiteral("b.txt")));
            QVERIFY(file.open(QIODevice::Append));
            file.write("b");
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(a));
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(a, dir.filePath(QStringLiteral("c.txt"))));
        } else if (change == u"move") {
            QVERIFY(QFile::rename(a, dir.filePath(QStringLiteral("sub/a.txt"))));
        }
        // A new scan is awaited before the list is compared; otherwise the permissions row would
        // pass at once on the old list.
        QTRY_VERIFY_WITH_TIMEOUT(client.scans() > scansBefore, 10000);
        // A write may come in more than one event: the list settles on the final state.
        const auto current = [&] {
            QStringList entries;
            for (const LocalFileEntry& file : std::as_const(client.state->localFiles))
                entries.append(file.relativePath + u' ' + QString::number(file.sizeBytes));
            // Sorted so that the comparison does not depend on the order in which the scan lists
            // the files.
            entries.sort();
            return entries;
        };
        QTRY_COMPARE_WITH_TIMEOUT(current(), listed, 10000);
    }

    // Every folder of the tree is watched: a file written three levels down shows in the list
    // well within two seconds, with no tick in between.
    void aChangeDeepInTheTreeIsSeenWithoutTheTick() {
        QTemporaryDir dir;
        const QString deep = dir.filePath(QStringLiteral("a/b/c/deep.txt"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/b/c"))));
        touch(deep);
        WatchClient client(watchTimings(20ms, 1h));
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());
        // A write made before the deep folder is watched could go unnoticed, and with a tick only
        // every hour nothing would make up for it.
        QTRY_VERIFY(client.state->folderWatchSubscription->watchesEveryDirectory());

        QFile file(deep);
        QVERIFY(file.open(QIODevice::Append));
        file.write("grown");
        // Closing flushes the buffered bytes to disk. Without it they would stay in the QFile
        // until the end of the function, after the wait below.
        file.close();
        const auto sizeOfDeep = [&] {
            for (const LocalFileEntry& entry : std::as_const(client.state->localFiles))
                if (entry.relativePath == u"a/b/c/deep.txt")
                    return entry.sizeBytes;
            // Tells a file that is not listed from an empty one, which the list shows with size 0.
            return qint64(-1);
        };
        QTRY_COMPARE_WITH_TIMEOUT(sizeOfDeep(), qint64(5), 2000);
        // One scan in total: starting the watch logs none, so this one comes from the append.
        QCOMPARE(client.messagesStartingWith(QStringLiteral("폴더 스캔 완료")),
                 QStringList{QStringLiteral("폴더 스캔 완료: 1개 파일")});
    }

    // With nothing changing a scan reads no directory, and the whole tree only once the walk's
    // interval has passed; the result is the same either way.
    void aQuietFolderIsNotReadAgain_data() {
        QTest::addColumn<int>("fullWalkMs");
        QTest::addColumn<int>("readByTheSecondScan");
        QTest::newRow("within the hour: nothing read") << 3600000 << 0;
        // The four directories are the root, a, a/b and c. With an interval of zero the full walk
        // is due at every scan.
        QTest::newRow("walk due: every directory read") << 0 << 4;
    }
    void aQuietFolderIsNotReadAgain() {
        QFETCH(int, fullWalkMs);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/b"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("c"))));
        touch(dir.filePath(QStringLiteral("a/b/x.txt")));
        // Declared before the watch that uses it, so it is destroyed after the watch.
        QThreadPool pool;
        FolderWatch watch(dir.path(), {std::chrono::milliseconds(fullWalkMs), -1}, pool);
        const std::optional<FolderIndex::Scan> first = runTask(watch.scan());
        QVERIFY(first);
        // The first scan knows nothing yet and reads all four directories, whatever the interval.
        QCOMPARE(first->directoriesRead, 4);
        const std::optional<FolderIndex::Scan> second = runTask(watch.scan());
        QVERIFY(second);
        QTEST(int(second->directoriesRead), "readByTheSecondScan");
        // The file list must be complete even when no directory was read, so it then comes from
        // what the first scan remembered.
        QCOMPARE(second->result.files, first->result.files);
    }

    // Fewer watches than folders: said once, and changes below are still seen, by the tick's
    // whole walk.
    void atTheLimitOfWatchesTheTickWalksTheWholeFolder() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/b/c"))));
        Timings timings = watchTimings(20ms, 100ms);
        // The tree has four directories: the root, a, a/b and a/b/c. Two watches cannot cover
        // them.
        timings.maxWatches = 2;
        WatchClient client(timings);
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());
        touch(dir.filePath(QStringLiteral("a/b/c/late.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(client.state->localFiles.size(), 1, 5000);
        // Several scans must have passed before the messages are compared, otherwise a warning
        // repeated with each scan would go unnoticed.
        QTRY_VERIFY(client.scans() >= 3);
        QCOMPARE(client.messagesStartingWith(QStringLiteral("비동기 동기화 감시 한도 도달")),
                 QStringList{QStringLiteral("비동기 동기화 감시 한도 도달: 하위 폴더의 변경은 "
                                            "주기 스캔으로 확인합니다: ") +
                             dir.path()});
        QVERIFY(!client.state->folderWatchSubscription->watchesEveryDirectory());
    }

    void theTickRescansWithoutChanges() {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.txt")));
        // The file is written before the watch starts and nothing touches the folder afterwards,
        // so the scans counted here come from the tick.
        WatchClient client(watchTimings(50ms, 200ms));
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());
        QTRY_VERIFY_WITH_TIMEOUT(client.scans() >= 2, 10000);
        QCOMPARE(client.state->localFiles.size(), 1);
    }

    void aRestartLeavesOneWatchAndOneTimer() {
        QTemporaryDir first;
        QTemporaryDir second;
        WatchClient client(watchTimings(800ms, 30s));
        client.state->localFolderPath = first.path();
        runTask(client.state->startAsyncFolderSync());
        // A QPointer becomes null when its object is destroyed. That shows the old watch and timer
        // are really gone, not merely replaced in the state while still running.
        QPointer<FolderWatch> oldWatch = client.state->folderWatchSubscription.get();
        QPointer<QTimer> oldTimer = client.state->periodicSyncTimer.get();

        client.state->localFolderPath = second.path();
        runTask(client.state->startAsyncFolderSync());

        QVERIFY(!oldWatch);
        QVERIFY(!oldTimer);
        QCOMPARE(client.state->folderWatchSubscription->folder(), second.path());
        QVERIFY(client.state->periodicSyncTimer->isActive());
        QCOMPARE(client.state->periodicSyncTimer->intervalAsDuration(), 30s);
        QCOMPARE(client.messagesStartingWith(QStringLiteral("비동기 동기화 감시 시작: ")),
                 (QStringList{QStringLiteral("비동기 동기화 감시 시작: ") + first.path(),
                              QStringLiteral("비동기 동기화 감시 시작: ") + second.path()}));
    }

    void aFolderThatCannotBeHadLeavesNoWatch() {
        QTemporaryDir dir;
        WatchClient client(watchTimings(800ms, 30s));
        client.state->localFolderPath = dir.path();
        runTask(client.state->startAsyncFolderSync());

        // The first start succeeded, so a watch and a timer exist. The failing restart must take
        // them down too, not leave the previous folder watched.
        client.state->groupId.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, runTask(client.state->startAsyncFolderSync()));
        QVERIFY(!client.state->folderWatchSubscription);
        QVERIFY(!client.state->periodicSyncTimer);
    }

    void nothingStartsAfterDisposal() {
        QTemporaryDir dir;
        WatchClient client(watchTimings(10ms, 10ms));
        client.state->localFolderPath = dir.path();
        client.state->dispose();
        // After disposal the start ends quietly, without an exception, and creates nothing.
        runTask(client.state->startAsyncFolderSync());
        // Called directly as well, since a late change event could still ask for a scan; it must
        // not create the debounce timer.
        client.state->scheduleAsyncFolderScan();
        QVERIFY(!client.state->folderWatchSubscription);
        QVERIFY(!client.state->periodicSyncTimer);
        QVERIFY(!client.state->scanDebounceTimer);
    }
};

QTEST_GUILESS_MAIN(TestFolderWatch)
#include "tst_folder_watch.moc"
