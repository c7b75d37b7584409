/*
 * Runs an ostrel_devserver process for tests and talks to it over HTTPS. start() launches it,
 * reads the port and CA path from its first stdout line, then points the process environment at
 * it; stop() ends the process but leaves the environment and data directory as they are, so
 * start() can follow again. The account, group, quota and fault helpers all go through request(),
 * which needs the port and TLS settings start() stored, while seedFiles() writes to the SQLite
 * file directly. Stderr gathers in one growing log that outlives restarts of the server.
 */
#include "devserver_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <sqlite3.h>

namespace ostrel::test {
namespace {

const QByteArray resolveVariable = "OSTREL_DEV_RESOLVE";
const QByteArray caVariable = "OSTREL_DEV_CA_FILE";
const QByteArray noProxyVariable = "no_proxy";

} // namespace

// With exceptions turned off, a body that is not JSON gives a discarded value. is_object() is
// false for it, which is how accountFrom() turns a malformed answer into no account.
nlohmann::ordered_json DevServerFixture::Reply::json() const {
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr,
                                         false);
}

DevServerFixture::DevServerFixture() : DevServerFixture(Options{}) {}

DevServerFixture::DevServerFixture(Options options) : m_options(std::move(options)) {
    // The set-up requests go straight to the server on loopback, whatever proxy is configured.
    m_network.setProxy(QNetworkProxy::NoProxy);
    // The temporary path is written back into the options, so start(), dataDir() and seedFiles()
    // read one field in both cases. A directory given by the caller leaves m_tempDir null and is
    // not removed here.
    if (m_options.dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_options.dataDir = m_tempDir->path();
    }
}

DevServerFixture::~DevServerFixture() {
    // The order matters: the log is printed first, then the server is stopped, then the variables
    // are put back. The members go after this body, so the temporary directory is removed only
    // once stop() has dealt with the process that writes to it.
    if (QTest::currentTestFailed() && !serverLog().isEmpty())
        std::fprintf(stderr, "--- devserver log ---\n%s--- end of devserver log ---\n",
                     serverLog().constData());
    stop();
    restoreEnvironment();
}

QString DevServerFixture::baseUrl() const {
    return QStringLiteral("https://ostrel.test:%1").arg(m_port);
}

QString DevServerFixture::dataDir() const {
    return m_options.dataDir;
}

QByteArray DevServerFixture::serverLog() {
    if (m_process) {
        // Take everything the server has written so far, not only what the event loop has
        // happened to read: a test that marks where its own lines begin must not later find an
        // earlier test's lines after the mark.
        const QProcess::ProcessChannel channel = m_process->readChannel();
        // waitForReadyRead() watches the current read channel only, so stderr has to be the
        // current one while the loop drains it. A limit of 0 means it takes what is pending and
        // does not block.
        m_process->setReadChannel(QProcess::StandardError);
        while (m_process->waitForReadyRead(0)) {
        }
        m_process->setReadChannel(channel);
        // Bytes move from the process's buffer to m_log and are never taken out of it, so a mark,
        // being a byte offset, stays valid through later reads and restarts.
        m_log += m_process->readAllStandardError();
    }
    return m_log;
}

bool DevServerFixture::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

bool DevServerFixture::start() {
    if (isRunning())
        return true;
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    // Port 0 leaves the choice of a free port to the other side, so the real number is known only
    // from the listening line parsed below.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          m_options.dataDir};
    if (m_options.seedDemo)
        arguments << QStringLiteral("--seed") << QStringLiteral("demo");
    arguments << QStringLiteral("--api-key") << m_options.apiKey;
    arguments << m_options.extraArguments;
    m_process->start(QStringLiteral(OSTREL_DEVSERVER_BIN), arguments);
    // On this failure m_process stays set but is not running, so isRunning() is false and a later
    // start() replaces it.
    if (!m_process->waitForStarted(static_cast<int>(m_options.startLimit.count()))) {
        m_error = QStringLiteral("cannot start ostrel_devserver: ") + m_process->errorString();
        return false;
    }

    // The one line on stdout: "listening https://ostrel.test:PORT ca=DIR/ca.pem".
    static const QRegularExpression listening(
        QStringLiteral(R"(^listening https://ostrel\.test:(\d+) ca=(.+)$)"));
    // This limit begins anew after the process has started, so with the default of 20000 ms
    // start() can take up to about 40 s: 20 s to start and 20 s to print the line.
    const QDeadlineTimer deadline(m_options.startLimit);
    QByteArray output;
    // The line may arrive in pieces, so output is collected until a newline is seen. A server that
    // exits early ends the wait at the state check instead of using up the whole limit.
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            // The message is built before stop(), which destroys m_process. The stderr text read
            // here goes into m_error and is therefore not in m_log.
            m_error = QStringLiteral("ostrel_devserver printed no listening line: ") +
                      QString::fromUtf8(m_process->readAllStandardError());
            stop();
            return false;
        }
        m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        output += m_process->readAllStandardOutput();
    }
    const auto match = listening.match(QString::fromUtf8(output.left(output.indexOf('\n'))));
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(output);
        stop();
        return false;
    }
    m_port = match.captured(1).toInt();
    m_caPath = match.captured(2);

    m_ssl = QSslConfiguration::defaultConfiguration();
    // This replaces the default CA list, so request() accepts only certificates that lead to this
    // server's CA. It is done on each successful start, since the path comes from that run's line.
    m_ssl.setCaCertificates(QSslCertificate::fromPath(m_caPath));
    setEnvironment();
    return true;
}

