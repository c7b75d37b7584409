// The system proxy: which hosts a no_proxy list names, and sign-ins against the real reference
// server through a CONNECT proxy on loopback (tunnelled, refused, or bypassed by no_proxy).
#include "client_fixture.h"
#include "devserver_fixture.h"
#include "home_state.h"
#include "integration_test_case.h"
#include "memory_stores.h"
#include "platform/no_proxy.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "run_task.h"
#include "temp_home.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

using namespace ostrel;
using ostrel::test::runTask;
using namespace std::chrono_literals;

namespace {

// An HTTP proxy on loopback that answers CONNECT only. Tunnelling, it resolves the reference
// server's name itself (ostrel.test is this machine), as a real proxy resolves the names it is
// asked for. Refusing, it answers every CONNECT with `refusal` and leaves the connection open;
// an empty refusal closes the connection without an answer.
class ConnectProxy : public QObject {
public:
    // Listening without a port number makes the system choose a free one, which url() reads back.
    // The server's port is fixed at construction, so the reference server has to be running by
    // then.
    ConnectProxy(int serverPort, std::optional<QByteArray> refusal)
        : m_serverPort(serverPort), m_refusal(std::move(refusal)) {
        m_server.listen(QHostAddress::LocalHost);
        // One newConnection signal can stand for several waiting connections, so the loop takes
        // sockets until it gets null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    QByteArray url() const {
        return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }
    // Filled once a request's head is complete and before the answer is chosen, so refused and
    // mismatched requests are recorded too. An empty list therefore means that no complete request
    // came to the proxy.
    QList<QByteArray> requestLines; // the first line of every request, in order

private:
    // Answers one connection. The socket arrives as a child of m_server; making it a child of the
    // proxy ties its lifetime to the proxy instead. The head may come in several pieces, so the
    // bytes are collected until the blank line that ends it.
    void serve(QTcpSocket* client) {
        client->setParent(this);
        // Shared because the slot runs once for each piece that arrives and has to append to the
        // same buffer every time.
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, client, [this, client, head] {
            // This slot stays connected after the head is dealt with, and it runs before the one
            // tunnel() adds. Without the check it would read the tunnelled bytes into head, and
            // they would not reach the server.
            if (client->property("tunnel").isValid())
                return;
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Marked before the answer is chosen, so a refused connection also counts as handled:
            // whatever the client sends on it later is ignored, and one connection adds at most
            // one entry to requestLines.
            client->setProperty("tunnel", true);
            const QByteArray line = head->left(head->indexOf("\r\n"));
            requestLines.append(line);
            // The client has to hand over the server's name, not an address it resolved itself.
            // For a server on port 8443 the expected line is "CONNECT ostrel.test:8443 HTTP/1.1".
            const QByteArray expected =
                "CONNECT ostrel.test:" + QByteArray::number(m_serverPort) + " HTTP/1.1";
            // The optional has three cases: nullopt goes on to tunnel, an empty array hangs up,
            // and other bytes are sent as they stand. A refusal is decided before the target is
            // compared, so it applies whatever was asked for.
            if (m_refusal) {
                if (m_refusal->isEmpty())
                    client->disconnectFromHost();
                else
                    client->write(*m_refusal);
                return;
            }
            // A request for another target fails visibly with a 502 instead of being carried to
            // the reference server, so a wrong name or port cannot pass as a working tunnel.
            if (line != expected) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            // The head ends with the four bytes of the blank line. Bytes already received after
            // them belong to the tunnel and are handed on, or the start of the client's stream
            // would be lost.
            tunnel(client, head->mid(end + 4));
        });
    }

