#include "app_delegate.h"
#include "app_main.h"
#include "command_line.h"
#include "home_state.h"
#include "main_host_window.h"
#include "ostrel_desktop_app.h"
#include "register_plugins.h"
#include "single_instance.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
    const ostrel::CommandLine commandLine = ostrel::handleCommandLine(argc, argv);
    if (commandLine.exitCode)
        return *commandLine.exitCode;
    QApplication application(argc, argv);
    ostrel::AppDelegate delegate(application);

    // One client per profile: a second start brings the running one to the front and ends; a
    // start while the client closes waits for it to end.
    ostrel::SingleInstance instance;
    const auto waiting = [] {
        std::fputs("ostrel_desktop: waiting for the client of this profile to answer or to end\n",
                   stderr);
    };
    switch (instance.claim(std::chrono::seconds(3), waiting)) {
    case ostrel::SingleInstance::Role::Primary:
        break;
    case ostrel::SingleInstance::Role::HandedOver:
        return 0;
    case ostrel::SingleInstance::Role::Unguarded:
        std::fprintf(stderr,
                     "ostrel_desktop: %s; starting without the check for a client already "
                     "running on this profile\n",
                     instance.problem().toLocal8Bit().constData());
        break;
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                     &ostrel::SingleInstance::close);

    // Created hidden; the library shows it once it is placed.
    ostrel::MainHostWindow window;
    QObject::connect(&instance, &ostrel::SingleInstance::activationRequested, &window,
                     &ostrel::MainHostWindow::bringToFront);
    const ostrel::Platform platform = ostrel::registerGeneratedPlugins(application, window);

    // Declared after the window, so the screen goes before the window it lives in.
    std::unique_ptr<ostrel::OstrelDesktopApp> root;
    ostrel::startDetached(ostrel::appMain(application, platform, root, commandLine.background));
    return application.exec();
}
