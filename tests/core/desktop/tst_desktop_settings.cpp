// The program's settings of automatic sync: the login entry that starts the client in the tray
// (its Exec line, checked by desktop-file-validate, written and removed in a temporary home),
// and the notifications switch, both as the next start reads them.
#include "app_config.h"
#include "client_fixture.h"
#include "desktop/autostart_entry.h"
#include "home_state.h"
#include "run_task.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::test::runTask;

namespace {

QString appId() {
    return QString::fromUtf8(config::appId);
}

QString entryPathInHome() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/") + appId() + QStringLiteral(".desktop"));
}

// desktop-file-validate's verdict on a file: its output, empty when the file is valid.
QString validationErrors(const QString& path) {
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not end");
    const QString output = QString::fromUtf8(validate.readAll());
    if (validate.exitCode() != 0 && output.isEmpty())
        return QStringLiteral("desktop-file-validate failed with status %1")
            .arg(validate.exitCode());
    return output;
}

QString execLine(const QString& text) {
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    }
    return {};
}

} // namespace

class TestDesktopSettings : public QObject {
    Q_OBJECT

private slots:
    // An Exec argument is read by a shell-like parser: an unquoted reserved character would
    // split or expand the program's path, a single "%" would start a field code.
    void execArgument_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << "/usr/bin/ostrel_desktop"
                                    << "/usr/bin/ostrel_desktop";
        QTest::newRow("space: quoted") << "/opt/Ostrel Desktop/ostrel"
                                       << "\"/opt/Ostrel Desktop/ostrel\"";
        QTest::newRow("double quote, dollar and backtick escaped inside the quotes")
            << "/o/a\"b$c`d"
            << "\"/o/a\\\\\"b\\\\$c\\\\`d\"";
        QTest::newRow("backslash: escaped for the quotes, then for the string value")
            << "/o/a\\b"
            << "\"/o/a\\\\\\\\b\"";
        QTest::newRow("percent doubled, no quotes needed") << "/o/100%/x"
                                                           << "/o/100%%/x";
        QTest::newRow("semicolon and parentheses quoted") << "/o/a;b(c)"
                                                          << "\"/o/a;b(c)\"";
        QTest::newRow("tilde quoted, so it is not taken for home") << "~/bin/x"
                                                                   << "\"~/bin/x\"";
        QTest::newRow("non-ASCII unquoted") << "/home/민수/bin/ostrel"
                                            << "/home/민수/bin/ostrel";
    }
    void execArgument() {
        QFETCH(QString, argument);
        QFETCH(QString, exec);
        QCOMPARE(desktopExecArgument(argument), exec);
    }

    // The entry as written is one desktop-file-validate accepts without a word, whatever path
    // the program lies at, and it starts the program in the tray.
    void writtenEntryIsValid_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << "/usr/bin/ostrel_desktop";
        QTest::newRow("spaces") << "/home/a b/Ostrel Desktop/ostrel_desktop";
        QTest::newRow("reserved characters") << "/tmp/x$y`z\"q\\r;s&t|u*v?w#(1)<2>'3'/ostrel";
        QTest::newRow("percent") << "/srv/100%/ostrel_desktop";
    }
    void writtenEntryIsValid() {
        QFETCH(QString, program);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QString path = autostartEntryPath(config.path(), appId());
        QCOMPARE(path, config.filePath(QStringLiteral("autostart/") + appId() +
                                       QStringLiteral(".desktop")));
        writeAutostartEntry(path, autostartEntryText(program, appId()));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        const QString errors = validationErrors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors + QStringLiteral("\n") + text));
        QVERIFY2(execLine(text).endsWith(QStringLiteral(" --background")), qPrintable(text));
        // Nothing but the entry is left in its directory (no temporary file).
        QCOMPARE(QDir(config.filePath(QStringLiteral("autostart")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{appId() + QStringLiteral(".desktop")});
    }

    // The switch writes the entry under $XDG_CONFIG_HOME and removes it; the next start reads
    // the setting from the entry, and the notifications switch from the store.
    void settingsSurviveARestart() {
        test::TempHome home;
        QVERIFY(home.isValid());
        {
            test::ClientFixture client;
            runTask(client.state->load());
            QVERIFY(client.state->notificationsEnabled); // on by default
            QVERIFY(!client.state->startAtLogin);
            client.state->setStartAtLogin(true);
            runTask(client.state->setNotificationsEnabled(false));
            QVERIFY(client.state->startAtLogin);
            QVERIFY(!client.state->notificationsEnabled);
            QVERIFY(QFile::exists(entryPathInHome()));
            QVERIFY(entryPathInHome().startsWith(home.path()));
        }
        {
            test::ClientFixture client;
            runTask(client.state->load());
            QVERIFY(client.state->startAtLogin);
            QVERIFY(!client.state->notificationsEnabled);
            client.state->setStartAtLogin(false);
            QVERIFY(!client.state->startAtLogin);
            QVERIFY(!QFile::exists(entryPathInHome()));
            // Turning it off again, with no entry there, is no failure.
            client.state->setStartAtLogin(false);
            QCOMPARE(client.messages(), QStringList());
        }
    }

    // An entry that cannot be written says why in the activity log and leaves the switch off.
    void unwritableEntryIsReportedAndLeftOff() {
        test::TempHome home;
        QVERIFY(home.isValid());
        const QString configHome =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(QDir().mkpath(configHome));
        QFile blocker(QDir(configHome).filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the directory belongs
        blocker.close();

        test::ClientFixture client;
        runTask(client.state->load());
        client.state->setStartAtLogin(true);
        QVERIFY(!client.state->startAtLogin);
        QVERIFY2(client.loggedStartingWith(QStringLiteral("로그인할 때 시작 설정 실패: ")),
                 qPrintable(client.messages().join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSettings)
#include "tst_desktop_settings.moc"
