#pragma once

#include <QProcess>
#include <QString>

namespace ostrel::test {

// An X server of the test's own (Xvfb) on a display number the server picks itself, so that
// tests running at the same time never race for one. Stopped when the object goes.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits until it accepts clients; false (see errorString) when not.
    bool start();
    // ":N", for DISPLAY.
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};

} // namespace ostrel::test
