// The Qt HTTP transport against the real reference server over HTTPS: methods, statuses,
// redirects, certificates, time limits, streamed bodies and broken connections.
#include "devserver_fixture.h"
#include "integration_test_case.h"

#include "errors.h"
#include "platform/content_encoding.h"
#include "platform/qt_http_transport.h"
#include "run_task.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Sends requests through QtHttpTransport and checks the outcome: a response for an HTTP status, an
// exception for a time-out, a broken connection, a certificate problem or a local file that cannot
// be used. initTestCase starts the server and creates the account, group and folder whose token
// and id api() and upload() put into later requests. Cases make the server misbehave with
// armFault, and cleanup disarms it again after each one. DripServer serves the one case that needs
// a slow but steady body. The certificate and sent-once cases build their own transport, while the
// others share m_http.
Json jsonOf(const HttpResponse& response) {
    // Exceptions are switched off here, so a body that is not JSON gives a discarded value.
    // Calling value() on it still throws, because that works on objects only.
    return Json::parse(response.body.constData(), response.body.constData() + response.body.size(),
                       nullptr, false);
}

// An empty array means the file could not be opened; a real digest has 32 bytes, even for an empty
// file.
QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device piece by piece up to its end, so a large file is not held in memory.
    hash.addData(&file);
    return hash.result();
}

// Answers each request over plain HTTP with a body sent in `chunks` pieces, one every `gap`:
// a transfer that keeps moving for longer than a short time limit.
class DripServer : public QObject {
public:
    // No port is given to listen(), so the system picks a free one and url() asks for it
    // afterwards.
    DripServer(int chunks, std::chrono::milliseconds gap) : m_chunks(chunks), m_gap(gap) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes connections until none is pending, so several that arrive together are all
            // served.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/drip").arg(m_server.serverPort()));
    }
    // The full body a client must end up with, equal to what the timer in serve() writes: 20
    // chunks give 20,000 bytes.
    QByteArray body() const { return QByteArray(m_chunks * kChunk, 'd'); }

private:
    static constexpr int kChunk = 1000;

    // Answers one request on the socket and then closes it. The state of the exchange lives in the
    // lambdas and on the socket, so connections do not disturb each other.
    void serve(QTcpSocket* socket) {
        // The socket would otherwise belong to m_server; now it lives until this object is
        // destroyed.
        socket->setParent(this);
        // Shared with the lambda because the request may arrive in several pieces after serve()
        // has returned.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // A blank line ends the request headers, so nothing is answered before it arrives. The
            // property keeps later bytes from starting a second answer on the same socket.
            if (!request->contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            // The length is announced before any of the body exists, so the client can tell a
            // finished body from one that stopped early.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          QByteArray::number(m_chunks * kChunk) + "\r\nConnection: close\r\n\r\n");
            // A child of the socket, so it cannot fire after the socket is gone. The first chunk
            // follows one gap after the headers.
            auto* timer = new QTimer(socket);
            // The lambda is mutable because it keeps its own count of sent chunks between ticks.
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent = 0]() mutable {
                socket->write(QByteArray(kChunk, 'd'));
                // The last chunk stops the timer first, so nothing is written to a closing socket.
                // disconnectFromHost() still sends what is waiting in the write buffer before it
                // closes.
                if (++sent == m_chunks) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(m_gap);
        });
    }

    QTcpServer m_server;
    int m_chunks;
    std::chrono::milliseconds m_gap;
};

} // namespace

// Qt Test runs the slots in the order they are declared: initTestCase once, then init and cleanup
// around each case and each data row. The _data functions run after initTestCase, so they may use
// the server address and m_folderId.
class TestHttpTransport : public IntegrationTestCase {
    Q_OBJECT

    std::unique_ptr<QtHttpTransport> m_http;
    QString m_token;
    // Zero until initTestCase has created the folder; every upload and listing goes to this one
    // folder.
    qint64 m_folderId = 0;

