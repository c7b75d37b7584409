#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// What one automatic run did, for the tray icon and the notifications. Each run ends with one
// of these (DesktopHomeState::autoSyncRunEnded), also a run that found nothing to do.
struct AutoSyncRun {
    // The files written from the server, as the listing names them, in the order they arrived.
    QStringList arrived;
    // Of those, the ones whose unsent local edit was kept aside before the new content replaced
    // it (in the trash, or beside the file).
    QStringList keptLocalEdits;
    // The run failed with this message text; it is tried again after the back-off, or when the
    // network is back.
    std::optional<QString> failure;
    // The activity line the run wrote for its failure or stop; empty when it ended well.
    QString failureLine;
    // The sign-in expired (401): automatic sync stopped and the member is signed out. `failure`
    // holds the reason.
    bool stopped = false;
};

// What automatic sync is doing now, for the tray icon.
enum class AutoSyncActivity {
    Off,     // no signed-in member with the shown group's switch on
    Idle,    // waiting for changes and the next poll
    Syncing, // a run is under way
    Failing, // the last run failed; the next one waits for the back-off or the network
    Paused,  // paused by the member (DesktopHomeState::pauseAutoSync)
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::AutoSyncRun)
