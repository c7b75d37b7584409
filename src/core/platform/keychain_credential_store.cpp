#include "platform/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>

#include <functional>
#include <memory>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "ostrel.keychain")

// A job is deleted from the event loop: it may still be inside its finished() emission.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job> using JobPointer = std::unique_ptr<Job, DeleteLater>;

// The keyring itself answered the call (its result or "no such entry"); any other error may
// come from the bus (its own time limit) and says nothing of the keyring.
bool keyringAnswered(QKeychain::Error error) {
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

// Configures a job and runs it until it finishes or the limit passes; true when it finished.
// The job is started from the event loop, after the coroutine waits for finished(): a backend
// that fails at once emits finished() inside start(). A job that did not finish is let go, to
// delete itself whenever its backend answers: destroying it while its call is pending would
// leave the backend's callback a dangling job. Its late end goes to `lateEnd` on `receiver`.
template <typename Job>
QCoro::Task<bool> runJob(JobPointer<Job>& job, const QString& key, std::chrono::milliseconds limit,
                         QObject* receiver, std::function<void(bool answered)> lateEnd) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    QMetaObject::invokeMethod(job.get(), &QKeychain::Job::start, Qt::QueuedConnection);
    const auto finished = co_await qCoro(job.get(), &QKeychain::Job::finished, limit);
    if (finished) {
        co_return true;
    }
    QObject::connect(job.get(), &QKeychain::Job::finished, receiver,
                     [lateEnd = std::move(lateEnd)](QKeychain::Job* late) {
                         lateEnd(keyringAnswered(late->error()));
                     });
    job->setAutoDelete(true);
    job.release();
    co_return false;
}

void logFailure(const char* action, const QString& key, const QKeychain::Job& job) {
    // The key name and the backend's message only; never the secret.
    qCWarning(lcKeychain).nospace()
        << action << ' ' << key << " failed (" << int(job.error()) << "): " << job.errorString();
}

void logNoAnswer(const char* action, const QString& key, std::chrono::milliseconds limit) {
    qCWarning(lcKeychain).nospace() << action << ' ' << key << ": no answer from the keyring in "
                                    << limit.count() << " ms; not asked again until it answers";
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service,
                                                 std::chrono::milliseconds answerLimit)
    : m_service(std::move(service)), m_answerLimit(answerLimit) {}

void KeychainCredentialStore::setAnsweredAgainHandler(std::function<void()> handler) {
    m_answeredAgain = std::move(handler);
}

void KeychainCredentialStore::lateCallEnded(bool answered) {
    // A call failed by the bus (its own time limit, a dismissed prompt) leaves the keyring
    // unanswering: it is not asked again this run.
    if (!answered || !m_gaveUp)
        return;
    m_gaveUp = false;
    qCInfo(lcKeychain) << "the keyring answered a call after the wait; it is asked again";
    if (m_answeredAgain)
        m_answeredAgain();
}

QCoro::Task<CredentialStore::ReadResult> KeychainCredentialStore::read(QString key) {
    if (m_gaveUp) {
        co_return ReadResult{Status::NoAnswer, {}};
    }
    JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    if (!co_await runJob(job, key, m_answerLimit, m_lateCalls.get(),
                         [this](bool answered) { lateCallEnded(answered); })) {
        m_gaveUp = true;
        logNoAnswer("reading", key, m_answerLimit);
        co_return ReadResult{Status::NoAnswer, {}};
    }
    switch (job->error()) {
    case QKeychain::NoError:
        co_return ReadResult{Status::Found, job->textData()};
    case QKeychain::EntryNotFound:
        // Also the answer of a locked keyring: no value, which is not a reason to look for it
        // anywhere else than the callers already do.
        co_return ReadResult{Status::NotFound, {}};
    default:
        logFailure("reading", key, *job);
        co_return ReadResult{Status::Unavailable, {}};
    }
}

QCoro::Task<CredentialStore::Outcome> KeychainCredentialStore::write(QString key, QString value) {
    if (m_gaveUp) {
        co_return Outcome::NoAnswer;
    }
    JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setTextData(value);
    if (!co_await runJob(job, key, m_answerLimit, m_lateCalls.get(),
                         [this](bool answered) { lateCallEnded(answered); })) {
        m_gaveUp = true;
        logNoAnswer("writing", key, m_answerLimit);
        co_return Outcome::NoAnswer;
    }
    if (job->error() == QKeychain::NoError) {
        co_return Outcome::Done;
    }
    logFailure("writing", key, *job);
    co_return Outcome::Unavailable;
}

QCoro::Task<CredentialStore::Outcome> KeychainCredentialStore::remove(QString key) {
    if (m_gaveUp) {
        co_return Outcome::NoAnswer;
    }
    JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    if (!co_await runJob(job, key, m_answerLimit, m_lateCalls.get(),
                         [this](bool answered) { lateCallEnded(answered); })) {
        m_gaveUp = true;
        logNoAnswer("removing", key, m_answerLimit);
        co_return Outcome::NoAnswer;
    }
    // Nothing stored under the key is what a removal wants.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        co_return Outcome::Done;
    }
    logFailure("removing", key, *job);
    co_return Outcome::Unavailable;
}

} // namespace ostrel
