// The screen goes, or the whole state goes, while an operation waits for a request, a worker job
// or a timer: the operation ends quietly (nothing logged, drawn or sent afterwards) and is never
// resumed on a destroyed state. Run under the address sanitizer as well.
#include "integration_test_case.h"
#include "sync_session.h"

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {
// The data function crosses these two for each operation: Hold is the kind of wait the operation
// is parked at, End is how its state goes away meanwhile. Dispose calls dispose() and keeps the
// object, so later events still reach it; Destroy calls dispose() and then deletes the state as
// well.
enum class Hold { Request, Worker, Timer };
enum class End { Dispose, Destroy };

// One operation of the state, what it needs to have work to do, and the request it sends that a
// delayed answer holds in flight.
struct Operation {
    QString name;
    // Runs before anything is held and before the sent requests are counted, so its own requests
    // are not taken for the held one. Returning false fails the row.
    std::function<bool(SyncSession&)> prepare;
    std::function<QCoro::Task<>(DesktopHomeState&, SyncSession&)> run;
    QByteArray method; // empty: it sends nothing worth holding
    QString path;      // the server's path pattern, "*" for one segment
    // Decides whether the operation gets worker job rows. The storage and timer operations turn it
    // off.
    bool usesWorker = true;
    bool usesTimer = false;
};

// Builds a new list on each call. The data function and the test function both call it, and a row
// carries only an index into it, so the order must be the same each time.
QList<Operation> operations() {
    const auto nothing = [](SyncSession&) {
        return true;
    };
    return {
        {QStringLiteral("sync now"),
         [](SyncSession& s) {
             s.write(QStringLiteral("a.txt"), "alpha");
             return true;
         },
         [](DesktopHomeState& state, SyncSession&) { return state.syncNow(); }, "PUT",
         QStringLiteral("/sync/files")},
        {QStringLiteral("download"),
         [](SyncSession& s) { return s.serverUpload(QStringLiteral("d.txt"), "delta"); },
         [](DesktopHomeState& state, SyncSession&) { return state.downloadRemoteFilesToLocal(); },
         "GET", QStringLiteral("/sync/files/*/download")},
        {QStringLiteral("clean server"),
         [](SyncSession& s) {
             // Run to its end here, so that the clean-up starts with the group details loaded. The
             // file uploaded next is never written locally, which is what makes it missing there.
             runTask(s.state->refreshGroupDetails());
             return s.serverUpload(QStringLiteral("gone.txt"), "gone");
         },
         [](DesktopHomeState& state, SyncSession&) {
             return state.cleanRemoteFilesMissingLocally();
         },
         "DELETE", QStringLiteral("/sync/files/*")},
        {QStringLiteral("delete selected"),
         [](SyncSession& s) {
             // The same path on both sides. The scan and the refresh come before the selection, so
             // that the state has looked at both copies when the path is selected.
             s.write(QStringLiteral("mine.txt"), "mine");
             if (!s.serverUpload(QStringLiteral("mine.txt"), "mine"))
                 return false;
             runTask(s.state->scanFolder());
             runTask(s.state->refreshRemoteFiles());
             s.state->setSyncedFileSelected(QStringLiteral("mine.txt"), true);
             return true;
         },
         [](DesktopHomeState& state, SyncSession&) { return state.deleteSelectedSyncedFiles(); },
         "DELETE", QStringLiteral("/sync/files/*")},
        {QStringLiteral("group selection"), nothing,
         [](DesktopHomeState& state, SyncSession& s) {
             return state.selectGroup(SyncGroup{s.groupId, QStringLiteral("설계팀"), {}, {}});
         },
         "GET", QStringLiteral("/sync/files")},
        {QStringLiteral("group list"), nothing,
         [](DesktopHomeState& state, SyncSession&) { return state.refreshGroups(); }, "GET",
         QStringLiteral("/groups")},
        {QStringLiteral("import"),
         [](SyncSession& s) {
             QFile outside(s.home.filePath(QStringLiteral("dropped.txt")));
             // 7 is the length of "dropped": a short write makes the preparation fail. The file is
             // closed when it goes out of scope, before the import reads it.
             return outside.open(QIODevice::WriteOnly) && outside.write("dropped") == 7;
         },
         [](DesktopHomeState& state, SyncSession& s) {
             return state.importDroppedFiles({s.home.filePath(QStringLiteral("dropped.txt"))});
         },
         {},
         {}},
        {QStringLiteral("storage"), nothing,
         [](DesktopHomeState& state, SyncSession&) { return state.refreshStorageUsage(); }, "GET",
         QStringLiteral("/members/*/storage"), false},
        {QStringLiteral("waiting on a timer"),
         nothing,
         [](DesktopHomeState& state, SyncSession&) -> QCoro::Task<> {
             // An hour does not pass within the test, so the wait can end only through the state.
             // The log line after it would show up as a difference from the messages kept before
             // the end.
             co_await state.sleep(1h);
             state.log(QStringLiteral("woke up"));
         },
         {},
         {},
         false,
         true},
    };
}

// Runs the operation to its end, and says how it ended.
struct Outcome {
    bool finished = false;
    bool ended = false; // by the state, not by itself
    QString failure;
};
// Turns the way the operation ends into flags the test can read. OperationEnded is caught ahead of
// std::exception, so that it counts as ended and not as a failure; an operation that completes by
// itself leaves ended false and failure empty. The outcome is written through the pointer, so it
// must outlive the coroutine.
QCoro::Task<> runOperation(QCoro::Task<> operation, Outcome* outcome) {
    try {
        co_await operation;
    } catch (const OperationEnded&) {
        outcome->ended = true;
    } catch (const std::exception& failure) {
        outcome->failure = QString::fromUtf8(failure.what());
    }
    outcome->finished = true;
}

// The client's temporary files left anywhere below root.
QStringList temporaryFilesBelow(const QString& root) {
    // A name starting with a dot is hidden on Unix, so without QDir::Hidden the iterator would
    // pass over the very files looked for.
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".ostrel-")))
            found.append(path);
    }
    return found;
}

