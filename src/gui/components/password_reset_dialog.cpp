/*
 * Asks for a login id and an e-mail on a panel laid over an existing window, and hands the answer
 * to a waiting coroutine. askPasswordReset() builds the dialog, opens it and suspends; accept(),
 * reject() and the destructor each lead to the finished signal, which m_finished limits to one
 * emission. open() remembers the focus and disables the window's other children, and finish()
 * undoes both before it emits. The window owns the dialog and may delete it during the wait, so
 * the result is kept in an object of the coroutine.
 */
#include "components/password_reset_dialog.h"

#include "components/required_text_field.h"
#include "localization/app_strings.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

Q_LOGGING_CATEGORY(lcResetDialog, "ostrel.ui.reset_dialog")

namespace {

constexpr int kPanelPadding = 24;
constexpr int kPanelRadius = 16;
// Alpha 0x8A is 138 of 255, so the page behind is dimmed by about 54 percent.
const QColor kBarrier(0, 0, 0, 0x8A);
const QColor kMutedText(0x5F, 0x6B, 0x7A);

// Holds the dialog's result for the awaiting coroutine. It lives in the coroutine, so the
// result arrives even when the dialog is destroyed with its window.
class ResetDialogOutcome : public QObject {
    Q_OBJECT
public:
    PasswordResetDialog::Result result;
    void settle(const PasswordResetDialog::Result& value) {
        // Stored before the signal goes out, because the coroutine may resume during the emit and
        // read it.
        result = value;
        emit settled();
    }
signals:
    void settled();
};

} // namespace

PasswordResetDialog::PasswordResetDialog(QWidget* window, const AppStrings& strings,
                                         const QString& loginId)
    : QWidget(window), m_window(window), m_panel(new QWidget(this)), m_title(new QLabel(m_panel)),
      m_message(new QLabel(m_panel)), m_loginIdField(new RequiredTextField(nullptr, m_panel)),
      m_emailField(new RequiredTextField(nullptr, m_panel)),
      m_cancelButton(new QPushButton(m_panel)), m_submitButton(new QPushButton(m_panel)) {
    setObjectName(QStringLiteral("passwordResetDialog"));
    setAccessibleName(strings.forgotPasswordTitle());
    // An explicit hide keeps the dialog from appearing along with the window if that is shown
    // before open() is called.
    hide();

    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setText(strings.forgotPasswordTitle());

    QFont messageFont = m_message->font();
    messageFont.setWeight(QFont::Bold);
    m_message->setFont(messageFont);
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, kMutedText);
    m_message->setPalette(messagePalette);
    m_message->setWordWrap(true);
    m_message->setText(strings.forgotPasswordMessage());

    m_loginIdField->setLabelText(strings.loginId(), strings.requiredField());
    m_loginIdField->lineEdit()->setText(loginId);
    m_emailField->setLabelText(strings.email(), strings.requiredField());
    m_emailField->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    m_cancelButton->setProperty("variant", QStringLiteral("text"));
    m_cancelButton->setText(strings.cancel());
    m_cancelButton->setAccessibleName(strings.cancel());
    m_submitButton->setProperty("variant", QStringLiteral("primary"));
    m_submitButton->setText(strings.forgotPasswordSubmit());
    m_submitButton->setAccessibleName(strings.forgotPasswordSubmit());
    for (QPushButton* button : {m_cancelButton, m_submitButton})
        button->setCursor(Qt::PointingHandCursor);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(m_cancelButton);
    actions->addWidget(m_submitButton);

    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    layout->setSpacing(14);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addWidget(m_loginIdField);
    layout->addWidget(m_emailField);
    layout->addSpacing(6);
    layout->addLayout(actions);
    // 420 + 2 * 24 = 468, which leaves the fields exactly contentWidth between the margins.
    m_panel->setFixedWidth(contentWidth + 2 * kPanelPadding);

    connect(m_loginIdField->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_emailField->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_emailField->lineEdit(), &QLineEdit::returnPressed, this,
            &PasswordResetDialog::accept);
    connect(m_submitButton, &QPushButton::clicked, this, &PasswordResetDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &PasswordResetDialog::reject);
    m_window->installEventFilter(this);
}

// After a normal close both steps find nothing to do. If the window goes away first, m_result is
// still empty, so the listener gets "no result" instead of waiting forever.
PasswordResetDialog::~PasswordResetDialog() {
    enableBehind();
    if (!m_finished) {
        m_finished = true;
        emit finished(m_result);
    }
}

