#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ostrel {

class AppStrings;
class RequiredTextField;

// The password-reset dialog: a modal panel, 420 wide inside, over a barrier that dims the whole
// window. From top to bottom: the title, the explanation, the login-id field (pre-filled), the
// e-mail field, then the cancel and request buttons. Enter in the login-id field moves to the
// e-mail field; Enter in the e-mail field or the request button closes it with the result;
// the cancel button, Escape and a click on the barrier beside the panel close it without one.
// The dialog checks nothing: empty texts are returned as they are, trimmed. While it is open,
// the window's other widgets are disabled, so that neither the keyboard nor a screen reader
// reaches the form behind it; Enter on a button presses it, Enter elsewhere requests.
class PasswordResetDialog : public QWidget {
    Q_OBJECT
public:
    using Result = std::optional<std::pair<QString, QString>>; // (e-mail, login id)

    // Covers `window` (a top-level widget) and follows its size. Call open() to show it.
    PasswordResetDialog(QWidget* window, const AppStrings& strings, const QString& loginId);
    // A dialog destroyed before it closed finishes without a result.
    ~PasswordResetDialog() override;

    void open();
    void accept();
    void reject();
    bool isFinished() const { return m_finished; }
    const Result& result() const { return m_result; }

    QWidget* panel() const { return m_panel; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    RequiredTextField* loginIdField() const { return m_loginIdField; }
    RequiredTextField* emailField() const { return m_emailField; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* submitButton() const { return m_submitButton; }

    static constexpr int contentWidth = 420;

signals:
    // Emitted once, when the dialog closes (also when it is destroyed while still open).
    void finished(const ostrel::PasswordResetDialog::Result& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(Result result);
    void enableBehind();

    QWidget* m_window;
    QWidget* m_panel;
    QLabel* m_title;
    QLabel* m_message;
    RequiredTextField* m_loginIdField;
    RequiredTextField* m_emailField;
    QPushButton* m_cancelButton;
    QPushButton* m_submitButton;
    QPointer<QWidget> m_previousFocus;
    QList<QPointer<QWidget>> m_disabledBehind;
    Result m_result;
    bool m_finished = false;
};

// Shows the reset dialog over the window of `parent`, pre-filled with loginId, and resolves when
// it closes: (e-mail, login id), each trimmed, or none when cancelled or dismissed (also when
// the window goes away first). `strings` is read before the first suspension only.
QCoro::Task<PasswordResetDialog::Result>
askPasswordReset(QWidget* parent, const AppStrings& strings, QString loginId);

} // namespace ostrel
