/*
 * Sends notices over the session bus once it is known whether the server reads markup in bodies.
 * Until that is known, show() queues notices and askCapabilities() asks; the reply passes the
 * queue on in order, to send() or, on an error, to the tray. A failed send forgets the answer, so
 * the next notice asks again. The outcome of a notice is reported by shown or dropped.
 */
#include "platform/desktop_notifier.h"

#include "app_config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <utility>

namespace ostrel {

namespace {
Q_LOGGING_CATEGORY(lcNotify, "ostrel.notify")

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// The service name is also the interface name, hence its two uses here.
QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, service, method);
}
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::setTrayFallback(QSystemTrayIcon* tray) {
    m_tray = tray;
}

void DesktopNotifier::show(const Notice& notice) {
    // This tests whether an answer is held, not what it says: a held false also sends at once.
    if (m_bodyMarkup) {
        send(notice);
        return;
    }
    m_waiting.append(notice);
    askCapabilities();
}

void DesktopNotifier::askCapabilities() {
    // One question serves all the notices queued while it is pending.
    if (m_asking)
        return;
    m_asking = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                m_asking = false;
                // The queue is emptied before anything is shown, so a notice added by a slot of
                // shown or dropped starts a new round instead of changing the list being walked.
                const QList<Notice> waiting = std::exchange(m_waiting, {});
                if (reply.isError()) {
                    // Asked again with the next notice: a server may start meanwhile.
                    qCInfo(lcNotify) << "no notification server:" << reply.error().message();
                    for (const Notice& notice : waiting)
                        showOnTray(notice);
                    return;
                }
                m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
                for (const Notice& notice : waiting)
                    send(notice);
            });
}

void DesktopNotifier::showOnTray(const Notice& notice) {
    if (m_tray && m_tray->isVisible()) {
        m_tray->showMessage(notice.summary, notice.body);
        emit shown(0);
    } else {
        emit dropped();
    }
}

void DesktopNotifier::send(const Notice& notice) {
    const QString appId = QString::fromUtf8(config::appId);
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The explicit uint and int matter, because D-Bus matches arguments by type. The 0 replaces no
    // earlier notification, and -1 leaves the display time to the server.
    notify << QStringLiteral("오스트렐") << uint(0) << appId << notice.summary
           << (*m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body) << QStringList()
           << QVariantMap{{QStringLiteral("desktop-entry"), appId}} << int(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    emit shown(reply.value());
                    return;
                }
                // The server went away since it answered: ask again with the next notice.
                qCInfo(lcNotify) << "notification not shown:" << reply.error().message();
                m_bodyMarkup.reset();
                showOnTray(notice);
            });
}

} // namespace ostrel
