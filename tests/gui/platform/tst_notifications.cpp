// Notifications of automatic runs, received by a real notification server (dunst) on the test's
// own session bus: what a run's notification says, that a body is shown as the text it is, that
// none goes out while the window is active or when the member turned them off, and, end to end
// with two members on the reference server, that a file one saves is told to the other once it
// arrived in the other's folder.
#include "client_fixture.h"
#include "integration_test_case.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "notification_daemon.h"
#include "platform/desktop_notifier.h"
#include "platform/sync_tray.h"
#include "private_session_bus.h"
#include "run_task.h"
#include "sync/auto_sync.h"
#include "sync/auto_sync_run.h"
#include "sync_session.h"
#include "temp_home.h"
#include "xvfb_server.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using namespace std::chrono_literals;

namespace {
// Automatic sync at test speed.
Timings quick() {
    Timings timings;
    timings.scanDebounce = 50ms;
    timings.periodicScan = 1h;
    timings.autoSettle = 1s;
    timings.autoPoll = 200ms;
    timings.autoRetry = 100ms;
    timings.autoRetryCap = 400ms;
    return timings;
}
} // namespace

class TestNotifications : public test::IntegrationTestCase {
    Q_OBJECT

    test::PrivateSessionBus bus;
    test::XvfbServer display; // dunst draws on it; the client's widgets stay offscreen
    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<test::NotificationDaemon> daemon;

    // The notifications received after the first `skip`.
    QList<test::NotificationDaemon::Received> receivedAfter(qsizetype skip) {
        return daemon->received().mid(skip);
    }

private slots:
    void initTestCase() {
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        home = std::make_unique<test::TempHome>();
        daemon = std::make_unique<test::NotificationDaemon>();
        QVERIFY2(daemon->start(display.display(), home->path()), qPrintable(daemon->errorString()));
        QVERIFY(startServer());
    }
    void cleanupTestCase() {
        stopServer();
        daemon.reset();
        home.reset();
    }

    // The server reads markup in bodies: a file name or an error text with markup characters
    // reaches it escaped, so it is shown as written and cannot break or style the text.
    void noticeReachesTheServer_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("bodyAsSent");
        QTest::newRow("plain") << "Team"
                               << "3 files arrived\n1 local edit kept"
                               << "3 files arrived\n1 local edit kept";
        QTest::newRow("markup characters escaped")
            << "<i>Team</i>"
            << "자동 동기화 실패: <b>a & b</b>.txt"
            << "자동 동기화 실패: &lt;b&gt;a &amp; b&lt;/b&gt;.txt";
    }
    void noticeReachesTheServer() {
        QFETCH(QString, summary);
        QFETCH(QString, body);
        QFETCH(QString, bodyAsSent);
        const qsizetype before = daemon->received().size();
        DesktopNotifier notifier;
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        notifier.show({summary, body});
        QVERIFY(shown.wait(20000));
        QVERIFY(shown.first().first().toUInt() > 0); // the server's id, not the tray's message
        const auto received = receivedAfter(before);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().appName, QStringLiteral("오스트렐"));
        QCOMPARE(received.first().summary, summary); // a summary is plain text by definition
        QCOMPARE(received.first().body, bodyAsSent);
    }

    // One automatic run's notification, or none: while the window is the active one, or with
    // notifications turned off, the member is not told.
    void autoRunNotification_data() {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<AutoSyncRun>("outcome");
        QTest::addColumn<QStringList>("bodies");
        AutoSyncRun arrived;
        arrived.arrived = QStringList{"a.txt", "b/c.txt"};
        arrived.keptLocalEdits = QStringList{"a.txt"};
        AutoSyncRun failed;
        failed.failure = QStringLiteral("x");
        failed.failureLine = QStringLiteral("자동 동기화 실패: x");
        QTest::newRow("window hidden: told")
            << false << true << arrived << QStringList{"2 files arrived\n1 local edit kept"};
        QTest::newRow("window active: not told") << true << true << arrived << QStringList{};
        QTest::newRow("notifications off: not told") << false << false << arrived << QStringList{};
        QTest::newRow("nothing happened: not told")
            << false << true << AutoSyncRun{} << QStringList{};
        QTest::newRow("failed: told, with its line")
            << false << true << failed
            << QStringList{"Automatic sync stopped\n자동 동기화 실패: x"};
    }
    void autoRunNotification() {
        QFETCH(bool, windowActive);
        QFETCH(bool, notificationsOn);
        QFETCH(AutoSyncRun, outcome);
        QFETCH(QStringList, bodies);
        test::ClientFixture client;
        runTask(client.state->load());
        runTask(client.state->setNotificationsEnabled(notificationsOn));
        client.state->update([&] { client.state->selectedGroupName = QStringLiteral("Team"); });
        AppLocale locale;
        locale.setLocale(QLocale(QStringLiteral("en")));
        QWidget window;
        DesktopNotifier notifier;
        SyncTray tray(*client.state, locale, window, notifier);
        if (windowActive) {
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        const qsizetype before = daemon->received().size();
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        // As the automatic sync of the home state ends a run.
        emit client.state->autoSyncRunEnded(outcome);
        // A notice sent after the run's goes out after it, so once it arrived the run's would
        // have too.
        notifier.show({QStringLiteral("marker"), QStringLiteral("end")});
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && receivedAfter(before).size() >= 1 &&
                                     receivedAfter(before).last().summary ==
                                         QStringLiteral("marker"),
                                 20000);
        QStringList got;
        for (const auto& notice : receivedAfter(before)) {
            if (notice.summary != QStringLiteral("marker")) {
                QCOMPARE(notice.summary, QStringLiteral("Team"));
                got.append(notice.body);
            }
        }
        QCOMPARE(got, bodies);
    }

    // A file one member saves reaches the other's folder by automatic sync, and the other, whose
    // window is not the active one, is told under the group's name.
    void arrivalIsToldEndToEnd() {
        test::SyncSession sender(m_server);
        test::SyncSession receiver(m_server);
        QVERIFY2(sender.start(quick()) && sender.registerFolder(), qPrintable(sender.error));
        QVERIFY2(receiver.join(sender, quick()) && receiver.registerFolder(),
                 qPrintable(receiver.error));
        runTask(receiver.state->setAutoSyncEnabled(true));
        runTask(receiver.state->startAsyncFolderSync());
        QVERIFY(receiver.state->autoSync);
        AppLocale locale;
        locale.setLocale(QLocale(QStringLiteral("en")));
        QWidget window;
        DesktopNotifier notifier;
        SyncTray tray(*receiver.state, locale, window, notifier);
        const qsizetype before = daemon->received().size();

        sender.write(QStringLiteral("docs/plan.txt"), "from the sender");
        runTask(sender.state->syncNow());
        QTRY_COMPARE_WITH_TIMEOUT(receiver.read(QStringLiteral("docs/plan.txt")),
                                  QByteArray("from the sender"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!receivedAfter(before).isEmpty(), 30000);
        const auto told = receivedAfter(before);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().summary, receiver.state->selectedGroupName);
        QCOMPARE(told.first().body, QStringLiteral("1 file arrived"));
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
