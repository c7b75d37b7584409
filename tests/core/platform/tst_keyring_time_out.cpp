// The login data when the keyring stops answering for a while: a real gnome-keyring-daemon of
// the test's own, paused past the client's answer limit and then let run on. A token the member
// signed out of is removed from the keyring once it answers, and at the latest at the next
// start; a write that reached the keyring late does not outlive a sign-out; a value the start
// could not read is not replaced by a default; and the activity lines say what happened.
#include "client_fixture.h"
#include "devserver_fixture.h"
#include "pausable_keyring.h"
#include "platform/keychain_credential_store.h"
#include "platform/preferences.h"
#include "run_task.h"
#include "temp_home.h"

#include <QTest>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

// Short, so that a paused keyring runs past it; the D-Bus call's own limit (25 s) is far off.
constexpr auto kAnswerLimit = 400ms;
constexpr int kServerLimit = 20000;

using Event = Preferences::SecureStoreEvent;
using Status = CredentialStore::Status;

const QString kReadNoAnswer =
    QStringLiteral("키링이 응답하지 않아 저장된 로그인 정보를 읽지 못했습니다.");
const QString kKeptNoAnswer =
    QStringLiteral("키링이 응답하지 않아 로그인 정보를 이번 실행 동안만 메모리에 보관합니다.");
const QString kRemovalOwed =
    QStringLiteral("키링이 응답하지 않아 키링의 로그인 정보를 아직 지우지 못했습니다. 키링이 "
                   "응답하면, 늦어도 다음 실행 때 지웁니다.");
const QString kRemovedLate = QStringLiteral("키링이 응답하여 키링의 로그인 정보를 지웠습니다.");
const QString kStoredLate =
    QStringLiteral("키링이 응답하여 메모리에 보관하던 로그인 정보를 키링에 저장했습니다.");
const QString kSignedOut = QStringLiteral("로그아웃 완료");

// What the keyring holds under key for service, asked through a store of its own.
CredentialStore::ReadResult keyringEntry(const QString& service, const QString& key) {
    KeychainCredentialStore keyring(service, 10s);
    return runTask(keyring.read(key));
}

} // namespace

class TestKeyringTimeOut : public QObject {
    Q_OBJECT

    PausableKeyring m_keyring;
    std::unique_ptr<DevServerFixture> m_server;
    int m_runs = 0;

    QString newService() { return QStringLiteral("Ostrel Desktop time-out %1").arg(++m_runs); }

    // Preferences over a store in memory and the keyring of service, reporting into events.
    static std::unique_ptr<Preferences> preferences(std::shared_ptr<MemoryPreferencesStore> store,
                                                    const QString& service, QList<Event>& events) {
        auto prefs = std::make_unique<Preferences>(
            std::move(store), std::make_shared<KeychainCredentialStore>(service, kAnswerLimit));
        Preferences::SecureStoreObserver observer;
        observer.reported = [&events](Event event) {
            events.append(event);
        };
        prefs->setSecureStoreObserver(std::move(observer));
        runTask(prefs->open());
        return prefs;
    }

    // What an earlier run left in the keyring of service.
    static void seedKeyring(const QString& service,
                            const QList<std::pair<QString, QString>>& secrets) {
        KeychainCredentialStore seed(service, 10s);
        for (const auto& [key, value] : secrets)
            QCOMPARE(runTask(seed.write(key, value)), CredentialStore::Outcome::Done);
    }

    // A start of the client with the keyring of service and the test's server stored as its
    // address (the home must be the test's).
    std::unique_ptr<ClientFixture> startClient(const QString& service,
                                               std::chrono::milliseconds answerLimit) {
        ClientOptions options;
        options.credentials = std::make_shared<KeychainCredentialStore>(service, answerLimit);
        auto client = std::make_unique<ClientFixture>(*m_server, options);
        client->store->open();
        client->store->setString(QStringLiteral("api_base_url"), m_server->baseUrl());
        return client;
    }

