// The program's window and the shell around the pages: placement before the first show, the
// restored interface language, the title bar, the window edges, the focus rule, transient
// messages and confirmations, the page switch, and the folder picker. Runs under the offscreen
// platform with two screens of known sizes.

#include "app_main.h"
#include "components/desktop_title_bar.h"
#include "components/desktop_window_frame.h"
#include "components/drag_scroll_behavior.h"
#include "components/ellipsis_label.h"
#include "components/language_selector.h"
#include "desktop_home.h"
#include "localization/app_strings.h"
#include "main_host_window.h"
#include "memory_stores.h"
#include "ostrel_desktop_app.h"
#include "pages/login_page.h"
#include "pages/page_shell.h"
#include "platform/qt_folder_picker.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"
#include "platform/window_frame.h"
#include "running_app.h"
#include "temp_home.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <optional>

using namespace ostrel;
using namespace std::chrono_literals;
using test::RunningApp;

namespace {

// Returns null when no screen has that name, which happens when the program runs without the two
// screens set up in main.
QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

// Saves what a widget looks like when a check fails, and says where.
void saveGrab(QWidget* widget, const QString& name) {
    // The name is the one variable part of the path, so a later failure under the same name
    // overwrites the earlier picture in the temp directory.
    const QString path = QDir::temp().filePath(QStringLiteral("tst_window-%1.png").arg(name));
    widget->grab().save(path);
    qWarning("screen saved to %s", qPrintable(path));
}

// Records what the window looked like the first time it was shown.
class FirstShowProbe : public QObject {
public:
    // Must be constructed before the window can be shown, or the first show is missed. The window
    // is borrowed, not owned; Qt drops the event filter by itself when the probe is destroyed.
    explicit FirstShowProbe(QWidget* window) : m_window(window) {
        window->installEventFilter(this);
    }

    // Counts each show event of the window, while the three fields below keep the values of the
    // first one.
    int shows = 0;
    QRect geometry;
    QSize minimumSize;
    QString title;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The order of the conditions matters: the counter goes up only once the event is known to
        // be a show of this window. The first show finds 0 and records; a second finds 1, is
        // counted and leaves the recorded values alone.
        if (watched == m_window && event->type() == QEvent::Show && shows++ == 0) {
            geometry = m_window->geometry();
            minimumSize = m_window->minimumSize();
            title = m_window->windowTitle();
        }
        // Returning false passes the event on, so the window behaves as it would without the
        // probe.
        return false;
    }

private:
    QWidget* m_window;
};

// A window frame that records what the title bar asks of it.
class RecordingFrame : public WindowFrame {
public:
    explicit RecordingFrame(bool systemButtons) : m_systemButtons(systemButtons) {}

    int moves = 0;
    int minimizes = 0;
    int maximizeToggles = 0;
    int closes = 0;

    // Runs the action at once instead of deferring it, so work handed over by the bar is done
    // before the call returns.
    void runWhenReady(std::function<void()> action) override { action(); }
    void setMinimumSize(QSize) override {}
    void setSize(QSize) override {}
    void center() override {}
    void setTitle(const QString&) override {}
    void show() override {}
    void installContent(QWidget*) override {}
    void startSystemMove() override { ++moves; }
    void startSystemResize(Qt::Edges) override {}
    // Decides which layout the bar builds: with true it has no close button of its own and leaves
    // room at its left, as titleBarCutsTitleAndKeepsLanguageMenu checks.
    bool systemButtonsInFrame() const override { return m_systemButtons; }
    int titleBarHeight() const override { return 40; }
    void minimizeWindow() override { ++minimizes; }
    void toggleMaximized() override { ++maximizeToggles; }
    // Stays false even after toggleMaximized, so the bar sees a window that is not maximized
    // throughout a test.
    bool windowMaximized() const override { return false; }
    void closeWindow() override { ++closes; }

private:
    bool m_systemButtons;
};

// Presses at start, drags through the given points and releases at the last one, all in
// global coordinates, through the native window (as the window system delivers them).
void dragThroughWindow(QWidget* window, QPoint start, const QList<QPoint>& path) {
    // The native handle exists only once the window has been created, so callers show the window
    // before dragging.
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, start - window->geometry().topLeft());
    for (const QPoint& point : path) {
        // The window's position is read again for each point because the drag itself may have
        // moved the window. Once it has moved by 20, a local position worked out from the old
        // corner would land 20 away from the intended global point.
        QTest::mouseMove(handle, point - window->geometry().topLeft());
    }
    // Needs at least one point in the path, as last() may not be called on an empty list.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, path.last() - window->geometry().topLeft());
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, once for each row of the
// matching _data slot. The tests of the whole program build a RunningApp of their own, while those
// of single widgets put the widget on a RecordingFrame, a plain parent or nothing at all.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void windowIsPlacedBeforeItIsShown_data();
    void windowIsPlacedBeforeItIsShown();
    void storedLanguageIsRestored_data();
    void storedLanguageIsRestored();
    void languageChoiceIsStoredAndRestored();
    void themeChangeFadesFromTheOldLook();
    void titleBarCutsTitleAndKeepsLanguageMenu_data();
    void titleBarCutsTitleAndKeepsLanguageMenu();
    void titleBarMovesWindowOnlyFromDragArea_data();
    void titleBarMovesWindowOnlyFromDragArea();
    void windowButtons();
    void windowEdgesResizeWithinMinimum_data();
    void windowEdgesResizeWithinMinimum();
    void draggingTitleBarMovesRealWindow();
    void pressOutsideTextFieldClearsFocus_data();
    void pressOutsideTextFieldClearsFocus();
    void transientMessageReplacesAndExpires();
    void confirmAnswers_data();
    void confirmAnswers();
    void pageFollowsSignInState();
    void screenGoneDisposesButKeepsState();
    void folderPicker_data();
    void folderPicker();
    void dragScrollsList();
};

