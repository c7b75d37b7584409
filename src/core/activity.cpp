// Activity log, busy guard, transient messages and the footer's outward links.
#include "app_config.h"
#include "errors.h"
#include "home_state.h"
#include "request_helpers.h"

#include <QUrl>

namespace ostrel {

namespace {
constexpr qsizetype kMaxLogLines = 80;

// Percent-encoding as a URI component: every byte but letters, digits and -_.!~*'() encoded.
QString encodeUriComponent(const QString& text) {
    // toPercentEncoding already spares letters, digits and "-._~", so only the other marks are
    // listed. "&" becomes %26 and a line break %0A, so text put into a mailto field cannot end
    // that field early.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}
} // namespace

void DesktopHomeState::log(const QString& message) {
    if (!mounted)
        return;
    update([&] {
        statusMessage = message;
        const QString line =
            m_deps.now().toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") + message;
        // Newest line first. Each call adds one line, so dropping the last one is enough to hold
        // the limit: an 81st line pushes out the oldest.
        activityLog.prepend(line);
        if (activityLog.size() > kMaxLogLines)
            activityLog.removeLast();
    });
}

void DesktopHomeState::showUserMessage(const QString& message, bool logToActivity) {
    if (logToActivity)
        log(message);
    if (!mounted)
        return;
    if (m_deps.ui)
        m_deps.ui->showTransientMessage(message);
}

// Runs one operation at a time. The flag is set before the first suspension, so a call made while
// another operation is suspended returns at once; its operation is dropped, not queued.
QCoro::Task<> DesktopHomeState::runBusy(std::function<QCoro::Task<>()> operation) {
    if (busy)
        co_return;
    update([&] { busy = true; });
    // Holds what showing the message itself throws, so that the flag below is cleared before the
    // exception leaves; rethrowing on the spot would leave the state busy.
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (const OperationEnded&) {
        // The screen went away (or the state is going): nothing to show.
    } catch (const std::exception& error) {
        try {
            showUserMessage(userErrorMessage(error));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Once unmounted, the flag is still cleared, but without going through update.
    if (mounted)
        update([&] { busy = false; });
    else
        busy = false;
    if (failure)
        std::rethrow_exception(failure);
}

QString DesktopHomeState::supportMailUrl() const {
    const QString subject = encodeUriComponent(QStringLiteral("Ostrel Desktop 문의"));
    // An unknown label or member number leaves its line in place with nothing after the colon.
    QString body = QStringLiteral("계정: ") + userLabel.value_or(QString());
    body += QStringLiteral("\n회원번호: ") + (memberId ? QString::number(*memberId) : QString());
    body += QStringLiteral("\n버전: ") + appVersionLabel;
    body += QStringLiteral("\n\n문의 내용:\n");
    return QStringLiteral("mailto:") + QString::fromUtf8(config::supportEmail) +
           QStringLiteral("?subject=") + subject + QStringLiteral("&body=") +
           encodeUriComponent(body);
}

QCoro::Task<> DesktopHomeState::contactSupport() {
    co_await openExternalUrl(supportMailUrl());
}

QCoro::Task<> DesktopHomeState::openCompanySite() {
    co_await openExternalUrl(QString::fromUtf8(config::companyUrl));
}

QCoro::Task<> DesktopHomeState::openExternalUrl(QString address) {
    // Without a registered opener the task completes without doing anything.
    if (m_deps.platform.urlOpener)
        co_await wait(m_deps.platform.urlOpener->open(std::move(address)));
}

} // namespace ostrel