void DevServerFixture::stop() {
    if (!m_process)
        return;
    // Up to 10 s for a normal exit, then a kill and up to 5 s more, so a hanging server holds the
    // test up for about 15 s at most.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // What the server wrote while shutting down is still in the process's buffer and would be lost
    // with reset().
    m_log += m_process->readAllStandardError();
    m_process.reset();
}

void DevServerFixture::setEnvironment() {
    // Saved once until restoreEnvironment() runs. A second start() would otherwise save the
    // fixture's own values as the ones to restore.
    if (!m_environmentSaved) {
        // noProxyVariable must stay last in this list: the code below takes its saved value with
        // back().
        for (const QByteArray& name : {resolveVariable, caVariable, noProxyVariable})
            m_savedEnvironment.append({name, qEnvironmentVariableIsSet(name.constData())
                                                 ? std::optional(qgetenv(name.constData()))
                                                 : std::nullopt});
        m_environmentSaved = true;
    }
    qputenv(resolveVariable.constData(),
            QStringLiteral("ostrel.test:%1:127.0.0.1").arg(m_port).toUtf8());
    qputenv(caVariable.constData(), m_caPath.toUtf8());
    // The server is on this machine: a proxy the environment names (and the client follows)
    // would not reach it. The list given before stays in force for every other host.
    QByteArray noProxy = "ostrel.test";
    // The saved value is used, not the current one, so restarts don't add the host twice. NO_PROXY
    // counts only when no_proxy was not set at all. A saved "localhost" gives
    // "ostrel.test,localhost".
    const QByteArray given = m_savedEnvironment.back().second.value_or(qgetenv("NO_PROXY"));
    if (!given.isEmpty())
        noProxy += ',' + given;
    qputenv(noProxyVariable.constData(), noProxy);
}

void DevServerFixture::restoreEnvironment() {
    // A variable that was not set is removed again rather than left empty, since programs can tell
    // the two apart. With nothing saved the loop does nothing, so the destructor may call this
    // even when start() never succeeded.
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    m_savedEnvironment.clear();
    m_environmentSaved = false;
}

DevServerFixture::Reply DevServerFixture::request(const QByteArray& method,
                                                  const QString& pathAndQuery,
                                                  const QByteArray& body, const QString& token,
                                                  const QByteArray& contentType,
                                                  std::chrono::milliseconds limit) {
    // The connection goes to 127.0.0.1 while the certificate is checked for ostrel.test.
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port) + pathAndQuery));
    request.setPeerVerifyName(QStringLiteral("ostrel.test"));
    request.setSslConfiguration(m_ssl);
    request.setRawHeader("X-API-Key", apiKey().toUtf8());
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Content-Type", contentType);

    QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(limit);
    // A reply that has already finished will not emit finished() again, so entering the loop would
    // then last until the timer. Otherwise whichever comes first, the answer or the limit, ends
    // the loop. Other events of this thread are handled meanwhile.
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("no answer within the time limit");
    } else {
        // Qt also reports an HTTP status such as 404 as a network error. The error text is kept
        // only when there is no status, so a 404 comes back as status 404 with its body and an
        // empty error.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && result.status == 0)
            result.error = reply->errorString();
    }
    // The reply is deleted later from the event loop, not here; its body has been copied into the
    // result by then.
    reply->deleteLater();
    return result;
}

bool DevServerFixture::armFault(const nlohmann::ordered_json& fault) {
    return request("POST", QStringLiteral("/__faults"), QByteArray::fromStdString(fault.dump()))
               .status == 201;
}

bool DevServerFixture::clearFaults() {
    return request("DELETE", QStringLiteral("/__faults")).status == 200;
}

