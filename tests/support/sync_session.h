#pragma once

// A new member signed in to the test class's reference server, with a new group and a local
// folder in a fresh temporary home: the home state as sign-in and group selection leave it, for
// the integration tests of the sync commands. Everything is real: HTTPS to the devserver, the
// SQLite preferences store, folders on disk.

#include "client_fixture.h"
#include "devserver_fixture.h"
#include "run_task.h"
#include "temp_home.h"

#include "home_state.h"
#include "sync/signature.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <optional>

namespace ostrel::test {

class SyncSession : public ClientFixture {
public:
    using Json = nlohmann::ordered_json;

    // The server must be started, and outlive the session. The options' timings are those
    // start() and restart() are given.
    explicit SyncSession(DevServerFixture& server, Options options = {})
        : ClientFixture(Deferred{}, &server, std::move(options)), server(server) {}
    ~SyncSession() override {
        release(); // the client lets go of its store before the home goes
        server.clearFaults();
    }

    TempHome home;
    DevServerFixture& server;
    DevServerFixture::Account account;
    QString loginId; // the member's; the password is "pw-1"
    qint64 groupId = 0;
    QString folder; // the group's local folder

    // Signs up a member who holds `role` in a new group, and builds the home state with that
    // member signed in and the group selected (with the folder picker and transport wrapper set
    // before). False with `error` set on failure.
    bool start(Timings timings = {}, const QString& role = QStringLiteral("owner")) {
        if (!home.isValid())
            return fail(QStringLiteral("no temporary home"));
        if (!server.isRunning())
            return fail(QStringLiteral("the devserver is not running"));
        m_logStart = server.serverLogMark();
        loginId = uniqueLogin();
        const auto member = server.createAccount(loginId, QStringLiteral("pw-1"));
        if (!member)
            return fail(QStringLiteral("sign-up failed"));
        account = *member;
        const auto group =
            server.createGroup(QStringLiteral("설계팀"), std::nullopt, {{account.id, role}});
        if (!group)
            return fail(QStringLiteral("group creation failed"));
        groupId = *group;

        folder = home.filePath(QStringLiteral("share"));
        QDir().mkpath(folder);
        buildSignedInState(timings);
        return true;
    }

    // Signs up a member who holds `role` in the group of `first` (another session on the same
    // server), with a folder of its own in this session's home, and builds the home state with
    // that member signed in and the group selected. False with `error` set on failure.
    bool join(SyncSession& first, Timings timings = {},
              const QString& role = QStringLiteral("member")) {
        if (!home.isValid())
            return fail(QStringLiteral("no temporary home"));
        m_logStart = server.serverLogMark();
        const auto member = first.addMember(QStringLiteral("joined"), role);
        if (!member)
            return fail(QStringLiteral("the member could not join"));
        account = *member;
        groupId = first.groupId;
        folder = home.filePath(QStringLiteral("share"));
        QDir().mkpath(folder);
        buildSignedInState(timings);
        return true;
    }

    // The next start of the program: the state is disposed and built again on the same
    // preferences store, member, group, folder and sync folder.
    void restart(Timings timings = {}) {
        const std::optional<qint64> syncFolderId = state->syncFolderId;
        buildSignedInState(timings);
        state->syncFolderId = syncFolderId;
    }

    // Registers the server sync folder as the group selection would.
    bool registerFolder() {
        const std::optional<qint64> id = runTask(state->ensureRemoteSyncFolder());
        return id.has_value();
    }

    QString error;

    // ---- the local folder ----
    QString path(const QString& relative) const { return folder + u'/' + relative; }

    // Writes a file (creating its directories), with a given modification time when set.
    void write(const QString& relative, const QByteArray& content,
               std::optional<QDateTime> modified = std::nullopt) const {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(file));
        out.write(content);
        out.flush(); // before the time is set: a later flush would move it
        if (modified)
            out.setFileTime(*modified, QFileDevice::FileModificationTime);
    }