bool matchesPattern(const QString& path, const QString& pattern) {
    const QStringList have = path.split(u'/');
    const QStringList want = pattern.split(u'/');
    if (have.size() != want.size())
        return false;
    for (qsizetype i = 0; i < have.size(); ++i) {
        if (want[i] != u"*" && want[i] != have[i])
            return false;
    }
    return true;
}
} // namespace

// Lets the enums travel through the columns of the data table and QFETCH. The macro has to stand
// at global scope.
Q_DECLARE_METATYPE(Hold)
Q_DECLARE_METATYPE(End)

class TestStateEnd : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { stopServer(); }

    void operationEndsQuietly_data();
    void operationEndsQuietly();
};

// Each operation gets two rows, one per End, for each wait it can be held at: "sync now" has a
// request and a worker job, so four rows; "storage" has only a request, so two.
void TestStateEnd::operationEndsQuietly_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<Hold>("hold");
    QTest::addColumn<End>("end");
    const QList<Operation> all = operations();
    for (qsizetype index = 0; index < all.size(); ++index) {
        const Operation& operation = all[index];
        QList<std::pair<Hold, const char*>> holds;
        if (!operation.method.isEmpty())
            holds.append({Hold::Request, "request"});
        if (operation.usesWorker)
            holds.append({Hold::Worker, "worker job"});
        if (operation.usesTimer)
            holds.append({Hold::Timer, "timer"});
        for (const auto& [hold, holdName] : holds) {
            for (const auto& [end, endName] :
                 {std::pair{End::Dispose, "screen goes"}, std::pair{End::Destroy, "state goes"}}) {
                QTest::addRow("%s, %s in flight, %s", qPrintable(operation.name), holdName, endName)
                    << int(index) << hold << end;
            }
        }
    }
}