    // Joins the client to the reference server and copies bytes both ways until either side
    // closes. The upstream socket is a child of the client socket, so it goes when the client
    // does.
    void tunnel(QTcpSocket* client, QByteArray early) {
        auto* upstream = new QTcpSocket(client);
        // The 200 goes out only once the server connection stands. Then the order matters: first
        // the bytes that came with the head, then those that gathered in the client's buffer
        // during the connect, so the server sees the stream as it was sent.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!early.isEmpty())
                upstream->write(early);
            upstream->write(client->readAll());
        });
        // Before the upstream is connected the data is left unread in the client's buffer, and the
        // connected handler above sends it on. Reading it here earlier would put it ahead of the
        // early bytes.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        // A close on either side is passed to the other, so neither end waits on a half-dead
        // tunnel. disconnectFromHost() lets data still waiting to be written go out first.
        connect(upstream, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, upstream,
                [upstream] { upstream->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress::LocalHost, quint16(m_serverPort));
    }

    QTcpServer m_server;
    int m_serverPort;
    std::optional<QByteArray> m_refusal;
};

// Sets environment variables for one test (nullopt: unset) and puts the old values back.
class EnvironmentOverride {
public:
    // Saves each variable's present state before changing it. The object has to outlive whatever
    // reads the environment during the test.
    explicit EnvironmentOverride(
        const QList<std::pair<QByteArray, std::optional<QByteArray>>>& values) {
        for (const auto& [name, value] : values) {
            // qgetenv() gives an empty array for an unset variable as well as for an empty one.
            // Asking first whether it is set lets the destructor unset what was not there before.
            m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional(qgetenv(name.constData()))
                                      : std::nullopt});
            set(name, value);
        }
    }
    // Restores in the order saved, which is right as long as each name occurs once in the list.
    // With a name given twice, the second saved value would be the first override.
    // proxyEnvironment() gives one entry per name.
    ~EnvironmentOverride() {
        for (const auto& [name, value] : m_saved)
            set(name, value);
    }

private:
    static void set(const QByteArray& name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// Every proxy variable unset except the ones given.
QList<std::pair<QByteArray, std::optional<QByteArray>>>
proxyEnvironment(const QList<std::pair<QByteArray, QByteArray>>& set) {
    QList<std::pair<QByteArray, std::optional<QByteArray>>> values;
    // Both spellings of each variable are cleared, so proxy settings of the machine that runs the
    // tests cannot change the outcome.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        values.append({QByteArray(name), std::nullopt});
    for (const auto& [name, value] : set) {
        // Only names from the list above can be given a value; another name is passed over
        // silently. With just https_proxy given, the other seven entries stay nullopt and are
        // unset.
        for (auto& entry : values) {
            if (entry.first == name)
                entry.second = value;
        }
    }
    return values;
}

// A client as the application builds it, with a transport created now (under the environment
// of the test) and a memory credential store.
struct Client : test::ClientFixture {
    // The same login and password as the account that initTestCase() creates. An
    // EnvironmentOverride has to be in place before this is constructed.
    explicit Client(const test::DevServerFixture& server) : ClientFixture(server) {
        state->loginIdController->setText(QStringLiteral("proxied"));
        state->passwordController->setText(QStringLiteral("proxied-password"));
    }
};

} // namespace