    static void signIn(ClientFixture& client) {
        client.state->loginIdController->setText(QStringLiteral("keyring-user"));
        client.state->passwordController->setText(QStringLiteral("password-1"));
        runTask(client.state->login(), 30s);
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_keyring.start(), qPrintable(m_keyring.errorString()));
        m_server = std::make_unique<DevServerFixture>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        QVERIFY(
            m_server->createAccount(QStringLiteral("keyring-user"), QStringLiteral("password-1")));
    }

    void cleanupTestCase() { m_server.reset(); }
    // A test that failed while the keyring was paused leaves it answering for the next one.
    void cleanup() { m_keyring.resume(); }

    // The start cannot read the keyring, the sign-in cannot store into it, the sign-out cannot
    // remove from it; then it answers. The token an earlier run stored is removed then, the API
    // key the start could not read is left as it was, and each line says what happened.
    void signOutAfterTheKeyringTimedOut() {
        TempHome home;
        QVERIFY(home.isValid());
        const QString service = newService();
        seedKeyring(service, {{QStringLiteral("api_key"), QStringLiteral("stored-key")},
                              {QStringLiteral("api_token"), QStringLiteral("earlier")}});
        const auto started = startClient(service, kAnswerLimit);
        ClientFixture& client = *started;

        m_keyring.pause();
        runTask(client.state->load());
        // Nothing was read, so nothing is kept: the line says so, and no more.
        QCOMPARE(client.messages(), QStringList{kReadNoAnswer});
        QCOMPARE(client.state->apiToken, std::nullopt);

        signIn(client);
        QVERIFY2(client.state->loggedIn, qPrintable(client.messages().join(u" | ")));
        QCOMPARE(client.countLogged(kKeptNoAnswer), 1);
        runTask(client.state->logout());
        QCOMPARE(client.lastMessages(2), (QStringList{kRemovalOwed, kSignedOut}));
        QCOMPARE(client.countLogged(kReadNoAnswer), 1);

        m_keyring.resume();
        QTRY_VERIFY2_WITH_TIMEOUT(client.logged(kRemovedLate),
                                  qPrintable(client.messages().join(u" | ")), kServerLimit);
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).status, Status::NotFound);
        // The key the start could not read stays as stored, not replaced by the built-in one.
        QCOMPARE(keyringEntry(service, QStringLiteral("api_key")).value,
                 QStringLiteral("stored-key"));
        QVERIFY(!client.logged(kStoredLate));
        QCOMPARE(client.store->getBool(QStringLiteral("api_token_removal_owed")), std::nullopt);
    }

    // The write of a token reaches the keyring only after the wait; the member signs out
    // meanwhile. Once the keyring answers, the late token is removed again.
    void lateTokenWriteDoesNotOutliveSignOut() {
        const QString service = newService();
        QList<Event> events;
        const auto prefs = preferences(std::make_shared<MemoryPreferencesStore>(), service, events);

        m_keyring.pause();
        runTask(prefs->setString(QStringLiteral("api_token"), QStringLiteral("late-token")));
        runTask(prefs->remove(QStringLiteral("api_token")));
        QCOMPARE(events, (QList<Event>{Event::KeptNoAnswer, Event::RemovalOwedNoAnswer}));
        QCOMPARE(runTask(prefs->getString(QStringLiteral("api_token"))), std::nullopt);

        m_keyring.resume();
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(Event::RemovedLate), kServerLimit);
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).status, Status::NotFound);
    }

    // The keyring does not answer before the run ends, so the sign-out's removal never reached
    // it: the next start removes the token before anything reads it.
    void owedRemovalIsDoneAtTheNextStart() {
        TempHome home;
        QVERIFY(home.isValid());
        const QString service = newService();
        seedKeyring(service, {{QStringLiteral("api_token"), QStringLiteral("earlier")}});
        {
            const auto started = startClient(service, kAnswerLimit);
            ClientFixture& run = *started;
            runTask(run.state->load());
            QCOMPARE(run.state->apiToken, QStringLiteral("earlier"));
            m_keyring.pause();
            // The sign-in's first write waits out the limit; from then on nothing is sent,
            // the sign-out's removal included.
            signIn(run);
            QVERIFY2(run.state->loggedIn, qPrintable(run.messages().join(u" | ")));
            runTask(run.state->logout());
            QCOMPARE(run.lastMessages(2), (QStringList{kRemovalOwed, kSignedOut}));
        }
        m_keyring.resume();
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).value,
                 QStringLiteral("earlier"));

        const auto next = startClient(service, 10s);
        ClientFixture& nextStart = *next;
        runTask(nextStart.state->load());
        QCOMPARE(nextStart.state->apiToken, std::nullopt);
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).status, Status::NotFound);
        QCOMPARE(nextStart.messages(),
                 QStringList{QStringLiteral(
                     "지난 실행에서 지우지 못한 로그인 정보를 키링에서 지웠습니다.")});
        QVERIFY(!nextStart.store->getBool(QStringLiteral("api_token_removal_owed")));
    }

    // Signed in while the keyring did not answer: the session is kept in memory, and stored
    // once the keyring answers; a sign-out afterwards removes it as usual.
    void sessionKeptInMemoryIsStoredOnceTheKeyringAnswers() {
        TempHome home;
        QVERIFY(home.isValid());
        const QString service = newService();
        ClientOptions options;
        options.credentials = std::make_shared<KeychainCredentialStore>(service, kAnswerLimit);
        ClientFixture client(*m_server, options);

        m_keyring.pause();
        signIn(client);
        QVERIFY2(client.state->loggedIn && client.state->apiToken,
                 qPrintable(client.messages().join(u" | ")));
        QVERIFY(client.logged(kKeptNoAnswer));
        m_keyring.resume();
        QTRY_VERIFY2_WITH_TIMEOUT(client.logged(kStoredLate),
                                  qPrintable(client.messages().join(u" | ")), kServerLimit);
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).value, *client.state->apiToken);
        QCOMPARE(keyringEntry(service, QStringLiteral("api_key")).value, m_server->apiKey());

        runTask(client.state->logout());
        QCOMPARE(client.lastMessages(1), QStringList{kSignedOut});
        QCOMPARE(keyringEntry(service, QStringLiteral("api_token")).status, Status::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestKeyringTimeOut)
#include "tst_keyring_time_out.moc"
