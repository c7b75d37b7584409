// Automatic sync between two members of a group, each with a client of its own on the reference
// server: what one saves reaches the other's folder with no command, an editor's ways of saving
// send the file once, a receiver's unsent edit is kept, a 401 stops it and signs out, and a
// failing server is tried again later and later until it answers.
#include "integration_test_case.h"
#include "sync_session.h"

#include "sync/auto_sync.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

constexpr int kLimitMs = 30000;

Timings quick() {
    Timings timings;
    timings.scanDebounce = 50ms;
    timings.periodicScan = 1h; // the watch's notifications only
    // Long enough that a machine under load does not take a pause between two writes of the
    // test for a settled folder.
    timings.autoSettle = 1s;
    timings.autoPoll = 200ms;
    timings.autoRetry = 100ms;
    timings.autoRetryCap = 400ms;
    return timings;
}

// Turns the switch on and starts the watch, as a group selection does.
bool startAutomatic(SyncSession& s) {
    runTask(s.state->setAutoSyncEnabled(true));
    runTask(s.state->startAsyncFolderSync());
    return s.state->autoSync != nullptr;
}

// Waits for `count` more automatic runs of the session to end.
bool waitForRuns(SyncSession& s, int count) {
    if (!s.state->autoSync)
        return false;
    QSignalSpy runs(s.state->autoSync.get(), &AutoSync::runFinished);
    return QTest::qWaitFor([&] { return runs.size() >= count; }, kLimitMs);
}

qsizetype uploadsOf(SyncSession& s, const QString& relative) {
    qsizetype count = 0;
    for (const HttpRequest& request : s.transport->sent("PUT", QStringLiteral("/sync/files")))
        if (QUrlQuery(request.url)
                .queryItemValue(QStringLiteral("relative_path"), QUrl::FullyDecoded) == relative)
            ++count;
    return count;
}

// Everything the automatic runs of a session told its listeners, from now on.
struct RunLog {
    explicit RunLog(SyncSession& s) {
        QObject::connect(s.state.get(), &DesktopHomeState::autoSyncRunEnded, &context,
                         [this](const AutoSyncRun& run) { runs.append(run); });
        QObject::connect(s.state.get(), &DesktopHomeState::autoSyncActivityChanged, &context,
                         [this](AutoSyncActivity activity) { activities.append(activity); });
    }
    QStringList arrived() const {
        QStringList all;
        for (const AutoSyncRun& run : runs)
            all += run.arrived;
        return all;
    }
    QStringList kept() const {
        QStringList all;
        for (const AutoSyncRun& run : runs)
            all += run.keptLocalEdits;
        return all;
    }
    QObject context;
    QList<AutoSyncRun> runs;
    QList<AutoSyncActivity> activities;
};

// A network whose reachability the test sets, as the system's connection manager would report.
class SwitchedNetwork : public NetworkStatus {
public:
    Reachability reachability() const override { return m_now; }
    void set(Reachability now) {
        m_now = now;
        emit reachabilityChanged();
    }

private:
    Reachability m_now = Reachability::Online;
};

// The files under a directory whose names contain `part`, with their content.
QStringList filesNamed(const QString& directory, const QString& part) {
    QStringList found;
    QDirIterator it(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().contains(part)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                found.append(QString::fromUtf8(file.readAll()));
        }
    }
    return found;
}

} // namespace

class TestAutoSync : public IntegrationTestCase {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init() { m_server.clearFaults(); }

    void aFileSavedByOneAppearsInTheOthersFolder() {
        SyncSession a(m_server);
        SyncSession b(m_server);
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY2(b.join(a, quick()) && b.registerFolder(), qPrintable(b.error));
        QCOMPARE(b.state->syncFolderId, a.state->syncFolderId);
        QVERIFY(startAutomatic(a));
        QVERIFY(startAutomatic(b));
        const RunLog told(b);

        a.write(QStringLiteral("docs/회의록.txt"), "from a");
        QTRY_COMPARE_WITH_TIMEOUT(b.read(QStringLiteral("docs/회의록.txt")), QByteArray("from a"),
                                  kLimitMs);
        // The line follows once the file is in place.
        QTRY_VERIFY_WITH_TIMEOUT(b.logged(QStringLiteral("자동 동기화 받음: docs/회의록.txt")),
                                 kLimitMs);
        QVERIFY(a.logged(QStringLiteral("지금 동기화 완료: 로컬 파일 1개, 변경 1개, 업로드 1개")));
        QCOMPARE(uploadsOf(a, QStringLiteral("docs/회의록.txt")), 1);

        // The received file is not sent back, nor fetched again by the polls that follow.
        QVERIFY(waitForRuns(b, 3));
        QCOMPARE(uploadsOf(b, QStringLiteral("docs/회의록.txt")), 0);
        QCOMPARE(b.countLogged(QStringLiteral("자동 동기화 받음: docs/회의록.txt")), 1);
        // Only the sync now of the start ran on the receiver's side.
        QCOMPARE(b.messagesStartingWith(QStringLiteral("지금 동기화 시작: ")).size(), 1);
        // Its listeners were told once what arrived.
        QCOMPARE(told.arrived(), QStringList{QStringLiteral("docs/회의록.txt")});
        QVERIFY(told.kept().isEmpty());
        QVERIFY(std::none_of(told.runs.begin(), told.runs.end(),
                             [](const AutoSyncRun& run) { return run.failure || run.stopped; }));
        QVERIFY(told.activities.contains(AutoSyncActivity::Syncing));
        QCOMPARE(b.state->autoSyncActivity(), AutoSyncActivity::Idle);

        // A file deleted on the server stays in the receiver's folder.
        QVERIFY(a.serverDelete(QStringLiteral("docs/회의록.txt")));
        QVERIFY(waitForRuns(b, 3));
        QCOMPARE(b.read(QStringLiteral("docs/회의록.txt")), QByteArray("from a"));
        QVERIFY(!b.loggedStartingWith(QStringLiteral("자동 동기화 실패: ")));
    }

    void anEditorsSaveIsSentOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a temporary file renamed over the file") << QStringLiteral("rename");
        QTest::newRow("the file truncated and written again") << QStringLiteral("truncate");
        QTest::newRow("a file written in pieces") << QStringLiteral("pieces");
    }
    void anEditorsSaveIsSentOnce() {
        QFETCH(QString, how);
        SyncSession a(m_server);
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        const QString name = QStringLiteral("notes/plan.txt");
        a.write(name, "first version");
        runTask(a.state->syncNow());
        QCOMPARE(uploadsOf(a, name), 1);
        QVERIFY(startAutomatic(a));
        QVERIFY(waitForRuns(a, 1)); // the first poll: the index is built, nothing to send

        const QByteArray final = "second version, " + how.toUtf8() + " and complete";
        if (how == QStringLiteral("rename")) {
            a.write(QStringLiteral("notes/.plan.txt.swp"), final);
            QVERIFY(QFile::remove(a.path(name)));
            QVERIFY(QFile::rename(a.path(QStringLiteral("notes/.plan.txt.swp")), a.path(name)));
        } else if (how == QStringLiteral("truncate")) {
            QFile file(a.path(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.flush());
            file.write(final);
        } else {
            // Pieces written 100 ms apart, well within the settling time.
            QFile file(a.path(name));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            qsizetype at = 0;
            QTimer writer;
            writer.setInterval(100);
            connect(&writer, &QTimer::timeout, this, [&] {
                file.write(final.mid(at, 6));
                file.flush();
                at += 6;
                if (at >= final.size()) {
                    writer.stop();
                    file.close();
                }
            });
            writer.start();
            QTRY_VERIFY_WITH_TIMEOUT(!writer.isActive(), kLimitMs);
            QCOMPARE(uploadsOf(a, name), 1); // nothing sent while it was being written
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.serverContent(name), final, kLimitMs);
        QVERIFY(waitForRuns(a, 3));
        QCOMPARE(uploadsOf(a, name), 2);
        QCOMPARE(uploadsOf(a, QStringLiteral("notes/.plan.txt.swp")), 0);
    }

    void aChangeDuringARunQueuesOneFollowUp() {
        SyncSession a(m_server);
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY(startAutomatic(a));
        QVERIFY(waitForRuns(a, 1));
        const qsizetype before =
            a.messagesStartingWith(QStringLiteral("지금 동기화 완료: ")).size();
        // The upload of the first file is held up by the server; two more files are saved
        // while it runs.
        QVERIFY(m_server.armFault(
            {{"method", "PUT"}, {"path", "/sync/files"}, {"kind", "delay"}, {"delay_ms", 1500}}));
        a.write(QStringLiteral("one.txt"), "1");
        QTRY_COMPARE_WITH_TIMEOUT(uploadsOf(a, QStringLiteral("one.txt")), 1, kLimitMs);
        a.write(QStringLiteral("two.txt"), "2");
        a.write(QStringLiteral("three.txt"), "3");
        QTRY_COMPARE_WITH_TIMEOUT(a.serverPaths(), (QStringList{"one.txt", "three.txt", "two.txt"}),
                                  kLimitMs);
        QVERIFY(waitForRuns(a, 3));
        QCOMPARE(a.messagesStartingWith(QStringLiteral("지금 동기화 완료: ")).size(), before + 2);
    }

    void aLocalEditOfTheReceiverIsKept() {
        SyncSession a(m_server);
        SyncSession b(m_server);
        Timings slowToSend = quick();
        slowToSend.autoSettle = 1h; // the receiver's edit is not sent before the arrival
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY2(b.join(a, slowToSend) && b.registerFolder(), qPrintable(b.error));
        QVERIFY(startAutomatic(a));
        QVERIFY(startAutomatic(b));
        const RunLog told(b);
        a.write(QStringLiteral("report.txt"), "version 1");
        QTRY_COMPARE_WITH_TIMEOUT(b.read(QStringLiteral("report.txt")), QByteArray("version 1"),
                                  kLimitMs);

        b.write(QStringLiteral("report.txt"), "the receiver's own edit");
        a.write(QStringLiteral("report.txt"), "version 2 from the sender");
        QTRY_COMPARE_WITH_TIMEOUT(b.read(QStringLiteral("report.txt")),
                                  QByteArray("version 2 from the sender"), kLimitMs);
        QVERIFY2(b.loggedStartingWith(QStringLiteral("로컬 변경 보존: report.txt → ")),
                 qPrintable(b.messages().join(u'\n')));
        // Kept in the trash, or beside the file.
        const QStringList kept = filesNamed(b.home.path(), QStringLiteral("report"));
        QVERIFY2(kept.contains(QStringLiteral("the receiver's own edit")),
                 qPrintable(kept.join(u'\n')));
        // The run that wrote it tells so once it has ended.
        QTRY_COMPARE_WITH_TIMEOUT(told.kept(), QStringList{QStringLiteral("report.txt")}, kLimitMs);
        QCOMPARE(told.arrived(), QStringList(2, QStringLiteral("report.txt")));
    }

    void anExpiredSignInStopsAutomaticSync() {
        SyncSession a(m_server);
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY(startAutomatic(a));
        QVERIFY(waitForRuns(a, 1));
        const RunLog told(a);
        QVERIFY(m_server.armFault({{"method", "GET"},
                                   {"path", "/sync/files"},
                                   {"status", 401},
                                   {"times", 0},
                                   {"body", R"({"detail": "Invalid token"})"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!a.state->loggedIn, kLimitMs);
        QVERIFY(a.logged(
            QStringLiteral("자동 동기화 중지: 로그인이 만료되었습니다. 다시 로그인해주세요.")));
        QVERIFY(a.logged(QStringLiteral("로그아웃 완료")));
        QVERIFY(!a.state->autoSync || a.state->autoSync->isStopped());
        QVERIFY(a.ui.messages.isEmpty()); // nothing popped up
        // The last run told that it stopped, and why.
        QVERIFY(!told.runs.isEmpty());
        QVERIFY(told.runs.last().stopped);
        QCOMPARE(told.runs.last().failure,
                 QStringLiteral("로그인이 만료되었습니다. 다시 로그인해주세요."));
        QCOMPARE(told.runs.last().failureLine,
                 QStringLiteral("자동 동기화 중지: 로그인이 만료되었습니다. 다시 로그인해주세요."));
        QCOMPARE(a.state->autoSyncActivity(), AutoSyncActivity::Off);
        QCOMPARE(told.activities.last(), AutoSyncActivity::Off);
    }

    void aFailingServerIsTriedAgainLaterAndLater() {
        SyncSession a(m_server);
        SyncSession b(m_server);
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY2(b.join(a, quick()) && b.registerFolder(), qPrintable(b.error));
        QVERIFY(startAutomatic(b));
        QVERIFY(waitForRuns(b, 1));
        const RunLog told(b);
        QVERIFY(m_server.armFault(
            {{"method", "GET"}, {"path", "/sync/files"}, {"status", 503}, {"times", 0}}));
        QList<qint64> waits;
        connect(b.state->autoSync.get(), &AutoSync::runFinished, this, [&] {
            if (const auto wait = b.state->autoSync->retryDelay())
                waits.append(wait->count());
        });
        QTRY_VERIFY_WITH_TIMEOUT(waits.size() >= 4, kLimitMs);
        QCOMPARE(waits.mid(0, 4), (QList<qint64>{100, 200, 400, 400}));
        QVERIFY(b.loggedStartingWith(QStringLiteral("자동 동기화 실패: ")));
        QVERIFY(b.ui.messages.isEmpty()); // written to the log only

        // The server answers again: the next attempt succeeds, the wait is reset, and what the
        // other member sent meanwhile arrives.
        QVERIFY(a.serverUpload(QStringLiteral("while-down.txt"), "sent meanwhile"));
        QVERIFY(m_server.clearFaults());
        QTRY_COMPARE_WITH_TIMEOUT(b.read(QStringLiteral("while-down.txt")),
                                  QByteArray("sent meanwhile"), kLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!b.state->autoSync->retryDelay(), kLimitMs);
        const auto failed = std::find_if(told.runs.begin(), told.runs.end(),
                                         [](const AutoSyncRun& run) { return run.failure; });
        QVERIFY(failed != told.runs.end());
        QVERIFY2(b.logged(failed->failureLine), qPrintable(failed->failureLine));
        QVERIFY(failed->failureLine.startsWith(QStringLiteral("자동 동기화 실패: ")));
        QVERIFY(!told.runs.last().failure);
        QVERIFY(told.activities.contains(AutoSyncActivity::Failing));
        QCOMPARE(b.state->autoSyncActivity(), AutoSyncActivity::Idle);
    }

    // A pause of the member, or a system that says there is no network, holds every run (no
    // poll, no send) until it ends; its end starts one at once, without waiting for the next
    // poll or for the back-off of a failure before it.
    void aPauseOrNoNetworkHoldsRunsUntilItEnds_data() {
        QTest::addColumn<bool>("byNetwork");
        QTest::addColumn<bool>("afterFailure");
        QTest::newRow("paused by the member") << false << false;
        QTest::newRow("paused by the member while a failure waits") << false << true;
        QTest::newRow("no network") << true << false;
        QTest::newRow("no network while a failure waits") << true << true;
    }
    void aPauseOrNoNetworkHoldsRunsUntilItEnds() {
        QFETCH(bool, byNetwork);
        QFETCH(bool, afterFailure);
        SyncSession a(m_server);
        SyncSession b(m_server);
        auto network = std::make_shared<SwitchedNetwork>();
        b.networkStatus = network;
        Timings slowRetry = quick();
        slowRetry.autoRetry = 1h;
        slowRetry.autoRetryCap = 1h;
        QVERIFY2(a.start(quick()) && a.registerFolder(), qPrintable(a.error));
        QVERIFY2(b.join(a, slowRetry) && b.registerFolder(), qPrintable(b.error));
        QVERIFY(startAutomatic(a));
        QVERIFY(startAutomatic(b));
        QVERIFY(waitForRuns(b, 1));
        if (afterFailure) {
            // Polls fail: the attempt after a failure would wait an hour.
            QVERIFY(m_server.armFault(
                {{"method", "GET"}, {"path", "/sync/files"}, {"status", 503}, {"times", 0}}));
            QTRY_COMPARE_WITH_TIMEOUT(b.state->autoSyncActivity(), AutoSyncActivity::Failing,
                                      kLimitMs);
            QVERIFY(m_server.clearFaults());
        }

        if (byNetwork)
            network->set(NetworkStatus::Reachability::Offline);
        else
            b.state->pauseAutoSync(1h);
        // A poll under way when it began ends as it would.
        QTRY_VERIFY_WITH_TIMEOUT(!b.state->autoSync->isRunning(), kLimitMs);
        QCOMPARE(b.state->autoSyncActivity(), !byNetwork     ? AutoSyncActivity::Paused
                                              : afterFailure ? AutoSyncActivity::Failing
                                                             : AutoSyncActivity::Idle);
        const RunLog told(b);
        const qsizetype listings = b.transport->sent("GET", QStringLiteral("/sync/files")).size();
        // The member's own save is held, and the other member's file is not fetched, over the
        // many polls that the settling and upload of the other side take.
        b.write(QStringLiteral("mine.txt"), "held");
        a.write(QStringLiteral("theirs.txt"), "from a");
        QTRY_COMPARE_WITH_TIMEOUT(a.serverContent(QStringLiteral("theirs.txt")),
                                  QByteArray("from a"), kLimitMs);
        QVERIFY(told.runs.isEmpty());
        QCOMPARE(b.transport->sent("GET", QStringLiteral("/sync/files")).size(), listings);
        QVERIFY(b.read(QStringLiteral("theirs.txt")).isEmpty());
        QVERIFY(a.serverContent(QStringLiteral("mine.txt")).isEmpty());

        if (byNetwork)
            network->set(NetworkStatus::Reachability::Online);
        else
            b.state->resumeAutoSync();
        QVERIFY(b.state->autoSync->isRunning()); // at once
        QTRY_COMPARE_WITH_TIMEOUT(b.read(QStringLiteral("theirs.txt")), QByteArray("from a"),
                                  kLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(a.serverContent(QStringLiteral("mine.txt")), QByteArray("held"),
                                  kLimitMs);
        QVERIFY(!b.state->autoSyncPausedUntil);
        QCOMPARE(told.activities.first(), AutoSyncActivity::Syncing);
        QTRY_COMPARE_WITH_TIMEOUT(b.state->autoSyncActivity(), AutoSyncActivity::Idle, kLimitMs);
    }
};

QTEST_GUILESS_MAIN(TestAutoSync)
#include "tst_auto_sync.moc"
