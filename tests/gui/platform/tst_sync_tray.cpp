// The tray icon as a desktop's tray host sees it: the program started in the tray (as at login)
// registers a StatusNotifierItem with the watcher on the test's own session bus, its tooltip,
// icon and menu are read back over D-Bus in each state and language, the menu's Open shows the
// window, and closing the window while automatic sync is on keeps the client in the tray with one
// notice, which a real notification server (dunst) receives. Runs on an X server of its own
// (Xvfb), since Qt's tray speaks D-Bus on the X11 platform. With OSTREL_SCREENSHOT_DIR set,
// pictures of the menu and of a notification on the screen are saved there in each language.
#include "desktop/desktop_settings.h"
#include "desktop/tray_state.h"
#include "localization/app_strings.h"
#include "notification_daemon.h"
#include "platform/sync_tray.h"
#include "private_session_bus.h"
#include "run_task.h"
#include "running_app.h"
#include "status_notifier_watcher.h"
#include "sync/auto_sync_run.h"
#include "xvfb_server.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of the exported menu.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readMenuEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(readMenuEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

QString screenshotDir() {
    return qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
}

} // namespace

class TestSyncTray : public QObject {
    Q_OBJECT

public:
    // The session bus and the tray host exist before anything of Qt's asks for them.
    test::PrivateSessionBus bus;
    test::StatusNotifierWatcher watcher;
    test::XvfbServer display;

private:
    std::unique_ptr<test::NotificationDaemon> daemon;
    std::unique_ptr<test::RunningApp> app;
    QString item;

