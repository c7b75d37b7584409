#pragma once

// The client's real window (the home screen as the program shows it) in a fresh home, against
// a reference server seeded with the demo accounts whose address the store already holds: the
// frame of the end-to-end runs through the window (they link ostrel_gui).

#include "devserver_fixture.h"
#include "memory_stores.h"
#include "temp_home.h"

#include "desktop_home.h"
#include "localization/app_locale.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace ostrel::test {

class WindowRun {
public:
    TempHome home;
    DevServerFixture server{demoSeeded()};
    AppLocale locale{QStringList{QStringLiteral("ko-KR")}};
    std::unique_ptr<DesktopHome> window;

    // Starts the server and shows the window at the program's size; false when the home or the
    // server is not there (server.errorString() says why).
    bool start(std::shared_ptr<FolderPicker> folderPicker = nullptr) {
        if (!home.isValid() || !server.start())
            return false;
        const QString storePath = home.filePath(QStringLiteral("preferences.sqlite3"));
        {
            SqlitePreferencesStore seed(storePath);
            seed.open();
            seed.setString(QStringLiteral("api_base_url"), server.baseUrl());
        }
        Platform platform;
        platform.preferences = std::make_shared<SqlitePreferencesStore>(storePath);
        platform.credentials = std::make_shared<MemoryCredentialStore>();
        platform.http = std::make_shared<QtHttpTransport>();
        platform.version = std::make_shared<CompiledVersionReader>();
        platform.folderPicker = std::move(folderPicker);
        window = std::make_unique<DesktopHome>(platform, locale);
        window->resize(1180, 760);
        window->show();
        return true;
    }

    DesktopHomeState& state() const { return window->state(); }

    // The client's activity log and the server's last lines, for the message of a failed check
    // (valid until the next call).
    const char* failed() {
        m_report =
            (QStringLiteral("log: ") + state().activityLog.join(QStringLiteral(" | ")) +
             QStringLiteral("\nserver: ") + QString::fromUtf8(server.serverLog().right(3000)))
                .toLocal8Bit();
        return m_report.constData();
    }

    // With OSTREL_SCREENSHOT_DIR set, saves the window there as NAME.png.
    void saveShot(const QString& name) const {
        const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QCoreApplication::processEvents(); // let the page lay itself out first
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    static DevServerFixture::Options demoSeeded() {
        DevServerFixture::Options options;
        options.seedDemo = true;
        return options;
    }

    QByteArray m_report;
};

} // namespace ostrel::test
