#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel {

// The platform's secure credential store (Secret Service on Linux, Keychain on macOS).
class CredentialStore {
public:
    enum class Status {
        Found,
        NotFound,
        Unavailable, // the store cannot be reached (no session bus, no backend)
        NoAnswer,    // the store did not answer within its bounded wait (a hung service, or a
                     // password prompt nobody answered); it is not asked again until that call
                     // is answered after all (see setAnsweredAgainHandler)
    };
    struct ReadResult {
        Status status = Status::NotFound;
        QString value;
    };
    // How a write or a removal ended.
    enum class Outcome { Done, Unavailable, NoAnswer };

    virtual ~CredentialStore() = default;

    // Reads the secret stored under key. Never throws.
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Writes the secret. Never throws.
    virtual QCoro::Task<Outcome> write(QString key, QString value) = 0;
    // Removes the secret; Done also when nothing was stored. Never throws.
    virtual QCoro::Task<Outcome> remove(QString key) = 0;

    // A call that ended in NoAnswer may still reach the store and be answered later (a prompt
    // answered after the wait, a keyring that wakes up). Once that happens the store is asked
    // again, and `handler` runs on the thread the store is used on, so that what could not be
    // done meanwhile can be done now. A store whose calls always end in time never calls it.
    virtual void setAnsweredAgainHandler(std::function<void()> handler) { Q_UNUSED(handler); }
};

} // namespace ostrel
