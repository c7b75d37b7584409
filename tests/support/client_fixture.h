#pragma once

#include "devserver_fixture.h"
#include "fake_user_interface.h"
#include "memory_stores.h"
#include "recording_transport.h"

#include "home_state.h"
#include "platform/sqlite_preferences_store.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

namespace ostrel::test {

// The activity log's messages without their times ("HH:mm" and two spaces), oldest first.
QStringList activityMessages(const DesktopHomeState& state);

// Where the client keeps its preferences, and what else the client fixture builds it with.
enum class ClientPreferences {
    OnDisk,   // SQLite at defaultPreferencesPath(): needs the test's TempHome
    InMemory, // MemoryPreferencesStore
};
struct ClientOptions {
    ClientPreferences preferences = ClientPreferences::OnDisk;
    Timings timings;
    std::function<QDateTime()> now;   // empty: the real clock
    std::function<qint64()> steadyMs; // empty: the real monotonic clock
    std::shared_ptr<VersionReader> version;
    std::shared_ptr<CredentialStore> credentials; // empty: a MemoryCredentialStore
    // The transport that reaches the server, passed on to by the recording one; empty: a
    // QtHttpTransport made with each build of the state (after the server set its
    // environment).
    std::shared_ptr<HttpTransport> network;
};

// The client's home state with everything it depends on, as the application builds it: the
// preferences store (SQLite under the test's home, or in memory), a credential store (in memory
// unless given), the recording transport (passing requests on to the reference server, or
// answering from its table), and a user interface that records what is shown and answers
// dialogs from a script. Reads the activity log back.
class ClientFixture {
public:
    using Preferences = ClientPreferences;
    using Options = ClientOptions;

    // A client whose transport answers from its table; not signed in.
    explicit ClientFixture(Options options = {});
    // A client that reaches `server` (which must be running), not signed in.
    explicit ClientFixture(const DevServerFixture& server, Options options = {});
    // The same, signed in as `account`.
    ClientFixture(const DevServerFixture& server, const DevServerFixture::Account& account,
                  Options options = {});
    virtual ~ClientFixture();
    ClientFixture(const ClientFixture&) = delete;
    ClientFixture& operator=(const ClientFixture&) = delete;

    std::shared_ptr<PreferencesStore> preferences;       // the one the client uses
    std::shared_ptr<SqlitePreferencesStore> store;       // when on disk
    std::shared_ptr<MemoryPreferencesStore> memoryStore; // when in memory
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<RecordingTransport> transport;
    FakeUserInterface ui;
    std::unique_ptr<DesktopHomeState> state;
    // Set before the state is built: a folder picker to register, and a wrapper around the
    // transport the client sends through.
    std::shared_ptr<FolderPicker> folderPicker;
    // What the system says of the network; none: it does not say.
    std::shared_ptr<NetworkStatus> networkStatus;
    std::function<std::shared_ptr<HttpTransport>(std::shared_ptr<HttpTransport>)> wrapTransport;

    // ---- the activity log ----
    // The messages written so far, oldest first, without their times.
    QStringList messages() const { return activityMessages(*state); }
    QStringList lastMessages(qsizetype count) const;
    bool logged(const QString& message) const { return messages().contains(message); }
    qsizetype countLogged(const QString& message) const { return messages().count(message); }
    bool loggedStartingWith(const QString& prefix) const;
    QStringList messagesStartingWith(const QString& prefix) const;

protected:
    // Builds nothing yet: the derived fixture calls buildState() when its set-up is done.
    struct Deferred {};
    ClientFixture(Deferred, const DevServerFixture* server, Options options);

    // Builds the state (again, after disposing the one before, as the next start of the program
    // does): a new SQLite store on the same file, a new transport to the server; the memory
    // stores and the table transport are kept.
    void buildState();
    // Disposes the state and lets go of it and of what it used, before the derived fixture's
    // own members (its home above all) go.
    void release();

    Options m_options;

private:
    // Disposes the state and destroys it.
    void retireState();

    const DevServerFixture* m_server = nullptr;
};

} // namespace ostrel::test