    // Builds a request to the server with the API key and a 15-second limit. Without the token
    // only the Authorization header is left out; the key is still sent.
    HttpRequest api(const QByteArray& method, const QString& pathAndQuery,
                    bool withToken = true) const {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(m_server.baseUrl() + pathAndQuery);
        request.headers = {{"X-API-Key", m_server.apiKey().toUtf8()}};
        if (withToken)
            request.headers.append(
                std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + m_token.toUtf8()));
        // Must stay the last header, because upload() replaces the value of whatever comes last.
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.timeout = 15s;
        return request;
    }
    // Leaves the content to the caller, who sets either body or bodyFile. The relative path goes
    // into the query as it is, so it must not contain characters such as & or #.
    HttpRequest upload(const QString& relativePath) const {
        HttpRequest request = api("PUT", QStringLiteral("/sync/files?folder_id=%1&relative_path=%2")
                                             .arg(m_folderId)
                                             .arg(relativePath));
        // Overwrites the JSON content type set by api(); appending a second Content-Type header
        // would leave both in the request.
        request.headers.last().second = "application/octet-stream";
        return request;
    }

private slots:
    // The steps build on each other: the account gives the token and the owner of the group, and
    // the folder needs the group id. If a check fails here, Qt Test runs none of the cases.
    void initTestCase() {
        QVERIFY(startServer());
        const auto account =
            m_server.createAccount(QStringLiteral("transport"), QStringLiteral("transport-pw"));
        QVERIFY(account);
        m_token = account->token;
        const auto group = m_server.createGroup(QStringLiteral("Transport"), std::nullopt,
                                                {{account->id, QStringLiteral("owner")}});
        QVERIFY(group);
        // Created after the server started: it reads the development mapping now.
        m_http = std::make_unique<QtHttpTransport>();

        HttpRequest request = api("POST", QStringLiteral("/folders"));
        // A braced list of pairs that each start with a string becomes a JSON object, here with
        // the keys group_id and name.
        request.body =
            QByteArray::fromStdString(Json{{"group_id", *group}, {"name", "desktop"}}.dump());
        const HttpResponse response = runTask(m_http->send(request));
        QCOMPARE(response.status, 201);
        QCOMPARE(response.contentType, QByteArray("application/json"));
        // A missing id becomes 0, which the next check rejects.
        m_folderId = jsonOf(response).value("id", qint64{0});
        QVERIFY(m_folderId > 0);
    }

    void init() { QVERIFY(beginTest()); }

    // Runs after a failed case too. A failed QVERIFY leaves its function at once, so a case may
    // never reach its own clearFaults(), and an armed fault would spoil the next one.
    void cleanup() {
        endTest();
        QVERIFY(m_server.clearFaults());
    }
    void cleanupTestCase() {
        // The transport goes first, while the server its connections lead to is still running.
        m_http.reset();
        stopServer();
    }

    // The counts of one and zero files hold because no earlier case uploads into the folder. Later
    // cases leave their files there, so a new case that uploads belongs after this one.
    void uploadListDownloadDelete() {
        HttpRequest put = upload(QStringLiteral("notes/a.txt"));
        put.body = "hello, server";
        const HttpResponse created = runTask(m_http->send(put));
        QCOMPARE(created.status, 201);
        const qint64 fileId = jsonOf(created).value("id", qint64{0});

        const HttpResponse listed = runTask(
            m_http->send(api("GET", QStringLiteral("/sync/files?folder_id=%1").arg(m_folderId))));
        QCOMPARE(listed.status, 200);
        const Json list = jsonOf(listed);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(list[0].value("relative_path", "")),
                 QStringLiteral("notes/a.txt"));
        // "hello, server" is 13 bytes long.
        QCOMPARE(list[0].value("size_bytes", 0), 13);

        const HttpResponse downloaded = runTask(
            m_http->send(api("GET", QStringLiteral("/sync/files/%1/download").arg(fileId))));
        QCOMPARE(downloaded.status, 200);
        QCOMPARE(downloaded.body, QByteArray("hello, server"));

        const HttpResponse deleted =
            runTask(m_http->send(api("DELETE", QStringLiteral("/sync/files/%1").arg(fileId))));
        QCOMPARE(deleted.status, 200);
        QCOMPARE(jsonOf(deleted).value("deleted", false), true);
        const HttpResponse empty = runTask(
            m_http->send(api("GET", QStringLiteral("/sync/files?folder_id=%1").arg(m_folderId))));
        QCOMPARE(jsonOf(empty).size(), std::size_t(0));
    }

    // A request that names its own Accept-Encoding gets the body as sent, with its coding, to
    // inflate where it chooses; the same answer asked for without one is inflated by Qt.
    void ownAcceptEncodingKeepsTheBodyAsSent() {
        // Puts a file into the folder so that the listing has an entry to compare.
        HttpRequest put = upload(QStringLiteral("coded/a.txt"));
        put.body = "coded";
        QCOMPARE(runTask(m_http->send(put)).status, 201);
        const QString listing = QStringLiteral("/sync/files?folder_id=%1").arg(m_folderId);

        const HttpResponse plain = runTask(m_http->send(api("GET", listing)));
        QCOMPARE(plain.status, 200);
        QVERIFY(plain.contentEncoding.isEmpty());
        QVERIFY(plain.body.startsWith('['));

        HttpRequest request = api("GET", listing);
        // Setting this header by hand switches off Qt's automatic inflating.
        request.headers.append(std::pair<QByteArray, QByteArray>("Accept-Encoding", "gzip"));
        const HttpResponse coded = runTask(m_http->send(request));
        QCOMPARE(coded.status, 200);
        QCOMPARE(coded.contentEncoding, QByteArray("gzip"));
        // Every gzip stream starts with these two bytes, so the body is still compressed.
        QVERIFY(coded.body.startsWith("\x1f\x8b"));
        // Both requests must see the same listing, so nothing may be uploaded or deleted between
        // them.
        QCOMPARE(decodeContent(coded.body, coded.contentEncoding), plain.body);
    }

    // Any answer with a status is a response for the caller to read, not a failure; a redirect
    // is one of them and is never followed (it would carry the token and key elsewhere).
    void statusesComeBackAsResponses_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("faultJson");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("401 without a token")
            << "/groups" << false << QString() << 401 << "Not authenticated";
        QTest::newRow("404 for an unknown path")
            << "/nowhere" << true << QString() << 404 << "Not Found";
        // The answer body is itself JSON text inside the fault, hence the inner dump(): a fault
        // with "busy" makes the server send {"detail": "busy"}.
        const auto fault = [](int status, const char* detail) {
            return Json{{"method", "GET"},
                        {"path", "/groups"},
                        {"status", status},
                        {"body", Json{{"detail", detail}}.dump()}};
        };
        QTest::newRow("503 injected")
            << "/groups" << true << QString::fromStdString(fault(503, "busy").dump()) << 503
            << "busy";
        // Followed, the request would end at the listing with 200.
        Json redirect = fault(302, "moved");
        // An absolute address on the same server that would accept the token and key, so a
        // followed redirect would succeed and show up as a wrong status.
        redirect["location"] = (m_server.baseUrl() + QStringLiteral("/sync/files")).toStdString();
        QTest::newRow("302 not followed")
            << "/groups" << true << QString::fromStdString(redirect.dump()) << 302 << "moved";
    }
    void statusesComeBackAsResponses() {
        QFETCH(QString, path);
        QFETCH(bool, withToken);
        QFETCH(QString, faultJson);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // Rows without a fault test the server's own answer.
        if (!faultJson.isEmpty())
            QVERIFY(m_server.armFault(Json::parse(faultJson.toStdString())));

        const HttpResponse response = runTask(m_http->send(api("GET", path, withToken)));
        QCOMPARE(response.status, status);
        // A redirect must not count as ok() either, although it is no error status.
        QVERIFY(!response.ok());
        QCOMPARE(QString::fromStdString(jsonOf(response).value("detail", "")), detail);
    }

    void untrustedCertificateFails_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trustServerCa");
        QTest::newRow("certificate authority not trusted") << "ostrel.test" << false;
        QTest::newRow("host name not on the certificate") << "elsewhere.test" << true;
    }
    // Each row breaks one part of the check. In the second row the authority is trusted, so only
    // the host name is left to refuse.
    void untrustedCertificateFails() {
        QFETCH(QString, host);
        QFETCH(bool, trustServerCa);
        DevNetworkMapping mapping;
        // Leads the made-up host name to the local server without a DNS lookup, so the connection
        // gets as far as the TLS handshake.
        mapping.resolve =
            DevNetworkMapping::Resolve{host, m_server.port(), QStringLiteral("127.0.0.1")};
        if (trustServerCa)
            mapping.caFile = m_server.caPath();
        QtHttpTransport transport(mapping);
        HttpRequest request = api("GET", QStringLiteral("/groups"));
        // Changes the host alone; the port and path stay as api() set them.
        request.url.setHost(host);
        try {
            runTask(transport.send(request));
            QFAIL("the request went through");
        } catch (const NetworkError& error) {
            // A refused connection or a failed lookup could also end in a NetworkError, so the
            // text must show that TLS was the reason.
            QVERIFY2(error.text().contains(u"SSL", Qt::CaseInsensitive), qPrintable(error.text()));
        }
    }

    void timeLimitPassesDuringAServerDelay_data() {
        QTest::addColumn<bool>("countsInactivity");
        QTest::addColumn<QString>("message");
        QTest::newRow("total") << false << "Timed out after 300 ms";
        QTest::newRow("inactivity") << true << "Timed out: no data moved for 300 ms";
    }
    void timeLimitPassesDuringAServerDelay() {
        QFETCH(bool, countsInactivity);
        QFETCH(QString, message);
        // The delay is far longer than the 300 ms limit, so the limit has to end the request under
        // either way of counting.
        QVERIFY(m_server.armFault(
            Json{{"method", "GET"}, {"path", "/groups"}, {"kind", "delay"}, {"delay_ms", 5000}}));
        HttpRequest request = api("GET", QStringLiteral("/groups"));
        request.timeout = 300ms;
        request.timeoutCountsInactivity = countsInactivity;
        QElapsedTimer clock;
        clock.start();
        try {
            runTask(m_http->send(request));
            QFAIL("no time-out");
        } catch (const TimeoutError& error) {
            QCOMPARE(error.text(), message);
        }
        // 4000 ms lies below the server's 5000 ms delay, so waiting for the answer fails here,
        // while a slow machine still has ample room above 300 ms.
        QVERIFY2(clock.elapsed() < 4000, "the request waited for the server instead of its limit");
    }

    // A body that keeps arriving for longer than the limit: a total limit ends it, an
    // inactivity limit lets it finish.
    void inactivityLimitRestartsWhileBytesMove_data() {
        QTest::addColumn<bool>("countsInactivity");
        QTest::newRow("total limit ends it") << false;
        QTest::newRow("inactivity limit lets it finish") << true;
    }
    void inactivityLimitRestartsWhileBytesMove() {
        QFETCH(bool, countsInactivity);
        // The drip server shares this thread and so sends only while runTask() lets events run.
        // Each 50 ms gap is well inside the 400 ms limit, but the whole body takes about 1000 ms.
        DripServer drip(20, 50ms); // about one second in all
        HttpRequest request;
        request.url = drip.url();
        request.timeout = 400ms;
        request.timeoutCountsInactivity = countsInactivity;
        qint64 lastProgress = 0;
        request.downloadProgress = [&](qint64 done, qint64) {
            lastProgress = done;
        };
        if (countsInactivity) {
            const HttpResponse response = runTask(m_http->send(request));
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, drip.body());
            // The last progress report must cover the whole body, 20,000 bytes.
            QCOMPARE(lastProgress, drip.body().size());
        } else {
            QVERIFY_THROWS_EXCEPTION(TimeoutError, runTask(m_http->send(request)));
        }
    }

    // 24 MiB go up from a file and come back into a file, byte for byte, without passing
    // through the response body.
    void streamedUploadAndDownload() {
        const QString source = m_home->filePath(QStringLiteral("source.bin"));
        // The extra 17 bytes make the last block a partial one: 24 full blocks of 1 MiB, then a
        // 25th write of 17 bytes.
        const qint64 size = 24 * 1024 * 1024 + 17;
        {
            // Closed at the end of this scope, which flushes it before the transport opens the
            // same path.
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            for (qint64 written = 0; written < size; written += block.size()) {
                // fillRange() counts in 32-bit words, so a block of 1,048,576 bytes takes 262,144
                // of them. Fresh random data in each block makes a lost, repeated or swapped block
                // change the hash.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                      block.size() / 4);
                QVERIFY(file.write(block.constData(), qMin<qint64>(block.size(), size - written)) >
                        0);
            }
        }
        HttpRequest put = upload(QStringLiteral("big/source.bin"));
        put.bodyFile = source;
        put.timeout = 30s;
        // The 30 seconds limit a stall, not the whole transfer, so a slow machine does not fail
        // the case.
        put.timeoutCountsInactivity = true;
        qint64 uploaded = 0;
        put.uploadProgress = [&](qint64 done, qint64) {
            uploaded = done;
        };
        const HttpResponse created = runTask(m_http->send(put));
        QCOMPARE(created.status, 201);
        QCOMPARE(jsonOf(created).value("size_bytes", qint64{0}), size);
        QCOMPARE(uploaded, size);

        const QString target = m_home->filePath(QStringLiteral("target.bin"));
        { // a longer old file is truncated
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Writing over this file without truncating it would leave 4096 old bytes at the end,
            // which the size check below would catch.
            QVERIFY(old.resize(size + 4096));
        }
        HttpRequest get = api(
            "GET", QStringLiteral("/sync/files/%1/download").arg(jsonOf(created).value("id", 0)));
        get.responseFile = target;
        get.timeout = 30s;
        get.timeoutCountsInactivity = true;
        const HttpResponse downloaded = runTask(m_http->send(get));
        QCOMPARE(downloaded.status, 200);
        // The content belongs in the file only; a copy in the body would mean it was held in
        // memory as well.
        QVERIFY(downloaded.body.isEmpty());
        QCOMPARE(QFileInfo(target).size(), size);
        QCOMPARE(sha256OfFile(target), sha256OfFile(source));
    }

    // The response file is meant for the content of a successful answer. An error answer goes into
    // the body, where the caller can read its detail, and the existing file keeps its content.
    void failedDownloadLeavesTheFileAlone() {
        const QString target = m_home->filePath(QStringLiteral("kept.txt"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous content");
        }
        HttpRequest get = api("GET", QStringLiteral("/sync/files/999999/download"));
        get.responseFile = target;
        const HttpResponse response = runTask(m_http->send(get));
        QCOMPARE(response.status, 404);
        QCOMPARE(QString::fromStdString(jsonOf(response).value("detail", "")),
                 QStringLiteral("File not found"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous content"));
    }

    // A connection that breaks is a network failure, also after a 200 status line: a cut-off
    // body must never pass for a complete one.
    void brokenConnectionFails_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("intoFile");
        QTest::newRow("dropped before any answer") << "drop" << false;
        QTest::newRow("body cut off") << "cut_off" << false;
        QTest::newRow("body cut off while streaming into a file") << "cut_off" << true;
    }
    void brokenConnectionFails() {
        QFETCH(QString, kind);
        QFETCH(bool, intoFile);
        // Until cleared: Qt sends an idempotent request again once when the connection closes
        // before an answer.
        QVERIFY(m_server.armFault(Json{
            {"method", "GET"}, {"path", "/groups"}, {"kind", kind.toStdString()}, {"times", 0}}));
        HttpRequest request = api("GET", QStringLiteral("/groups"));
        // Only the exception is checked in this row, not what is left in the file.
        if (intoFile)
            request.responseFile = m_home->filePath(QStringLiteral("partial.json"));
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(m_http->send(request)));
        // The connection pool recovers: the next request goes through.
        QVERIFY(m_server.clearFaults());
        QCOMPARE(runTask(m_http->send(api("GET", QStringLiteral("/groups")))).status, 200);
    }

    // A request that changes the server reaches it at most once: when the connection closes
    // before any answer, the request fails with a network failure and is not sent again, on a
    // brand-new connection as on one kept alive from an earlier request. Every arrival is
    // dropped, so each attempt Qt makes shows in the server's log.
    void changingRequestReachesTheServerOnce_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("bodyFromFile");
        QTest::addColumn<bool>("reusedConnection");
        const QByteArray signIn = R"({"login_id": "transport", "password": "transport-pw"})";
        const QByteArray signUp =
            R"({"login_id": "dropped", "password": "pw", "name": "D", "email": "d@example.com"})";
        const QByteArray reset = R"({"login_id": "transport", "email": "t@example.com"})";
        const QString put = QStringLiteral("/sync/files?folder_id=%1&relative_path=dropped.txt");
        // Six requests, each on both kinds of connection, give twelve rows.
        for (const bool reused : {false, true}) {
            const char* connection = reused ? ", kept-alive connection" : ", new connection";
            // Returns a pointer because a plain lambda would return the row by value. The name is
            // built from a temporary string, which newRow() copies.
            const auto row = [&](const char* name) {
                return &QTest::newRow((QByteArray(name) + connection).constData());
            };
            *row("sign-in") << QByteArray("POST") << "/auth/login" << signIn << false << reused;
            *row("sign-up") << QByteArray("POST") << "/auth/register" << signUp << false << reused;
            *row("reset request") << QByteArray("POST") << "/auth/password-reset" << reset << false
                                  << reused;
            *row("upload") << QByteArray("PUT") << put.arg(m_folderId) << QByteArray("upload body")
                           << false << reused;
            *row("upload streamed from a file") << QByteArray("PUT") << put.arg(m_folderId)
                                                << QByteArray(300000, 'u') << true << reused;
            *row("delete") << QByteArray("DELETE") << "/sync/files/424242" << QByteArray() << false
                           << reused;
        }
    }
    void changingRequestReachesTheServerOnce() {
        QFETCH(QByteArray, method);
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, body);
        QFETCH(bool, bodyFromFile);
        QFETCH(bool, reusedConnection);
        // The fault and the log line are matched on the path alone, so "/sync/files?folder_id=3"
        // becomes "/sync/files".
        const QString path = pathAndQuery.section(u'?', 0, 0);

        // A transport of its own: its first request opens a new connection.
        QtHttpTransport http;
        // Leaves an open connection in the pool for the tested request to use.
        if (reusedConnection)
            QCOMPARE(runTask(http.send(api("GET", QStringLiteral("/groups")))).status, 200);
        // Rows repeat the same method and path, so only log text after this point may be counted.
        const qsizetype logStart = m_server.serverLog().size();
        QVERIFY(m_server.armFault(Json{{"method", method.toStdString()},
                                       {"path", path.toStdString()},
                                       {"kind", "drop"},
                                       {"times", 0}}));

        // The /auth requests go out without a token, as they would from a user who is not signed
        // in.
        HttpRequest request = api(method, pathAndQuery, path.startsWith(u"/sync"));
        if (bodyFromFile) {
            request.bodyFile = m_home->filePath(QStringLiteral("body.bin"));
            // Closed when this block ends, so all 300,000 bytes are on disk before the request is
            // sent.
            QFile file(request.bodyFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(body), body.size());
        } else {
            request.body = body;
        }
        try {
            runTask(http.send(request));
            QFAIL("a dropped request came back as a response");
        } catch (const NetworkError& failure) {
            // The failure must also carry a message.
            QVERIFY2(!QString::fromUtf8(failure.what()).isEmpty(), failure.what());
        }

        // Cleared, the same transport goes on working; the server's answer to it comes after
        // every attempt at the dropped request was logged.
        QVERIFY(m_server.clearFaults());
        QCOMPARE(runTask(http.send(api("GET", QStringLiteral("/groups")))).status, 200);
        // The closing space ends the path, so a longer path with the same beginning does not
        // match.
        const QByteArray line = "devserver: " + method + ' ' + path.toUtf8() + ' ';
        // The log may lag behind the response, so it is polled instead of read once.
        QTRY_VERIFY(m_server.serverLog().mid(logStart).contains("devserver: GET /groups 200"));
        // Zero would mean the request never arrived and the fault proved nothing; two would mean
        // it was sent again.
        QCOMPARE(m_server.serverLog().mid(logStart).count(line), 1);
    }

    // Problems with local files are reported as FileSystemError, so a caller can tell them from
    // network failures. The upload case also checks that the error carries the system's code and
    // the path.
    void localFileFailures() {
        HttpRequest put = upload(QStringLiteral("missing.bin"));
        put.bodyFile = m_home->filePath(QStringLiteral("missing.bin"));
        try {
            runTask(m_http->send(put));
            QFAIL("a missing body file was sent");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.osErrorCode(), ENOENT);
            QCOMPARE(error.path(), put.bodyFile);
        }

        HttpRequest get = api("GET", QStringLiteral("/groups"));
        // The parent directory does not exist, so the file cannot be created although the request
        // itself is valid.
        get.responseFile = m_home->filePath(QStringLiteral("no-such-directory/groups.json"));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, runTask(m_http->send(get)));
    }
};

// Gives the cases a QCoreApplication, and with it an event loop, without needing a display.
QTEST_GUILESS_MAIN(TestHttpTransport)
#include "tst_http_transport.moc"