// All tests share one reference server and one account. Each sign-in test makes its own proxy,
// environment and client, so nothing about the proxy carries over from one row to the next.
class TestSystemProxy : public test::IntegrationTestCase {
    Q_OBJECT

private slots:
    void noProxyListNamesHosts_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty list") << ""
                                    << "api.example.com" << 443 << false;
        QTest::newRow("* names every host") << "*"
                                            << "api.example.com" << 443 << true;
        QTest::newRow("* in a list names every host") << "a.com,*"
                                                      << "api.example.com" << 443 << true;
        QTest::newRow("exact host") << "api.example.com"
                                    << "api.example.com" << 443 << true;
        QTest::newRow("case does not matter") << "API.Example.COM"
                                              << "api.example.com" << 443 << true;
        QTest::newRow("domain covers the hosts below it") << "example.com"
                                                          << "api.example.com" << 443 << true;
        QTest::newRow("leading dot covers the domain itself") << ".example.com"
                                                              << "example.com" << 443 << true;
        QTest::newRow("leading *. covers the hosts below it") << "*.example.com"
                                                              << "api.example.com" << 443 << true;
        // The entry is a plain text suffix of the host, but a match has to begin at a label
        // boundary, and "bad" is not a label of its own.
        QTest::newRow("no match inside a label") << "example.com"
                                                 << "badexample.com" << 443 << false;
        QTest::newRow("a host below is not its parent") << "api.example.com"
                                                        << "example.com" << 443 << false;
        QTest::newRow("trailing dots") << "example.com."
                                       << "api.example.com." << 443 << true;
        // Commas, spaces and tabs all separate entries, and the empty entry between two commas
        // names nothing. Only example.com matches here.
        QTest::newRow("commas and spaces") << " foo.org , ,example.com\tbar.net"
                                           << "api.example.com" << 443 << true;
        QTest::newRow("same port") << "api.example.com:443"
                                   << "api.example.com" << 443 << true;
        QTest::newRow("other port") << "api.example.com:8443"
                                    << "api.example.com" << 443 << false;
        // An entry whose port is not a number matches nothing; it is not taken as the host on
        // every port.
        QTest::newRow("unreadable port") << "api.example.com:https"
                                         << "api.example.com" << 443 << false;
        QTest::newRow("IPv4 address") << "10.1.2.3"
                                      << "10.1.2.3" << 443 << true;
        // The /8 compares the first eight bits only, the leading 10, so the remaining 1.2.3 does
        // not matter. In the next row 11 differs within those bits.
        QTest::newRow("IPv4 range") << "10.0.0.0/8"
                                    << "10.1.2.3" << 443 << true;
        QTest::newRow("outside the IPv4 range") << "10.0.0.0/8"
                                                << "11.1.2.3" << 443 << false;
        QTest::newRow("IPv4 address and port") << "10.1.2.3:443"
                                               << "10.1.2.3" << 443 << true;
        QTest::newRow("IPv4 address with a trailing dot") << "10.1.2.3."
                                                          << "10.1.2.3" << 443 << true;
        QTest::newRow("a host with a trailing dot names itself") << "10.1.2."
                                                                 << "10.1.2." << 443 << true;
        // The colons belong to the address. Were the last one read as the start of a port, the
        // entry would mean port 1 and miss 443.
        QTest::newRow("IPv6 address") << "::1"
                                      << "::1" << 443 << true;
        QTest::newRow("IPv6 in brackets with port") << "[2001:db8::1]:443"
                                                    << "2001:db8::1" << 443 << true;
        // fd12::5 and fd00:: share their first eight bits, fd.
        QTest::newRow("IPv6 range") << "fd00::/8"
                                    << "fd12::5" << 443 << true;
        QTest::newRow("an address entry never names a host name")
            << "10.1.2.3"
            << "10.1.2.3.example.com" << 443 << false;
        // Taken as a domain, "3" would cover any name whose last label is 3. The host is an
        // address, so suffix matching does not apply to it.
        QTest::newRow("a name entry never names an address") << "3"
                                                             << "10.1.2.3" << 443 << false;
        QTest::newRow("a range never names a host name") << "10.0.0.0/8"
                                                         << "ten.example.com" << 443 << false;
    }
    void noProxyListNamesHosts() {
        QFETCH(QString, list);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, matches);
        QCOMPARE(noProxyListMatches(list, host, port), matches);
    }

    void initTestCase() {
        QVERIFY(startServer());
        QVERIFY(
            m_server.createAccount(QStringLiteral("proxied"), QStringLiteral("proxied-password")));
    }
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { stopServer(); }

    // The variables name the proxy; a sign-in goes through it (one tunnel to the server's name
    // and port) or, when no_proxy names the server, straight to the server.
    void signInFollowsTheProxyVariables_data() {
        QTest::addColumn<QByteArray>("proxyVariable");
        QTest::addColumn<QByteArray>("noProxyVariable");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("https_proxy")
            << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray() << true;
        QTest::newRow("HTTPS_PROXY")
            << QByteArray("HTTPS_PROXY") << QByteArray("no_proxy") << QByteArray() << true;
        // The server does run on this machine, but the client asks for ostrel.test. Entries are
        // compared with that name and not with the address it resolves to, so none of the three
        // applies.
        QTest::newRow("no_proxy names other hosts")
            << QByteArray("https_proxy") << QByteArray("no_proxy")
            << QByteArray("localhost,127.0.0.1,example.com") << true;
        QTest::newRow("no_proxy names the host on another port")
            << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray("ostrel.test:1")
            << true;
        QTest::newRow("no_proxy names the host")
            << QByteArray("https_proxy") << QByteArray("no_proxy")
            << QByteArray("example.com,ostrel.test") << false;
        QTest::newRow("NO_PROXY names the host")
            << QByteArray("https_proxy") << QByteArray("NO_PROXY") << QByteArray("ostrel.test")
            << false;
        // "test" is the last label of ostrel.test, so the entry covers the server as a host below
        // that domain.
        QTest::newRow("no_proxy names the domain")
            << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray("test") << false;
        QTest::newRow("no_proxy is *")
            << QByteArray("https_proxy") << QByteArray("no_proxy") << QByteArray("*") << false;
    }
    void signInFollowsTheProxyVariables() {
        QFETCH(QByteArray, proxyVariable);
        QFETCH(QByteArray, noProxyVariable);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, throughProxy);
        // The order of these three lines is needed: the proxy must listen before its URL can go
        // into the environment, and the environment must be set before the client makes its
        // transport. They are torn down in reverse, the client first.
        ConnectProxy proxy(m_server.port(), std::nullopt);
        const EnvironmentOverride environment(
            proxyEnvironment({{proxyVariable, proxy.url()}, {noProxyVariable, noProxy}}));
        Client client(m_server);

        runTask(client.state->login(), 30s);

        QVERIFY2(client.ui.messages.isEmpty(), qPrintable(client.ui.messages.join(u'|')));
        QVERIFY(client.state->loggedIn);
        const QList<QByteArray> expected{
            "CONNECT ostrel.test:" + QByteArray::number(m_server.port()) + " HTTP/1.1"};
        // The whole list is compared, so a second tunnel fails the test as well as a missing one.
        // For a bypass the list must be empty, and together with loggedIn above that shows the
        // sign-in reached the server directly.
        QCOMPARE(proxy.requestLines, throughProxy ? expected : QList<QByteArray>());
    }

    // A proxy that refuses the tunnel ends the sign-in with the network failure's text, long
    // before the request's own time limit (15 s).
    void refusedTunnelEndsInTheNetworkFailure_data() {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("403") << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                             << "Proxy denied connection";
        QTest::newRow("407 without credentials")
            << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n")
            << "Proxy requires authentication";
        QTest::newRow("502") << QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                             << "Error communicating with HTTP proxy";
        QTest::newRow("closed without an answer")
            << QByteArray("") << "Proxy connection closed prematurely";
    }
    void refusedTunnelEndsInTheNetworkFailure() {
        QFETCH(QByteArray, refusal);
        QFETCH(QString, expected);
        ConnectProxy proxy(m_server.port(), refusal);
        const EnvironmentOverride environment(proxyEnvironment({{"https_proxy", proxy.url()}}));
        Client client(m_server);

        QElapsedTimer elapsed;
        elapsed.start();
        runTask(client.state->login(), 10s);

        // Staying under 10 seconds shows that the refusal itself ended the sign-in, not the
        // request's time limit.
        QVERIFY(elapsed.elapsed() < 10000);
        // Qt sets up a tunnel again when the proxy closed the connection; none reached the
        // server.
        QVERIFY(!proxy.requestLines.isEmpty());
        // The number of attempts is left open, but every one must have asked for the same target.
        for (const QByteArray& line : std::as_const(proxy.requestLines))
            QCOMPARE(line,
                     "CONNECT ostrel.test:" + QByteArray::number(m_server.port()) + " HTTP/1.1");
        QVERIFY(!client.state->loggedIn);
        QVERIFY(!client.state->busy);
        QCOMPARE(client.ui.messages, QStringList{expected});
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
