// A headless client for the kill-and-restart test: the client's core built as the program
// builds it (SQLite preferences in the home the environment names, the Qt transport over HTTPS
// to the server the environment resolves) for one signed-in member, group and folder. It runs
// one command, "sync" or "download", and exits. Each request it sends is one line on standard
// output ("send PUT /sync/files big.bin"), and so is the first moment its body or answer is
// on its way ("under way big.bin"), so that a test can kill it at a known point; the activity
// log follows at the end.
//
//   ostrel_sync_driver COMMAND BASE_URL API_KEY MEMBER_ID TOKEN GROUP_ID FOLDER SYNC_FOLDER_ID
//                      [STOP_AT before|after]
//
// With STOP_AT n the driver stops at its n-th request, before sending it or once its answer has
// arrived (before the client acts on it), says "stopped", and waits there to be killed: a kill
// at a known request, whatever the machine's speed.
#include "home_state.h"
#include "memory_stores.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace ostrel;

namespace {
void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

[[noreturn]] void waitToBeKilled() {
    say(QStringLiteral("stopped"));
    for (;;)
        ::pause();
}

struct StopPoint {
    int request = 0; // 0: none
    bool beforeSending = true;
};

class AnnouncingTransport : public HttpTransport {
public:
    AnnouncingTransport(std::shared_ptr<HttpTransport> inner, StopPoint stop)
        : m_inner(std::move(inner)), m_stop(stop) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const bool stopsHere = ++m_sent == m_stop.request;
        const QString file =
            QUrlQuery(request.url)
                .queryItemValue(QStringLiteral("relative_path"), QUrl::FullyDecoded);
        const QString what = file.isEmpty() ? request.url.path() : file;
        say(QStringLiteral("send ") + QString::fromLatin1(request.method) + u' ' +
            request.url.path() + u' ' + file);
        // The first bytes that move, either way, are announced once.
        const auto announced = std::make_shared<bool>(false);
        const auto announce = [announced, what](qint64 done) {
            if (done > 0 && !*announced) {
                *announced = true;
                say(QStringLiteral("under way ") + what);
            }
        };
        if (request.uploadProgress) {
            request.uploadProgress = [announce, inner = request.uploadProgress](qint64 done,
                                                                                qint64 total) {
                announce(done);
                inner(done, total);
            };
        }
        if (request.downloadProgress) {
            request.downloadProgress = [announce, inner = request.downloadProgress](qint64 done,
                                                                                    qint64 total) {
                announce(done);
                inner(done, total);
            };
        }
        if (stopsHere && m_stop.beforeSending)
            waitToBeKilled();
        QCoro::Task<HttpResponse> sending = m_inner->send(std::move(request));
        HttpResponse response = co_await sending;
        if (stopsHere)
            waitToBeKilled();
        co_return response;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    StopPoint m_stop;
    int m_sent = 0;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 9 && args.size() != 11) {
        say(QStringLiteral("usage: COMMAND BASE_URL API_KEY MEMBER_ID TOKEN GROUP_ID FOLDER "
                           "SYNC_FOLDER_ID [STOP_AT before|after]"));
        return 2;
    }
    StopPoint stop;
    if (args.size() == 11) {
        stop.request = args[9].toInt();
        stop.beforeSending = args[10] == u"before";
    }
    DesktopHomeState::Dependencies deps;
    deps.platform.preferences = std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath());
    deps.platform.credentials = std::make_shared<MemoryCredentialStore>();
    deps.platform.http =
        std::make_shared<AnnouncingTransport>(std::make_shared<QtHttpTransport>(), stop);
    DesktopHomeState state(std::move(deps));
    state.apiBaseUrlController->setText(args[2]);
    state.apiKeyController->setText(args[3]);
    state.memberId = args[4].toLongLong();
    state.apiToken = args[5];
    state.loggedIn = true;
    state.groupId = args[6].toLongLong();
    state.localFolderPath = args[7];
    state.syncFolderId = args[8].toLongLong();
    QCoro::waitFor(state.preferences().open());

    if (args[1] == u"sync")
        QCoro::waitFor(state.syncNow());
    else
        QCoro::waitFor(state.downloadRemoteFilesToLocal());
    for (auto it = state.activityLog.crbegin(); it != state.activityLog.crend(); ++it)
        say(QStringLiteral("log ") + it->mid(7));
    state.dispose();
    return 0;
}
