#pragma once

// A client as the application builds it, signed in against a real reference server: SQLite
// preferences under the test's temporary home, the Qt transport over HTTPS, a scripted
// interface. The transport is wrapped so tests can read back what was sent.

#include "devserver_fixture.h"
#include "fake_user_interface.h"
#include "home_state.h"
#include "memory_stores.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "temp_home.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

namespace ostrel::test {

// Passes every request to the real transport and keeps a copy of it.
class RecordingTransport : public HttpTransport {
public:
    explicit RecordingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    QList<HttpRequest> requests;

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests.append(request);
        co_return co_await m_inner->send(std::move(request));
    }

    // The requests whose method and path match, in order.
    QList<HttpRequest> sent(const QByteArray& method, const QString& path) const {
        QList<HttpRequest> matching;
        for (const HttpRequest& request : requests) {
            if (request.method == method && request.url.path() == path)
                matching.append(request);
        }
        return matching;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
};

struct SignedInClient {
    std::shared_ptr<SqlitePreferencesStore> store;
    std::shared_ptr<RecordingTransport> transport;
    FakeUserInterface ui;
    std::unique_ptr<DesktopHomeState> state;

    SignedInClient(const DevServerFixture& server, const DevServerFixture::Account& account,
                   Timings timings = {})
        : store(std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath())),
          transport(std::make_shared<RecordingTransport>(std::make_shared<QtHttpTransport>())) {
        DesktopHomeState::Dependencies deps;
        deps.platform.preferences = store;
        deps.platform.credentials = std::make_shared<MemoryCredentialStore>();
        deps.platform.http = transport;
        deps.ui = &ui;
        deps.timings = timings;
        state = std::make_unique<DesktopHomeState>(std::move(deps));
        state->apiBaseUrlController->setText(server.baseUrl());
        state->memberId = account.id;
        state->apiToken = account.token;
        state->loggedIn = true;
    }
    ~SignedInClient() { state->dispose(); }

    // The activity lines without their time, oldest first.
    QStringList messages() const {
        QStringList result;
        for (auto it = state->activityLog.crbegin(); it != state->activityLog.crend(); ++it)
            result.append(it->mid(7)); // "HH:mm" and two spaces
        return result;
    }
};

// The frame of a test class whose tests each drive a signed-in client: one reference server
// for the whole class, a fresh home for each test, and new accounts on demand. The class calls
// these from its initTestCase, init, cleanup and cleanupTestCase slots.
class SignedInTestCase : public QObject {
protected:
    explicit SignedInTestCase(QString loginPrefix) : m_loginPrefix(std::move(loginPrefix)) {}

    bool startServer() {
        m_server = std::make_unique<DevServerFixture>();
        if (m_server->start())
            return true;
        qWarning().noquote() << m_server->errorString();
        return false;
    }
    bool beginTest() {
        m_home = std::make_unique<TempHome>();
        return m_home->isValid() && m_server->clearFaults();
    }
    void endTest() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << m_server->serverLog().right(4000);
        m_client.reset();
        m_home.reset();
    }
    void stopServer() { m_server.reset(); }

    DevServerFixture::Account newAccount() {
        const auto account = m_server->createAccount(m_loginPrefix + QString::number(++m_accounts),
                                                     QStringLiteral("password-1"));
        if (!account)
            qFatal("the reference server refused to create an account");
        return *account;
    }

    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<SignedInClient> m_client;

private:
    QString m_loginPrefix;
    int m_accounts = 0;
};

} // namespace ostrel::test