void TestWindow::windowIsPlacedBeforeItIsShown_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QPoint>("expectedPosition");
    // 1920 x 1080: centred, (1920 - 1180) / 2 and (1080 - 760) / 2.
    QTest::newRow("large screen: centred") << QStringLiteral("large") << QPoint(370, 160);
    // 1280 x 720 at x 1920: centred across, and the top kept on the screen (centring would
    // put it 20 above) so the title bar stays within reach.
    QTest::newRow("screen lower than the window: top kept on screen")
        << QStringLiteral("low") << QPoint(1920 + 50, 0);
}

// Gives the hidden window a wrong geometry, starts the program, and checks that the right geometry
// is in place by the first show event, not corrected afterwards.
void TestWindow::windowIsPlacedBeforeItIsShown() {
    QFETCH(QString, screen);
    QFETCH(QPoint, expectedPosition);
    QScreen* target = screenNamed(screen);
    // Skips instead of failing, since main writes the screen setup only when the platform is given
    // as plain "offscreen".
    if (!target) {
        QSKIP("needs the offscreen platform with the test's two screens");
    }

    RunningApp app;
    QVERIFY(!app.window.isVisible());
    QCOMPARE(MainHostWindow::windowFrameFlags(), 3);
    QVERIFY(app.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Installed before start, so that no show can slip past it.
    FirstShowProbe probe(&app.window);
    app.window.setScreen(target);
    // Differs from the expected result in both position and size, so a placement that left either
    // untouched would fail. On the low screen this is 1930, 10 with 700 x 500, against an expected
    // 1970, 0 with 1180 x 760.
    const QRect initial(target->geometry().topLeft() + QPoint(10, 10), QSize(700, 500));
    app.window.setGeometry(initial);

    start(app);
    // The library has started and installed its screen, which changed neither the window's size
    // nor its position, and the window waits to be placed.
    QCOMPARE(app.window.geometry(), initial);
    QVERIFY(app.root);
    QVERIFY(app.root->home());
    QCOMPARE(app.root->home()->window(), &app.window);
    QVERIFY(!app.window.isVisible());

    // The placement and the show happen from the event loop, which this wait runs; right after
    // start the window is still hidden.
    QTRY_VERIFY(app.window.isVisible());
    QCOMPARE(probe.shows, 1);
    // Compares the values caught during the show event. Reading the window now would also accept
    // one that was shown first and moved into place later.
    QCOMPARE(probe.geometry, QRect(expectedPosition, QSize(1180, 760)));
    QCOMPARE(probe.minimumSize, QSize(980, 640));
    QCOMPARE(probe.title, QStringLiteral("오스트렐"));
    QCOMPARE(app.window.screen(), target);

    // The window cannot be made smaller than its minimum.
    app.window.resize(700, 500);
    // Both requested sides lie below the minimum, so 700 becomes 980 and 500 becomes 640.
    QCOMPARE(app.window.size(), QSize(980, 640));
}

void TestWindow::storedLanguageIsRestored_data() {
    // The optional separates a preference that was not written from one that holds blanks. The
    // text "not a database" is a marker for the test and is not stored as a language.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("expectedCode"); // empty: no locale chosen
    QTest::addColumn<QString>("expectedFont");

    QTest::newRow("ja") << std::optional<QString>(QStringLiteral("ja")) << QStringLiteral("ja")
                        << QStringLiteral("Noto Sans CJK JP");
    // The blanks are trimmed before the code is matched, so " zh " selects zh.
    QTest::newRow("zh with blanks around it")
        << std::optional<QString>(QStringLiteral(" zh ")) << QStringLiteral("zh")
        << QStringLiteral("Noto Sans CJK SC");
    QTest::newRow("fr: not offered") << std::optional<QString>(QStringLiteral("fr")) << QString()
                                     << QStringLiteral("Noto Sans CJK KR");
    // Matching is exact apart from the surrounding blanks, so upper case counts as a language that
    // is not offered.
    QTest::newRow("KO: case matters") << std::optional<QString>(QStringLiteral("KO")) << QString()
                                      << QStringLiteral("Noto Sans CJK KR");
    QTest::newRow("only blanks") << std::optional<QString>(QStringLiteral("  ")) << QString()
                                 << QStringLiteral("Noto Sans CJK KR");
    QTest::newRow("nothing stored")
        << std::optional<QString>() << QString() << QStringLiteral("Noto Sans CJK KR");
    // A file that is not a database cannot be opened: the client starts on its defaults.
    QTest::newRow("store cannot be opened")
        << std::optional<QString>(QStringLiteral("not a database")) << QString()
        << QStringLiteral("Noto Sans CJK KR");
}

// Prepares the preferences file before the program starts, then compares the chosen locale, the
// application font and the language menu with the row.
void TestWindow::storedLanguageIsRestored() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, expectedCode);
    QFETCH(QString, expectedFont);

    RunningApp app;
    // An empty optional compares unequal to the marker and is false in the next branch, so for
    // "nothing stored" no file is prepared at all.
    if (stored == u"not a database") {
        QFile file(app.preferencesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sixteen times 256 bytes of the same letter carry no SQLite header, so SQLite refuses the
        // file. The QFile closes at the end of this block, which puts the bytes on disk before the
        // program starts.
        file.write(QByteArray(4096, 'x'));
    } else if (stored) {
        // Scoped to this block so that the seeding store is gone before the program opens the same
        // file.
        SqlitePreferencesStore seed(app.preferencesPath());
        seed.open();
        // The key has to be the one the program reads at start; with another key the "ja" row
        // would come up in the default font.
        seed.setString(QStringLiteral("language_code"), *stored);
    }
    start(app);
    QVERIFY(app.root);
    const std::optional<QLocale> chosen = app.root->appLocale().locale();
    // A missing locale is turned into an empty string so one comparison covers both cases: "ja"
    // against "ja", or empty against empty for "fr".
    QCOMPARE(chosen ? languageCode(*chosen) : QString(), expectedCode);
    QTRY_VERIFY(app.window.isVisible());

    // The first screen is already drawn in that language: its fonts and its language menu.
    QCOMPARE(QApplication::font().families().value(0), expectedFont);
    auto* selector = app.window.findChild<LanguageSelector*>();
    QVERIFY(selector);
    // Without a chosen locale the row fixes only the fallback font, so the menu's entry is left
    // unchecked.
    if (!expectedCode.isEmpty()) {
        QCOMPARE(selector->comboBox()->currentData().toString(), expectedCode);
    }
}

