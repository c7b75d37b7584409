#pragma once

#include <optional>

namespace ostrel {

// Reads the program's options before any window, display or keyring is touched: --version and
// --help print their answer, an option or argument the program does not know prints an error.
// --background starts the client in the tray without a window (as the login entry starts it).
// The options of Qt's own (-platform, -style, -session and the like) are left for QApplication.
struct CommandLine {
    // The exit status when the program should end now (0, or 2 for a wrong command line);
    // none when the client should start.
    std::optional<int> exitCode;
    bool background = false;
};
CommandLine handleCommandLine(int argc, char** argv);

} // namespace ostrel
