// The sign-in screen driven by clicks and keys: the card's parts in each mode, typed texts
// across mode switches, Enter, the busy guard, the password eye and the reset dialog.
#include "components/password_auth_card.h"
#include "components/password_field.h"
#include "components/password_reset_dialog.h"
#include "components/platform_design.h"
#include "components/required_input_label.h"
#include "components/required_text_field.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "memory_stores.h"
#include "pages/login_page.h"
#include "theme.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace ostrel;

namespace {

// Opens once to let every request waiting on it go on.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Carries no value: the answer is stored in HeldTransport before the signal goes out, and a
    // resumed request reads it from there.
    void opened();
};

// Records each request and holds it until the test answers it, so a request can be caught
// while it runs.
class HeldTransport : public HttpTransport {
public:
    // In order of sending. An answered request stays in the list, so its size counts the attempts
    // made since the Screen was built.
    QList<HttpRequest> requests;

    // The request is recorded before the coroutine first suspends, so a test can read it right
    // after the click or key that caused it, without waiting. Taken by value, the request lives in
    // the coroutine's frame while it is held.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        requests.append(request);
        // Waits for the next emission, not for one already past. A request sent after an answer is
        // therefore held again, until answer() is called once more.
        co_await qCoro(&m_gate, &Gate::opened);
        co_return m_answer;
    }
    // Lets go every request held at this moment, all with the same answer. The fields must be set
    // before the signal is emitted, because a waiting send() may resume inside the emit and copy
    // m_answer there. With no request held, the emission has no effect.
    void answer(int status, const QByteArray& body) {
        m_answer.status = status;
        m_answer.body = body;
        m_answer.contentType = "application/json";
        emit m_gate.opened();
    }
    // Just the path of each URL, so a comparison also checks the number and order of requests but
    // leaves the server address out.
    QStringList paths() const {
        QStringList result;
        for (const HttpRequest& request : requests)
            result.append(request.url.path());
        return result;
    }

private:
    Gate m_gate;
    HttpResponse m_answer;
};

// The screens' side of the state: transient messages recorded, the real reset dialog shown
// over the window, as the home screen does it.
class WindowUserInterface : public UserInterface {
public:
    // Keeps references and owns neither object, so the window and the locale must outlive this
    // one. Screen declares them first for that reason.
    WindowUserInterface(QWidget& window, AppLocale& locale) : m_window(window), m_locale(locale) {}
    QStringList messages;

    // Recorded in order and never cleared, so a test that compares the whole list also notices a
    // message too many.
    void showTransientMessage(const QString& message) override { messages.append(message); }
    // Questions are declined at once, without showing anything, so an action that asks for
    // confirmation does not go ahead here.
    QCoro::Task<bool> confirm(ConfirmRequest) override { co_return false; }
    QCoro::Task<bool> confirmMassDeletion(MassDeletionRequest) override { co_return false; }
    QCoro::Task<std::optional<std::pair<QString, QString>>>
    askPasswordReset(QString loginId) override {
        // Read when the dialog is asked for, so it opens in the language set at that time. The
        // local stays in the coroutine's frame until the dialog is done.
        const AppStrings strings = AppStrings::of(m_locale);
        // The qualification is needed: inside this class the plain name finds the member itself,
        // which hides the free function that shows the dialog.
        co_return co_await ostrel::askPasswordReset(&m_window, strings, loginId);
    }

private:
    QWidget& m_window;
    AppLocale& m_locale;
};

// One sign-in screen with everything it depends on. The order of the members matters: ui refers to
// window and locale, and state is given http and ui, so each is built after what it uses and
// destroyed before it.
struct Screen {
    QWidget window;
    AppLocale locale{QStringList{QStringLiteral("ko-KR")}};
    std::shared_ptr<HeldTransport> http = std::make_shared<HeldTransport>();
    WindowUserInterface ui{window, locale};
    std::unique_ptr<DesktopHomeState> state;
    // Owned by window, its parent, so it is not deleted here.
    LoginPage* page = nullptr;

