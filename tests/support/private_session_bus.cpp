/*
 * Writes a bus configuration into the temporary directory, runs dbus-daemon on it as a child
 * process and learns the address from the line it prints. The test's environment changes only as
 * the last step of start(), so a failed start leaves it as it was, and the destructor restores it
 * only if that step was reached.
 */
#include "private_session_bus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace ostrel::test {

namespace {

// A session bus that listens in dir and starts no services on demand.
QByteArray busConfig(const QString& dir) {
    // With unix:dir the daemon picks the socket's name inside dir itself, which is why start() has
    // to read the address back.
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC "
                             "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=") +
           dir.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

} // namespace

PrivateSessionBus::~PrivateSessionBus() {
    if (m_environmentSet) {
        if (m_hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

bool PrivateSessionBus::start() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the bus");
        return false;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(busConfig(m_dir.path())) < 0) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it opens
    // the file.
    file.close();
    // Keeps error output apart from the line that is read as the address.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon the very process that m_daemon started, so terminate() and kill()
    // reach it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        m_error = QStringLiteral("dbus-daemon: ") + m_daemon.errorString();
        return false;
    }
    // The daemon prints its address once it accepts connections.
    const QDeadlineTimer deadline(20000);
    // Output may arrive in pieces, so this waits for a whole line. The waits share one deadline:
    // if the first takes 3 s, the next has at most 17 s.
    while (!m_daemon.canReadLine()) {
        if (deadline.hasExpired() || !m_daemon.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("dbus-daemon printed no address: ") +
                      QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    // qgetenv() gives an empty value for an unset variable as for an empty one; this flag tells
    // them apart when restoring.
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_environmentSet = true;
    return true;
}

} // namespace ostrel::test
