/*
 * Builds, rebuilds and tears down the client's home state for a test. The public constructors all
 * go through the Deferred one, which only records the options and the server, and then through
 * buildState(), which retires any earlier state before it wires a new one. Teardown runs the other
 * way: the state goes first, then the transport and stores it used.
 */
#include "client_fixture.h"

#include "platform/qt_http_transport.h"

#include <algorithm>
#include <utility>

namespace ostrel::test {

QStringList activityMessages(const DesktopHomeState& state) {
    QStringList result;
    // The log is walked backwards, from its last entry to its first, to give the oldest first.
    // "09:15  Saved" loses 5 + 2 characters and becomes "Saved".
    for (auto it = state.activityLog.crbegin(); it != state.activityLog.crend(); ++it)
        result.append(it->mid(7)); // "HH:mm" and two spaces
    return result;
}

ClientFixture::ClientFixture(Options options)
    : ClientFixture(Deferred{}, nullptr, std::move(options)) {
    buildState();
}

ClientFixture::ClientFixture(const DevServerFixture& server, Options options)
    : ClientFixture(Deferred{}, &server, std::move(options)) {
    buildState();
    state->apiBaseUrlController->setText(server.baseUrl());
}

ClientFixture::ClientFixture(const DevServerFixture& server,
                             const DevServerFixture::Account& account, Options options)
    : ClientFixture(server, std::move(options)) {
    // Signed in by setting the fields, without a login request. buildState() does not set them
    // again.
    state->memberId = account.id;
    state->apiToken = account.token;
    state->loggedIn = true;
}

ClientFixture::ClientFixture(Deferred, const DevServerFixture* server, Options options)
    : m_options(std::move(options)), m_server(server) {}

ClientFixture::~ClientFixture() {
    // A derived fixture's members are already gone here, so it must call release() itself if the
    // state needs them. The second call then finds only empty pointers and does nothing.
    release();
}

void ClientFixture::retireState() {
    if (!state)
        return;
    // As the program ends: the screen goes, then the state, which ends what it still runs.
    state->dispose();
    state.reset();
}

void ClientFixture::release() {
    retireState();
    transport.reset();
    preferences.reset();
    store.reset();
}

void ClientFixture::buildState() {
    retireState();
    if (m_options.preferences == Preferences::OnDisk) {
        store = std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath());
        preferences = store;
    } else {
        // Kept across builds, so the next state reads what the previous one stored.
        if (!memoryStore)
            memoryStore = std::make_shared<MemoryPreferencesStore>();
        preferences = memoryStore;
    }
    if (!credentials)
        credentials = m_options.credentials ? m_options.credentials
                                            : std::make_shared<MemoryCredentialStore>();
    if (m_server) {
        // Made after the server set the environment that leads to it.
        std::shared_ptr<HttpTransport> network =
            m_options.network ? m_options.network : std::make_shared<QtHttpTransport>();
        transport = std::make_shared<RecordingTransport>(std::move(network));
    } else if (!transport) {
        transport = std::make_shared<RecordingTransport>();
    }

    DesktopHomeState::Dependencies deps;
    deps.platform.preferences = preferences;
    deps.platform.credentials = credentials;
    // The wrapper goes around the recorder, and transport still points at the recorder itself for
    // the test to inspect.
    deps.platform.http = wrapTransport ? wrapTransport(transport) : transport;
    deps.platform.folderPicker = folderPicker;
    deps.platform.network = networkStatus;
    deps.platform.version = m_options.version;
    deps.ui = &ui;
    deps.timings = m_options.timings;
    // Assigned only when given, so that an empty function does not replace the default clock.
    if (m_options.now)
        deps.now = m_options.now;
    if (m_options.steadyMs)
        deps.steadyMs = m_options.steadyMs;
    state = std::make_unique<DesktopHomeState>(std::move(deps));
}

QStringList ClientFixture::lastMessages(qsizetype count) const {
    const QStringList all = messages();
    // Clamped at 0: with 10 messages and a count of 3 it starts at 7, with 2 messages it returns
    // both.
    return all.mid(std::max<qsizetype>(0, all.size() - count));
}

bool ClientFixture::loggedStartingWith(const QString& prefix) const {
    return !messagesStartingWith(prefix).isEmpty();
}

QStringList ClientFixture::messagesStartingWith(const QString& prefix) const {
    QStringList result;
    for (const QString& message : messages())
        if (message.startsWith(prefix))
            result.append(message);
    return result;
}

} // namespace ostrel::test
