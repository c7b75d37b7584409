#pragma once

#include <QString>

namespace ostrel {

class AppStrings;

// What the tray icon shows.
enum class TrayState { Idle, Syncing, Error, Paused };

// What the client is doing, as the tray needs it.
struct SyncActivity {
    bool running = false; // a sync, download or automatic run is under way
    bool failed = false;  // the last automatic run failed, or automatic sync stopped
    bool paused = false;  // automatic sync is paused by the member
};

// A run under way shows as syncing whatever else holds (a member's own sync now while paused
// included); otherwise a pause, which the member chose, before a failure, and idle last.
TrayState trayState(const SyncActivity& activity);

// The tooltip of the tray icon: the program's name and the state in the catalogue's language.
QString trayToolTip(TrayState state, const AppStrings& strings);

} // namespace ostrel
