/*
 * Reduces the client's activity flags to one tray state and words that state for the tooltip.
 */
#include "desktop/tray_state.h"

#include "localization/app_strings.h"

namespace ostrel {

TrayState trayState(const SyncActivity& activity) {
    // With running and failed both true the result is Syncing, so a retry hides the earlier
    // failure while it runs.
    if (activity.running)
        return TrayState::Syncing;
    if (activity.paused)
        return TrayState::Paused;
    if (activity.failed)
        return TrayState::Error;
    return TrayState::Idle;
}

QString trayToolTip(TrayState state, const AppStrings& strings) {
    QString text;
    switch (state) {
    case TrayState::Idle:
        text = strings.trayIdle();
        break;
    case TrayState::Syncing:
        text = strings.syncing();
        break;
    case TrayState::Error:
        text = strings.trayError();
        break;
    case TrayState::Paused:
        text = strings.trayPaused();
        break;
    }
    return QStringLiteral("오스트렐 — ") + text;
}

} // namespace ostrel