// A change of language lays the old look over the window and fades it out, leaving the new
// look; the picture never takes a press.
void TestWindow::themeChangeFadesFromTheOldLook() {
    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    QVERIFY(!app.window.findChild<QLabel*>(QStringLiteral("themeCrossFade")));
    // Taken while the old language is still shown, as the reference for both the overlay and the
    // new look.
    const QImage before = app.window.grab().toImage();

    // The overlay is looked up straight after this call, with no event loop in between, so it has
    // to be created within the change itself.
    app.root->appLocale().setLocale(QLocale(QLocale::Japanese));
    auto* picture = app.window.findChild<QLabel*>(QStringLiteral("themeCrossFade"));
    QVERIFY(picture);
    QVERIFY(picture->isVisible());
    QCOMPARE(picture->geometry(), app.window.rect());
    QVERIFY(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Compared pixel for pixel: at the start of the fade the overlay holds exactly what the window
    // showed before.
    QCOMPARE(picture->pixmap().toImage(), before);
    // Grabs the home widget and not the window, whose picture would still have the old look lying
    // over it. The old picture is cut to the same area below, so a difference means that the
    // content itself was redrawn.
    const QImage after = app.desktopHome()->grab().toImage();
    QVERIFY(after != before.copy(app.desktopHome()->geometry()));

    // Looks the overlay up by name each time, so it passes once the label is gone from the window;
    // one that was merely hidden would still be found.
    QTRY_VERIFY(!app.window.findChild<QLabel*>(QStringLiteral("themeCrossFade")));
}

void TestWindow::languageChoiceIsStoredAndRestored() {
    // Held by pointer so that the first program can be destroyed in the middle of the test, before
    // the second one starts on the same preferences.
    auto first = std::make_unique<RunningApp>();
    start(*first, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(first->window.isVisible());
    auto* menu = first->window.findChild<LanguageSelector*>()->comboBox();
    // The menu gets the focus first, as a keyboard user would have it when pressing the keys.
    menu->setFocus();

    // Down twice from 한국어: English, then 日本語, as a keyboard user picks it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->currentData().toString(), QStringLiteral("ja"));
    // The choice has to reach the locale during the key press, since nothing is waited for here.
    QCOMPARE(languageCode(*first->root->appLocale().locale()), QStringLiteral("ja"));
    QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK JP"));
    // The expected text comes from the program's own Japanese strings, so rewording the
    // translation does not break the test.
    const AppStrings japanese(QLocale(QLocale::Japanese));
    bool signInShown = false;
    for (QPushButton* button : first->window.findChildren<QPushButton*>()) {
        // A button counts only if it is visible, because a hidden one with the right text would
        // say nothing about what the user sees.
        signInShown = signInShown || (button->isVisible() && button->text() == japanese.login());
    }
    QVERIFY(signInShown);

    // The next start of the program comes back in Japanese.
    const std::shared_ptr<test::TempHome> home = first->home;
    // The shared pointer copied above keeps the home alive past this line, and the first program
    // is gone before the second opens the stored preferences.
    first.reset();
    RunningApp second(home);
    start(second);
    // Checked before the next line dereferences the optional, which may be empty if nothing was
    // restored.
    QVERIFY(second.root->appLocale().locale());
    QCOMPARE(languageCode(*second.root->appLocale().locale()), QStringLiteral("ja"));
}

void TestWindow::titleBarCutsTitleAndKeepsLanguageMenu_data() {
    QTest::addColumn<bool>("systemButtons");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");

    QTest::newRow("macOS frame, wide") << true << 900 << false;
    // The narrow widths leave the title about the same room in both layouts. Here 280 less 76 for
    // the system's buttons and 136 for the language menu is 68; with own buttons, 360 less 14, 136
    // and three buttons of 46 is 72. The logo and spacing come out of that too.
    QTest::newRow("macOS frame, narrow") << true << 280 << true;
    QTest::newRow("own buttons, wide") << false << 900 << false;
    QTest::newRow("own buttons, narrow") << false << 360 << true;
}

void TestWindow::titleBarCutsTitleAndKeepsLanguageMenu() {
    QFETCH(bool, systemButtons);
    QFETCH(int, width);
    QFETCH(bool, cut);

    // The frame, locale and preferences are declared before the container because locals are
    // destroyed in reverse order: the bar goes first, while everything it was given still exists.
    RecordingFrame frame(systemButtons);
    AppLocale appLocale(QStringList{QStringLiteral("ko")});
    Preferences preferences(std::make_shared<MemoryPreferencesStore>(), nullptr);
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has no parent yet; adding it to the layout makes the container its owner.
    auto* bar = new DesktopTitleBar(&frame, appLocale, preferences);
    layout->addWidget(bar);
    // The container is 60 high, so the bar keeps its 40 by its own height and not because the
    // parent leaves it no more.
    container.resize(width, 60);
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));

    QCOMPARE(bar->height(), 40);
    QCOMPARE(bar->languageSelector()->size(), QSize(136, 32));
    QCOMPARE(bar->titleLabel()->text(), QStringLiteral("오스트렐"));
    // The label's text stays the full title; the displayed text is the part that fits.
    const QString shown = bar->titleLabel()->displayedText();
    // Repeats the conditions of the checks below, because a failing check returns from the
    // function at once and would leave no chance to save the picture.
    if (cut != (shown != QStringLiteral("오스트렐")) ||
        (cut && !shown.endsWith(QChar(0x2026)) && !shown.isEmpty())) {
        saveGrab(&container, QStringLiteral("title"));
    }
    QCOMPARE(shown != QStringLiteral("오스트렐"), cut);
    // An empty title is accepted as cut, for a space too narrow to hold even the ellipsis.
    if (cut && !shown.isEmpty()) {
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    }
    // The drag area leaves the system's buttons their 76 on macOS only.
    const int logoLeft = bar->dragArea()->layout()->itemAt(0)->geometry().left();
    QCOMPARE(logoLeft, systemButtons ? 76 : 14);
    // The close button must be missing exactly when the frame has the system's buttons, or the
    // window would show two sets or none.
    QCOMPARE(bar->closeButton() == nullptr, systemButtons);
}

