// What the tray shows for what the client does, and what a notification says of an automatic
// run, in the four languages of the catalogue.
#include "desktop/run_notice.h"
#include "desktop/tray_state.h"
#include "localization/app_strings.h"

#include <QTest>

#include <optional>

using namespace ostrel;

// QTest::addColumn and QFETCH carry table values through Qt's meta-type system, so these types
// must be declared here, at global scope with qualified names, before the data functions below use
// them.
Q_DECLARE_METATYPE(ostrel::TrayState)
Q_DECLARE_METATYPE(ostrel::AutoRunOutcome)
Q_DECLARE_METATYPE(std::optional<ostrel::Notice>)

class TestDesktopStatus : public QObject {
    Q_OBJECT

private slots:
    // The rows fix an order of precedence: a run in progress wins over both other flags, a pause
    // wins over an earlier failure, and Idle is left for when no flag is set.
    void trayStateOfActivity_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<TrayState>("state");
        QTest::newRow("nothing") << false << false << false << TrayState::Idle;
        QTest::newRow("running") << true << false << false << TrayState::Syncing;
        QTest::newRow("failed") << false << true << false << TrayState::Error;
        QTest::newRow("paused") << false << false << true << TrayState::Paused;
        QTest::newRow("a run started by hand while paused shows it runs")
            << true << false << true << TrayState::Syncing;
        QTest::newRow("a run tried again after a failure shows it runs")
            << true << true << false << TrayState::Syncing;
        QTest::newRow("paused after a failure: the pause the member chose")
            << false << true << true << TrayState::Paused;
    }
    void trayStateOfActivity() {
        QFETCH(bool, running);
        QFETCH(bool, failed);
        QFETCH(bool, paused);
        QFETCH(TrayState, state);
        // The braces fill the argument by position. All three values are bool, so swapping two of
        // them would still compile and only the rows would show it.
        QCOMPARE(trayState({running, failed, paused}), state);
    }

    // The program's name stays the same in each language; only the text after the dash follows the
    // locale.
    void toolTip_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<QString>("tip");
        QTest::newRow("ko idle") << "ko" << TrayState::Idle << "오스트렐 — 최신 상태입니다";
        QTest::newRow("en syncing") << "en" << TrayState::Syncing << "오스트렐 — Syncing";
        QTest::newRow("ja error") << "ja" << TrayState::Error
                                  << "오스트렐 — 同期に失敗しました。履歴を確認してください";
        QTest::newRow("zh paused") << "zh" << TrayState::Paused << "오스트렐 — 自动同步已暂停";
    }
    void toolTip() {
        QFETCH(QString, language);
        QFETCH(TrayState, state);
        QFETCH(QString, tip);
        QCOMPARE(trayToolTip(state, AppStrings(QLocale(language))), tip);
    }

    void notice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<AutoRunOutcome>("outcome");
        QTest::addColumn<bool>("failedBefore");
        QTest::addColumn<QString>("group");
        QTest::addColumn<std::optional<Notice>>("notice");
        // This line is Korean even in the English rows: the notice must repeat it as it was
        // written, under a translated heading.
        const QString stopLine = QStringLiteral("자동 동기화 실패: 서버 오류");
        QTest::newRow("nothing happened: no notification")
            << "en" << AutoRunOutcome{} << false << "Team" << std::optional<Notice>();
        // Read by position, an outcome holds files arrived, local edits kept, whether the run
        // stopped, the line it wrote and, where given, whether it stopped for good.
        QTest::newRow("files arrived") << "en" << AutoRunOutcome{3, 0, false, {}} << false << "Team"
                                       << std::optional<Notice>(Notice{"Team", "3 files arrived"});
        // A count of 1 takes the singular, and arrivals come before kept edits, each on its own
        // line.
        QTest::newRow("one file, one edit kept")
            << "en" << AutoRunOutcome{1, 1, false, {}} << false << "Team"
            << std::optional<Notice>(Notice{"Team", "1 file arrived\n1 local edit kept"});
        QTest::newRow("stopped, with the line it wrote")
            << "ko" << AutoRunOutcome{0, 0, true, stopLine} << false << "팀"
            << std::optional<Notice>(Notice{"팀", "자동 동기화가 멈췄습니다\n" + stopLine});
        QTest::newRow("a failure after a failure: said once")
            << "en" << AutoRunOutcome{0, 0, true, stopLine} << true << "Team"
            << std::optional<Notice>();
        QTest::newRow("a stop for good after failures: told")
            << "en" << AutoRunOutcome{0, 0, true, stopLine, true} << true << "Team"
            << std::optional<Notice>(Notice{"Team", "Automatic sync stopped\n" + stopLine});
        // Only the repeated failure is silenced: with failedBefore set, the body keeps the 2
        // arrivals and drops both the heading and stopLine.
        QTest::newRow("files that arrived before a repeated failure are still told")
            << "ja" << AutoRunOutcome{2, 0, true, stopLine} << true << "チーム"
            << std::optional<Notice>(Notice{"チーム", "2 個のファイルを受信しました"});
        // The group is two spaces, not an empty string, so a name of blanks alone must also fall
        // back to the program's name.
        QTest::newRow("no group name: the program's name")
            << "zh" << AutoRunOutcome{0, 2, false, {}} << false << "  "
            << std::optional<Notice>(Notice{"오스트렐", "已保留 2 个本地修改"});
    }
    void notice() {
        QFETCH(QString, language);
        QFETCH(AutoRunOutcome, outcome);
        QFETCH(bool, failedBefore);
        QFETCH(QString, group);
        QFETCH(std::optional<Notice>, notice);
        const std::optional<Notice> made =
            autoRunNotice(outcome, failedBefore, group, AppStrings(QLocale(language)));
        // This must come before the fields are read: QCOMPARE returns from the test on a mismatch,
        // so made is dereferenced below only when it holds a value.
        QCOMPARE(made.has_value(), notice.has_value());
        if (notice) {
            QCOMPARE(made->summary, notice->summary);
            QCOMPARE(made->body, notice->body);
        }
    }
};

// The guiless main creates a QCoreApplication, so these cases need no display.
QTEST_GUILESS_MAIN(TestDesktopStatus)
#include "tst_desktop_status.moc"
