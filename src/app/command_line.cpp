#include "command_line.h"

#include "app_config.h"
#include "desktop/autostart_entry.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace ostrel {

namespace {

// Exit status for a command line the program does not understand (as getopt-based tools do).
constexpr int kUsageError = 2;

// The command-line options that Qt 6 reads itself (QCoreApplication, QGuiApplication,
// QApplication and the X11 platform plug-in): accepted here and not listed in the help, so that
// QApplication still sees them. Each may also be written with two dashes, and one that takes a
// value also as -name=value.
void addQtOptions(QCommandLineParser& parser) {
    for (const char* name : {// QCoreApplication
                             "qmljsdebugger",
                             // QGuiApplication
                             "platform", "platformpluginpath", "platformtheme", "plugin",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
                             // QApplication
                             "stylesheet",
                             // X11 (the xcb platform plug-in and QGuiApplication on X11)
                             "display", "geometry", "title", "icon", "name", "visual"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // -sync is X11's option from older Qt versions; Qt 6 ignores it.
    for (const char* name : {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

CommandLine handleCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Keeps a local folder in step with a group's shared server folder."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows these options and exits."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Shows the version and build number and exits."));
    const QCommandLineOption background(
        QString::fromLatin1(kStartInTrayOption),
        QStringLiteral("Starts in the tray without a window (as at login)."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(background);
    addQtOptions(parser);

    const bool parsed = parser.parse(arguments);
    const QStringList unexpected = parsed ? parser.positionalArguments() : QStringList();
    const bool wantsAnswer = parsed && (parser.isSet(help) || parser.isSet(version));
    if (parsed && unexpected.isEmpty() && !wantsAnswer)
        return {std::nullopt, parser.isSet(background)};

    const QString program = QFileInfo(arguments.value(0)).fileName().isEmpty()
                                ? QStringLiteral("ostrel_desktop")
                                : QFileInfo(arguments.value(0)).fileName();
    if (!parsed || !unexpected.isEmpty()) {
        const QString error = parsed
                                  ? QStringLiteral("Unexpected argument '%1'.").arg(unexpected[0])
                                  : parser.errorText();
        print(stderr,
              QStringLiteral("%1: %2\nTry '%1 --help' for the options.\n").arg(program, error));
        return {kUsageError};
    }
    if (parser.isSet(help)) {
        // The help's usage line names the program as QCoreApplication knows it; this needs no
        // display.
        QCoreApplication application(argc, argv);
        print(stdout, parser.helpText());
        return {0};
    }
    print(stdout,
          QStringLiteral("Ostrel Desktop %1 (build %2)\n")
              .arg(QString::fromUtf8(config::appVersion), QString::fromUtf8(config::buildNumber)));
    return {0};
}

} // namespace ostrel