void TestWindow::titleBarMovesWindowOnlyFromDragArea_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("moves");

    QTest::newRow("drag on the title") << QStringLiteral("title") << 40 << 1;
    QTest::newRow("drag on the empty part of the drag area") << QStringLiteral("empty") << 40 << 1;
    // Two pixels stay below the distance at which a press becomes a drag, while the 40 of the
    // other rows exceed it.
    QTest::newRow("a press that barely moves stays a click") << QStringLiteral("empty") << 2 << 0;
    QTest::newRow("drag on the language menu") << QStringLiteral("menu") << 40 << 0;
}

// Sends a press, one move and a release to the widget at the chosen point, then counts how often
// the bar asked the frame to move the window.
void TestWindow::titleBarMovesWindowOnlyFromDragArea() {
    QFETCH(QString, where);
    QFETCH(int, distance);
    QFETCH(int, moves);

    RecordingFrame frame(false);
    AppLocale appLocale(QStringList{QStringLiteral("ko")});
    Preferences preferences(std::make_shared<MemoryPreferencesStore>(), nullptr);
    DesktopTitleBar bar(&frame, appLocale, preferences);
    bar.resize(900, 40);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QWidget* target = bar.dragArea();
    // The default point is 20 from the right end of the drag area and serves both "empty" rows.
    QPoint point(bar.dragArea()->width() - 20, 20);
    if (where == u"title") {
        // A widget's geometry is in its parent's coordinates, so this point is right as long as
        // the label is a direct child of the drag area.
        point = bar.titleLabel()->geometry().center();
    } else if (where == u"menu") {
        target = bar.languageSelector()->comboBox();
        point = target->rect().center();
    }
    // Events go to the widget under the pointer, as Qt delivers them.
    QWidget* receiver = target->childAt(point) ? target->childAt(point) : target;
    // Qt delivers no mouse events to a widget with this attribute, so the events go to the target
    // itself.
    if (receiver->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        receiver = target;
    }
    // The point is in the target's coordinates, whereas the events need those of the receiver.
    const QPoint local = receiver->mapFrom(target, point);
    QTest::mousePress(receiver, Qt::LeftButton, {}, local);
    // Built by hand so that it looks like part of a drag: a move has no button of its own but
    // reports the left one as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(local + QPoint(distance, 0)),
                     QPointF(receiver->mapToGlobal(local + QPoint(distance, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Delivered before the call returns, so an event on the stack is enough and the frame has
    // counted the move by the time the button is released.
    QApplication::sendEvent(receiver, &move);
    QTest::mouseRelease(receiver, Qt::LeftButton, {}, local + QPoint(distance, 0));
    QCOMPARE(frame.moves, moves);
    // A popup opened by the menu must not outlive the test.
    bar.languageSelector()->comboBox()->hidePopup();
}

void TestWindow::windowButtons() {
    RecordingFrame frame(false);
    AppLocale appLocale(QStringList{QStringLiteral("ko")});
    Preferences preferences(std::make_shared<MemoryPreferencesStore>(), nullptr);
    DesktopTitleBar bar(&frame, appLocale, preferences);
    bar.resize(900, 40);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QTest::mouseClick(bar.minimizeButton(), Qt::LeftButton);
    QTest::mouseClick(bar.maximizeButton(), Qt::LeftButton);
    // A double click on the free part of the drag area toggles the maximized state too, which with
    // the click on the button above gives the 2 expected below.
    QTest::mouseDClick(bar.dragArea(), Qt::LeftButton, {},
                       QPoint(bar.dragArea()->width() - 20, 20));
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    QCOMPARE(frame.minimizes, 1);
    QCOMPARE(frame.maximizeToggles, 2);
    QCOMPARE(frame.closes, 1);
    // Each button needs an accessible name so that a screen reader can announce it.
    for (QAbstractButton* button :
         {bar.minimizeButton(), bar.maximizeButton(), bar.closeButton()}) {
        QVERIFY(!button->accessibleName().isEmpty());
        QCOMPARE(button->size(), QSize(46, 40));
    }
    // The right edge of a QRect is its last pixel, left + width - 1, so in a bar 900 wide a button
    // flush with the edge ends at 899.
    QVERIFY(bar.closeButton()->geometry().right() == bar.width() - 1);
}

void TestWindow::windowEdgesResizeWithinMinimum_data() {
    QTest::addColumn<QPoint>(
        "pressAt"); // relative to the window's top-left, negative from right/bottom
    QTest::addColumn<QPoint>("drag");
    // The rectangle merely carries four numbers, which is why its width and height may be
    // negative.
    QTest::addColumn<QRect>("expectedChange"); // dx, dy of the top-left; dw, dh of the size

    QTest::newRow("right edge wider") << QPoint(-2, 300) << QPoint(100, 0) << QRect(0, 0, 100, 0);
    QTest::newRow("bottom edge lower") << QPoint(500, -1) << QPoint(0, 50) << QRect(0, 0, 0, 50);
    // Dragging the left edge out by 60 moves the corner by -60 and widens by 60, so the right edge
    // stays where it was.
    QTest::newRow("left edge outwards") << QPoint(1, 300) << QPoint(-60, 0) << QRect(-60, 0, 60, 0);
    QTest::newRow("top-left corner") << QPoint(2, 2) << QPoint(-30, -20) << QRect(-30, -20, 30, 20);
    // 1180 wide, 980 at least: the left edge stops 200 in, however far it is dragged.
    QTest::newRow("left edge past the minimum")
        << QPoint(0, 300) << QPoint(500, 0) << QRect(200, 0, -200, 0);
    // The height can shrink from 760 to 640, so a drag of 400 upwards changes it by only 120.
    QTest::newRow("bottom edge past the minimum")
        << QPoint(500, -3) << QPoint(0, -400) << QRect(0, 0, 0, -120);
    QTest::newRow("inside the window: no resize")
        << QPoint(300, 300) << QPoint(100, 100) << QRect(0, 0, 0, 0);
}

// Drags from the given point and compares the changes of position and size, so the rows do not
// depend on where the window was placed.
void TestWindow::windowEdgesResizeWithinMinimum() {
    QFETCH(QPoint, pressAt);
    QFETCH(QPoint, drag);
    QFETCH(QRect, expectedChange);

    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    const QRect before = app.window.geometry();
    // Negative values count from the far side: -2 across becomes 1180 - 2 = 1178, and -1 down
    // becomes 759.
    const QPoint local(pressAt.x() < 0 ? before.width() + pressAt.x() : pressAt.x(),
                       pressAt.y() < 0 ? before.height() + pressAt.y() : pressAt.y());
    // From here on this name hides the start function, so the program has to be started above.
    const QPoint start = before.topLeft() + local;
    // Two moves show that the size follows the total distance from the press. In the row that
    // drags the left edge by 500, the first stop at 250 already exceeds the 200 available, and the
    // second must not shrink the window further.
    dragThroughWindow(&app.window, start, {start + drag / 2, start + drag});

    const QRect after = app.window.geometry();
    QCOMPARE(after.topLeft() - before.topLeft(), expectedChange.topLeft());
    QCOMPARE(after.width() - before.width(), expectedChange.width());
    QCOMPARE(after.height() - before.height(), expectedChange.height());
}

void TestWindow::draggingTitleBarMovesRealWindow() {
    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    auto* bar = app.window.findChild<DesktopTitleBar*>();
    QVERIFY(bar);

    const QRect before = app.window.geometry();
    // Thirty from the right end lies on the free part of the drag area, and 20 is half the bar's
    // height. As in the resize test, the name hides the start function below this line.
    const QPoint start = bar->dragArea()->mapToGlobal(QPoint(bar->dragArea()->width() - 30, 20));
    // The first movement past the drag distance starts the move; the window then follows the
    // pointer from where it was pressed.
    dragThroughWindow(&app.window, start, {start + QPoint(20, 0), start + QPoint(120, 45)});
    // The full 120 and 45 count, including the first 20 that served to recognise the drag; losing
    // those would leave the window behind the pointer.
    QCOMPARE(app.window.geometry(), before.translated(120, 45));
    QCOMPARE(app.window.size(), QSize(1180, 760));

    // A drag on the language menu moves nothing.
    QComboBox* menu = bar->languageSelector()->comboBox();
    const QRect placed = app.window.geometry();
    const QPoint onMenu = menu->mapToGlobal(menu->rect().center());
    dragThroughWindow(&app.window, onMenu, {onMenu + QPoint(30, 0), onMenu + QPoint(80, 10)});
    // The press may have opened the menu's popup, which is closed before the geometry is compared.
    menu->hidePopup();
    QCOMPARE(app.window.geometry(), placed);
}

void TestWindow::pressOutsideTextFieldClearsFocus_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("keepsFocus");

    QTest::newRow("empty area of the sign-in screen") << QStringLiteral("page") << false;
    QTest::newRow("title bar") << QStringLiteral("title") << false;
    QTest::newRow("inside the field") << QStringLiteral("field") << true;
}

void TestWindow::pressOutsideTextFieldClearsFocus() {
    QFETCH(QString, where);
    QFETCH(bool, keepsFocus);

    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    // A widget has the focus only in an active window, so without this the wait for the field's
    // focus below would fail.
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));

    // Nobody is signed in after a fresh start, so the page is the sign-in page; any other gives
    // null here.
    auto* page = qobject_cast<LoginPage*>(app.desktopHome()->page());
    QVERIFY(page);
    QLineEdit* field = nullptr;
    for (QLineEdit* candidate : page->findChildren<QLineEdit*>()) {
        // Hidden fields are passed over, since a field that is not visible cannot take the focus.
        if (candidate->isVisible()) {
            field = candidate;
            break;
        }
    }
    QVERIFY(field);
    field->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(field->hasFocus());

    QWidget* receiver = field;
    QPoint local = field->rect().center();
    if (where == u"page") {
        // Left of the centred column: nothing but the page's background.
        const QPoint inPage(12, page->height() / 2);
        // Picks the innermost child at the point, as a real click would, or the page where no
        // child lies.
        receiver = page->childAt(inPage) ? page->childAt(inPage) : page;
        local = receiver->mapFrom(page, inPage);
        // Makes sure the point did not land on a text field after a change of layout, which would
        // test the wrong case; the failure message names the class that was hit.
        QVERIFY2(!isTextInput(receiver), receiver->metaObject()->className());
    } else if (where == u"title") {
        auto* bar = app.window.findChild<DesktopTitleBar*>();
        receiver = bar->dragArea();
        local = QPoint(receiver->width() - 10, receiver->height() / 2);
    }
    QTest::mouseClick(receiver, Qt::LeftButton, {}, local);
    // Saves the picture before the check below, which returns from the test when it fails.
    if (field->hasFocus() != keepsFocus) {
        saveGrab(&app.window, QStringLiteral("focus"));
    }
    QCOMPARE(field->hasFocus(), keepsFocus);
}

