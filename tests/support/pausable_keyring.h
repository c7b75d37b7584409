#pragma once

#include "private_session_bus.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

namespace ostrel::test {

// A real Secret Service that the test can make answer late: gnome-keyring-daemon with an
// unlocked login keyring of its own (in a temporary directory), on a private session bus.
// pause() stops the daemon, so calls to the keyring wait unanswered in its socket, as they do
// behind a password prompt or a slow keyring; resume() lets it run on, and it answers every
// waiting call in the order they came. The client reaches it through its real credential store.
//
// start() points DBUS_SESSION_BUS_ADDRESS of the test process at the private bus: start it in
// initTestCase, before anything of the test touches the keyring (libsecret keeps the first
// bus it connects to). Keep each pause well below 25 s, the D-Bus call's own time limit, unless
// the test wants the calls to fail.
class PausableKeyring {
public:
    PausableKeyring() = default;
    ~PausableKeyring();
    PausableKeyring(const PausableKeyring&) = delete;
    PausableKeyring& operator=(const PausableKeyring&) = delete;

    // Starts the bus and the keyring and waits until the keyring owns its name on the bus;
    // false (see errorString) when either cannot start.
    bool start();
    QString errorString() const { return m_error; }

    // Calls to the keyring wait from now on until resume().
    void pause();
    // The keyring answers what waits, and every call from now on.
    void resume();
    // Resumes after delay, from the event loop.
    void resumeAfter(std::chrono::milliseconds delay);
    bool isPaused() const { return m_paused; }

private:
    PrivateSessionBus m_bus;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_error;
    bool m_paused = false;
};

} // namespace ostrel::test
