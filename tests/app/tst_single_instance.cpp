// One client per profile, with the built program: a second start hands over to the client that
// runs (which is asked to come to the front) and ends with status 0; a start while the client
// closes waits for it and then starts; a client that crashed does not keep the next one from
// starting; another profile starts a client of its own. Without a usable runtime directory the
// profile's socket stays in a directory of the user's own, never at a name in the shared /tmp
// that another user can take first. Each case has a fresh temporary home, so the programs it
// starts share only that profile.
#include "main_host_window.h"
#include "single_instance.h"
#include "temp_home.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <csignal>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Sets an environment variable for the test and the programs it starts, until destroyed.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

// Leaves the test and the programs it starts without a usable runtime directory until
// destroyed: XDG_RUNTIME_DIR unset, and where Qt looks then (runtime-USER in the temporary
// directory, here a scratch directory named by TMPDIR) a file instead of a directory.
class WithoutRuntimeDirectory {
public:
    WithoutRuntimeDirectory()
        : m_temporary("TMPDIR", QFile::encodeName(m_scratch.path())),
          m_runtime("XDG_RUNTIME_DIR", QByteArray()) {
        qunsetenv("XDG_RUNTIME_DIR");
        QFile file(m_scratch.filePath(QStringLiteral("runtime-") +
                                      QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));
        m_valid = m_scratch.isValid() && file.open(QIODevice::WriteOnly);
    }
    bool isValid() const { return m_valid; }

private:
    QTemporaryDir m_scratch;
    ScopedVariable m_temporary;
    ScopedVariable m_runtime;
    bool m_valid = false;
};

// The name earlier versions used without a runtime directory: predictable, in the shared /tmp.
QString sharedTemporaryName() {
    const QString profile =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .absoluteFilePath(QStringLiteral("ostrel"));
    const QByteArray digest =
        QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir::temp().filePath(QStringLiteral("ostrel-desktop-") + QString::fromLatin1(digest));
}