    // Leaves the page shown in sign-in mode with nothing requested. Preferences and credentials
    // are in memory, so nothing carries over from one Screen to the next.
    Screen() {
        DesktopHomeState::Dependencies deps;
        deps.platform.preferences = std::make_shared<MemoryPreferencesStore>();
        deps.platform.credentials = std::make_shared<MemoryCredentialStore>();
        // Shared rather than handed over: the state sends through the same object on which the
        // tests read requests and give answers.
        deps.platform.http = http;
        deps.ui = &ui;
        state = std::make_unique<DesktopHomeState>(std::move(deps));
        // Set by hand, since the state's create() is not called here and no stored address is
        // read.
        state->apiBaseUrlController->setText(QStringLiteral("https://api.ostrel.example"));
        page = new LoginPage(*state, locale, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(1180, 760);
        window.show();
    }
    // The work is done in the body because the members still exist there. A coroutine resumed by
    // the answer can still reach the state, the transport and the window.
    ~Screen() {
        // A request still held ends now, into a disposed state.
        state->dispose();
        http->answer(503, {});
        // The resumed requests may queue further work, so the event loop gets two turns before the
        // members go.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    PasswordAuthCard* card() const { return page->card(); }
    QLineEdit* edit(RequiredTextField* field) const { return field->lineEdit(); }
    // Gives the dialog on show, or null. A closed dialog can remain a child of the window for a
    // while, so visibility decides and not mere existence. That lets tests poll this for both
    // opening and closing.
    PasswordResetDialog* dialog() const {
        const auto dialogs = window.findChildren<PasswordResetDialog*>();
        for (PasswordResetDialog* d : dialogs)
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // Sends key events, as a user would, instead of setting the text. It does not clear the field
    // first: the text goes in at the cursor.
    void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
};

// The card's visible parts, top to bottom.
QStringList visibleParts(const PasswordAuthCard& card) {
    // Looks widgets up by address, so a part is recognised whatever text or language it shows.
    const QHash<const QWidget*, QString> names = {
        {card.heading(), QStringLiteral("heading")},
        {card.nameField(), QStringLiteral("nickname")},
        {card.emailField(), QStringLiteral("e-mail")},
        {card.loginIdField(), QStringLiteral("login id")},
        {card.passwordField(), QStringLiteral("password")},
        {card.confirmField(), QStringLiteral("confirmation")},
        {card.primaryButton(), QStringLiteral("primary")},
        {card.modeSwitchButton(), QStringLiteral("mode switch")},
        {card.resetButton(), QStringLiteral("reset")},
    };
    QStringList parts;
    // The order comes from the layout and not from positions on screen, so no layout pass has to
    // finish first.
    QLayout* layout = card.layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Null for spacers and nested layouts, which are passed over.
        const QWidget* widget = layout->itemAt(i)->widget();
        // Visibility is asked relative to the card, so the result does not depend on the window
        // being shown. A visible widget without a name is listed as "? " and its class, which
        // makes the comparison fail and tells which widget it was.
        if (widget && widget->isVisibleTo(&card))
            parts.append(
                names.value(widget, QStringLiteral("? ") +
                                        QString::fromLatin1(widget->metaObject()->className())));
    }
    return parts;
}

// Reads the label's text as HTML and drops the markup, so a styled mark compares as the plain
// characters the user sees.
QString shownText(const RequiredInputLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The request body with the platform member of the system the test runs on.
QByteArray jsonBody(QString text) {
#if defined(Q_OS_MACOS)
    const QString platform = QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    const QString platform = QStringLiteral("windows");
#else
    // Any system other than macOS and Windows is expected to report this.
    const QString platform = QStringLiteral("linux");
#endif
    // Works on its own copy of the text. On Linux, "platform":"{platform}" becomes
    // "platform":"linux". The tests compare the bytes, so the order of the members and the spacing
    // in the expected text count as well.
    return text.replace(QStringLiteral("{platform}"), platform).toUtf8();
}

} // namespace

// Each test builds its own Screen through screen(), and cleanup() ends it after each data row, so
// typed text, mode and held requests do not leak into the next row.
class TestLoginPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Screen> m_screen;
    // Removed with its contents at the end of the run, unless a failure has turned that off in
    // cleanup().
    QTemporaryDir m_shots;

    // Must be called once at the start of a test. The reference it returns is valid until
    // cleanup() or the next call.
    Screen& screen() {
        m_screen = std::make_unique<Screen>();
        m_screen->window.activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // tests that follow the focus depend on this wait. Failing it just warns, and tests that
        // do not need the focus can still pass.
        if (!QTest::qWaitForWindowActive(&m_screen->window))
            qWarning("window not active");
        return *m_screen;
    }

private slots:
    // Runs once, before the first Screen creates a widget. The theme's language matches the Korean
    // locale a Screen starts with.
    void initTestCase() { wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko")))); }

    // Runs after each data row, passed or failed.
    void cleanup() {
        // The screen is null if the test failed before building one.
        if (QTest::currentTestFailed() && m_screen) {
            // The name holds the function but not the row, so after several failing rows the
            // picture of the last one remains.
            const QString file = m_shots.filePath(
                QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".png"));
            // Must come before the reset below, which destroys the window.
            m_screen->window.grab().save(file);
            qInfo("screen at failure: %s", qPrintable(file));
            m_shots.setAutoRemove(false);
        }
        m_screen.reset();
    }

    void cardShowsThePartsOfEachMode_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("texts"); // heading, primary, mode switch
        // Compared as whole lists, so a missing part, an extra one or a changed order fails.
        // Sign-up adds nickname, e-mail and confirmation and drops the reset button.
        const QStringList signIn = {"heading", "login id",    "password",
                                    "primary", "mode switch", "reset"};
        const QStringList signUp = {"heading",  "nickname",     "e-mail",  "login id",
                                    "password", "confirmation", "primary", "mode switch"};
        QTest::newRow("Korean, sign-in")
            << "ko" << false << signIn << QStringList{"아이디로 로그인", "로그인", "회원가입"};
        QTest::newRow("Korean, sign-up")
            << "ko" << true << signUp << QStringList{"회원가입", "회원가입", "이미 계정이 있어요"};
        QTest::newRow("English, sign-in")
            << "en" << false << signIn
            << QStringList{"Sign in with ID", "Sign in", "Create account"};
        QTest::newRow("English, sign-up")
            << "en" << true << signUp
            << QStringList{"Create account", "Sign up", "I already have an account"};
    }
    void cardShowsThePartsOfEachMode() {
        QFETCH(QString, language);
        QFETCH(bool, signUp);
        QFETCH(QStringList, parts);
        QFETCH(QStringList, texts);
        Screen& s = screen();
        // Set after the page was built, so the English rows also check that widgets already on
        // show take over the new language.
        s.locale.setLocale(QLocale(language));
        PasswordAuthCard& card = *s.card();
        if (signUp)
            QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        // Holds for both kinds of row: a new screen starts in sign-in, and one click on the switch
        // leads to sign-up.
        QCOMPARE(s.state->registerMode, signUp);

        QCOMPARE(visibleParts(card), parts);
        QCOMPARE(card.heading()->text(), texts[0]);
        QCOMPARE(card.primaryButton()->text(), texts[1]);
        QCOMPARE(card.modeSwitchButton()->text(), texts[2]);
        // Every field's label carries the required mark.
        for (const RequiredInputLabel* label : card.findChildren<RequiredInputLabel*>()) {
            // Labels of fields hidden in this mode are passed over.
            if (label->isVisibleTo(&card))
                QCOMPARE(shownText(label), label->labelText() + QStringLiteral(" *"));
        }
        // The texts come from the page's catalogue too.
        const AppStrings strings = AppStrings::of(s.locale);
        QCOMPARE(s.page->tagline()->text(), strings.loginTagline());
        QCOMPARE(s.page->termsNotice()->text(), strings.termsNotice());
    }

