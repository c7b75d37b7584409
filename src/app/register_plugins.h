#pragma once

#include "platform/platform.h"

class QApplication;

namespace ostrel {

class MainHostWindow;

// Registers the host's implementations of the platform facilities, in the order of the host's
// plug-in table, and returns the registry the library is started with. window must outlive the
// registry's users (it is the window-frame facility and the folder picker's parent).
Platform registerGeneratedPlugins(QApplication& application, MainHostWindow& window);

} // namespace ostrel
