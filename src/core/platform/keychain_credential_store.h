#pragma once

#include "platform/credential_store.h"

#include <QString>

namespace ostrel {

// The credential store on QtKeychain: the Secret Service on Linux, the Keychain on macOS.
// Entries are kept under the service name and the key. There is never a clear-text fallback:
// when no secure backend answers, reads report Unavailable and writes return false.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Ostrel Desktop"));

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
};

} // namespace ostrel
