#include "register_plugins.h"

#include "main_host_window.h"
#include "platform/keychain_credential_store.h"
#include "platform/network_status.h"
#include "platform/qt_folder_picker.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/url_opener.h"
#include "platform/version_reader.h"

#include <QApplication>
#include <QStyleFactory>

namespace ostrel {

Platform registerGeneratedPlugins(QApplication& application, MainHostWindow& window) {
    Platform registry;

    // System colours of interface elements: not registered. The library builds its palette
    // from its own theme and never asks the system for element colours.

    // Window frame: the main window places, titles, shows and moves itself.
    registry.windowFrame = &window;

    // Drop target: Qt's own drag and drop delivers file drops to the widgets that accept
    // them (the drop area of the shared-folder page); there is nothing to register.

    // Device information: not registered; the library never asks for it.

    // Folder picker: Qt's file dialog in directory mode, over the main window.
    registry.folderPicker = std::make_shared<QtFolderPicker>(&window);

    // Design layer: the Fusion style, the same desktop controls on every system, which the
    // library's theme and style sheet are written for.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(style);
    }

    // Window utilities of the design layer: not registered; Fusion needs none.

    // Version reader: the version and build number compiled in.
    registry.version = std::make_shared<CompiledVersionReader>();

    // Preferences store: one SQLite file under the user's configuration directory.
    registry.preferences = std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath());

    // The remaining facilities of the library: the secure credential store (Secret Service or
    // Keychain), the HTTP transport, and the system's command that opens addresses.
    registry.credentials = std::make_shared<KeychainCredentialStore>();
    registry.http = std::make_shared<QtHttpTransport>();
    registry.urlOpener = std::make_shared<ProcessUrlOpener>();
    // What the system's connection manager says of the network: automatic sync waits for it to
    // come back instead of failing on a timer while there is none.
    registry.network = std::make_shared<SystemNetworkStatus>();
    return registry;
}

} // namespace ostrel
