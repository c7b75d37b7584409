/*
 * Keeps a tray icon and its menu in step with the home state, and decides what closing the window
 * does. Signals for state, activity, ended runs and locale all lead to render(), which redraws
 * texts, enabling and icon from the current values. The end of an automatic run may also send a
 * notice. The event filter on the window either hides it to the tray or lets it close and quits.
 * Without a system tray there is no icon and no filter, but the menu and its actions still exist.
 */
#include "platform/sync_tray.h"

#include "components/icons.h"
#include "desktop/desktop_settings.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "platform/desktop_notifier.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ostrel {

namespace {

// The tray icon of a state: a rounded square in the state's colour with a white sign (the shared
// folder, the sync arrows, the cloud crossed out, two bars).
QIcon trayIcon(TrayState state) {
    QIcon icon;
    // Each size is drawn on its own rather than scaled, with every measure a share of the size.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor background;
        switch (state) {
        case TrayState::Idle:
        case TrayState::Syncing:
            background = QColor(0x25, 0x63, 0xeb);
            break;
        case TrayState::Error:
            background = QColor(0xdc, 0x26, 0x26);
            break;
        case TrayState::Paused:
            background = QColor(0x6b, 0x72, 0x80);
            break;
        }
        const QRectF square(0, 0, size, size);
        QPainterPath rounded;
        rounded.addRoundedRect(square, size * 0.22, size * 0.22);
        painter.fillPath(rounded, background);
        const QRectF sign = square.adjusted(size * 0.18, size * 0.18, -size * 0.18, -size * 0.18);
        switch (state) {
        case TrayState::Idle:
            paintIcon(painter, sign, IconName::SharedFolder, Qt::white);
            break;
        case TrayState::Syncing:
            paintIcon(painter, sign, IconName::Sync, Qt::white);
            break;
        case TrayState::Error:
            paintIcon(painter, sign, IconName::CloudOff, Qt::white);
            break;
        case TrayState::Paused: {
            // At size 48 the sign is 48 * 0.64 = 30.72 wide, so each bar is about 8 wide, inset by
            // about 4, with a gap of about 6.8 between them.
            const qreal bar = sign.width() * 0.26;
            painter.fillRect(QRectF(sign.left() + bar * 0.5, sign.top(), bar, sign.height()),
                             Qt::white);
            painter.fillRect(QRectF(sign.right() - bar * 1.5, sign.top(), bar, sign.height()),
                             Qt::white);
            break;
        }
        }
        // Painting ends before the pixmap is handed to the icon, so no painter is still active on
        // it when it is copied.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

SyncTray::SyncTray(DesktopHomeState& state, AppLocale& appLocale, QWidget& window,
                   DesktopNotifier& notifier, QObject* parent)
    : QObject(parent), m_state(state), m_appLocale(appLocale), m_window(window),
      m_notifier(notifier), m_available(QSystemTrayIcon::isSystemTrayAvailable()) {
    // The menu has no parent, as a QMenu can only be owned by a widget and this object is none;
    // the destructor deletes it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_open = m_menu->addAction(QString());
    m_syncNow = m_menu->addAction(QString());
    m_pause = m_menu->addAction(QString());
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());

    connect(m_open, &QAction::triggered, this, &SyncTray::openWindow);
    connect(m_syncNow, &QAction::triggered, this, [this] {
        // The task captures the home state instead of this object, so a sync still running when
        // the tray goes away does not reach back through it.
        DesktopHomeState* state = &m_state;
        startDetached(state->runBusy([state]() -> QCoro::Task<> { co_await state->syncNow(); }));
    });
    connect(m_pause, &QAction::triggered, this, [this] {
        // The same field chooses the label in render(), so the command does what its text says.
        if (m_activity == AutoSyncActivity::Paused)
            m_state.resumeAutoSync();
        else
            m_state.pauseAutoSync(kPause);
    });
    // Queued, so the quit runs from the event loop after the menu has finished handling the click.
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    if (m_available) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Other reasons, such as a request for the context menu, do not open the
                    // window. Should a double click report both reasons, opening twice does no
                    // harm.
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick)
                        openWindow();
                });
        m_notifier.setTrayFallback(m_icon);
        // The window no longer ends the program by closing: the close decides (eventFilter).
        QApplication::setQuitOnLastWindowClosed(false);
        m_window.installEventFilter(this);
    }
    connect(&m_state, &DesktopHomeState::changed, this, &SyncTray::render);
    connect(&m_state, &DesktopHomeState::autoSyncActivityChanged, this, &SyncTray::setActivity);
    connect(&m_state, &DesktopHomeState::autoSyncRunEnded, this, &SyncTray::autoRunFinished);
    m_activity = m_state.autoSyncActivity();
    connect(&m_appLocale, &AppLocale::changed, this, &SyncTray::render);
    render();
    // Shown only now, because render() has just given it its first icon.
    if (m_icon)
        m_icon->show();
}

