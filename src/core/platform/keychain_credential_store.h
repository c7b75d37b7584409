#pragma once

#include "platform/credential_store.h"

#include <QString>

#include <chrono>

namespace ostrel {

// The credential store on QtKeychain: the Secret Service on Linux, the Keychain on macOS.
// Entries are kept under the service name and the key. There is never a clear-text fallback:
// when no secure backend answers, reads report Unavailable and writes fail.
//
// Every call ends within the answer limit. A backend that has not answered by then (a Secret
// Service that hangs, or a keyring prompt nobody answers) gets NoAnswer, and from then on every
// call of this store answers NoAnswer at once for the rest of the run: a client that waited
// once for a keyring nobody unlocks must not wait again at every step.
class KeychainCredentialStore : public CredentialStore {
public:
    // Long enough for a person to notice the keyring's password prompt and type the password;
    // a Secret Service that works answers within milliseconds.
    static constexpr std::chrono::milliseconds defaultAnswerLimit{60000};

    explicit KeychainCredentialStore(QString service = QStringLiteral("Ostrel Desktop"),
                                     std::chrono::milliseconds answerLimit = defaultAnswerLimit);

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<Outcome> write(QString key, QString value) override;
    QCoro::Task<Outcome> remove(QString key) override;

    // True once a call went unanswered for the answer limit.
    bool gaveUp() const { return m_gaveUp; }

private:
    QString m_service;
    std::chrono::milliseconds m_answerLimit;
    bool m_gaveUp = false;
};

} // namespace ostrel
