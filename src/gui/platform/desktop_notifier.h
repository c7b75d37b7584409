#pragma once

#include "desktop/run_notice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <optional>

class QSystemTrayIcon;

namespace ostrel {

// Shows desktop notifications through the notification server of the session bus
// (org.freedesktop.Notifications), or as the tray icon's message when no server answers and a
// tray icon is shown. Every call is asynchronous: nothing on the window's thread waits for the
// bus, nothing opens a window or takes the focus. A body is plain text: where the server reads
// markup in bodies, its characters are escaped, so a file name is shown as it is.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // The tray icon whose message stands in for a missing server; none by default.
    void setTrayFallback(QSystemTrayIcon* tray);

    void show(const Notice& notice);

signals:
    // The notification went out: the server's id for it, or 0 for the tray's message.
    void shown(uint id);
    // It could not be shown (no server, no tray icon).
    void dropped();

private:
    void askCapabilities();
    void send(const Notice& notice);
    void showOnTray(const Notice& notice);

    QPointer<QSystemTrayIcon> m_tray;
    // Whether the server reads markup in bodies; none until it answered (or did not).
    std::optional<bool> m_bodyMarkup;
    bool m_asking = false;
    QList<Notice> m_waiting; // notices shown while the capabilities are asked for
};

} // namespace ostrel