void PasswordResetDialog::open() {
    // Read before the loop below, since disabling the focused widget takes its focus away.
    m_previousFocus = m_window->focusWidget();
    // What lies behind the barrier is inactive, for the keyboard and for assistive technology.
    for (QObject* child : m_window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Direct children are enough, as disabling a widget disables what it contains. Only
        // widgets enabled at this moment are recorded, so one that was already disabled stays so
        // after the dialog closes. Separate windows are left alone.
        if (widget && widget != this && !widget->isWindow() && widget->isEnabled()) {
            widget->setEnabled(false);
            m_disabledBehind.append(widget);
        }
    }
    setGeometry(m_window->rect());
    // The panel needs its final size before it can be centred: 468 by 300 in a window of 1000 by
    // 700 goes to (266, 200).
    m_panel->adjustSize();
    m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2);
    show();
    raise();
    // With the login id known, the e-mail is what is left to type.
    QLineEdit* first = m_loginIdField->lineEdit()->text().isEmpty() ? m_loginIdField->lineEdit()
                                                                    : m_emailField->lineEdit();
    first->setFocus(Qt::OtherFocusReason);
}

void PasswordResetDialog::accept() {
    finish(std::make_pair(m_emailField->lineEdit()->text().trimmed(),
                          m_loginIdField->lineEdit()->text().trimmed()));
}

void PasswordResetDialog::reject() {
    finish(std::nullopt);
}

void PasswordResetDialog::finish(Result result) {
    // The first answer wins. An Enter that has already accepted cannot answer again when the field
    // passes the key on to keyPressEvent().
    if (m_finished)
        return;
    m_finished = true;
    m_result = std::move(result);
    hide();
    // Comes before the focus is given back, because a disabled widget cannot take it.
    enableBehind();
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    emit finished(m_result);
}

void PasswordResetDialog::enableBehind() {
    // The list is emptied first, so the destructor's call after finish() enables nothing a second
    // time. Widgets deleted in the meantime read as null and are skipped.
    const QList<QPointer<QWidget>> disabled = std::exchange(m_disabledBehind, {});
    for (const QPointer<QWidget>& widget : disabled) {
        if (widget)
            widget->setEnabled(true);
    }
}

bool PasswordResetDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        // Only the position follows the window; the panel keeps the size it got in open().
        m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

bool PasswordResetDialog::focusNextPrevChild(bool next) {
    // Tab stays inside the dialog, as in a dialog window of its own.
    QList<QWidget*> chain;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // dialog. Widgets outside the dialog are passed over.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
            w->isEnabled())
            chain.append(w);
    }
    if (chain.isEmpty())
        return false;
    const qsizetype current = chain.indexOf(focusWidget());
    const qsizetype count = chain.size();
    // Adding count - 1 modulo count is one step back. With four entries, Tab from the last gives
    // (3 + 1) % 4 = 0 and Shift+Tab from the first gives (0 + 3) % 4 = 3. If the focus is on none
    // of them, Tab starts at the first and Shift+Tab at the last.
    const qsizetype target =
        current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PasswordResetDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
        return;
    }
    // Enter answers the dialog as in a dialog window: on a button it presses that button,
    // elsewhere it requests.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        // The fields handle Enter themselves (returnPressed) and pass the key on.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button && isAncestorOf(button))
            button->click();
        else if (!qobject_cast<QLineEdit*>(focusWidget()))
            accept();
        // Also reached when a line edit has the focus: the key ends here, so Enter in the login-id
        // field only moves on to the e-mail.
        return;
    }
    QWidget::keyPressEvent(event);
}

void PasswordResetDialog::mousePressEvent(QMouseEvent* event) {
    // A press on the barrier beside the panel dismisses the dialog; presses on the panel's own
    // empty space arrive here too and do nothing.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        reject();
    // Taken in both cases, so the press does not travel on to the window.
    event->accept();
}

void PasswordResetDialog::wheelEvent(QWheelEvent* event) {
    // The page behind the barrier does not scroll while the dialog is open.
    event->accept();
}

void PasswordResetDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBarrier);
    // The white shape is painted by the dialog itself, after the barrier and beneath the panel's
    // child widgets.
    QPainterPath panelShape;
    panelShape.addRoundedRect(QRectF(m_panel->geometry()), kPanelRadius, kPanelRadius);
    painter.fillPath(panelShape, Qt::white);
}

QCoro::Task<PasswordResetDialog::Result>
askPasswordReset(QWidget* parent, const AppStrings& strings, QString loginId) {
    QWidget* window = parent ? parent->window() : nullptr;
    if (!window) {
        qCWarning(lcResetDialog) << "no window to show the password-reset dialog over";
        co_return std::nullopt;
    }
    ResetDialogOutcome outcome;
    QPointer<PasswordResetDialog> dialog = new PasswordResetDialog(window, strings, loginId);
    QObject::connect(dialog.data(), &PasswordResetDialog::finished, &outcome,
                     &ResetDialogOutcome::settle);
    dialog->open();
    // The signal is not kept for late listeners. The wait therefore starts right after open(),
    // before the event loop can deliver an answer.
    co_await qCoro(&outcome, &ResetDialogOutcome::settled);
    // The coroutine may resume inside the dialog's own finished signal, so the deletion is left to
    // the event loop instead of destroying an object still in use.
    if (dialog)
        dialog->deleteLater();
    co_return outcome.result;
}

} // namespace ostrel

#include "password_reset_dialog.moc"
