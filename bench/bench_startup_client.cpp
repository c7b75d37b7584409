// The client's start-up as its program runs it (src/app/main.cpp), ending at the first paint.
#include "first_paint.h"

#include "app_delegate.h"
#include "app_main.h"
#include "home_state.h"
#include "main_host_window.h"
#include "ostrel_desktop_app.h"
#include "register_plugins.h"

#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ostrel::bench::FirstPaint firstPaint(application);
    ostrel::AppDelegate delegate(application);

    ostrel::MainHostWindow window;
    const ostrel::Platform platform = ostrel::registerGeneratedPlugins(application, window);

    std::unique_ptr<ostrel::OstrelDesktopApp> root;
    ostrel::startDetached(ostrel::appMain(application, platform, root));
    return application.exec();
}
