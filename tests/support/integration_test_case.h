#pragma once

#include "client_fixture.h"
#include "devserver_fixture.h"
#include "temp_home.h"

#include <QObject>
#include <QString>

#include <memory>

namespace ostrel::test {

// The frame of an integration test class: one reference server for the whole class, a fresh
// home for each test, new accounts on demand, and the server's recent log printed when a test
// fails. The class calls these from its initTestCase, init, cleanup and cleanupTestCase slots.
class IntegrationTestCase : public QObject {
protected:
    explicit IntegrationTestCase(QString loginPrefix = QStringLiteral("member"),
                                 DevServerFixture::Options options = {});

    // Starts the class's server; false (with a warning saying why) when it does not start.
    bool startServer();
    // A fresh home, and no fault left armed by the test before.
    bool beginTest();
    // The client and the home of the test go.
    void endTest();
    void stopServer();

    // A new account (login id from the class's prefix); ends the run if the server refuses.
    DevServerFixture::Account newAccount();

    DevServerFixture m_server;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<ClientFixture> m_client;

private:
    QString m_loginPrefix;
    int m_accounts = 0;
};

} // namespace ostrel::test
