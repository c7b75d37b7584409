#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace ostrel {

class AppLocale;
class DesktopHomeState;
class PasswordField;
class RequiredTextField;

// The card of the sign-in screen, one column from top to bottom:
//   sign-in mode: heading, login id, password, primary button, mode switch, reset button;
//   sign-up mode: heading, nickname, e-mail, login id, password, confirmation, primary button,
//                 mode switch.
// It keeps nothing of its own: the fields are bound to the home state's editable texts, so the
// typed texts carry over between the modes, and render() draws mode and busy flag from the
// state. The primary button and Enter in a password field start login(); the buttons are
// disabled, and Enter does nothing, while the state is busy. Enter in the login-id, nickname
// or e-mail field moves the focus to the next input. While the state waits for the keyring, a
// line below the primary button says so. The state and the locale must outlive it.
class PasswordAuthCard : public QFrame {
    Q_OBJECT
public:
    PasswordAuthCard(DesktopHomeState& state, AppLocale& appLocale, QWidget* parent = nullptr);

    void render();
    // Gives the keyboard focus to the first field of the form shown: the nickname in sign-up
    // mode, the login id otherwise. A switch of mode does this too.
    void focusFirstField();

    QLabel* heading() const { return m_heading; }
    RequiredTextField* nameField() const { return m_nameField; }
    RequiredTextField* emailField() const { return m_emailField; }
    RequiredTextField* loginIdField() const { return m_loginIdField; }
    PasswordField* passwordField() const { return m_passwordField; }
    PasswordField* confirmField() const { return m_confirmField; }
    QPushButton* primaryButton() const { return m_primaryButton; }
    QPushButton* modeSwitchButton() const { return m_modeSwitchButton; }
    QPushButton* resetButton() const { return m_resetButton; }
    // The progress ring shown in the primary button while busy.
    QWidget* progressRing() const { return m_progressRing; }
    // Below the primary button while a call to the keyring waits (for its password prompt).
    QLabel* keyringNotice() const { return m_keyringNotice; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    DesktopHomeState& m_state;
    AppLocale& m_appLocale;
    QLabel* m_heading;
    RequiredTextField* m_nameField;
    RequiredTextField* m_emailField;
    RequiredTextField* m_loginIdField;
    PasswordField* m_passwordField;
    PasswordField* m_confirmField;
    QPushButton* m_primaryButton;
    QWidget* m_progressRing;
    QLabel* m_keyringNotice;
    QPushButton* m_modeSwitchButton;
    QPushButton* m_resetButton;
    bool m_shownRegisterMode = false;
};

} // namespace ostrel