// A listener of another user (nobody) on path, in a child process that answers every connection
// "activated" until it is killed. Needs root; returns the child's pid, or 0.
pid_t listenAsAnotherUser(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child != 0)
        return child < 0 ? 0 : child;
    // The child uses no Qt: it only becomes nobody, listens and answers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(),
                std::min(size_t(name.size()), sizeof address.sun_path - 1));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0)
        ::_exit(1);
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            const char answer[] = "activated\n";
            [[maybe_unused]] const auto written = ::write(connection, answer, sizeof answer - 1);
            ::close(connection);
        }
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

    // The running client has stopped answering: it is closing (here the test, which keeps its
    // event loop still). The program started meanwhile says it waits, and once that client has
    // ended, it is the client itself; it neither gives up nor ends.
    void startWhileTheClientClosesWaitsForItsEnd() {
        const QString name = SingleInstance::profileServerName();
        auto closing = std::make_unique<SingleInstance>();
        QCOMPARE(closing->claim(), SingleInstance::Role::Primary);

        auto next = std::make_unique<QProcess>();
        next->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        next->setReadChannel(QProcess::StandardError);
        next->start(QStringLiteral(OSTREL_DESKTOP_BIN), QStringList());
        QVERIFY2(next->waitForStarted(kLimit), qPrintable(next->errorString()));
        // Blocking waits: the test answers nothing until it has heard from the program.
        while (!next->canReadLine() && next->waitForReadyRead(kLimit)) {
        }
        const QString said = QString::fromLocal8Bit(next->readLine());
        QVERIFY2(said.contains(QStringLiteral("waiting for the client of this profile")),
                 qPrintable(said));
        QCOMPARE(next->state(), QProcess::Running);

        closing.reset();
        QTRY_VERIFY_WITH_TIMEOUT(listening(name) || next->state() != QProcess::Running, kLimit);
        QCOMPARE(next->state(), QProcess::Running);
        const auto another = startProgram();
        QVERIFY(another->waitForStarted(kLimit));
        QVERIFY(another->waitForFinished(kLimit));
        QCOMPARE(another->exitCode(), 0);
        stop(*next);
    }

    // Without a usable runtime directory (here a file where it should be) nothing of the client
    // goes to the shared /tmp: whoever listens at the name earlier versions used there is not
    // asked, the program is the client, and the next start still finds it.
    void noSharedPlaceWithoutARuntimeDirectory() {
        WithoutRuntimeDirectory noRuntime;
        QVERIFY(noRuntime.isValid());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());

        QLocalServer impostor;
        QVERIFY(impostor.listen(sharedTemporaryName()));
        int asked = 0;
        connect(&impostor, &QLocalServer::newConnection, &impostor, [&] {
            while (QLocalSocket* socket = impostor.nextPendingConnection()) {
                ++asked;
                socket->write("activated\n");
                socket->flush();
            }
        });

        const QString name = SingleInstance::profileServerName();
        const auto first = startProgram();
        QVERIFY(first->waitForStarted(kLimit));
        QTRY_VERIFY_WITH_TIMEOUT(listening(name) || first->state() != QProcess::Running, kLimit);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(QFileInfo(QFileInfo(name).absolutePath()).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        const auto second = startProgram();
        QVERIFY(second->waitForStarted(kLimit));
        QVERIFY(second->waitForFinished(kLimit));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(asked, 0);
        stop(*first);
    }

    // A socket answered by another user is not this profile's client, and a place for the
    // profile's socket that another user owns is refused: the program says so and starts.
    void anotherUsersSocketOrPlaceIsRefused() {
        if (::geteuid() != 0)
            QSKIP("needs root, to act as another user");
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
        const QString path = shared.filePath(QStringLiteral("socket"));
        const pid_t other = listenAsAnotherUser(path);
        QVERIFY(other > 0);
        QLocalSocket socket;
        QTRY_VERIFY_WITH_TIMEOUT((socket.connectToServer(path), socket.waitForConnected(200)),
                                 kLimit);
        QVERIFY(!peerIsThisUser(socket.socketDescriptor()));
        socket.abort();
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);

        // The profile's own place, taken by another user before the first start.
        WithoutRuntimeDirectory noRuntime;
        QVERIFY(noRuntime.isValid());
        const QString place = QFileInfo(SingleInstance::profileServerName()).absolutePath();
        QVERIFY(QDir().mkpath(place));
        QVERIFY(::chown(QFile::encodeName(place).constData(), 65534, 65534) == 0);

        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program->setReadChannel(QProcess::StandardError);
        program->start(QStringLiteral(OSTREL_DESKTOP_BIN), QStringList());
        QVERIFY(program->waitForStarted(kLimit));
        QString said;
        while (!said.contains(QStringLiteral("starting without the check")) &&
               program->waitForReadyRead(kLimit))
            said += QString::fromLocal8Bit(program->readAll());
        QVERIFY2(said.contains(place + QStringLiteral(" is not owned by this user")),
                 qPrintable(said));
        QCOMPARE(program->state(), QProcess::Running);
        stop(*program);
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

    // What the running client does when asked: the window comes back from the task bar, or from
    // the tray (closed into it, or started there at login), and becomes the active one; a window
    // the library has not placed yet stays hidden until it is shown in place.
    void askedWindowComesToTheFront_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("comes");
        QTest::newRow("minimised") << "minimised" << true;
        QTest::newRow("closed into the tray") << "hidden" << true;
        QTest::newRow("started in the tray") << "never shown" << true;
        QTest::newRow("not placed yet") << "not placed" << false;
    }
    void askedWindowComesToTheFront() {
        QFETCH(QString, where);
        QFETCH(bool, comes);
        MainHostWindow window;
        window.resize(1180, 760);
        QWidget other;
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        if (where != QStringLiteral("not placed"))
            window.center();
        if (where == QStringLiteral("minimised") || where == QStringLiteral("hidden")) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            other.activateWindow();
            QTRY_VERIFY(other.isActiveWindow());
        }
        if (where == QStringLiteral("minimised")) {
            window.showMinimized();
            QTRY_VERIFY(window.isMinimized());
        } else if (where == QStringLiteral("hidden")) {
            window.hide();
        }

        window.bringToFront();
        if (!comes) {
            QVERIFY(!window.isVisible());
            return;
        }
        QTRY_VERIFY(!window.isMinimized());
        QTRY_VERIFY(window.isActiveWindow());
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
