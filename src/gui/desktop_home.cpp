#include "desktop_home.h"

#include "components/accessibility.h"
#include "components/confirm_dialog.h"
#include "components/desktop_window_frame.h"
#include "components/dialog_result.h"
#include "components/password_reset_dialog.h"
#include "components/required_text_field.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "pages/login_page.h"
#include "pages/page_shell.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

namespace {

using namespace std::chrono_literals;

constexpr auto defaultMessageDuration = 4s;
constexpr int messageBottomMargin = 24;
constexpr int messageTopGap = 12;
constexpr int messageMaxWidth = 560;

// The floating message: light text on a dark rounded box.
class TransientMessage : public QLabel {
public:
    TransientMessage(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("transientMessage"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setContentsMargins(16, 12, 16, 12);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setAccessibleName(text);
        // Read out when it appears, like an alert.
        setAccessibleRole(this, QAccessible::AlertMessage);
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::ToolTipBase));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

DesktopHome::DesktopHome(Platform platform, AppLocale& appLocale, QWidget* parent)
    : QWidget(parent), m_appLocale(appLocale), m_messageTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("desktopHome"));
    installAccessibleInterfaces();
    WindowFrame* windowFrame = platform.windowFrame;
    DesktopHomeState::Dependencies dependencies;
    dependencies.platform = std::move(platform);
    dependencies.ui = this;
    m_state = new DesktopHomeState(std::move(dependencies));

    m_frame = new DesktopWindowFrame(windowFrame, appLocale, m_state->preferences(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(defaultMessageDuration);
    connect(m_messageTimer, &QTimer::timeout, this, [this] {
        if (m_message) {
            m_message->hide();
            m_message->deleteLater();
        }
        if (m_frame) {
            m_frame->setPageBottomInset(0);
        }
    });

    connect(m_state, &DesktopHomeState::changed, this, &DesktopHome::render);
    render();
    m_state->create();
}

DesktopHome::~DesktopHome() {
    // The pages go first, while the state they read is still intact; then the screen is
    // disposed. The state itself stays alive until the application ends, because operations
    // suspended in a request or a dialog resume into it and must find `mounted` cleared.
    delete m_frame;
    m_frame = nullptr;
    m_state->setUserInterface(nullptr);
    m_state->dispose();
    m_state->setParent(QCoreApplication::instance());
}

QWidget* DesktopHome::page() const {
    return m_frame ? m_frame->page() : nullptr;
}

void DesktopHome::render() {
    if (!m_frame) {
        return;
    }
    const bool home = m_state->loggedIn;
    if (m_frame->page() && home == m_showingHome) {
        return;
    }
    m_showingHome = home;
    // Created inside the frame, where it stays: moving a built page styles it all again.
    if (home) {
        m_frame->setPage(new DesktopPageShell(*m_state, m_appLocale, m_frame));
    } else {
        m_frame->setPage(new LoginPage(*m_state, m_appLocale, m_frame));
    }
    if (m_message) {
        m_message->raise();
    }
}

void DesktopHome::setTransientMessageDuration(std::chrono::milliseconds duration) {
    m_messageTimer->setInterval(duration);
}

void DesktopHome::showTransientMessage(const QString& message) {
    // The message showing goes at once; the new one takes its place.
    if (m_message) {
        m_message->hide();
        m_message->deleteLater();
    }
    m_message = new TransientMessage(message, this);
    placeTransientMessage();
    m_message->show();
    m_message->raise();
    keepFocusedInputInView();
    QAccessibleEvent announcement(m_message, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    m_messageTimer->start();
}

void DesktopHome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTransientMessage();
}

void DesktopHome::placeTransientMessage() {
    if (!m_message) {
        return;
    }
    const int available = qMax(0, width() - 2 * messageBottomMargin);
    const int preferred = m_message->sizeHint().width();
    const int messageWidth = qMin(qMin(preferred, messageMaxWidth), available);
    const int messageHeight = m_message->heightForWidth(messageWidth);
    m_message->setGeometry((width() - messageWidth) / 2,
                           height() - messageBottomMargin - messageHeight, messageWidth,
                           messageHeight);
    // The page gives up the band the message sits in, so the message covers nothing of it: a
    // message that asks to correct a field never hides that field, nor the sign-in screen's
    // notice below the card.
    if (m_frame) {
        m_frame->setPageBottomInset(messageTopGap + messageHeight + messageBottomMargin);
    }
}

void DesktopHome::keepFocusedInputInView() {
    // The page just became lower: the input the person works in (most often the one the message
    // is about) is scrolled back into view.
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !m_frame || !m_frame->page() || !m_frame->page()->isAncestorOf(focused)) {
        return;
    }
    // A form field (a password field too) is seen whole: its label and its input.
    QWidget* shown = focused;
    for (QWidget* widget = focused->parentWidget(); widget && widget != m_frame->page();
         widget = widget->parentWidget()) {
        if (qobject_cast<RequiredTextField*>(widget)) {
            shown = widget;
        }
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            area->ensureWidgetVisible(shown, 0, 24);
            return;
        }
    }
}

QCoro::Task<bool> DesktopHome::confirm(ConfirmRequest request) {
    QPointer<QDialog> dialog = createConfirmDialog(request, this);

    // Escape and closing the dialog reject it: both count as no.
    const int result = co_await dialogResult(dialog);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> DesktopHome::confirmMassDeletion(MassDeletionRequest request) {
    const AppStrings strings = AppStrings::of(m_appLocale);
    // The same dialog as the first confirmation: keeping the files is the default answer.
    auto answer = confirm(massDeletionConfirmation(strings, request));
    co_return co_await answer;
}

QCoro::Task<std::optional<std::pair<QString, QString>>>
DesktopHome::askPasswordReset(QString loginId) {
    const AppStrings strings = AppStrings::of(m_appLocale);
    co_return co_await ostrel::askPasswordReset(this, strings, std::move(loginId));
}

} // namespace ostrel