void TestStateEnd::operationEndsQuietly() {
    QFETCH(int, operation);
    QFETCH(Hold, hold);
    QFETCH(End, end);
    // A copy, since the list is a temporary that is gone after this statement.
    const Operation op = operations().at(operation);
    SyncSession s(m_server);
    QVERIFY2(s.start(), qPrintable(s.error));
    QVERIFY(s.registerFolder());
    QVERIFY(op.prepare(s));
    // Dangles once s.state is reset below, so nothing may use it after that.
    DesktopHomeState* state = s.state.get();

    // Hold the operation at its request (answered only after a delay), at its first worker job
    // (queued behind one that waits for the test), or at its timer.
    QSemaphore gate;
    QByteArray heldMethod;
    if (hold == Hold::Request) {
        // The delay must be long enough for the wait to be seen and the state ended before the
        // answer comes.
        QVERIFY(s.server.armFault({{"method", op.method.constData()},
                                   {"path", op.path.toStdString()},
                                   {"kind", "delay"},
                                   {"delay_ms", 400}}));
    } else if (hold == Hold::Worker) {
        // With a single thread, the job waiting on the gate keeps the operation's first job queued
        // until the gate is released.
        state->workerPool().setMaxThreadCount(1);
        state->workerPool().start([&gate] { gate.acquire(); });
    }
    const qsizetype sentBefore = s.transport->requests.size();
    const auto heldRequestSent = [&] {
        const QList<HttpRequest>& sent = s.transport->requests;
        for (qsizetype i = sentBefore; i < sent.size(); ++i) {
            if (sent[i].method == op.method && matchesPattern(sent[i].url.path(), op.path))
                return true;
        }
        return false;
    };

    Outcome outcome;
    QCoro::Task<> running = runOperation(op.run(*state, s), &outcome);
    switch (hold) {
    case Hold::Request:
        // Both conditions are needed: an operation may wait for other requests first, and the row
        // is about the one the fault delays.
        QTRY_VERIFY(heldRequestSent() && state->pendingWaits(WaitKind::Request) > 0);
        break;
    case Hold::Worker:
        QTRY_VERIFY(state->pendingWaits(WaitKind::Worker) > 0);
        break;
    case Hold::Timer:
        QTRY_VERIFY(state->pendingWaits(WaitKind::Timer) > 0);
        break;
    }
    // An operation that had already finished would make the checks below pass without testing
    // anything.
    QVERIFY(!outcome.finished);

    // Nothing runs between these snapshots and dispose(), so whatever is added to them comes from
    // after the end.
    const QStringList logBefore = s.messages();
    QSignalSpy changed(state, &DesktopHomeState::changed);
    QSignalSpy progressed(state, &DesktopHomeState::progressChanged);
    const qsizetype sentAtEnd = s.transport->requests.size();
    state->dispose();
    if (end == End::Dispose) {
        // Lets the queued job run against a state that is already disposed. In the other rows
        // nobody waits on the gate and this changes nothing.
        gate.release();
        QTRY_VERIFY(outcome.finished);
        QCOMPARE(s.messages(), logBefore);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(progressed.count(), 0);
    } else {
        // Released before the state is destroyed: a thread pool waits for its jobs when it goes,
        // so a closed gate could block the reset.
        gate.release();
        s.state.reset();
        // Unwound inside the destructor, while the state was whole.
        QVERIFY(outcome.finished);
    }
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QVERIFY(outcome.ended);
    QCOMPARE(s.transport->requests.size(), sentAtEnd); // nothing sent once the screen went
    // An operation cut short has to take its partly written files with it.
    QCOMPARE(temporaryFilesBelow(s.folder), QStringList());
}

QTEST_GUILESS_MAIN(TestStateEnd)
#include "tst_state_end.moc"
