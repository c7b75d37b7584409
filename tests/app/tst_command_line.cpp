// The built program's command line: --version and --help answer and exit, a wrong option or
// argument is refused with status 2. All of it happens before the program needs a display, a
// session bus or its preferences: the program runs here with none of them.
#include "app_config.h"
#include "temp_home.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList everythingUnder(const QString& path) {
    QStringList found;
    QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        found.append(entries.next());
    found.sort();
    return found;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answersBeforeStartingTheClient_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a pattern the whole standard output matches
        QTest::addColumn<QString>("err"); // a pattern the whole standard error matches

        const QString version =
            QRegularExpression::escape(QStringLiteral("Ostrel Desktop %1 (build %2)\n")
                                           .arg(QString::fromUtf8(ostrel::config::appVersion),
                                                QString::fromUtf8(ostrel::config::buildNumber)));
        const QString help = QStringLiteral(
            "Usage: \\S*ostrel_desktop \\[options\\]\n.*"
            "-h, --help +Shows these options and exits\\.\n"
            " +-v, --version +Shows the version and build number and exits\\.\n"
            " +--background +Starts in the tray without a window \\(as at login\\)\\.\n");
        const QString usage = QStringLiteral("\nTry 'ostrel_desktop --help' for the options\\.\n");

        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
        // Qt's own options stay accepted (QApplication reads them when the client starts):
        // every one Qt 6 reads, with its value where it takes one, in each way Qt reads it.
        for (const char* name :
             {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
              "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "qmljsdebugger",
              "display", "geometry", "title", "icon", "name", "visual"}) {
            const QString option = QStringLiteral("-") + QString::fromLatin1(name);
            QTest::addRow("Qt's %s with a value", name)
                << QStringList{option, "value", "--version"} << 0 << version << "";
        }
        for (const char* name :
             {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"})
            QTest::addRow("Qt's -%s", name)
                << QStringList{QStringLiteral("-") + QString::fromLatin1(name), "--version"} << 0
                << version << "";
        QTest::newRow("Qt's options with two dashes and with =")
            << QStringList{"--platform",
                           "offscreen",
                           "-style=Fusion",
                           "--stylesheet=app.qss",
                           "-qmljsdebugger=port:1234,block",
                           "--reverse",
                           "--version"}
            << 0 << version << "";
        // The login entry's option is one the program takes (it starts the client).
        QTest::newRow("--background beside --version")
            << QStringList{"--background", "--version"} << 0 << version << "";
        QTest::newRow("--background takes no value")
            << QStringList{"--background=yes"} << 2 << ""
            << "ostrel_desktop: Unexpected value after '--background'\\." + usage;
        QTest::newRow("Qt's options are not listed")
            << QStringList{"--help"} << 0 << "(?!.*platform)(?!.*style).*"
            << "";
        QTest::newRow("unknown long option")
            << QStringList{"--frobnicate"} << 2 << ""
            << "ostrel_desktop: Unknown option 'frobnicate'\\." + usage;
        QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << ""
                                              << "ostrel_desktop: Unknown option 'x'\\." + usage;
        QTest::newRow("unknown option beside --version")
            << QStringList{"--version", "--frobnicate"} << 2 << ""
            << "ostrel_desktop: Unknown option 'frobnicate'\\." + usage;
        QTest::newRow("an option's value missing")
            << QStringList{"-platform"} << 2 << ""
            << "ostrel_desktop: Missing value after '-platform'\\." + usage;
        QTest::newRow("a flag of Qt's given a value")
            << QStringList{"-reverse=yes"} << 2 << ""
            << "ostrel_desktop: Unexpected value after '-reverse'\\." + usage;
        QTest::newRow("an argument the program does not take")
            << QStringList{"file.txt"} << 2 << ""
            << "ostrel_desktop: Unexpected argument 'file\\.txt'\\." + usage;
    }
    void answersBeforeStartingTheClient() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        ostrel::test::TempHome home;
        QVERIFY(home.isValid());
        const QStringList before = everythingUnder(home.path());

        // Had the program gone on to QApplication, the X11 platform without a display would
        // end it with an abort; without a session bus a keyring access would fail.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OSTREL_DESKTOP_BIN), arguments);
        QVERIFY2(program.waitForFinished(20000), "the program did not end");

        const QString standardOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString standardErr = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const auto whole = [](const QString& pattern) {
            return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::DotMatchesEverythingOption);
        };
        QVERIFY2(whole(out).match(standardOut).hasMatch(), qPrintable(standardOut));
        QVERIFY2(whole(err).match(standardErr).hasMatch(), qPrintable(standardErr));
        // Nothing of the client's was created: no preferences store, no folders.
        QCOMPARE(everythingUnder(home.path()), before);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