    // A call from a connection of the host's own, waited for while the client's thread runs
    // (the item answers from it).
    QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments) {
        QDBusConnection host = QDBusConnection::connectToBus(bus.address(), QStringLiteral("host"));
        QDBusMessage message = QDBusMessage::createMethodCall(item, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCallWatcher pending(host.asyncCall(message));
        QSignalSpy finished(&pending, &QDBusPendingCallWatcher::finished);
        if (!pending.isFinished())
            finished.wait(20000);
        return pending.reply();
    }
    QVariant itemProperty(const QString& name) {
        const QDBusMessage reply = ask(itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {itemInterface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
    }
    QString toolTipTitle() {
        const QDBusArgument tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName;
        QString title;
        QString text;
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        while (!tip.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            tip.beginStructure();
            tip >> width >> height >> pixels;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return title;
    }
    // The largest image of the icon, as the host gets it.
    QByteArray iconPixels() {
        const QDBusArgument images =
            itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        QByteArray largest;
        int largestWidth = 0;
        images.beginArray();
        while (!images.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            images.beginStructure();
            images >> width >> height >> pixels;
            images.endStructure();
            if (width > largestWidth) {
                largestWidth = width;
                largest = pixels;
            }
        }
        images.endArray();
        return largest;
    }
    QList<MenuEntry> menuEntries() {
        const QString menuPath =
            qvariant_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path();
        const QDBusMessage reply =
            ask(menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        return readMenuEntry(reply.arguments().at(1).value<QDBusArgument>()).children;
    }
    // The labels of the menu's entries, separators left out.
    QStringList menuLabels() {
        QStringList labels;
        for (const MenuEntry& entry : menuEntries()) {
            if (entry.properties.value(QStringLiteral("type")).toString() !=
                QStringLiteral("separator"))
                labels.append(entry.properties.value(QStringLiteral("label")).toString());
        }
        return labels;
    }
    void clickMenuEntry(int id) {
        const QString menuPath =
            qvariant_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path();
        ask(menuPath, menuInterface, QStringLiteral("Event"),
            {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), uint(0)});
    }
    SyncTray& tray() { return *app->root->tray(); }

    // The menu as Qt draws it (with the first entry under the keyboard), and the screen's corner
    // once the notification of a run is drawn there.
    void saveMenuAndNotification(const QString& language) {
        QDir().mkpath(screenshotDir());
        QMenu* menu = tray().menu();
        menu->setActiveAction(tray().openAction());
        menu->adjustSize();
        menu->grab().save(screenshotDir() + QStringLiteral("/tray-menu-") + language +
                          QStringLiteral(".png"));
        // Drawn by the notification server at the screen's top right.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect corner(screen->geometry().width() - 520, 0, 520, 220);
        const QImage before = screen->grabWindow(0).toImage().copy(corner);
        AutoSyncRun run;
        run.arrived = QStringList{"a.txt", "b.txt", "c.txt"};
        run.keptLocalEdits = QStringList{"b.txt"};
        emit app->state().autoSyncRunEnded(run);
        QImage shown;
        QTRY_VERIFY((shown = screen->grabWindow(0).toImage().copy(corner)) != before);
        shown.save(screenshotDir() + QStringLiteral("/notification-") + language +
                   QStringLiteral(".png"));
        daemon->received(); // closes it
    }

private slots:
    void initTestCase() {
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        daemon = std::make_unique<test::NotificationDaemon>();
        app = std::make_unique<test::RunningApp>();
        QVERIFY2(daemon->start(display.display(), app->home->path()),
                 qPrintable(daemon->errorString()));
        test::start(*app, nullptr, /*startInTray=*/true);
        QTRY_VERIFY(app->root && app->root->tray());
        QTRY_COMPARE(watcher.registeredItems().size(), 1);
        item = watcher.registeredItems().first();
    }
    void cleanupTestCase() {
        app.reset();
        daemon.reset();
    }

    // Started as at login: placed, but no window until the tray's Open.
    void startsInTheTrayWithoutAWindow() {
        QTRY_VERIFY(app->window.windowHandle());
        QTRY_COMPARE(app->window.size(), kWindowInitialSize);
        QVERIFY(!app->window.isVisible());
        QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    }

    void menuInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"ko", "en", "ja", "zh"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }
    void menuInEachLanguage() {
        QFETCH(QString, language);
        app->root->appLocale().setLocale(QLocale(language));
        const AppStrings strings(QLocale{language});
        const QStringList labels{strings.trayOpen(), strings.syncNow(), strings.trayPause(),
                                 strings.trayQuit()};
        QTRY_COMPARE_WITH_TIMEOUT(menuLabels(), labels, 10000);
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Idle, strings));
        if (!screenshotDir().isEmpty())
            saveMenuAndNotification(language);
        app->root->appLocale().setLocale(QLocale(QStringLiteral("en")));
    }

    // Each state has its own tooltip and its own icon, as the host reads them.
    void stateAsIconAndToolTip() {
        const AppStrings strings(QLocale(QStringLiteral("en")));
        app->root->appLocale().setLocale(QLocale(QStringLiteral("en")));
        DesktopHomeState& state = app->state();
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Idle, strings));
        const QByteArray idle = iconPixels();
        QVERIFY(!idle.isEmpty());

        state.update([&] { state.busy = true; });
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Syncing, strings));
        const QByteArray syncing = iconPixels();
        state.update([&] { state.busy = false; });

        // What the home state's automatic sync says of itself.
        AutoSyncRun failedRun;
        failedRun.failure = QStringLiteral("서버 오류");
        failedRun.failureLine = QStringLiteral("자동 동기화 실패: 서버 오류");
        emit state.autoSyncRunEnded(failedRun);
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Error, strings));
        const QByteArray failed = iconPixels();

        emit state.autoSyncActivityChanged(AutoSyncActivity::Paused);
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Paused, strings));
        const QByteArray paused = iconPixels();
        emit state.autoSyncRunEnded(AutoSyncRun{});
        emit state.autoSyncActivityChanged(AutoSyncActivity::Idle);
        QTRY_COMPARE(toolTipTitle(), trayToolTip(TrayState::Idle, strings));

        const QList<QByteArray> icons{idle, syncing, failed, paused};
        for (qsizetype i = 0; i < icons.size(); ++i) {
            for (qsizetype j = i + 1; j < icons.size(); ++j)
                QVERIFY2(icons[i] != icons[j],
                         qPrintable(QStringLiteral("icons %1 and %2 alike").arg(i).arg(j)));
        }
    }

    // The menu's pause pauses automatic sync for an hour and reads "Resume" while it is paused,
    // which resumes it; with no automatic sync there is nothing to pause.
    void pauseAndResumeFromTheMenu() {
        const AppStrings strings(QLocale(QStringLiteral("en")));
        DesktopHomeState& state = app->state();
        const auto pauseEntry = [this] {
            const QList<MenuEntry> entries = menuEntries();
            return entries.size() > 2 ? entries.at(2) : MenuEntry{};
        };
        emit state.autoSyncActivityChanged(AutoSyncActivity::Off);
        QTRY_COMPARE(pauseEntry().properties.value(QStringLiteral("enabled"), true).toBool(),
                     false);

        emit state.autoSyncActivityChanged(AutoSyncActivity::Idle);
        QTRY_COMPARE(pauseEntry().properties.value(QStringLiteral("enabled"), true).toBool(), true);
        const QDateTime before = state.dependencies().now();
        clickMenuEntry(pauseEntry().id);
        QTRY_VERIFY(state.autoSyncPausedUntil.has_value());
        const qint64 pausedFor = before.secsTo(*state.autoSyncPausedUntil);
        QVERIFY2(pausedFor >= 3599 && pausedFor <= 3660, qPrintable(QString::number(pausedFor)));

        emit state.autoSyncActivityChanged(AutoSyncActivity::Paused);
        QTRY_COMPARE(pauseEntry().properties.value(QStringLiteral("label")).toString(),
                     strings.trayResume());
        clickMenuEntry(pauseEntry().id);
        QTRY_VERIFY(!state.autoSyncPausedUntil.has_value());
        emit state.autoSyncActivityChanged(AutoSyncActivity::Off);
        QTRY_COMPARE(pauseEntry().properties.value(QStringLiteral("label")).toString(),
                     strings.trayPause());
    }

    // The host clicks Open: the window comes up, active. Closing it while automatic sync is on
    // for a group hides it into the tray, with one notice the first time and none after.
    void openAndCloseToTray() {
        const QList<MenuEntry> entries = menuEntries();
        QVERIFY(!entries.isEmpty());
        clickMenuEntry(entries.first().id);
        QTRY_VERIFY(app->window.isVisible());
        QVERIFY(QTest::qWaitForWindowActive(&app->window));

        DesktopHomeState& state = app->state();
        state.update([&] { state.autoSyncGroupIds = {7}; });
        const qsizetype before = daemon->received().size();
        QVERIFY(!app->window.close());
        QVERIFY(!app->window.isVisible());
        QTRY_COMPARE(daemon->received().size(), before + 1);
        const test::NotificationDaemon::Received notice = daemon->received().last();
        QCOMPARE(notice.summary, QStringLiteral("오스트렐"));
        QCOMPARE(notice.body, AppStrings(QLocale(QStringLiteral("en"))).closedToTray());
        QTRY_VERIFY(state.preferences().getBool(trayNoticeShownKey()).value_or(false));

        tray().openWindow();
        QTRY_VERIFY(app->window.isVisible());
        QVERIFY(!app->window.close());
        QVERIFY(!app->window.isVisible());
        // A notice sent now would arrive after the one above; none was.
        AutoSyncRun run;
        run.arrived = QStringList{"a.txt", "b.txt"};
        emit state.autoSyncRunEnded(run);
        QTRY_COMPARE(daemon->received().size(), before + 2);
        QCOMPARE(daemon->received().last().body, QStringLiteral("2 files arrived"));
        state.update([&] { state.autoSyncGroupIds.clear(); });
    }
};

int main(int argc, char** argv) {
    TestSyncTray test;
    if (!test.bus.start()) {
        qCritical("%s", qPrintable(test.bus.errorString()));
        return 1;
    }
    if (!test.display.start()) {
        qCritical("%s", qPrintable(test.display.errorString()));
        return 1;
    }
    qputenv("DISPLAY", test.display.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_CURRENT_DESKTOP");
    QApplication application(argc, argv);
    // Before Qt first asks whether there is a tray (it asks once).
    if (!test.watcher.start(test.bus.address())) {
        qCritical("the status notifier watcher could not start");
        return 1;
    }
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sync_tray.moc"
