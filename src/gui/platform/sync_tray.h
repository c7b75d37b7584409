#pragma once

#include "desktop/run_notice.h"
#include "desktop/tray_state.h"
#include "sync/auto_sync_run.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace ostrel {

class AppLocale;
class DesktopHomeState;
class DesktopNotifier;

// The client's presence in the system tray (a StatusNotifierItem on current Linux desktops):
// an icon and tooltip for idle, syncing, failed and paused, and a menu to open the window, sync
// now, pause automatic sync for an hour (or resume it) and quit. It follows the home state's
// automatic sync (its activity and the end of each run) and tells the member of automatic runs
// through the notifier, unless notifications are off or the window is the active one.
//
// While the tray icon is shown and automatic sync is on for any group, closing the window hides
// it and the client stays in the tray; the first time, one notice says so. Without a tray,
// closing the window quits as ever. state, appLocale, window and notifier must outlive it.
class SyncTray : public QObject {
    Q_OBJECT

public:
    SyncTray(DesktopHomeState& state, AppLocale& appLocale, QWidget& window,
             DesktopNotifier& notifier, QObject* parent = nullptr);
    ~SyncTray() override;

    // Whether the desktop shows tray icons (asked once).
    bool isAvailable() const { return m_available; }
    TrayState trayState() const { return m_trayState; }
    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    QAction* openAction() const { return m_open; }
    QAction* syncNowAction() const { return m_syncNow; }
    QAction* pauseAction() const { return m_pause; }
    QAction* quitAction() const { return m_quit; }

    // Shows the window again, raised and active.
    void openWindow();

    // How long the menu's pause lasts.
    static constexpr std::chrono::hours kPause{1};

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What automatic sync does (a pause makes the pause command read "Resume"; with none there
    // is nothing to pause).
    void setActivity(AutoSyncActivity activity);
    // An automatic run ended: the icon shows a failure until a run succeeds, and the member is
    // told what arrived, what was kept and that it stopped.
    void autoRunFinished(const AutoSyncRun& run);

    void render();
    void closedToTray();

    DesktopHomeState& m_state;
    AppLocale& m_appLocale;
    QWidget& m_window;
    DesktopNotifier& m_notifier;
    bool m_available = false;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_syncNow = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_quit = nullptr;
    TrayState m_trayState = TrayState::Idle;
    bool m_failed = false; // the last automatic run failed
    AutoSyncActivity m_activity = AutoSyncActivity::Off;
    bool m_noticeShown = false; // in this run; the store keeps it for the next
    bool m_hasIconFor = false;
    TrayState m_iconState = TrayState::Idle;
};

} // namespace ostrel