    void switchingModesKeepsTheTypedIdAndPassword() {
        Screen& s = screen();
        PasswordAuthCard& card = *s.card();
        s.type(s.edit(card.loginIdField()), QStringLiteral("mina"));
        s.type(card.passwordField()->lineEdit(), QStringLiteral("secret 1"));

        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        QVERIFY(s.state->registerMode);
        QCOMPARE(s.edit(card.loginIdField())->text(), QStringLiteral("mina"));
        QCOMPARE(card.passwordField()->lineEdit()->text(), QStringLiteral("secret 1"));
        // Typed in a field that sign-in mode does not show. The check after switching back
        // therefore reads it from the state's controller.
        s.type(s.edit(card.nameField()), QStringLiteral("Mina"));

        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        QVERIFY(!s.state->registerMode);
        QCOMPARE(s.state->loginIdController->text(), QStringLiteral("mina"));
        QCOMPARE(s.state->passwordController->text(), QStringLiteral("secret 1"));
        QCOMPARE(s.state->nameController->text(), QStringLiteral("Mina"));
        QVERIFY(s.http->requests.isEmpty());
    }

    void enterInPlainFieldsMovesTheFocusOn() {
        Screen& s = screen();
        PasswordAuthCard& card = *s.card();
        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        // The confirmation is left out on purpose: Enter in the password field starts the sign-up
        // instead of moving on.
        const QList<QLineEdit*> order = {s.edit(card.nameField()), s.edit(card.emailField()),
                                         s.edit(card.loginIdField()),
                                         card.passwordField()->lineEdit()};
        order.first()->setFocus();
        for (int i = 1; i < order.size(); ++i) {
            // Goes to whatever has the focus, so the chain must really lead from field to field.
            // Three presses take it from nickname to e-mail, login id and password, and none is
            // made in the password field.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // The fields are empty, so a wrongly started attempt might end in a complaint instead of a
        // request. Hence the check of both lists.
        QVERIFY(s.http->requests.isEmpty());
        QVERIFY(s.ui.messages.isEmpty());
    }

    // Each way to start, once; then the running request blocks every further start.
    void startsOnceAndNotAgainWhileBusy_data() {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("trigger"); // "password", "confirmation" or "button"
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        // Shows what is trimmed: the login id is typed as "  mina" and sent as "mina", while the
        // password " pw " keeps its spaces.
        const QString signInBody =
            R"({"login_id":"mina","password":" pw ","platform":"{platform}","device_label":"Ostrel Desktop"})";
        // Two literals that the language joins into one string. The name and e-mail follow the
        // members shared with sign-in, and the confirmation is not sent.
        const QString signUpBody =
            R"({"login_id":"mina","password":" pw ","platform":"{platform}","device_label":"Ostrel Desktop",)"
            R"("name":"Mina","email":"mina@example.com"})";
        QTest::newRow("Enter in the password field signs in") << false << "password"
                                                              << "/auth/login" << signInBody;
        QTest::newRow("the primary button signs in") << false << "button"
                                                     << "/auth/login" << signInBody;
        QTest::newRow("Enter in the confirmation signs up") << true << "confirmation"
                                                            << "/auth/register" << signUpBody;
        QTest::newRow("Enter in the password field signs up too") << true << "password"
                                                                  << "/auth/register" << signUpBody;
    }
    // Goes through one attempt in three steps: the start, further tries while the transport holds
    // the request, and the refusal that frees the form for a new attempt.
    void startsOnceAndNotAgainWhileBusy() {
        QFETCH(bool, signUp);
        QFETCH(QString, trigger);
        QFETCH(QString, path);
        QFETCH(QString, body);
        Screen& s = screen();
        PasswordAuthCard& card = *s.card();
        if (signUp) {
            QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
            // The stray spaces around the nickname and the e-mail must be gone in the expected
            // body.
            s.type(s.edit(card.nameField()), QStringLiteral(" Mina"));
            s.type(s.edit(card.emailField()), QStringLiteral("mina@example.com "));
            s.type(card.confirmField()->lineEdit(), QStringLiteral(" pw "));
        }
        s.type(s.edit(card.loginIdField()), QStringLiteral("  mina"));
        s.type(card.passwordField()->lineEdit(), QStringLiteral(" pw "));

        if (trigger == u"button")
            QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
        else if (trigger == u"confirmation")
            QTest::keyClick(card.confirmField()->lineEdit(), Qt::Key_Return);
        else
            QTest::keyClick(card.passwordField()->lineEdit(), Qt::Key_Return);

        // Compared at once, without polling: the request has to go out while the click or key is
        // still being handled.
        QCOMPARE(s.http->paths(), QStringList{path});
        QCOMPARE(s.http->requests.first().body, jsonBody(body));
        QVERIFY(s.state->busy);
        QVERIFY(!card.primaryButton()->isEnabled());
        // While busy, the progress ring takes the place of the button's text.
        QVERIFY(card.primaryButton()->text().isEmpty());
        QVERIFY(card.progressRing()->isVisible());
        QVERIFY(!card.modeSwitchButton()->isEnabled());
        QVERIFY(!card.resetButton()->isEnabled());

        // Nothing starts a second attempt while the first runs: Enter does not even reach the
        // input checks, which would complain about the login id emptied meanwhile.
        QLineEdit* loginIdEdit = s.edit(card.loginIdField());
        // Select all, then delete. The login id stays editable during the request, and the emptied
        // field would be reported if a second attempt got as far as the checks.
        QTest::keyClick(loginIdEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(loginIdEdit, Qt::Key_Backspace);
        QCOMPARE(s.state->loginIdController->text(), QString());
        QTest::keyClick(card.passwordField()->lineEdit(), Qt::Key_Return);
        if (signUp)
            QTest::keyClick(card.confirmField()->lineEdit(), Qt::Key_Return);
        QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
        // The switch is disabled by now, so the click must leave the mode as it was, which the
        // comparison of registerMode below confirms.
        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        QCOMPARE(s.http->requests.size(), 1);
        QVERIFY(s.ui.messages.isEmpty());
        QCOMPARE(s.state->registerMode, signUp);
        // Typed again so that the Enter at the end of the test finds a complete form.
        s.type(loginIdEdit, QStringLiteral("mina"));

        s.http->answer(409, R"({"detail":"This login id is already taken"})");
        QTRY_VERIFY(!s.state->busy);
        QVERIFY(card.primaryButton()->isEnabled());
        QVERIFY(!card.progressRing()->isVisible());
        QCOMPARE(card.primaryButton()->text(),
                 signUp ? QStringLiteral("회원가입") : QStringLiteral("로그인"));
        // 409 is not a wrong-credentials status in either mode: the server's detail shows.
        QCOMPARE(s.ui.messages, QStringList{QStringLiteral("This login id is already taken")});
        // The form keeps what was typed, and Enter starts again once the guard is free.
        QCOMPARE(card.passwordField()->lineEdit()->text(), QStringLiteral(" pw "));
        QTest::keyClick(card.passwordField()->lineEdit(), Qt::Key_Return);
        // This second request is never answered by the test. The Screen's destructor ends it.
        QCOMPARE(s.http->requests.size(), 2);
    }

    void eyeButtonShowsAndHidesOneField() {
        Screen& s = screen();
        PasswordAuthCard& card = *s.card();
        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        PasswordField& password = *card.passwordField();
        PasswordField& confirm = *card.confirmField();
        s.type(password.lineEdit(), QStringLiteral("abc"));

        QCOMPARE(password.lineEdit()->echoMode(), QLineEdit::Password);
        // The style is asked with the edit itself as the widget, because a style may give a
        // different character for each widget.
        QCOMPARE(password.lineEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                         nullptr, password.lineEdit()),
                 int(u'•'));
        QCOMPARE(password.eyeButton()->toolTip(), QStringLiteral("비밀번호 보기"));

        QTest::mouseClick(password.eyeButton(), Qt::LeftButton);
        QCOMPARE(password.lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(password.eyeButton()->toolTip(), QStringLiteral("비밀번호 숨기기"));
        // The accessible name has to change along with the tooltip, so a screen reader announces
        // the current action too.
        QCOMPARE(password.eyeButton()->accessibleName(), QStringLiteral("비밀번호 숨기기"));
        // Each field has its own flag, and the text is untouched.
        QCOMPARE(confirm.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(password.lineEdit()->text(), QStringLiteral("abc"));

        QTest::mouseClick(password.eyeButton(), Qt::LeftButton);
        QCOMPARE(password.lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(password.eyeButton()->toolTip(), QStringLiteral("비밀번호 보기"));
        QVERIFY(s.http->requests.isEmpty());
    }

    void resetDialogIsPrefilledWithTheTrimmedId() {
        Screen& s = screen();
        PasswordAuthCard& card = *s.card();
        // An e-mail typed in the sign-up form is not carried into the dialog.
        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        s.type(s.edit(card.emailField()), QStringLiteral("signup@example.com"));
        QTest::mouseClick(card.modeSwitchButton(), Qt::LeftButton);
        s.type(s.edit(card.loginIdField()), QStringLiteral("  mina  "));

        QTest::mouseClick(card.resetButton(), Qt::LeftButton);
        // The dialog is opened from a coroutine, so its appearance is polled for.
        QTRY_VERIFY(s.dialog());
        PasswordResetDialog& dialog = *s.dialog();
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("비밀번호 찾기"));
        QCOMPARE(dialog.loginIdField()->lineEdit()->text(), QStringLiteral("mina"));
        QVERIFY(dialog.emailField()->lineEdit()->text().isEmpty());
        // The panel's width less its left and right margins is the room its contents get.
        QCOMPARE(dialog.panel()->width() - dialog.panel()->layout()->contentsMargins().left() -
                     dialog.panel()->layout()->contentsMargins().right(),
                 PasswordResetDialog::contentWidth);
        // The dialog covers the whole window, and the panel is just a part of it. That is why a
        // click beside the panel reaches the dialog and can close it.
        QCOMPARE(dialog.geometry(), s.window.rect());
        // Enter in the login id moves on to the e-mail.
        QTest::keyClick(dialog.loginIdField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog.emailField()->lineEdit());
        QVERIFY(s.dialog());
        // Sent to an input and not to the dialog, so the key has to work from within a field.
        QTest::keyClick(dialog.loginIdField()->lineEdit(), Qt::Key_Escape);
        QTRY_VERIFY(!s.dialog());
        QVERIFY(s.http->requests.isEmpty());
    }

    void resetDialogClosesWithOrWithoutAResult_data() {
        QTest::addColumn<QString>("closeBy");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("requested");
        // The spaces around this e-mail must not reach the request: the body expected below is the
        // same as for the row without them.
        QTest::newRow("Enter in the e-mail") << "enter"
                                             << " mina@example.com " << true;
        QTest::newRow("request button") << "submit"
                                        << "mina@example.com" << true;
        QTest::newRow("cancel button") << "cancel"
                                       << "mina@example.com" << false;
        QTest::newRow("Escape") << "escape"
                                << "mina@example.com" << false;
        QTest::newRow("click beside the panel") << "beside"
                                                << "mina@example.com" << false;
        // The dialog closes here as well. The refusal comes afterwards, as a message and without a
        // request.
        QTest::newRow("request with an empty e-mail: refused") << "submit"
                                                               << "" << false;
    }
    void resetDialogClosesWithOrWithoutAResult() {
        QFETCH(QString, closeBy);
        QFETCH(QString, email);
        QFETCH(bool, requested);
        Screen& s = screen();
        // Set through the controller, without typing. The dialog takes its login id from there, so
        // the e-mail is all that is left to fill in.
        s.state->loginIdController->setText(QStringLiteral("mina"));
        QTest::mouseClick(s.card()->resetButton(), Qt::LeftButton);
        QTRY_VERIFY(s.dialog());
        PasswordResetDialog& dialog = *s.dialog();
        QLineEdit* emailEdit = dialog.emailField()->lineEdit();
        s.type(emailEdit, email);
        // A click on the panel's own space keeps the dialog open.
        QTest::mouseClick(dialog.panel(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(dialog.isVisible());

        if (closeBy == u"enter")
            QTest::keyClick(emailEdit, Qt::Key_Return);
        else if (closeBy == u"submit")
            QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
        else if (closeBy == u"cancel")
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        else if (closeBy == u"escape")
            QTest::keyClick(emailEdit, Qt::Key_Escape);
        else
            QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(10, 10));
        // Expected for every row, including the refused request.
        QTRY_VERIFY(!s.dialog());

        if (requested) {
            // Polled, because the request follows once the closed dialog has handed its result to
            // the waiting coroutine.
            QTRY_COMPARE(s.http->paths(), QStringList{QStringLiteral("/auth/password-reset")});
            QCOMPARE(
                s.http->requests.first().body,
                jsonBody(R"({"login_id":"mina","email":"mina@example.com","platform":"{platform}",)"
                         R"("device_label":"Ostrel Desktop"})"));
            s.http->answer(200, "{}");
            QTRY_COMPARE(s.ui.messages,
                         QStringList{QStringLiteral("비밀번호 재설정 안내를 요청했습니다.")});
        } else {
            // Gives queued work a turn first. Without it, a request wrongly sent after the dialog
            // closed could be missed by the check below.
            QCoreApplication::processEvents();
            QVERIFY(s.http->requests.isEmpty());
            // An empty e-mail brings the message about missing input, while closing without a
            // request stays silent.
            QCOMPARE(s.ui.messages,
                     email.isEmpty()
                         ? QStringList{QStringLiteral("아이디와 이메일을 입력해주세요.")}
                         : QStringList{});
        }
        QVERIFY(!s.state->busy);
    }

    void pageIsCentredAtMost460WideAndScrollsWhenLow() {
        Screen& s = screen();
        QCOMPARE(s.page->logo()->size(), QSize(LoginPage::logoSize, LoginPage::logoSize));
        QVERIFY(!s.page->logo()->pixmap().isNull());

        QWidget* column = s.page->column();
        QTRY_COMPARE(column->width(), LoginPage::maxColumnWidth);
        const QPoint left = column->mapTo(&s.window, QPoint(0, 0));
        // Half of the space left over, give or take a pixel for rounding. In the window of 1180
        // with a column of 460, that is (1180 - 460) / 2 = 360, so 359 to 361 pass.
        QVERIFY(qAbs(left.x() - (s.window.width() - column->width()) / 2) <= 1);
        // A maximum of 0 means there is nothing to scroll: at a height of 760 the whole page fits.
        QCOMPARE(s.page->scrollArea()->verticalScrollBar()->maximum(), 0);

        // Low enough to need scrolling but still wider than the column, whose width must therefore
        // stay the same.
        s.window.resize(1000, 320);
        QTRY_VERIFY(s.page->scrollArea()->verticalScrollBar()->maximum() > 0);
        QCOMPARE(column->width(), LoginPage::maxColumnWidth);
    }
};

QTEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
