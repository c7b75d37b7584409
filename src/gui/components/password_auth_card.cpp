/*
 * Shows one form for both signing in and signing up, and hands the user's actions to
 * DesktopHomeState. Buttons and Enter in the password fields call the state, while the changed
 * signals of the state and the locale lead back to render, which sets labels, visibility and
 * enabled flags afresh from the current values. The input fields are built on the state's own
 * controllers, so submit passes no text along. The card itself remembers only which mode it showed
 * last, to notice a switch between the two forms.
 */
#include "components/password_auth_card.h"

#include "components/password_field.h"
#include "components/required_text_field.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr int kPrimaryButtonHeight = 44;

// A small spinning ring: the primary button's label while a request runs. It turns only
// while it is shown.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        // The ring lies on top of the button and would otherwise take the mouse events meant for
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.7 seconds.
            m_angle = (m_angle + 8) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disabled text colour, because render disables the button whenever it shows the ring.
        QPen pen(palette().color(QPalette::Disabled, QPalette::ButtonText), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Qt counts angles in sixteenths of a degree, counter-clockwise.
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QPushButton* makeButton(const char* variant, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The card refers to the state and the locale without owning them, so both must outlive it. The
// ring takes m_primaryButton as its parent, so the button has to be initialised first.
PasswordAuthCard::PasswordAuthCard(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent)
    : QFrame(parent), m_state(state), m_appLocale(appLocale), m_heading(new QLabel(this)),
      m_nameField(new RequiredTextField(state.nameController.get(), this)),
      m_emailField(new RequiredTextField(state.emailController.get(), this)),
      m_loginIdField(new RequiredTextField(state.loginIdController.get(), this)),
      m_passwordField(new PasswordField(state.passwordController.get(), this)),
      m_confirmField(new PasswordField(state.passwordConfirmController.get(), this)),
      m_primaryButton(makeButton("primary", this)),
      m_progressRing(new ProgressRing(m_primaryButton)), m_keyringNotice(new QLabel(this)),
      m_modeSwitchButton(makeButton("text", this)), m_resetButton(makeButton("text", this)) {
    setProperty("card", true);
    setObjectName(QStringLiteral("passwordAuthCard"));

    QFont headingFont = m_heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::Bold);
    m_heading->setFont(headingFont);
    m_emailField->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_loginIdField->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase);

    m_primaryButton->setMinimumHeight(kPrimaryButtonHeight);
    // A layout on the button itself keeps the ring centred at whatever width the button gets.
    auto* ringLayout = new QHBoxLayout(m_primaryButton);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    ringLayout->addWidget(m_progressRing, 0, Qt::AlignCenter);
    // Hidden from the start so that its timer does not run until render shows it.
    m_progressRing->hide();
    m_keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    m_keyringNotice->setWordWrap(true);
    // Plain text keeps the notice from being interpreted as markup.
    m_keyringNotice->setTextFormat(Qt::PlainText);
    m_keyringNotice->setAlignment(Qt::AlignHCenter);
    m_keyringNotice->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(14);
    layout->addWidget(m_heading);
    layout->addWidget(m_nameField);
    layout->addWidget(m_emailField);
    layout->addWidget(m_loginIdField);
    layout->addWidget(m_passwordField);
    layout->addWidget(m_confirmField);
    layout->addSpacing(4);
    layout->addWidget(m_primaryButton);
    layout->addWidget(m_keyringNotice);
    layout->addWidget(m_modeSwitchButton);
    layout->addWidget(m_resetButton);

    // Enter in a plain field moves on to the next input of the form.
    const auto focusOnEnter = [this](RequiredTextField* field, QLineEdit* next) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this,
                [next] { next->setFocus(Qt::TabFocusReason); });
    };
    // When signing up this leads from name to email to login id to password. When signing in the
    // first two fields are hidden, so only the last link is used.
    focusOnEnter(m_nameField, m_emailField->lineEdit());
    focusOnEnter(m_emailField, m_loginIdField->lineEdit());
    focusOnEnter(m_loginIdField, m_passwordField->lineEdit());
    // Enter in either password field submits the form. When signing up, Enter in the first one
    // therefore does not move on to the confirmation.
    connect(m_passwordField, &PasswordField::submitted, this, [this] { submit(); });
    connect(m_confirmField, &PasswordField::submitted, this, [this] { submit(); });

    connect(m_primaryButton, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_modeSwitchButton, &QPushButton::clicked, this, [this] {
        // render also disables this button while busy; the check here makes the handler hold to
        // the rule on its own.
        if (!m_state.busy)
            m_state.toggleRegisterMode();
    });
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        if (!m_state.busy)
            startDetached(m_state.showForgotPasswordDialog());
    });

    connect(&m_state, &DesktopHomeState::changed, this, &PasswordAuthCard::render);
    connect(&m_appLocale, &AppLocale::changed, this, &PasswordAuthCard::render);
    // Set before the first render so that it sees no mode change. Otherwise a card created in
    // sign-up mode would grab the focus during construction.
    m_shownRegisterMode = m_state.registerMode;
    render();
}