SyncTray::~SyncTray() {
    delete m_icon; // before the menu it shows
    delete m_menu;
}

void SyncTray::openWindow() {
    // Only the minimized flag is cleared, so a maximized window comes back maximized.
    if (m_window.isMinimized())
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void SyncTray::setActivity(AutoSyncActivity activity) {
    m_activity = activity;
    render();
}

void SyncTray::autoRunFinished(const AutoSyncRun& run) {
    // Read before it is overwritten, since the notice depends on whether the previous run had
    // failed too.
    const bool failedBefore = m_failed;
    m_failed = run.failure.has_value();
    // Drawn before the early return below, so the icon shows the result even when no notice is
    // wanted.
    render();
    if (!m_state.notificationsEnabled || m_window.isActiveWindow())
        return;
    const AutoRunOutcome outcome{int(run.arrived.size()), int(run.keptLocalEdits.size()),
                                 run.failure.has_value(), run.failureLine, run.stopped};
    const std::optional<Notice> notice = autoRunNotice(
        outcome, failedBefore, m_state.selectedGroupName, AppStrings::of(m_appLocale));
    if (notice)
        m_notifier.show(*notice);
}

void SyncTray::render() {
    const AppStrings strings = AppStrings::of(m_appLocale);
    m_open->setText(strings.trayOpen());
    m_syncNow->setText(strings.syncNow());
    m_syncNow->setEnabled(!m_state.busy);
    const bool paused = m_activity == AutoSyncActivity::Paused;
    m_pause->setText(paused ? strings.trayResume() : strings.trayPause());
    m_pause->setEnabled(m_activity != AutoSyncActivity::Off);
    m_quit->setText(strings.trayQuit());

    // The namespace is spelled out because the member trayState() hides the free function of that
    // name. Syncing covers manual work as well as automatic runs.
    m_trayState = ostrel::trayState({m_state.busy || m_activity == AutoSyncActivity::Syncing,
                                     m_failed || m_activity == AutoSyncActivity::Failing, paused});
    if (!m_icon)
        return;
    // The flag is needed for the first call: m_iconState starts as Idle, so comparing states alone
    // would leave an idle tray without an icon.
    if (!m_hasIconFor || m_iconState != m_trayState) {
        m_icon->setIcon(trayIcon(m_trayState));
        m_iconState = m_trayState;
        m_hasIconFor = true;
    }
    const QString tip = trayToolTip(m_trayState, strings);
    if (m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
}

bool SyncTray::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (m_icon && m_icon->isVisible() && !m_state.autoSyncGroupIds.isEmpty()) {
        // Ignoring the event refuses the close, and returning true keeps it from reaching the
        // window's own handler.
        event->ignore();
        m_window.hide();
        closedToTray();
        return true;
    }
    // Closing quits as it does without a tray.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
}

void SyncTray::closedToTray() {
    Preferences& preferences = m_state.preferences();
    // The field prevents a repeat in this run even when the store is not open to record it; the
    // stored value does so in later runs.
    if (m_noticeShown || preferences.getBool(trayNoticeShownKey()).value_or(false))
        return;
    m_noticeShown = true;
    const AppStrings strings = AppStrings::of(m_appLocale);
    m_notifier.show(Notice{QStringLiteral("오스트렐"), strings.closedToTray()});
    if (preferences.isOpen())
        startDetached(preferences.setBool(trayNoticeShownKey(), true));
}

} // namespace ostrel