void TestWindow::transientMessageReplacesAndExpires() {
    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    DesktopHome* home = app.desktopHome();
    // Short enough for the message to run out within the wait at the end, yet long enough to be
    // examined first.
    home->setTransientMessageDuration(300ms);

    home->showTransientMessage(QStringLiteral("첫 메시지"));
    // Shown while the first message is still up, which it has to replace instead of waiting its
    // turn or standing beside it.
    home->showTransientMessage(QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다."));
    // Searches by name, so an old label that has not been deleted yet counts too; the wait gives
    // it time to go.
    QTRY_COMPARE(home->findChildren<QLabel*>(QStringLiteral("transientMessage")).size(), 1);
    QLabel* message = home->transientMessage();
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다."));
    // Near the bottom of the window, centred, above the page.
    QCOMPARE(message->geometry().bottom(), home->height() - 24 - 1);
    // Allows one pixel because both centres are rounded to whole numbers, which differ when one
    // width is odd and the other even.
    QVERIFY(qAbs(message->geometry().center().x() - home->width() / 2) <= 1);
    QVERIFY(message->width() <= 560);

    // Null means that no message is showing any more.
    QTRY_VERIFY(!home->transientMessage());
}

void TestWindow::confirmAnswers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answer");

    QTest::newRow("yes button") << QStringLiteral("yes") << true;
    QTest::newRow("no button") << QStringLiteral("no") << false;
    // Enter picks the harmless answer, so a hasty key press does not confirm a deletion.
    QTest::newRow("Enter answers no") << QStringLiteral("enter") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("closing the dialog") << QStringLiteral("close") << false;
    QTest::newRow("the screen goes away") << QStringLiteral("screen gone") << false;
}

