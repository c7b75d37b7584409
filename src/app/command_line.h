#pragma once

#include <optional>

namespace ostrel {

// Reads the program's options before any window, display or keyring is touched: --version and
// --help print their answer, an option or argument the program does not know prints an error.
// Returns the exit status when the program should end now (0, or 2 for a wrong command line),
// nullopt when the client should start. The options of Qt's own (-platform, -style, -session
// and the like) are left for QApplication.
std::optional<int> handleCommandLine(int argc, char** argv);

} // namespace ostrel