    QByteArray read(const QString& relative) const {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The upload record of a local file, if any.
    std::optional<QString> record(const QString& relative) const {
        return store->getString(uploadRecordKey(*state->syncFolderId, path(relative)));
    }

    // The signature the scan gives a local file now.
    QString signatureOf(const QString& relative) const {
        for (const LocalFileEntry& file : runTask(state->scanFolder()))
            if (file.relativePath == relative)
                return localFileSignature(file);
        return {};
    }

    // ---- the server ----
    // The server's listing of the group's sync folder.
    Json serverFiles(std::optional<qint64> folderId = std::nullopt) {
        const qint64 id = folderId ? *folderId : state->syncFolderId.value_or(0);
        const auto reply = server.request(
            "GET", QStringLiteral("/sync/files?member_id=%1&folder_id=%2").arg(account.id).arg(id),
            {}, account.token);
        return reply.status == 200 ? reply.json() : Json::array();
    }

    QStringList serverPaths() {
        QStringList paths;
        for (const Json& file : serverFiles())
            paths.append(QString::fromStdString(file.value("relative_path", std::string())));
        paths.sort();
        return paths;
    }

    std::optional<qint64> serverFileId(const QString& relative) {
        for (const Json& file : serverFiles())
            if (QString::fromStdString(file.value("relative_path", std::string())) == relative)
                return file.value("id", qint64{0});
        return std::nullopt;
    }

    QByteArray serverContent(const QString& relative) {
        const auto id = serverFileId(relative);
        if (!id)
            return {};
        return server
            .request(
                "GET",
                QStringLiteral("/sync/files/%1/download?member_id=%2").arg(*id).arg(account.id), {},
                account.token)
            .body;
    }

    // Uploads a file directly, as another client of `uploader` would.
    bool serverUpload(const QString& relative, const QByteArray& content,
                      std::optional<DevServerFixture::Account> uploader = std::nullopt) {
        const DevServerFixture::Account who = uploader.value_or(account);
        const QString query =
            QStringLiteral("/sync/files?member_id=%1&folder_id=%2&relative_path=%3&modified_at=%4")
                .arg(who.id)
                .arg(*state->syncFolderId)
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(relative)),
                     QStringLiteral("2024-03-01T09:05:03.250Z"));
        const int status =
            server.request("PUT", query, content, who.token, "application/octet-stream").status;
        return status >= 200 && status < 300;
    }

    bool serverDelete(const QString& relative) {
        const auto id = serverFileId(relative);
        return id &&
               server.request(
                         "DELETE",
                         QStringLiteral("/sync/files/%1?member_id=%2").arg(*id).arg(account.id), {},
                         account.token)
                       .status == 200;
    }

    // Another member of the group, signed up and given `role`.
    std::optional<DevServerFixture::Account> addMember(const QString& loginId,
                                                       const QString& role) {
        const auto member = server.createAccount(loginId + uniqueLogin(), QStringLiteral("pw-2"));
        if (!member)
            return std::nullopt;
        const QByteArray body =
            QByteArray::fromStdString(Json{{"role", role.toStdString()}}.dump());
        const auto reply = server.request(
            "PUT", QStringLiteral("/__admin/groups/%1/members/%2").arg(groupId).arg(member->id),
            body);
        return reply.status == 200 ? member : std::nullopt;
    }

    // What the server logged since this session started: one line per request.
    QByteArray serverLog() { return server.serverLogSince(m_logStart); }

    // How many requests with this method and path the server answered in this session.
    qsizetype requestCount(const QByteArray& method, const QByteArray& path) {
        return server.requestCount(method, path, m_logStart);
    }

private:
    static QString uniqueLogin() {
        static int next = 0;
        return QStringLiteral("member%1").arg(++next);
    }
    void buildSignedInState(const Timings& timings) {
        m_options.timings = timings;
        buildState();
        state->apiBaseUrlController->setText(server.baseUrl());
        state->apiKeyController->setText(server.apiKey());
        state->memberId = account.id;
        state->apiToken = account.token;
        state->loggedIn = true;
        state->groupId = groupId;
        state->selectedGroupName = QStringLiteral("설계팀");
        state->localFolderPath = folder;
        runTask(state->preferences().open());
    }
    bool fail(const QString& message) {
        error = message;
        return false;
    }

    qsizetype m_logStart = 0;
};

} // namespace ostrel::test