// Starts the question as a coroutine, answers its dialog in the way the row names, and checks the
// value with which the coroutine resumes.
void TestWindow::confirmAnswers() {
    QFETCH(QString, action);
    QFETCH(bool, answer);

    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    DesktopHome* home = app.desktopHome();

    const ConfirmRequest request{
        QStringLiteral("선택 파일 삭제"),
        QStringLiteral("선택한 내 동기화 파일 2개를 서버 공유 목록에서만 삭제합니다. 로컬 파일은 "
                       "유지됩니다."),
        QStringLiteral("취소"), QStringLiteral("삭제")};
    // Empty until the question is answered, which keeps "not yet" apart from the answer no.
    std::optional<bool> result;
    // The captures live in the lambda object and not in the coroutine, so the lambda must outlast
    // it. It is therefore a named local; a temporary called in place would be gone when the
    // coroutine resumes.
    auto ask = [&]() -> QCoro::Task<> {
        result = co_await home->confirm(request);
    };
    startDetached(ask());

    QDialog* dialog = nullptr;
    // The assignment is inside the condition so that each attempt looks the dialog up again.
    QTRY_VERIFY((dialog = home->findChild<QDialog*>(QStringLiteral("confirmDialog"))) &&
                dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowTitle(), request.title);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("confirmText"))->text(), request.message);
    auto* no = dialog->findChild<QPushButton*>(QStringLiteral("confirmNo"));
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"));
    QCOMPARE(no->text(), QStringLiteral("취소"));
    QCOMPARE(yes->text(), QStringLiteral("삭제"));
    QVERIFY(no->geometry().left() < yes->geometry().left()); // no, then yes
    // The emphasis lies on yes even though Enter answers no, so the look of a button does not tell
    // which one the key picks.
    QCOMPARE(yes->property("variant").toString(), QStringLiteral("primary"));
    QVERIFY(!result);

    if (action == u"yes") {
        QTest::mouseClick(yes, Qt::LeftButton);
    } else if (action == u"no") {
        QTest::mouseClick(no, Qt::LeftButton);
    } else if (action == u"enter") {
        // Goes to the dialog itself and not to a button, so it shows what the key does without
        // relying on which button has the focus.
        QTest::keyClick(dialog, Qt::Key_Return);
    } else if (action == u"escape") {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (action == u"close") {
        dialog->close();
    } else {
        // Tears down the screen while the question is open. The waiting coroutine must still
        // resume with no, as it would otherwise hang for good; the pointers to the home, dialog
        // and buttons must not be used after this.
        app.root.reset();
    }
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, answer);
}

