// What a person meets first in the real window: the keyboard focus waits in the login-id field
// (and moves to the first field of the form after a switch), Tab goes through every screen in
// the order things are drawn, the language menu shows its four entries at once in every
// language, and a transient message covers nothing the person must read or correct.
#include "app_main.h"
#include "components/desktop_title_bar.h"
#include "components/desktop_window_frame.h"
#include "components/drag_scroll_behavior.h"
#include "components/language_selector.h"
#include "components/password_auth_card.h"
#include "components/password_field.h"
#include "components/required_text_field.h"
#include "desktop_home.h"
#include "main_host_window.h"
#include "memory_stores.h"
#include "ostrel_desktop_app.h"
#include "pages/login_page.h"
#include "platform/qt_folder_picker.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"
#include "running_app.h"
#include "screen_fixture.h"
#include "temp_home.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace ostrel;

namespace {

// The program as the host starts it, started at once.
struct RunningApp : test::RunningApp {
    RunningApp() { start(*this); }

    PasswordAuthCard* card() const {
        auto* page = window.findChild<LoginPage*>();
        return page ? page->card() : nullptr;
    }
};

void saveGrab(QWidget* widget, const QString& name) {
    const QString path = QDir::temp().filePath(QStringLiteral("tst_first_use-%1.png").arg(name));
    widget->grab().save(path);
    qWarning("screen saved to %s", qPrintable(path));
}

// Types as the keyboard does: into whatever holds the focus in the window.
void typeIntoWindow(QWidget& window, const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(window.windowHandle(), c.toLatin1());
}

// The part of widget that can be seen, in window coordinates: clipped by every ancestor (a
// scroll area's viewport among them).
QRect visibleRect(const QWidget* widget) {
    QRect rect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent && !parent->isWindow();
         parent = parent->parentWidget())
        rect &= QRect(parent->mapTo(parent->window(), QPoint(0, 0)), parent->size());
    return rect;
}

QString describe(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + name;
}

// Where Tab goes, in order, starting from the first stop after `from`, until it comes back.
QList<QWidget*> tabStops(QWidget& window, QWidget* from) {
    from->setFocus(Qt::TabFocusReason);
    QList<QWidget*> stops;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == from || stops.contains(focused))
            break;
        stops.append(focused);
    }
    stops.prepend(from);
    return stops;
}

// Why the step from a to b goes against the drawn order, or an empty text. The order is that of
// reading, column by column: down a column, right along a row, or up into a column to the right;
// never up within a column, left within a row, or up and to the left.
QString againstDrawnOrder(const QRect& a, const QRect& b) {
    const bool above = b.bottom() < a.top();
    const bool leftOf = b.right() < a.left();
    const bool sameColumn = b.left() <= a.right() && a.left() <= b.right();
    const bool sameRow = b.top() <= a.bottom() && a.top() <= b.bottom();
    if (above && sameColumn)
        return QStringLiteral("goes up within a column");
    if (leftOf && sameRow)
        return QStringLiteral("goes left within a row");
    if (above && leftOf)
        return QStringLiteral("goes up and to the left");
    return {};
}

} // namespace

class TestFirstUse : public QObject {
    Q_OBJECT

    std::unique_ptr<RunningApp> m_app;

    RunningApp& startApp() {
        m_app = std::make_unique<RunningApp>();
        return *m_app;
    }

private slots:
    void cleanup() {
        if (QTest::currentTestFailed() && m_app)
            saveGrab(&m_app->window, QString::fromLatin1(QTest::currentTestFunction()));
        m_app.reset();
    }

    // Typing right after the window appears goes into the form: login id, Tab, password.
    void typingAtStartFillsTheForm() {
        RunningApp& app = startApp();
        QTRY_VERIFY(app.window.isVisible());
        QTRY_VERIFY(app.window.isActiveWindow());
        PasswordAuthCard* card = app.card();
        QVERIFY(card);
        QTRY_COMPARE(QApplication::focusWidget(), card->loginIdField()->lineEdit());

        typeIntoWindow(app.window, QStringLiteral("demo"));
        QTest::keyClick(app.window.windowHandle(), Qt::Key_Tab);
        typeIntoWindow(app.window, QStringLiteral("demo-password"));
        QCOMPARE(app.state().loginIdController->text(), QStringLiteral("demo"));
        QCOMPARE(app.state().passwordController->text(), QStringLiteral("demo-password"));
    }

