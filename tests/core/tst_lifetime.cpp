// The waits of the home state's operations: results and failures pass through, and a disposed or
// destroyed state ends the waiting coroutine quietly, never resuming it on a destroyed object.
#include "lifetime.h"
#include "off_thread.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {
// A piece of work that ends when the test says so.
class Gate : public QObject {
    Q_OBJECT
public:
    void open(int value) { emit opened(value); }
signals:
    void opened(int value);
};

QCoro::Task<int> whenOpened(Gate* gate) {
    const int value = co_await qCoro(gate, &Gate::opened);
    co_return value;
}

QCoro::Task<int> failing() {
    throw std::runtime_error("broken");
    co_return 0;
}

// How one waiting coroutine ended.
struct Seen {
    bool finished = false;
    bool ended = false;
    std::optional<int> value;
    QString failure;
    bool guardRan = false;
};

// Records into `seen`, which outlives it; `held` stands for a member of the state that a scope
// guard of the operation touches on its way out.
QCoro::Task<> waitFor(LifetimeAwaiter<int> waiting, Seen* seen, const bool* held) {
    const auto guard = qScopeGuard([&] { seen->guardRan = *held; });
    try {
        seen->value = co_await std::move(waiting);
    } catch (const OperationEnded&) {
        seen->ended = true;
    } catch (const std::exception& failure) {
        seen->failure = QString::fromUtf8(failure.what());
    }
    seen->finished = true;
}

QCoro::Task<> sleepFor(Lifetime* lifetime, std::chrono::milliseconds duration, Seen* seen) {
    try {
        co_await lifetime->sleep(duration);
        seen->value = 1;
    } catch (const OperationEnded&) {
        seen->ended = true;
    }
    seen->finished = true;
}
} // namespace

class TestLifetime : public QObject {
    Q_OBJECT
private slots:
    void resultsAndFailuresPassThrough();
    void disposeEndsAWaitAtItsCompletion_data();
    void disposeEndsAWaitAtItsCompletion();
    void disposeEndsATimerAtOnce();
    void destroyEndsEveryWaitWhileTheOwnerIsWhole();
    void destroyDrainsTheWorkerPool();
    void aWaitAfterTheEndThrowsAtOnce();
};

void TestLifetime::resultsAndFailuresPassThrough() {
    Lifetime lifetime;
    const bool held = true;
    Gate gate;
    Seen pending;
    QCoro::Task<> first = waitFor(lifetime.wait(whenOpened(&gate)), &pending, &held);
    QCOMPARE(lifetime.pending(WaitKind::Other), 1);
    gate.open(7);
    QTRY_VERIFY(pending.finished);
    QCOMPARE(pending.value, 7);
    QCOMPARE(lifetime.pending(WaitKind::Other), 0);

    Seen failed;
    QCoro::Task<> second = waitFor(lifetime.wait(failing()), &failed, &held);
    QVERIFY(failed.finished); // a task already done does not suspend
    QCOMPARE(failed.failure, QStringLiteral("broken"));

    Seen slept;
    QCoro::Task<> third = sleepFor(&lifetime, 1ms, &slept);
    QTRY_VERIFY(slept.finished);
    QCOMPARE(slept.value, 1);
}

// After a dispose, a wait until the state is disposed ends with OperationEnded when its work
// completes; one until the state is destroyed still gives its result (a step that must end,
// such as recording an upload the server took).
void TestLifetime::disposeEndsAWaitAtItsCompletion_data() {
    QTest::addColumn<Until>("until");
    QTest::addColumn<bool>("ended");
    QTest::newRow("until disposed: ended") << Until::Disposed << true;
    QTest::newRow("until destroyed: result") << Until::Destroyed << false;
}
void TestLifetime::disposeEndsAWaitAtItsCompletion() {
    QFETCH(Until, until);
    QFETCH(bool, ended);
    Lifetime lifetime;
    const bool held = true;
    Gate gate;
    Seen seen;
    QCoro::Task<> waiting = waitFor(lifetime.wait(whenOpened(&gate), until), &seen, &held);
    lifetime.dispose();
    QVERIFY(!seen.finished); // the work is still under way
    gate.open(3);
    QTRY_VERIFY(seen.finished);
    QCOMPARE(seen.ended, ended);
    QCOMPARE(seen.value.has_value(), !ended);
}

void TestLifetime::disposeEndsATimerAtOnce() {
    Lifetime lifetime;
    Seen seen;
    QCoro::Task<> sleeping = sleepFor(&lifetime, 1h, &seen);
    QCOMPARE(lifetime.pending(WaitKind::Timer), 1);
    lifetime.dispose();
    QVERIFY(seen.finished);
    QVERIFY(seen.ended);
}

// The owner destroys its lifetime first thing in its destructor: every suspended coroutine
// unwinds then, its scope guards finding the owner's members still there, and the work that
// completes afterwards finds nobody to resume.
void TestLifetime::destroyEndsEveryWaitWhileTheOwnerIsWhole() {
    auto lifetime = std::make_unique<Lifetime>();
    auto held = std::make_unique<bool>(true);
    Gate gate;
    Seen untilDisposed;
    Seen untilDestroyed;
    QCoro::Task<> first = waitFor(lifetime->wait(whenOpened(&gate)), &untilDisposed, held.get());
    QCoro::Task<> second =
        waitFor(lifetime->wait(whenOpened(&gate), Until::Destroyed), &untilDestroyed, held.get());

    lifetime->destroy();
    for (const Seen* seen : {&untilDisposed, &untilDestroyed}) {
        QVERIFY(seen->finished);
        QVERIFY(seen->ended);
        QVERIFY(seen->guardRan);
    }
    lifetime.reset();
    held.reset();
    gate.open(5); // the work ends after all: nothing is resumed
    QCoreApplication::processEvents();
    QVERIFY(!untilDisposed.value);
}

// A worker job owns what it touches: the destruction waits for it, and its result is dropped.
void TestLifetime::destroyDrainsTheWorkerPool() {
    auto lifetime = std::make_unique<Lifetime>();
    QSemaphore started;
    QSemaphore go;
    std::atomic<bool> jobDone = false;
    const bool held = true;
    Seen seen;
    QCoro::Task<> waiting = waitFor(lifetime->wait(runOffThread(lifetime->pool(),
                                                                [&] {
                                                                    started.release();
                                                                    go.acquire();
                                                                    jobDone = true;
                                                                    return 9;
                                                                }),
                                                   Until::Disposed, WaitKind::Worker),
                                    &seen, &held);
    started.acquire(); // the job runs
    QCOMPARE(lifetime->pending(WaitKind::Worker), 1);
    go.release();
    lifetime.reset();
    QVERIFY(jobDone);
    QVERIFY(seen.finished);
    QVERIFY(seen.ended);
    QVERIFY(!seen.value);
}

void TestLifetime::aWaitAfterTheEndThrowsAtOnce() {
    Lifetime lifetime;
    const bool held = true;
    lifetime.dispose();
    Gate gate;
    Seen seen;
    QCoro::Task<> waiting = waitFor(lifetime.wait(whenOpened(&gate)), &seen, &held);
    QVERIFY(seen.finished);
    QVERIFY(seen.ended);
    QVERIFY_THROWS_EXCEPTION(OperationEnded, lifetime.checkServing());
    lifetime.checkServing(Until::Destroyed); // still serving the steps that outlive the screen
}

QTEST_GUILESS_MAIN(TestLifetime)
#include "tst_lifetime.moc"