void TestWindow::pageFollowsSignInState() {
    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    DesktopHome* home = app.desktopHome();
    DesktopHomeState& state = home->state();
    DesktopTitleBar* bar = home->windowFrame()->titleBar();

    QVERIFY(qobject_cast<LoginPage*>(home->page()));
    // The page is switched before update returns, as the next line checks it without waiting.
    state.update([&] { state.loggedIn = true; });
    QVERIFY(qobject_cast<DesktopPageShell*>(home->page()));
    // Kept to compare the address later: a page rebuilt for an unrelated change would lose what
    // the user had typed or scrolled to.
    QWidget* shell = home->page();
    state.update([&] { state.statusMessage = QStringLiteral("동기화 완료"); });
    QCOMPARE(home->page(), shell); // other changes keep the page
    state.update([&] { state.loggedIn = false; });
    QVERIFY(qobject_cast<LoginPage*>(home->page()));
    // Both pages sit below the same title bar.
    QCOMPARE(home->windowFrame()->titleBar(), bar);
    QVERIFY(bar->isVisible());
}

void TestWindow::screenGoneDisposesButKeepsState() {
    RunningApp app;
    start(app, screenNamed(QStringLiteral("large")));
    QTRY_VERIFY(app.window.isVisible());
    // A QPointer turns null when its object is deleted, so the check after the reset shows whether
    // the state outlived the screen.
    QPointer<DesktopHomeState> state = &app.desktopHome()->state();
    QVERIFY(state->mounted);

    app.root.reset();
    // Operations still waiting resume into a live state that tells them to stop.
    QVERIFY(state);
    QVERIFY(!state->mounted);
    // Once unmounted, the state drops new log entries, so an operation that finishes late leaves
    // no trace.
    state->log(QStringLiteral("after the screen went away"));
    QVERIFY(state->activityLog.isEmpty());
    // The state has outlived its home, so the test deletes it here.
    delete state.data();
}

