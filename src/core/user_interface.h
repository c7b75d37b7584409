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

// The second confirmation of a server clean-up that would delete all or most of the server
// folder: `count` files of the `total` that the listing holds, in the server folder of the group
// `groupName`, because the local folder `localFolder` lacks them.
struct MassDeletionRequest {
    qint64 count = 0;
    qint64 total = 0;
    QString groupName;
    QString localFolder;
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
    // Shows the modal second confirmation of a large clean-up, in the interface language, with
    // keeping the files as the default answer; true only when the deletion was chosen.
    virtual QCoro::Task<bool> confirmMassDeletion(MassDeletionRequest request) = 0;
    // Shows the password-reset dialog pre-filled with loginId. Resolves to (e-mail, login id),
    // each trimmed, or none when cancelled or dismissed.
    virtual QCoro::Task<std::optional<std::pair<QString, QString>>>
    askPasswordReset(QString loginId) = 0;
};

} // namespace ostrel