    // A switch of form puts the focus in its first field, whichever way it was made.
    void switchingFormsFocusesTheFirstField_data() {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("mode switch clicked") << false;
        QTest::newRow("mode switch pressed with the space bar") << true;
    }
    void switchingFormsFocusesTheFirstField() {
        QFETCH(bool, byKeyboard);
        RunningApp& app = startApp();
        QTRY_VERIFY(app.window.isActiveWindow());
        PasswordAuthCard* card = app.card();
        QVERIFY(card);
        const auto toggle = [&] {
            if (byKeyboard) {
                card->modeSwitchButton()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(app.window.windowHandle(), Qt::Key_Space);
            } else {
                QTest::mouseClick(card->modeSwitchButton(), Qt::LeftButton);
            }
        };
        toggle();
        QTRY_VERIFY(app.state().registerMode);
        QTRY_COMPARE(QApplication::focusWidget(), card->nameField()->lineEdit());
        toggle();
        QTRY_VERIFY(!app.state().registerMode);
        QTRY_COMPARE(QApplication::focusWidget(), card->loginIdField()->lineEdit());
    }

    void tabFollowsTheDrawnOrder_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("sign-in form") << QStringLiteral("sign-in");
        QTest::newRow("sign-up form") << QStringLiteral("sign-up");
        QTest::newRow("shared-folder page") << QStringLiteral("folder");
        QTest::newRow("activity page") << QStringLiteral("activity");
    }
    void tabFollowsTheDrawnOrder() {
        QFETCH(QString, screen);
        RunningApp& app = startApp();
        QTRY_VERIFY(app.window.isActiveWindow());
        DesktopHomeState& state = app.state();
        QTRY_VERIFY(state.preferences().isOpen());
        if (screen == u"sign-up") {
            state.toggleRegisterMode();
        } else if (screen != u"sign-in") {
            state.loggedIn = true;
            state.memberId = 42;
            state.selectedSection = screen == u"activity" ? 1 : 0;
            test::fillSampleState(state);
        }
        QCoreApplication::processEvents();
        QWidget* first =
            app.desktopHome()->windowFrame()->titleBar()->languageSelector()->comboBox();

        // Where everything is drawn, before Tab scrolls anything.
        QHash<QWidget*, QRect> drawn;
        for (QWidget* widget : app.window.findChildren<QWidget*>())
            drawn.insert(widget, QRect(widget->mapTo(&app.window, QPoint(0, 0)), widget->size()));
        const QList<QWidget*> stops = tabStops(app.window, first);
        QVERIFY2(stops.size() > 3, qPrintable(QString::number(stops.size())));
        for (int i = 1; i < stops.size(); ++i) {
            const QString why = againstDrawnOrder(drawn.value(stops[i - 1]), drawn.value(stops[i]));
            QVERIFY2(why.isEmpty(),
                     qPrintable(QStringLiteral("from %1 to %2: %3")
                                    .arg(describe(stops[i - 1]), describe(stops[i]), why)));
        }
        if (screen.startsWith(u"sign")) {
            PasswordAuthCard* card = app.card();
            QWidget* firstField = screen == u"sign-up" ? card->nameField()->lineEdit()
                                                       : card->loginIdField()->lineEdit();
            QVERIFY(stops.contains(firstField));
            QVERIFY(stops.contains(card->passwordField()->lineEdit()));
            QVERIFY(stops.contains(card->primaryButton()));
        }
    }

    void languageMenuShowsAllFourEntries_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("한국어") << QStringLiteral("ko");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("日本語") << QStringLiteral("ja");
        QTest::newRow("中文") << QStringLiteral("zh");
    }
    void languageMenuShowsAllFourEntries() {
        QFETCH(QString, language);
        RunningApp& app = startApp();
        QTRY_VERIFY(app.window.isVisible());
        app.root->appLocale().setLocale(QLocale(language));
        QCoreApplication::processEvents();
        QComboBox* combo =
            app.desktopHome()->windowFrame()->titleBar()->languageSelector()->comboBox();
        QCOMPARE(combo->currentData().toString(), language);

        combo->showPopup();
        QAbstractItemView* view = combo->view();
        QWidget* popup = view->window();
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(view->model()->rowCount(), 4);
        QVERIFY2(!view->verticalScrollBar()->isVisible(), "the list scrolls");
        for (QWidget* child : popup->findChildren<QWidget*>()) {
            // The arrows a popup laid over the current entry gets when it has too little room.
            QVERIFY2(!(child->isVisible() &&
                       QByteArray(child->metaObject()->className()).contains("Scroller")),
                     "the popup shows scroll arrows");
        }
        const QRect viewport = view->viewport()->rect();
        for (int row = 0; row < 4; ++row) {
            const QRect item = view->visualRect(view->model()->index(row, 0));
            QVERIFY2(viewport.contains(item),
                     qPrintable(QStringLiteral("entry %1 at %2,%3 %4x%5 outside the list")
                                    .arg(row)
                                    .arg(item.x())
                                    .arg(item.y())
                                    .arg(item.width())
                                    .arg(item.height())));
        }
        combo->hidePopup();
    }

    void transientMessageCoversNothingToCorrect_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<bool>("submitWithEnter");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in with nothing typed: the terms notice stays readable")
            << QSize(1180, 760) << false << false
            << QStringLiteral("아이디와 비밀번호를 입력해주세요.");
        QTest::newRow("sign-in at the smallest size")
            << QSize(980, 640) << false << true
            << QStringLiteral("아이디와 비밀번호를 입력해주세요.");
        QTest::newRow("sign-up mismatch at the smallest size, Enter in the confirmation")
            << QSize(980, 640) << true << true
            << QStringLiteral("비밀번호 확인이 일치하지 않습니다.");
        QTest::newRow("sign-up mismatch at the smallest size, primary button clicked")
            << QSize(980, 640) << true << false
            << QStringLiteral("비밀번호 확인이 일치하지 않습니다.");
    }
    void transientMessageCoversNothingToCorrect() {
        QFETCH(QSize, windowSize);
        QFETCH(bool, signUp);
        QFETCH(bool, submitWithEnter);
        QFETCH(QString, message);
        RunningApp& app = startApp();
        QTRY_VERIFY(app.window.isActiveWindow());
        app.window.resize(windowSize);
        QTRY_COMPARE(app.window.size(), windowSize);
        DesktopHomeState& state = app.state();
        PasswordAuthCard* card = app.card();
        QWidget* toCorrect = card->loginIdField();
        if (signUp) {
            QTest::mouseClick(card->modeSwitchButton(), Qt::LeftButton);
            QTRY_VERIFY(state.registerMode);
            state.nameController->setText(QStringLiteral("하늘"));
            state.emailController->setText(QStringLiteral("haneul@example.com"));
            state.loginIdController->setText(QStringLiteral("haneul"));
            state.passwordController->setText(QStringLiteral("password-1"));
            card->confirmField()->lineEdit()->setFocus(Qt::TabFocusReason);
            typeIntoWindow(app.window, QStringLiteral("password-2"));
            toCorrect = card->confirmField();
        }
        if (submitWithEnter) {
            if (!signUp)
                card->passwordField()->lineEdit()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(app.window.windowHandle(), Qt::Key_Return);
        } else {
            QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
        }
        QLabel* shown = nullptr;
        QTRY_VERIFY((shown = app.desktopHome()->transientMessage()) && shown->isVisible());
        QCOMPARE(shown->text(), message);
        const QRect messageRect(shown->mapTo(&app.window, QPoint(0, 0)), shown->size());

        // Nothing of the page that can be seen lies under the message.
        QWidget* page = app.desktopHome()->page();
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            const QRect seen = visibleRect(widget);
            QVERIFY2(seen.isEmpty() || !seen.intersects(messageRect),
                     qPrintable(describe(widget) + QStringLiteral(" lies under the message")));
        }
        // What the message asks to correct is in full view.
        const QRect whole(toCorrect->mapTo(&app.window, QPoint(0, 0)), toCorrect->size());
        QCOMPARE(visibleRect(toCorrect), whole);
        // The terms notice is not hidden under the message either: it can be scrolled to.
        QLabel* terms = app.window.findChild<LoginPage*>()->termsNotice();
        QScrollArea* scroll = app.window.findChild<LoginPage*>()->scrollArea();
        scroll->ensureWidgetVisible(terms, 0, 0);
        const QRect termsRect = visibleRect(terms);
        QVERIFY(!termsRect.isEmpty());
        QVERIFY(!termsRect.intersects(messageRect));

        // When the message goes, the page takes the whole height again.
        app.desktopHome()->setTransientMessageDuration(std::chrono::milliseconds(1));
        state.showUserMessage(QStringLiteral("짧은 메시지"));
        QTRY_VERIFY(!app.desktopHome()->transientMessage());
        QTRY_COMPARE(app.desktopHome()->windowFrame()->pageBottomInset(), 0);
        QCOMPARE(page->geometry().bottom(), app.desktopHome()->windowFrame()->height() - 2);
    }
};

QTEST_MAIN(TestFirstUse)
#include "tst_first_use.moc"
