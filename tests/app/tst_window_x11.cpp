// The window on a real X server: the program maps one window, already placed, sized and titled;
// a window placed by the library is first shown and exposed in place; dragging the title bar moves
// the X window. Needs an X server without a window manager (Xvfb); without DISPLAY every case is
// skipped. Run it with:  xvfb-run -a ctest -R tst_window_x11 --output-on-failure

#include "app_main.h"
#include "components/desktop_title_bar.h"
#include "components/desktop_window_frame.h"
#include "home_state.h"
#include "main_host_window.h"
#include "memory_stores.h"
#include "ostrel_desktop_app.h"
#include "platform/qt_folder_picker.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"
#include "running_app.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

using namespace ostrel;
using test::RunningApp;

namespace {

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What xwininfo reports of one X window.
struct XWindowInfo {
    bool viewable = false;
    QRect geometry; // absolute position and size
};

std::optional<XWindowInfo> xWindowInfo(const QString& id) {
    const QString text = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (text.isEmpty()) {
        return std::nullopt;
    }
    auto number = [&](const QString& label) {
        const QRegularExpression pattern(QRegularExpression::escape(label) +
                                         QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    XWindowInfo info;
    info.viewable = text.contains(QStringLiteral("Map State: IsViewable"));
    info.geometry = QRect(number(QStringLiteral("Absolute upper-left X")),
                          number(QStringLiteral("Absolute upper-left Y")),
                          number(QStringLiteral("Width")), number(QStringLiteral("Height")));
    return info;
}

// The ids of the top-level windows of the program (by its WM_CLASS instance name).
QStringList programWindows() {
    const QString tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    QStringList ids;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"ostrel_desktop\""));
    for (const QString& row : tree.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch()) {
            ids.append(match.captured(1));
        }
    }
    return ids;
}

QSize rootSize() {
    const QString text = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const auto value = [&](const char* label) {
        return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(\\d+)"))
            .match(text)
            .captured(1)
            .toInt();
    };
    return {value("Width"), value("Height")};
}

// Where the window belongs on a screen of that size: centred, its top-left kept on the screen.
QPoint expectedPosition(QSize screen) {
    return {qMax(0, (screen.width() - 1180) / 2), qMax(0, (screen.height() - 760) / 2)};
}

bool windowManagerRunning() {
    return runTool(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
}

// Records the window's geometry when it is first shown (the map request goes to the X server
// then) and when it is first exposed.
class FirstShowProbe : public QObject {
public:
    explicit FirstShowProbe(QWidget* widget) : m_widget(widget), m_window(widget->windowHandle()) {
        widget->installEventFilter(this);
        m_window->installEventFilter(this);
    }
    int shows = 0;
    int exposes = 0;
    QRect shownGeometry;
    QRect exposedGeometry;
    QString title;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Show && shows++ == 0) {
            shownGeometry = m_widget->geometry();
            title = m_widget->windowTitle();
        }
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() &&
            exposes++ == 0) {
            exposedGeometry = m_window->geometry();
        }
        return false;
    }

private:
    QWidget* m_widget;
    QWindow* m_window;
};

} // namespace

class TestWindowX11 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void programMapsOnePlacedWindow();
    void windowIsShownInPlace();
    void draggingTitleBarMovesXWindow();
};

void TestWindowX11::init() {
    if (QGuiApplication::platformName() != u"xcb") {
        QSKIP("needs an X server: run under xvfb-run -a");
    }
}

void TestWindowX11::programMapsOnePlacedWindow() {
    test::TempHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTREL_DESKTOP_BIN), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    const QRect placed(expectedPosition(rootSize()), QSize(1180, 760));
    // From the start until it appears, every window of the program that can be seen is already
    // in place: none shows before it is placed.
    QStringList seenElsewhere;
    QString shownId;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& id : programWindows()) {
                const std::optional<XWindowInfo> info = xWindowInfo(id);
                if (!info || !info->viewable) {
                    continue;
                }
                if (info->geometry != placed) {
                    seenElsewhere.append(id);
                }
                shownId = id;
            }
            return !shownId.isEmpty();
        }(),
        20000);
    QVERIFY2(seenElsewhere.isEmpty(), qPrintable(seenElsewhere.join(u' ')));

    int viewable = 0;
    for (const QString& id : programWindows()) {
        const std::optional<XWindowInfo> info = xWindowInfo(id);
        viewable += info && info->viewable ? 1 : 0;
    }
    QCOMPARE(viewable, 1);
    QCOMPARE(xWindowInfo(shownId)->geometry, placed);
    const QString name = runTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), shownId, QStringLiteral("_NET_WM_NAME")});
    QVERIFY2(name.contains(QStringLiteral("\"오스트렐\"")), qPrintable(name));

    program.terminate();
    QVERIFY(program.waitForFinished(10000) || (program.kill(), program.waitForFinished()));
}

void TestWindowX11::windowIsShownInPlace() {
    RunningApp app;
    app.window.winId();
    FirstShowProbe probe(&app.window);
    start(app);
    QVERIFY(!app.window.windowHandle()->isExposed());
    QTRY_VERIFY(app.window.windowHandle()->isExposed());

    const QRect placed(expectedPosition(app.window.screen()->geometry().size()), QSize(1180, 760));
    QCOMPARE(probe.shows, 1);
    QCOMPARE(probe.shownGeometry, placed);
    QCOMPARE(probe.exposedGeometry, placed);
    QCOMPARE(probe.title, QStringLiteral("오스트렐"));
    const QString id = QStringLiteral("0x%1").arg(app.window.winId(), 0, 16);
    QTRY_COMPARE(xWindowInfo(id)->geometry, placed);
}

void TestWindowX11::draggingTitleBarMovesXWindow() {
    if (windowManagerRunning()) {
        QSKIP("a window manager moves windows itself; drag the title bar by hand");
    }
    RunningApp app;
    start(app);
    QTRY_VERIFY(app.window.windowHandle() && app.window.windowHandle()->isExposed());
    auto* bar = app.window.findChild<DesktopTitleBar*>();
    QVERIFY(bar);
    const QString id = QStringLiteral("0x%1").arg(app.window.winId(), 0, 16);
    const QRect before = xWindowInfo(id)->geometry;

    QWindow* handle = app.window.windowHandle();
    const QPoint press =
        bar->dragArea()->mapTo(&app.window, QPoint(bar->dragArea()->width() - 30, 20));
    const QPoint global = app.window.mapToGlobal(press);
    QTest::mousePress(handle, Qt::LeftButton, {}, press);
    for (const QPoint step : {QPoint(20, 0), QPoint(90, 30), QPoint(150, 60)}) {
        QTest::mouseMove(handle, global + step - app.window.geometry().topLeft());
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {},
                        global + QPoint(150, 60) - app.window.geometry().topLeft());

    QTRY_COMPARE(xWindowInfo(id)->geometry, before.translated(150, 60));
}

int main(int argc, char** argv) {
    // A display means the X server to test on; without one the cases are skipped.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication application(argc, argv);
    TestWindowX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_x11.moc"
