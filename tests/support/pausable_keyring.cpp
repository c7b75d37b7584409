/*
 * Runs gnome-keyring-daemon as a child process on a private bus and makes it fall silent and
 * answer again through SIGSTOP and SIGCONT. start() brings up the bus first, gives the daemon an
 * environment that leads into the temporary directory, and succeeds only once the secrets name is
 * owned on that bus. m_paused ties the rest together: pause() sets it, resume() clears it, and the
 * destructor goes through resume() before ending the child.
 */
#include "pausable_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace ostrel::test {

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kWatchConnection = QStringLiteral("pausable-keyring-watch");

} // namespace

PausableKeyring::~PausableKeyring() {
    if (m_daemon.state() != QProcess::NotRunning) {
        // A stopped process does not act on SIGTERM until it is continued, so a paused daemon
        // would otherwise sit out the 5 s wait and be killed.
        resume();
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    // QtDBus keeps a named connection open after the local object in start() is gone; it closes
    // only when disconnected by its name.
    QDBusConnection::disconnectFromBus(kWatchConnection);
}

bool PausableKeyring::start() {
    if (!m_bus.start()) {
        m_error = m_bus.errorString();
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the keyring");
        return false;
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString runtime = m_dir.filePath(QStringLiteral("run"));
    if (!QDir().mkpath(home) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot make the keyring's directories in ") + m_dir.path();
        return false;
    }

    // A daemon of its own: nothing may lead it to the keyring of the session the test runs in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "GNOME_KEYRING_PID"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_daemon.setProcessEnvironment(environment);
    // Its chatter (items registered again and again as tests write them) goes to a file.
    m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("daemon.log")));
    m_daemon.setStandardErrorFile(m_dir.filePath(QStringLiteral("daemon.log")), QIODevice::Append);

    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), kWatchConnection);
    if (!bus.isConnected()) {
        m_error = QStringLiteral("cannot reach the private bus: ") + bus.lastError().message();
        return false;
    }
    // Watching begins before the daemon starts, so a registration cannot slip by between the start
    // and the wait.
    QDBusServiceWatcher watcher(kSecretService, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);

    // Creates the login keyring on first use, with a password of the test's, and unlocks it.
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted()) {
        m_error = QStringLiteral("gnome-keyring-daemon: ") + m_daemon.errorString();
        return false;
    }
    m_daemon.write("pausable-keyring\n");
    // The daemon reads the password from its standard input up to the end, so the channel must be
    // closed for it to go on.
    m_daemon.closeWriteChannel();
    // The direct question covers a name already taken, for which wait() would see no new signal;
    // otherwise the signal has 20 s to come.
    if (!bus.interface()->isServiceRegistered(kSecretService) && !registered.wait(20000)) {
        m_error =
            QStringLiteral("gnome-keyring-daemon did not take %1 on the bus").arg(kSecretService);
        return false;
    }
    return true;
}

void PausableKeyring::pause() {
    // processId() is 0 when nothing runs, and kill(0, SIGSTOP) would stop the test's own process
    // group.
    if (m_paused || m_daemon.state() != QProcess::Running)
        return;
    ::kill(pid_t(m_daemon.processId()), SIGSTOP);
    m_paused = true;
}

void PausableKeyring::resume() {
    if (!m_paused)
        return;
    ::kill(pid_t(m_daemon.processId()), SIGCONT);
    m_paused = false;
}

// The timer belongs to no particular pause: after resumeAfter(200 ms), a resume() at 100 ms and a
// new pause() at 150 ms, that new pause ends at 200 ms.
void PausableKeyring::resumeAfter(std::chrono::milliseconds delay) {
    // Tied to the daemon's process object, so it never fires after this keyring is gone.
    QTimer::singleShot(delay, &m_daemon, [this] { resume(); });
}

} // namespace ostrel::test
