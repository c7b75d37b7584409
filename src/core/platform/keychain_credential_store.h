#pragma once

#include "platform/credential_store.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// The credential store on QtKeychain: the Secret Service on Linux, the Keychain on macOS.
// Entries are kept under the service name and the key. There is never a clear-text fallback:
// when no secure backend answers, reads report Unavailable and writes fail.
//
// Every call ends within the answer limit. A backend that has not answered by then (a Secret
// Service that hangs, or a keyring prompt nobody answers) gets NoAnswer, and from then on every
// call of this store answers NoAnswer at once: a client that waited once for a keyring nobody
// unlocks must not wait again at every step. The call that went unanswered stays with the
// backend; when the keyring answers it after all (the prompt answered late, a keyring that woke
// up), the store asks the keyring again and calls the answered-again handler.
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
    void setAnsweredAgainHandler(std::function<void()> handler) override;

private:
    // A call left with the backend past the answer limit has now ended with `answered` (the
    // keyring itself answered, rather than the bus failing it).
    void lateCallEnded(bool answered);

    QString m_service;
    std::chrono::milliseconds m_answerLimit;
    bool m_gaveUp = false; // a call went unanswered and has not been answered since
    std::function<void()> m_answeredAgain;
    // The receiver of the late calls' ends: they never reach a store that is gone.
    std::unique_ptr<QObject> m_lateCalls = std::make_unique<QObject>();
};

} // namespace ostrel
