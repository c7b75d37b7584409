#include "platform/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>

#include <memory>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "ostrel.keychain")

// Configures a job and runs it to its end. The job is started from the event loop, after the
// coroutine waits for finished(): a backend that fails at once emits finished() inside start().
template <typename Job> QCoro::Task<> runJob(Job& job, const QString& key) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QMetaObject::invokeMethod(&job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(&job, &QKeychain::Job::finished);
}

void logFailure(const char* action, const QString& key, const QKeychain::Job& job) {
    // The key name and the backend's message only; never the secret.
    qCWarning(lcKeychain).nospace()
        << action << ' ' << key << " failed (" << int(job.error()) << "): " << job.errorString();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<CredentialStore::ReadResult> KeychainCredentialStore::read(QString key) {
    QKeychain::ReadPasswordJob job(m_service);
    co_await runJob(job, key);
    switch (job.error()) {
    case QKeychain::NoError:
        co_return ReadResult{Status::Found, job.textData()};
    case QKeychain::EntryNotFound:
        // Also the answer of a locked keyring: no value, which is not a reason to look for it
        // anywhere else than the callers already do.
        co_return ReadResult{Status::NotFound, {}};
    default:
        logFailure("reading", key, job);
        co_return ReadResult{Status::Unavailable, {}};
    }
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString value) {
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(value);
    co_await runJob(job, key);
    if (job.error() == QKeychain::NoError)
        co_return true;
    logFailure("writing", key, job);
    co_return false;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
    QKeychain::DeletePasswordJob job(m_service);
    co_await runJob(job, key);
    // Nothing stored under the key is what a removal wants.
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        co_return true;
    logFailure("removing", key, job);
    co_return false;
}

} // namespace ostrel
