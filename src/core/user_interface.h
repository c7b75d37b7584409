#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <utility>

namespace ostrel {

// The confirmation dialog of a deletion.
struct ConfirmRequest {
    QString title;
    QString message;
    QString cancelLabel;
    QString confirmLabel;
};

// What the home state asks of the screens: transient messages and modal dialogs. The screens
// implement it; tests fake it.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Hides the transient message showing, if any, and shows this one near the bottom.
    virtual void showTransientMessage(const QString& message) = 0;
    // Shows a modal confirmation; true only when the confirm button was chosen.
    virtual QCoro::Task<bool> confirm(ConfirmRequest request) = 0;
    // Shows the password-reset dialog pre-filled with loginId. Resolves to (e-mail, login id),
    // each trimmed, or none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<std::pair<QString, QString>>>
    askPasswordReset(QString loginId) = 0;
};

} // namespace ostrel
