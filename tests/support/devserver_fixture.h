#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace ostrel::test {

// A real ostrel_devserver for one test class (or one test): started on a free port with its
// data in a temporary directory (or a given one), reached at https://ostrel.test:PORT.
// While it runs, the process environment holds OSTREL_DEV_RESOLVE and OSTREL_DEV_CA_FILE, so a
// client transport created afterwards reaches it with full certificate checks, and no_proxy
// names ostrel.test, so that it does so directly whatever proxy the environment names. The
// destructor stops it with SIGTERM and restores the environment. Use on the test's main thread.
class DevServerFixture {
public:
    struct Options {
        bool seedDemo = false;
        QString dataDir; // empty: a fresh temporary directory, removed afterwards
        QStringList extraArguments;
        // The key the server asks of every request (the client's built-in default unless set).
        QString apiKey = QStringLiteral("swap-this");
        std::chrono::milliseconds startLimit{20000};
    };

    struct Reply {
        int status = 0; // 0 when no answer came (time limit, connection failure)
        QByteArray body;
        QString error; // the network error, if any
        nlohmann::ordered_json json() const;
    };

    struct Account {
        qint64 id = 0;
        QString token;
    };

    DevServerFixture();
    explicit DevServerFixture(Options options);
    ~DevServerFixture();
    DevServerFixture(const DevServerFixture&) = delete;
    DevServerFixture& operator=(const DevServerFixture&) = delete;

    // Starts the server and waits for its listening line; false (see errorString) on failure.
    bool start();
    // SIGTERM, then waits for the process; the data directory stays for a later start().
    void stop();
    bool isRunning() const;

    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QString caPath() const { return m_caPath; }
    QString baseUrl() const;
    QString dataDir() const;
    QString apiKey() const { return m_options.apiKey; }
    // What the server wrote to stderr (one line per request); printed when a test fails.
    QByteArray serverLog();
    // A mark in the log: what the server logs from now on is read with serverLogSince(mark).
    qsizetype serverLogMark() { return serverLog().size(); }
    QByteArray serverLogSince(qsizetype mark) { return serverLog().mid(mark); }
    // How many requests with this method and path the server answered since `mark`.
    qsizetype requestCount(const QByteArray& method, const QByteArray& path, qsizetype mark = 0) {
        return serverLogSince(mark).count("devserver: " + method + ' ' + path + ' ');
    }

    // Plain set-up requests, answered within `limit`. `pathAndQuery` begins with "/"; the API
    // key is always sent, the token when given.
    Reply request(const QByteArray& method, const QString& pathAndQuery,
                  const QByteArray& body = {}, const QString& token = {},
                  const QByteArray& contentType = "application/json",
                  std::chrono::milliseconds limit = std::chrono::seconds(15));

    // Arms a fault (the JSON of POST /__faults) or clears all; true when the server took it.
    bool armFault(const nlohmann::ordered_json& fault);
    bool clearFaults();

    std::optional<Account> signIn(const QString& loginId, const QString& password);
    // Signs up through the public endpoint and returns the signed-in account.
    std::optional<Account> createAccount(const QString& loginId, const QString& password,
                                         const QString& name = {});
    // A group with members given as (member id, role); through the development endpoint.
    std::optional<qint64> createGroup(const QString& name, std::optional<qint64> parentId,
                                      const QList<std::pair<qint64, QString>>& members);
    bool setQuota(qint64 memberId, std::optional<qint64> quotaBytes);
    // Adds files (relative path and size) to a sync folder straight in the server's store, as
    // accepted uploads of `uploaderId` would have left them (without contents): for folders too
    // large to upload file by file in a test. Their blob name has the server's form but names
    // no stored content, so an upload that replaces one of them goes through.
    bool seedFiles(qint64 folderId, qint64 uploaderId,
                   const QList<std::pair<QString, qint64>>& files);

private:
    void setEnvironment();
    void restoreEnvironment();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
    QString m_error;
    int m_port = 0;
    QString m_caPath;
    QNetworkAccessManager m_network;
    QSslConfiguration m_ssl;
    bool m_environmentSaved = false;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

} // namespace ostrel::test
