/*
 * Runs Xvfb as a child process and learns its display number from the child's standard output.
 * display() is filled in only when start() succeeds; the destructor ends a child that is still
 * running, even after a failed start().
 */
#include "xvfb_server.h"

#include <QDeadlineTimer>

namespace ostrel::test {

XvfbServer::~XvfbServer() {
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // A child that ignores the polite request for five seconds is killed.
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool XvfbServer::start() {
    // With -displayfd the server takes the first free display and writes its number to the
    // descriptor once it accepts clients.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24")});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb: ") + m_server.errorString();
        return false;
    }
    // One deadline covers all the reads. Waiting for a full line keeps a number that arrives in
    // pieces from being cut short.
    const QDeadlineTimer deadline(30000);
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("Xvfb printed no display: ") +
                      QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
    }
    // The line "99\n" becomes ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    return true;
}

} // namespace ostrel::test
