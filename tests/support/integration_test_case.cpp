/*
 * Holds one server for a test class, while beginTest() and endTest() make and drop the home around
 * each test. startServer() has to succeed before beginTest(), which sends the server a request to
 * clear its faults.
 */
#include "integration_test_case.h"

#include <QDebug>
#include <QTest>

#include <utility>

namespace ostrel::test {

IntegrationTestCase::IntegrationTestCase(QString loginPrefix, DevServerFixture::Options options)
    : m_server(std::move(options)), m_loginPrefix(std::move(loginPrefix)) {}

bool IntegrationTestCase::startServer() {
    if (m_server.start())
        return true;
    qWarning().noquote() << m_server.errorString();
    return false;
}

bool IntegrationTestCase::beginTest() {
    m_home = std::make_unique<TempHome>();
    return m_home->isValid() && m_server.clearFaults();
}

void IntegrationTestCase::endTest() {
    if (QTest::currentTestFailed())
        qWarning().noquote() << "server log:\n" << m_server.serverLog().right(4000);
    m_client.reset();
    m_home.reset();
}

void IntegrationTestCase::stopServer() {
    m_server.stop();
}

DevServerFixture::Account IntegrationTestCase::newAccount() {
    // The counter runs on through the whole class, as the server keeps earlier accounts:
    // "member1", "member2" and so on.
    const auto account = m_server.createAccount(m_loginPrefix + QString::number(++m_accounts),
                                                QStringLiteral("password-1"));
    if (!account)
        qFatal("the reference server refused to create an account");
    return *account;
}

} // namespace ostrel::test
