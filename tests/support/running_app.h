#pragma once

// The program as the host starts it: the host's window, the library's root object and its
// platform facilities, on real SQLite preferences in a temporary home with the credential store
// in memory. For the tests of the program's window (they link ostrel_app).

#include "temp_home.h"

#include "app_main.h"
#include "desktop_home.h"
#include "main_host_window.h"
#include "memory_stores.h"
#include "ostrel_desktop_app.h"
#include "platform/qt_folder_picker.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"

#include <QApplication>
#include <QScreen>

#include <memory>
#include <utility>

namespace ostrel::test {

struct RunningApp {
    // A second run of the program may share the first one's home.
    explicit RunningApp(std::shared_ptr<TempHome> sharedHome = nullptr)
        : home(sharedHome ? std::move(sharedHome) : std::make_shared<TempHome>()) {}

    std::shared_ptr<TempHome> home;
    MainHostWindow window;
    std::unique_ptr<OstrelDesktopApp> root;

    QString preferencesPath() const {
        return home->filePath(QStringLiteral("preferences.sqlite3"));
    }
    DesktopHome* desktopHome() const { return root->home(); }
    DesktopHomeState& state() const { return root->home()->state(); }
};

// Starts the library in the window as the host does; the window is not yet shown on return.
// With a screen, the native window is created on it. With startInTray, as --background does.
inline void start(RunningApp& app, QScreen* screen = nullptr, bool startInTray = false) {
    if (screen) {
        // The native window is created on the screen under its position.
        app.window.setScreen(screen);
        app.window.move(screen->geometry().topLeft());
    }
    Platform platform;
    platform.preferences = std::make_shared<SqlitePreferencesStore>(app.preferencesPath());
    platform.credentials = std::make_shared<MemoryCredentialStore>();
    platform.http = std::make_shared<QtHttpTransport>();
    platform.version = std::make_shared<CompiledVersionReader>();
    platform.folderPicker = std::make_shared<QtFolderPicker>(&app.window);
    platform.windowFrame = &app.window;
    startDetached(appMain(*qApp, platform, app.root, startInTray));
}

} // namespace ostrel::test
