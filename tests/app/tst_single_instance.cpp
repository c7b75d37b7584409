// One client per profile, with the built program: a second start hands over to the client that
// runs (which is asked to come to the front) and ends with status 0; a client that crashed does
// not keep the next one from starting; another profile starts a client of its own. Each case
// has a fresh temporary home, so the programs it starts share only that profile.
#include "main_host_window.h"
#include "single_instance.h"
#include "temp_home.h"

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

constexpr int kLimit = 20000; // ms for a program to start or end on a loaded machine

// Starts the built program with the test's environment (its temporary home).
std::unique_ptr<QProcess> startProgram() {
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(OSTREL_DESKTOP_BIN), QStringList());
    return program;
}

bool listening(const QString& serverName) {
    QLocalSocket probe;
    probe.connectToServer(serverName);
    return probe.waitForConnected(200);
}

// Ends a program the test started and waits for it.
void stop(QProcess& program) {
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(kLimit);
    }
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;

private slots:
    void init() {
        m_home = std::make_unique<test::TempHome>();
        QVERIFY(m_home->isValid());
    }
    void cleanup() { m_home.reset(); }

    // The running client is this test: the program started on its profile asks it to come to
    // the front, learns that it did, and ends with 0 without showing anything.
    void secondStartHandsOverAndEnds() {
        SingleInstance running;
        QCOMPARE(running.claim(), SingleInstance::Role::Primary);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        const auto second = startProgram();
        QVERIFY2(second->waitForStarted(kLimit), qPrintable(second->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, kLimit);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(asked.count(), 1);
    }

    // Two real programs: the second ends with 0 and the first runs on alone. After the first
    // crashed (killed, its socket left behind), the next start is the client again.
    void twoProgramsNeverShareAProfile() {
        const QString name = SingleInstance::profileServerName();
        const auto first = startProgram();
        QVERIFY2(first->waitForStarted(kLimit), qPrintable(first->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(listening(name), kLimit);

        const auto second = startProgram();
        QVERIFY(second->waitForStarted(kLimit));
        QVERIFY(second->waitForFinished(kLimit));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        first->kill();
        QVERIFY(first->waitForFinished(kLimit));
        QVERIFY(!listening(name));

        const auto third = startProgram();
        QVERIFY(third->waitForStarted(kLimit));
        QTRY_VERIFY_WITH_TIMEOUT(listening(name) || third->state() != QProcess::Running, kLimit);
        QCOMPARE(third->state(), QProcess::Running);
        const auto fourth = startProgram();
        QVERIFY(fourth->waitForStarted(kLimit));
        QVERIFY(fourth->waitForFinished(kLimit));
        QCOMPARE(fourth->exitCode(), 0);
        QCOMPARE(third->state(), QProcess::Running);
        stop(*third);
    }

    // A client of another profile (another configuration directory) is not this profile's: the
    // program starts its own.
    void otherProfileStartsItsOwnClient() {
        SingleInstance running;
        QCOMPARE(running.claim(), SingleInstance::Role::Primary);
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        test::TempHome otherProfile;
        const QString otherName = SingleInstance::profileServerName();
        QVERIFY(otherName != running.serverName());
        const auto program = startProgram();
        QVERIFY(program->waitForStarted(kLimit));
        QTRY_VERIFY_WITH_TIMEOUT(listening(otherName) || program->state() != QProcess::Running,
                                 kLimit);
        QCOMPARE(program->state(), QProcess::Running);
        QCOMPARE(asked.count(), 0);
        stop(*program);
    }

    // What the running client does when asked: the window comes back from the task bar and
    // becomes the active one.
    void askedWindowComesToTheFront() {
        MainHostWindow window;
        window.resize(1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        window.bringToFront();
        QTRY_VERIFY(!window.isMinimized());
        QTRY_VERIFY(window.isActiveWindow());
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
