#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

// The platform's secure credential store (Secret Service on Linux, Keychain on macOS).
class CredentialStore {
public:
    enum class Status { Found, NotFound, Unavailable };
    struct ReadResult {
        Status status = Status::NotFound;
        QString value;
    };

    virtual ~CredentialStore() = default;

    // Reads the secret stored under key. Unavailable when the store cannot be reached (no
    // session bus, locked keyring); never throws.
    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Writes the secret; returns false when the store cannot be reached. Never throws.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // Removes the secret; returns false when the store cannot be reached. Never throws.
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

} // namespace ostrel
