#pragma once

// The client's session as the benchmarks drive it, and curl pointed at the same devserver.

#include "bench_util.h"

#include "sync_session.h"

#include <QProcess>
#include <QUrl>

#include <functional>
#include <memory>

namespace ostrel::bench {

using Json = nlohmann::ordered_json;

// The sync tests' session (a member, a group, the client's home state on the real store and
// transport) with a registered sync folder, no quota to speak of, and curl's view of it.
class BenchSession : public test::SyncSession {
public:
    using SyncSession::SyncSession;

    // `wrap` may put a wrapper around the client's transport. Ends the program on failure.
    void start(const std::function<std::shared_ptr<HttpTransport>(std::shared_ptr<HttpTransport>)>&
                   wrap = {},
               Timings timings = {}) {
        wrapTransport = wrap;
        if (!SyncSession::start(timings))
            fatal(error);
        transport->keepRequests = false; // the benchmarks measure the client, not the record
        if (!server.setQuota(account.id, qint64(1) << 40))
            fatal(QStringLiteral("cannot lift the quota"));
        if (!registerFolder())
            fatal(QStringLiteral("folder registration failed"));
    }

    // The last lines of the activity log and the server's own failure lines, for a failure
    // message.
    QString recentMessages() {
        QStringList lines = lastMessages(8);
        const QList<QByteArray> logged = server.serverLog().split('\n');
        for (const QByteArray& line : logged)
            if (line.contains(" failed: "))
                lines.append(QStringLiteral("server: ") + QString::fromUtf8(line));
        return lines.join(u'\n');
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
