#pragma once

// A member signed up on a devserver with a group, a registered sync folder and the client's
// home state built on the real SQLite preferences store and HTTP transport (or a wrapper of
// it), in a temporary home: the state sign-in and group selection leave.

#include "bench_util.h"

#include "devserver_fixture.h"
#include "temp_home.h"

#include "home_state.h"
#include "platform/memory_stores.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <optional>

namespace ostrel::bench {

using Json = nlohmann::ordered_json;

class BenchSession {
public:
    explicit BenchSession(test::DevServerFixture& server) : server(server) {}

    test::TempHome home;
    test::DevServerFixture& server;
    std::shared_ptr<HttpTransport> transport;
    std::unique_ptr<DesktopHomeState> state;
    test::DevServerFixture::Account account;
    QString folder;

    // `wrap` may put a wrapper around the client's transport.
    void start(const std::function<std::shared_ptr<HttpTransport>(std::shared_ptr<HttpTransport>)>&
                   wrap = {},
               Timings timings = {}) {
        const auto member = server.createAccount(QStringLiteral("bench"), QStringLiteral("pw-1"));
        if (!member)
            fatal(QStringLiteral("sign-up failed"));
        account = *member;
        const auto group =
            server.createGroup(QStringLiteral("설계팀"), std::nullopt, {{account.id, "owner"}});
        if (!group)
            fatal(QStringLiteral("group creation failed"));
        if (!server.setQuota(account.id, qint64(1) << 40))
            fatal(QStringLiteral("cannot lift the quota"));

        transport = std::make_shared<QtHttpTransport>();
        if (wrap)
            transport = wrap(transport);
        DesktopHomeState::Dependencies deps;
        deps.platform.preferences =
            std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath());
        deps.platform.credentials = std::make_shared<MemoryCredentialStore>();
        deps.platform.http = transport;
        deps.timings = timings;
        state = std::make_unique<DesktopHomeState>(std::move(deps));
        state->apiBaseUrlController->setText(server.baseUrl());
        state->apiKeyController->setText(server.apiKey());
        state->memberId = account.id;
        state->apiToken = account.token;
        state->loggedIn = true;
        state->groupId = *group;
        state->selectedGroupName = QStringLiteral("설계팀");
        folder = home.filePath(QStringLiteral("share"));
        QDir().mkpath(folder);
        state->localFolderPath = folder;
        QCoro::waitFor(state->preferences().open());
        if (!QCoro::waitFor(state->ensureRemoteSyncFolder()))
            fatal(QStringLiteral("folder registration failed"));
    }

    // The activity log, oldest first, without the times.
    QStringList messages() const {
        QStringList lines;
        for (const QString& line : state->activityLog)
            lines.prepend(line.mid(7));
        return lines;
    }
    qsizetype countLogged(const QString& message) const { return messages().count(message); }
    QString lastMessages() const {
        return messages().mid(std::max<qsizetype>(0, messages().size() - 8)).join(u'\n');
    }

    // The address of an endpoint, for curl.
    QString url(const QString& pathAndQuery) const { return server.baseUrl() + pathAndQuery; }
    QString uploadQuery(const QString& relative) const {
        return QStringLiteral("/sync/files?member_id=%1&folder_id=%2&relative_path=%3"
                              "&modified_at=2024-03-01T09:05:03.250Z")
            .arg(account.id)
            .arg(*state->syncFolderId)
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(relative)));
    }
    // curl's options that reach the devserver as the client does, with the member's headers.
    QStringList curlOptions() const {
        return {QStringLiteral("-sS"),
                QStringLiteral("--fail"),
                QStringLiteral("--cacert"),
                server.caPath(),
                QStringLiteral("--resolve"),
                QStringLiteral("ostrel.test:%1:127.0.0.1").arg(server.port()),
                QStringLiteral("-H"),
                QStringLiteral("Authorization: Bearer ") + account.token,
                QStringLiteral("-H"),
                QStringLiteral("X-API-Key: ") + server.apiKey()};
    }

    std::optional<qint64> serverFileId(const QString& relative) {
        const auto reply =
            server.request("GET",
                           QStringLiteral("/sync/files?member_id=%1&folder_id=%2")
                               .arg(account.id)
                               .arg(*state->syncFolderId),
                           {}, account.token, "application/json", std::chrono::minutes(2));
        for (const Json& file : reply.json())
            if (QString::fromStdString(file.value("relative_path", std::string())) == relative)
                return file.value("id", qint64{0});
        return std::nullopt;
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
};

// Runs curl with the arguments; its time in milliseconds (the program ends if curl fails).
inline double timeCurl(const QStringList& arguments) {
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    curl.setStandardOutputFile(QProcess::nullDevice());
    const qint64 start = monotonicNs();
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0)
        fatal(QStringLiteral("curl failed (exit %1)").arg(curl.exitCode()));
    return double(monotonicNs() - start) / 1e6;
}

} // namespace ostrel::bench