void TestWindow::folderPicker_data() {
    QTest::addColumn<bool>("choose");
    QTest::newRow("a folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestWindow::folderPicker() {
    QFETCH(bool, choose);

    // Removed with everything in it when the test ends.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("chosen folder")));
    const QString chosenPath = QDir(dir.path()).filePath(QStringLiteral("chosen folder"));
    QWidget parent;
    parent.show();
    QtFolderPicker picker(&parent);

    // The outer optional tells whether the picker has answered at all, the inner one whether a
    // folder was chosen. Cancelling therefore gives a set outer value with an empty inner one.
    std::optional<std::optional<QString>> result;
    // Named for the same reason as in confirmAnswers: its captures must last until the coroutine
    // has finished.
    auto pick = [&]() -> QCoro::Task<> {
        result = co_await picker.pickDirectory(dir.path());
    };
    startDetached(pick());

    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = parent.findChild<QFileDialog*>(QStringLiteral("folderPicker"))) &&
                dialog->isVisible());
    // Compared as QDir and not as text, so another spelling of the same directory, such as one
    // with a trailing slash, still matches.
    QCOMPARE(QDir(dialog->directory().absolutePath()), QDir(dir.path()));
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    QVERIFY(!result);
    if (choose) {
        dialog->selectFile(chosenPath);
        // QFileDialog makes accept protected, while QDialog has it public. The cast gets past the
        // access check, and as the function is virtual the file dialog's version still runs.
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    } else {
        dialog->reject();
    }
    QTRY_VERIFY(result.has_value());
    if (choose) {
        QVERIFY(result->has_value());
        // The first dereference opens the outer optional, the second the inner one, which the line
        // above has checked.
        QCOMPARE(QDir(**result), QDir(chosenPath));
    } else {
        QVERIFY(!result->has_value());
    }
}

void TestWindow::dragScrollsList() {
    QScrollArea area;
    auto* content = new QWidget;
    // Ten times the height of the area, so there is far more to scroll than the drag covers.
    content->setFixedSize(300, 3000);
    area.setWidget(content);
    area.resize(320, 300);
    DesktopDragScrollBehavior::apply(&area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(area.verticalScrollBar()->value(), 0);

    // Dragging upwards by 150 pixels reveals what lies below.
    QWindow* handle = area.windowHandle();
    // Starts low enough that the 150 upwards end at y 100, still inside the window.
    const QPoint start(150, 250);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Fifteen steps of 10 make up the 150. The 16 ms before each one spread the drag over about
    // 240 ms, so the scroller gets time to follow.
    for (int step = 1; step <= 15; ++step) {
        QTest::mouseMove(handle, start - QPoint(0, 10 * step), 16);
    }
    // The list follows the held pointer on the scroller's own frame ticks.
    QTRY_VERIFY(area.verticalScrollBar()->value() >= 100);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start - QPoint(0, 150), 16);
    // Letting go must not spring the list back. The bound is 100 and not 150, so part of the drag
    // may be spent before the scrolling begins.
    QVERIFY(area.verticalScrollBar()->value() >= 100);
}

// Two screens of known sizes for the offscreen platform: a large one, and one lower than the
// window placed at its right.
int main(int argc, char** argv) {
    // Declared before the application so that it is destroyed after it; the screen file has to
    // exist when the platform is loaded.
    QTemporaryDir configDir;
    // Acts only on the exact value, so another platform, or an offscreen one that already has
    // options, is left as it was given.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && configDir.isValid()) {
        const QString path = configDir.filePath(QStringLiteral("screens.json"));
        QFile config(path);
        if (config.open(QIODevice::WriteOnly)) {
            // The second screen starts at x 1920, just where the first ends. A dpr of 1 makes
            // widget sizes equal to pixels, which the expected positions rely on.
            config.write(R"({"screens": [
  {"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1080,
   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "low", "x": 1920, "y": 0, "width": 1280, "height": 720,
   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            // Writes out what is still buffered, so that the platform reads a complete file.
            config.close();
            // Has to happen before the application is constructed, because the constructor reads
            // this variable to choose and configure the platform.
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
        }
    }
    QApplication application(argc, argv);
    TestWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
