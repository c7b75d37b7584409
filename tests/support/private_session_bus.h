#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ostrel::test {

// A D-Bus session bus of the test's own: a dbus-daemon listening in a temporary directory, with
// no service activation, so that only what the test starts answers on it. start() points
// DBUS_SESSION_BUS_ADDRESS of the test process at it and the destructor restores the variable.
//
// libsecret and QtDBus each keep the session bus they first connect to for the life of the
// process, so start the bus before anything of the test touches the keyring (initTestCase).
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and waits for its address; false (see errorString) when it cannot.
    bool start();
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    bool m_environmentSet = false;
    QByteArray m_savedAddress;
    bool m_hadAddress = false;
};

} // namespace ostrel::test