void PasswordAuthCard::submit() {
    // The state runs at most one guarded operation; while one runs, Enter does nothing.
    if (m_state.busy)
        return;
    // Called for sign-up as well: the card makes no distinction here, and the mode is in the
    // state's registerMode.
    startDetached(m_state.login());
}

// Runs after any change of state or language and sets everything again, so it does not matter what
// changed or how often it is called.
void PasswordAuthCard::render() {
    const AppStrings strings = AppStrings::of(m_appLocale);
    const bool signUp = m_state.registerMode;
    const bool busy = m_state.busy;

    // The confirmation field appears anew with each switch to sign-up, its text hidden again.
    if (signUp && !m_shownRegisterMode)
        m_confirmField->setTextHidden(true);
    // Has to be worked out before the next line stores the new mode, or a switch would go
    // unnoticed.
    const bool modeChanged = signUp != m_shownRegisterMode;
    m_shownRegisterMode = signUp;

    m_heading->setText(signUp ? strings.signUpTitle() : strings.loginTitle());
    m_heading->setAccessibleName(m_heading->text());
    m_nameField->setLabelText(strings.name(), strings.requiredField());
    m_emailField->setLabelText(strings.email(), strings.requiredField());
    m_loginIdField->setLabelText(strings.loginId(), strings.requiredField());
    m_passwordField->setLabelText(strings.password(), strings.requiredField());
    m_passwordField->setToggleToolTips(strings.showPassword(), strings.hidePassword());
    m_confirmField->setLabelText(strings.passwordConfirm(), strings.requiredField());
    m_confirmField->setToggleToolTips(strings.showPassword(), strings.hidePassword());

    // Hidden fields take no room in the layout, so one column serves both forms.
    m_nameField->setVisible(signUp);
    m_emailField->setVisible(signUp);
    m_confirmField->setVisible(signUp);
    m_resetButton->setVisible(!signUp);

    const QString primaryLabel = signUp ? strings.signUp() : strings.login();
    // The text is blanked to make room for the ring, while the accessible name keeps the label so
    // that the button can still be identified during a request.
    m_primaryButton->setText(busy ? QString() : primaryLabel);
    m_primaryButton->setAccessibleName(primaryLabel);
    m_primaryButton->setEnabled(!busy);
    m_progressRing->setVisible(busy);
    m_keyringNotice->setText(strings.waitingForKeyring());
    m_keyringNotice->setAccessibleName(m_keyringNotice->text());
    // Depends on its own flag and not on busy, so a running request alone does not bring up the
    // notice.
    m_keyringNotice->setVisible(m_state.waitingForKeyring);

    // When signing in, the button carries the same text as the heading of the form it leads to.
    m_modeSwitchButton->setText(signUp ? strings.alreadyAccount() : strings.signUpTitle());
    m_modeSwitchButton->setAccessibleName(m_modeSwitchButton->text());
    m_modeSwitchButton->setEnabled(!busy);
    m_resetButton->setText(strings.forgotPassword());
    m_resetButton->setAccessibleName(m_resetButton->text());
    m_resetButton->setEnabled(!busy);

    // After a switch the typing goes on in the first field of the form now shown.
    if (modeChanged)
        focusFirstField();
}

void PasswordAuthCard::focusFirstField() {
    // Sign-up starts at the name, sign-in at the login id, as the name field is hidden there.
    // render calls this last, when the chosen field has already been made visible.
    QLineEdit* first = m_state.registerMode ? m_nameField->lineEdit() : m_loginIdField->lineEdit();
    first->setFocus(Qt::OtherFocusReason);
}

void PasswordAuthCard::showEvent(QShowEvent* event) {
    // Each time the sign-in screen comes back, the password fields start hidden again.
    if (!event->spontaneous()) {
        m_passwordField->setTextHidden(true);
        m_confirmField->setTextHidden(true);
    }
    QFrame::showEvent(event);
}

} // namespace ostrel
