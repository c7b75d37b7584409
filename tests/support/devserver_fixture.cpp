#include "devserver_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace ostrel::test {
namespace {

const QByteArray resolveVariable = "OSTREL_DEV_RESOLVE";
const QByteArray caVariable = "OSTREL_DEV_CA_FILE";

} // namespace

nlohmann::ordered_json DevServerFixture::Reply::json() const {
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr,
                                         false);
}

DevServerFixture::DevServerFixture() : DevServerFixture(Options{}) {}

DevServerFixture::DevServerFixture(Options options) : m_options(std::move(options)) {
    if (m_options.dataDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_options.dataDir = m_tempDir->path();
    }
}

DevServerFixture::~DevServerFixture() {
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
    if (m_process)
        m_log += m_process->readAllStandardError();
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
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          m_options.dataDir};
    if (m_options.seedDemo)
        arguments << QStringLiteral("--seed") << QStringLiteral("demo");
    arguments << m_options.extraArguments;
    m_process->start(QStringLiteral(OSTREL_DEVSERVER_BIN), arguments);
    if (!m_process->waitForStarted(static_cast<int>(m_options.startLimit.count()))) {
        m_error = QStringLiteral("cannot start ostrel_devserver: ") + m_process->errorString();
        return false;
    }

    // The one line on stdout: "listening https://ostrel.test:PORT ca=DIR/ca.pem".
    static const QRegularExpression listening(
        QStringLiteral(R"(^listening https://ostrel\.test:(\d+) ca=(.+)$)"));
    const QDeadlineTimer deadline(m_options.startLimit);
    QByteArray output;
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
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
    m_ssl.setCaCertificates(QSslCertificate::fromPath(m_caPath));
    setEnvironment();
    return true;
}

void DevServerFixture::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_log += m_process->readAllStandardError();
    m_process.reset();
}

void DevServerFixture::setEnvironment() {
    if (!m_environmentSaved) {
        for (const QByteArray& name : {resolveVariable, caVariable})
            m_savedEnvironment.append({name, qEnvironmentVariableIsSet(name.constData())
                                                 ? std::optional(qgetenv(name.constData()))
                                                 : std::nullopt});
        m_environmentSaved = true;
    }
    qputenv(resolveVariable.constData(),
            QStringLiteral("ostrel.test:%1:127.0.0.1").arg(m_port).toUtf8());
    qputenv(caVariable.constData(), m_caPath.toUtf8());
}

void DevServerFixture::restoreEnvironment() {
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
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("no answer within the time limit");
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && result.status == 0)
            result.error = reply->errorString();
    }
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
    const nlohmann::ordered_json body{
        {"quota_bytes", quotaBytes ? nlohmann::ordered_json(*quotaBytes) : nullptr}};
    return request("PUT", QStringLiteral("/__admin/members/%1/quota").arg(memberId),
                   QByteArray::fromStdString(body.dump()))
               .status == 200;
}

} // namespace ostrel::test
