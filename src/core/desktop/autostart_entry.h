#pragma once

#include <QString>

namespace ostrel {

// The command-line option that starts the client in the tray without a window, as the login
// entry starts it.
inline constexpr char kStartInTrayOption[] = "background";

// One argument of a desktop entry's Exec line: as it is when it holds no reserved character,
// otherwise in double quotes with ", `, $ and \ escaped by a backslash; "%" is doubled, since
// it starts a field code. The result is also escaped as a string value (each backslash doubled),
// so it can be written into the entry as it is.
QString desktopExecArgument(const QString& argument);

// The text of the entry that starts `program` at login with the start-in-tray option; `appId`
// names its icon.
QString autostartEntryText(const QString& program, const QString& appId);

// Where the login entry of `appId` lives: `configHome`/autostart/`appId`.desktop.
QString autostartEntryPath(const QString& configHome, const QString& appId);
// The same under the user's configuration directory ($XDG_CONFIG_HOME, or ~/.config).
QString autostartEntryPath(const QString& appId);

// Writes the entry at `path`, creating its directory: the text goes to a temporary file beside
// it that replaces the entry only once complete. Throws FileSystemError when it cannot.
void writeAutostartEntry(const QString& path, const QString& text);
// Removes the entry at `path`; nothing when there is none. Throws FileSystemError when it is
// there and cannot be removed.
void removeAutostartEntry(const QString& path);

} // namespace ostrel
