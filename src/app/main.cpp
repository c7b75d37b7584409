#include "app_delegate.h"
#include "app_main.h"
#include "command_line.h"
#include "home_state.h"
#include "main_host_window.h"
#include "ostrel_desktop_app.h"
#include "register_plugins.h"

#include <QApplication>

#include <memory>
#include <optional>

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = ostrel::handleCommandLine(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    ostrel::AppDelegate delegate(application);

    // Created hidden; the library shows it once it is placed.
    ostrel::MainHostWindow window;
    const ostrel::Platform platform = ostrel::registerGeneratedPlugins(application, window);

    // Declared after the window, so the screen goes before the window it lives in.
    std::unique_ptr<ostrel::OstrelDesktopApp> root;
    ostrel::startDetached(ostrel::appMain(application, platform, root));
    return application.exec();
}