namespace {

std::optional<DevServerFixture::Account> accountFrom(const DevServerFixture::Reply& reply) {
    if (reply.status < 200 || reply.status > 299)
        return std::nullopt;
    const auto json = reply.json();
    // The keys are checked first because operator[] on a const object requires the key to exist. A
    // member without an id gives id 0.
    if (!json.is_object() || !json.contains("member") || !json.contains("token"))
        return std::nullopt;
    return DevServerFixture::Account{json["member"].value("id", qint64{0}),
                                     QString::fromStdString(json["token"].get<std::string>())};
}

} // namespace

std::optional<DevServerFixture::Account> DevServerFixture::signIn(const QString& loginId,
                                                                  const QString& password) {
    const nlohmann::ordered_json body{{"login_id", loginId.toStdString()},
                                      {"password", password.toStdString()}};
    return accountFrom(
        request("POST", QStringLiteral("/auth/login"), QByteArray::fromStdString(body.dump())));
}

std::optional<DevServerFixture::Account> DevServerFixture::createAccount(const QString& loginId,
                                                                         const QString& password,
                                                                         const QString& name) {
    const nlohmann::ordered_json body{
        {"login_id", loginId.toStdString()},
        {"password", password.toStdString()},
        {"name", (name.isEmpty() ? loginId : name).toStdString()},
        {"email", (loginId + QStringLiteral("@ostrel.test")).toStdString()}};
    return accountFrom(
        request("POST", QStringLiteral("/auth/register"), QByteArray::fromStdString(body.dump())));
}

std::optional<qint64>
DevServerFixture::createGroup(const QString& name, std::optional<qint64> parentId,
                              const QList<std::pair<qint64, QString>>& members) {
    nlohmann::ordered_json body{{"name", name.toStdString()}};
    // Without a parent the key is left out altogether, while members is sent even when there are
    // none, as an empty array.
    if (parentId)
        body["parent_id"] = *parentId;
    body["members"] = nlohmann::ordered_json::array();
    for (const auto& [memberId, role] : members)
        body["members"].push_back({{"member_id", memberId}, {"role", role.toStdString()}});
    const Reply reply =
        request("POST", QStringLiteral("/__admin/groups"), QByteArray::fromStdString(body.dump()));
    if (reply.status != 201)
        return std::nullopt;
    return reply.json().value("id", qint64{0});
}

bool DevServerFixture::setQuota(qint64 memberId, std::optional<qint64> quotaBytes) {
    // The key is always sent: a quota of 1048576 goes out as that number, no quota as an explicit
    // null.
    const nlohmann::ordered_json body{
        {"quota_bytes", quotaBytes ? nlohmann::ordered_json(*quotaBytes) : nullptr}};
    return request("PUT", QStringLiteral("/__admin/members/%1/quota").arg(memberId),
                   QByteArray::fromStdString(body.dump()))
               .status == 200;
}

bool DevServerFixture::seedFiles(qint64 folderId, qint64 uploaderId,
                                 const QList<std::pair<QString, qint64>>& files) {
    const QByteArray database = QFile::encodeName(dataDir() + QStringLiteral("/devserver.sqlite3"));
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing database is an error and no empty file is made. The
    // handle is closed after a failure too, because SQLite may have allocated it; closing null
    // does nothing.
    if (sqlite3_open_v2(database.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* insert = nullptr;
    // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer, up to the 10 s
    // set above, happens here and not in the middle of the inserts. If this or the prepare fails,
    // the loop below stops before it binds anything.
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO files (folder_id, relative_path, uploader_member_id, "
                                 "size_bytes, modified_at, uploaded_at, blob_name) "
                                 "VALUES (?, ?, ?, ?, '2024-03-01T09:05:03.250Z', "
                                 "'2024-03-01T09:05:04.000Z', "
                                 "'00000000000000000000000000000000.bin')",
                                 -1, &insert, nullptr) == SQLITE_OK;
    for (const auto& [relativePath, size] : files) {
        if (!ok)
            break;
        const QByteArray path = relativePath.toUtf8();
        sqlite3_bind_int64(insert, 1, folderId);
        sqlite3_bind_text(insert, 2, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, uploaderId);
        sqlite3_bind_int64(insert, 4, size);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // A statement that has been stepped must be reset before new values can be bound for the
        // next file.
        sqlite3_reset(insert);
    }
    // The statement has to go before sqlite3_close(), which refuses to close a connection that
    // still has one. After a failed insert COMMIT is skipped and closing rolls the transaction
    // back, so either all files are added or none.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace ostrel::test
