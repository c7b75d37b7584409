#pragma once

#include "user_interface.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

namespace ostrel::test {

// Records what the home state shows and answers its dialogs from a script.
class FakeUserInterface : public UserInterface {
public:
    QStringList messages;                // transient messages, in order
    QList<ConfirmRequest> confirmations; // dialogs shown, in order
    bool confirmAnswer = true;
    QList<MassDeletionRequest> massDeletions; // second confirmations shown, in order
    bool massDeletionAnswer = true;
    std::optional<std::pair<QString, QString>> resetAnswer; // (e-mail, login id) or cancel
    QStringList resetPrefills;

    void showTransientMessage(const QString& message) override { messages.append(message); }

    QCoro::Task<bool> confirm(ConfirmRequest request) override {
        confirmations.append(request);
        co_return confirmAnswer;
    }

    QCoro::Task<bool> confirmMassDeletion(MassDeletionRequest request) override {
        massDeletions.append(request);
        co_return massDeletionAnswer;
    }

    QCoro::Task<std::optional<std::pair<QString, QString>>>
    askPasswordReset(QString loginId) override {
        resetPrefills.append(loginId);
        co_return resetAnswer;
    }
};

} // namespace ostrel::test
