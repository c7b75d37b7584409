/*
 * Loads and changes two desktop settings that are kept in different places. The notification
 * switch is a stored preference, while start at login has no stored value: the existence of the
 * autostart entry is the setting. Both reach the screen's fields through updateIfMounted.
 */
#include "desktop/desktop_settings.h"

#include "app_config.h"
#include "desktop/autostart_entry.h"
#include "errors.h"
#include "home_state.h"
#include "request_helpers.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>

namespace ostrel {

QString notificationsKey() {
    return QStringLiteral("notifications_enabled");
}

QString trayNoticeShownKey() {
    return QStringLiteral("tray_notice_shown");
}

void DesktopHomeState::loadDesktopSettings() {
    const bool notify = preferences().getBool(notificationsKey()).value_or(true);
    const bool atLogin = QFileInfo::exists(autostartEntryPath(QString::fromUtf8(config::appId)));
    updateIfMounted([&] {
        notificationsEnabled = notify;
        startAtLogin = atLogin;
    });
}

QCoro::Task<> DesktopHomeState::setNotificationsEnabled(bool on) {
    // Through the state's waits: a screen closed meanwhile ends this quietly.
    co_await wait(preferences().open());
    co_await wait(preferences().setBool(notificationsKey(), on));
    // Reached only once the store has finished writing; if a wait throws, the field keeps its old
    // value.
    updateIfMounted([&] { notificationsEnabled = on; });
}

void DesktopHomeState::setStartAtLogin(bool on) {
    const QString path = autostartEntryPath(QString::fromUtf8(config::appId));
    try {
        if (on) {
            writeAutostartEntry(path, autostartEntryText(QCoreApplication::applicationFilePath(),
                                                         QString::fromUtf8(config::appId)));
        } else {
            removeAutostartEntry(path);
        }
    } catch (const std::exception& failure) {
        log(QStringLiteral("로그인할 때 시작 설정 실패: ") + userErrorMessage(failure));
    }
    // Reads the disk again instead of trusting the request: if removing the entry failed, the file
    // still exists and the switch goes back to on.
    const bool atLogin = QFileInfo::exists(path);
    updateIfMounted([&] { startAtLogin = atLogin; });
}

} // namespace ostrel
