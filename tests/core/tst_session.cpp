// Sign-in, sign-up, password reset and sign-out against the real reference server, with the
// real SQLite preferences store in a temporary home.
#include "client_fixture.h"
#include "devserver_fixture.h"
#include "home_state.h"
#include "integration_test_case.h"
#include "memory_stores.h"
#include "platform/keychain_credential_store.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "run_task.h"
#include "temp_home.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using Json = nlohmann::ordered_json;

namespace {

// These texts are compared whole with the messages a test collected, so a change of wording in the
// client, even of one full stop, has to be repeated here.
const QString kMissingCredentials = QStringLiteral("아이디와 비밀번호를 입력해주세요.");
const QString kMissingProfile = QStringLiteral("회원가입은 닉네임, 이메일이 필요합니다.");
const QString kMismatch = QStringLiteral("비밀번호 확인이 일치하지 않습니다.");
const QString kWrongCredentials = QStringLiteral("아이디 또는 비밀번호가 올바르지 않습니다.");
const QString kMissingResetInput = QStringLiteral("아이디와 이메일을 입력해주세요.");
const QString kResetRequested = QStringLiteral("비밀번호 재설정 안내를 요청했습니다.");
const QString kSignedOut = QStringLiteral("로그아웃 완료");

// The order is part of the check: passwordResetTriesTheAddressesInTurn pairs entry i with
// injected[i] and the text "closed i+1", and droppedConnectionFailsTheActionAtOnce takes entry 0
// as the address that is tried first.
const QStringList kResetPaths = {
    QStringLiteral("/auth/password-reset"),
    QStringLiteral("/auth/forgot-password"),
    QStringLiteral("/auth/password/forgot"),
    QStringLiteral("/auth/reset-password/request"),
};

// One client as the application builds it: SQLite preferences under the temporary home, a
// credential store, the Qt transport that reaches the devserver, and a scripted interface.
struct Client : test::ClientFixture {
    Client(const test::DevServerFixture& server, std::shared_ptr<HttpTransport> http,
           std::shared_ptr<CredentialStore> credentials)
        : ClientFixture(server, options(std::move(http), std::move(credentials))) {}

    // Static because the constructor calls it while preparing the argument for its base class,
    // when no member of the client exists yet.
    static Options options(std::shared_ptr<HttpTransport> http,
                           std::shared_ptr<CredentialStore> credentials) {
        Options options;
        options.network = std::move(http);
        options.credentials = std::move(credentials);
        return options;
    }

    // Sets the texts exactly as given, blanks included, so that a test can see what login() itself
    // trims, refuses or sends on.
    void fillSignIn(const QString& loginId, const QString& password) {
        state->loginIdController->setText(loginId);
        state->passwordController->setText(password);
    }
    // Switches to sign-up mode only if the client is not in it already, because a second toggle
    // would switch back to sign-in. The mode changes before the texts are set, so they are filled
    // in with the sign-up form active.
    void fillSignUp(const QString& loginId, const QString& password, const QString& confirm,
                    const QString& name, const QString& email) {
        if (!state->registerMode)
            state->toggleRegisterMode();
        fillSignIn(loginId, password);
        state->passwordConfirmController->setText(confirm);
        state->nameController->setText(name);
        state->emailController->setText(email);
    }
    // An absent key gives an empty optional, which differs from a stored empty text; the checks
    // that a key is gone rely on this.
    std::optional<QString> stored(const QString& key) const { return store->getString(key); }
};

// Everything the user can see or that was stored, joined for "never contains" checks.
QString everythingShown(const Client& client) {
    // The line breaks keep the end of one entry and the start of the next from forming a match
    // that neither contains.
    return client.state->activityLog.join(u'\n') + u'\n' + client.ui.messages.join(u'\n');
}

} // namespace

// One server and one transport serve the whole run, while each test builds its own client. A
// typical test prepares the server (an account, or a fault that replaces the server's own answer),
// fills in the fields, runs the action to its end with runTask, and then compares messages, state,
// log and store. Faults a test expects to stay unused are read back through armedPaths(), which
// shows that a request was not sent.
class TestSession : public test::IntegrationTestCase {
    Q_OBJECT

    // One transport for the run, as the application has; it reads the system's certificate
    // authorities once.
    std::shared_ptr<QtHttpTransport> m_http;
    // Grows for the whole run and is not set back between tests or data rows, so newLoginId()
    // gives member1, member2 and so on without a repeat.
    int m_accounts = 0;

    // Puts a new client in m_client and returns a reference to it. The next call replaces that
    // client, so a reference from an earlier call must not be used afterwards; copy what is still
    // needed first. Without an argument the client gets an empty credential store of its own.
    Client& client(std::shared_ptr<CredentialStore> credentials = nullptr) {
        if (!credentials)
            credentials = std::make_shared<MemoryCredentialStore>();
        m_client = std::make_unique<Client>(m_server, m_http, std::move(credentials));
        // The unchecked cast holds because the line above has just stored a Client; it would not
        // hold for a fixture put into m_client elsewhere.
        return static_cast<Client&>(*m_client);
    }

    // A new account on the server; ids differ per test so tests do not share state.
    QString newLoginId() { return QStringLiteral("member%1").arg(++m_accounts); }

    // A fault that answers one POST to path with status and {"detail": detail}.
    static Json statusFault(const QString& path, int status, const QString& detail) {
        // The body is a JSON text inside the JSON of the fault, hence the inner dump(). For status
        // 402 and "Payment required" it is the string {"detail":"Payment required"}, which the
        // client receives as the answer's body.
        return Json{{"method", "POST"},
                    {"path", path.toStdString()},
                    {"kind", "status"},
                    {"status", status},
                    {"body", Json{{"detail", detail.toStdString()}}.dump()}};
    }

    // The paths whose armed faults no request has used yet.
    QStringList armedPaths() {
        // Tests compare this list with an expected one including its order, so it keeps the order
        // in which the server reports the faults. An answer without "faults" reads as an empty
        // list.
        const auto reply = m_server.request("GET", QStringLiteral("/__faults"));
        QStringList paths;
        for (const Json& fault : reply.json().value("faults", Json::array()))
            paths.append(QString::fromStdString(fault.value("path", std::string())));
        return paths;
    }

private slots:
    // If the server does not start, QVERIFY leaves the function before the transport is made, and
    // Qt Test does not run the tests.
    void initTestCase() {
        QVERIFY(startServer());
        m_http = std::make_shared<QtHttpTransport>();
    }
    // Qt Test calls init and cleanup around every data row, not just once per test function, so
    // each row starts from a new beginTest(). If it fails, the row is not run.
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    // Gives up the class's own reference to the transport while the server is still running; as a
    // member it would otherwise last until the test object is destroyed.
    void cleanupTestCase() {
        m_http.reset();
        stopServer();
    }

    // Signs in against the server's own answer, with no fault armed. The account's password has
    // blanks at both ends and is typed the same way, while the typed login id has blanks that the
    // account's id lacks. The sign-in therefore has to ignore the blanks around the id without
    // treating the password as blank or wrong.
    void signInSetsAndStoresTheSession() {
        const QString loginId = newLoginId();
        const QString password = QStringLiteral(" pass word ");
        const auto account = m_server.createAccount(loginId, password, QStringLiteral("미나"));
        QVERIFY(account);
        Client& c = client();
        // client() was called without a store, so it made a MemoryCredentialStore and the cast is
        // valid. The concrete type is needed for value(), which reads a secret directly instead of
        // through a task.
        auto secrets = std::static_pointer_cast<MemoryCredentialStore>(c.credentials);
        c.fillSignIn(QStringLiteral("  ") + loginId + QStringLiteral(" "), password);

        runTask(c.state->login());

        // Checked before the state, so that a failed sign-in prints the message the user would
        // have seen rather than just a false flag.
        QVERIFY2(c.ui.messages.isEmpty(), qPrintable(c.ui.messages.join(u'|')));
        QVERIFY(c.state->loggedIn);
        QVERIFY(!c.state->busy);
        QCOMPARE(c.state->memberId, std::optional<qint64>(account->id));
        QVERIFY(c.state->apiToken && !c.state->apiToken->isEmpty());
        QCOMPARE(c.state->userLabel, std::optional<QString>(QStringLiteral("미나")));
        // The newest log line stands first. Just its end is compared, so whatever precedes the two
        // spaces does not matter.
        QVERIFY(c.state->activityLog.first().endsWith(QStringLiteral("  로그인 완료: 미나")));
        // The typed texts stay as they were.
        QCOMPARE(c.state->loginIdController->text(), QStringLiteral("  ") + loginId + u' ');
        QCOMPARE(c.state->passwordController->text(), password);

        // The session is stored; the token only in the secure store.
        QCOMPARE(c.store->getBool(QStringLiteral("logged_in")), std::optional<bool>(true));
        QCOMPARE(c.stored(QStringLiteral("member_id")),
                 std::optional(QString::number(account->id)));
        QCOMPARE(c.stored(QStringLiteral("user_label")), std::optional(QStringLiteral("미나")));
        QCOMPARE(secrets->value(QStringLiteral("api_token")), *c.state->apiToken);
        QVERIFY(!c.store->getString(QStringLiteral("api_token")));
        // The password appears nowhere: not in the log, not in a message, not in the store file.
        QVERIFY(!everythingShown(c).contains(password.trimmed()));
        // With SQLite's write-ahead log, recent changes may still be in the "-wal" file and not
        // yet in the main one, so both are searched. A file that cannot be opened is passed over,
        // since the "-wal" file need not exist. Searching for the trimmed password finds it with
        // or without its outer blanks.
        for (const QString& file :
             {c.store->filePath(), c.store->filePath() + QStringLiteral("-wal")}) {
            QFile stored(file);
            if (stored.open(QIODevice::ReadOnly))
                QVERIFY2(!stored.readAll().contains(password.trimmed().toUtf8()), qPrintable(file));
        }
    }

    // The rows fix two rules. On sign-in, 401, 403 and 404 give the same fixed text whatever the
    // detail says, while 402 and 500 show the detail. On sign-up even a 401 shows the server's
    // text, because there it does not mean a wrong password.
    void failedSignInShowsTheRightMessage_data() {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<int>("injectedStatus"); // 0: the server answers by itself
        QTest::addColumn<QString>("detail");     // of the injected answer
        QTest::addColumn<QString>("expected");
        QTest::newRow("sign-in, wrong password (401): fixed text")
            << false << 0 << "" << kWrongCredentials;
        QTest::newRow("sign-in, 403: fixed text")
            << false << 403 << "Forbidden" << kWrongCredentials;
        QTest::newRow("sign-in, 404: fixed text")
            << false << 404 << "No such id" << kWrongCredentials;
        QTest::newRow("sign-in, 402: the server's detail") << false << 402 << "Payment required"
                                                           << "Payment required";
        QTest::newRow("sign-in, 500: the server's detail") << false << 500 << "Service down"
                                                           << "Service down";
        QTest::newRow("sign-up, 401: the server's own message")
            << true << 401 << "Sign-up is closed"
            << "Sign-up is closed";
        // No fault is needed here: the test creates the account first and then signs up with the
        // same login id, so the server refuses it by itself.
        QTest::newRow("sign-up, login id taken (409)") << true << 0 << ""
                                                       << "This login id is already taken";
    }
    void failedSignInShowsTheRightMessage() {
        QFETCH(bool, signUp);
        QFETCH(int, injectedStatus);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        const QString loginId = newLoginId();
        // The rows with status 0 depend on this account: the sign-in must fail on the password and
        // not on an unknown id, and the sign-up must find its id taken.
        QVERIFY(m_server.createAccount(loginId, QStringLiteral("right-password")));
        const QString path =
            signUp ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
        if (injectedStatus != 0)
            QVERIFY(m_server.armFault(statusFault(path, injectedStatus, detail)));
        Client& c = client();
        if (signUp)
            c.fillSignUp(loginId, QStringLiteral("pw"), QStringLiteral("pw"),
                         QStringLiteral("Nick"), QStringLiteral("nick@example.com"));
        else
            c.fillSignIn(loginId, QStringLiteral("wrong-password"));

        runTask(c.state->login());

        // Comparing the whole list also shows that the failure was reported once and not followed
        // by a second message.
        QCOMPARE(c.ui.messages, QStringList{expected});
        QVERIFY(!c.state->loggedIn);
        QVERIFY(!c.state->busy);
        QVERIFY(!c.state->memberId && !c.state->apiToken && !c.state->userLabel);
        QVERIFY(c.state->activityLog.isEmpty());
        // The fields in memory being unset does not show that nothing was written, so the store is
        // asked as well.
        QVERIFY(!c.stored(QStringLiteral("member_id")));
    }

    // Answers with status 200 are read strictly: without a usable member and id nothing is set.
    void readsTheSignInAnswer_data() {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("memberId"); // -1: the answer is refused
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("token"); // "-": none
        // The answer names neither a name nor a login id, so the label falls back to the typed id:
        // " typed-id " without its outer blanks. The id "42" is accepted as text and becomes the
        // number 42.
        QTest::newRow("id as text, no token")
            << "application/json"
            << R"({"member":{"id":"42"}})" << qint64(42) << "typed-id"
            << "-";
        QTest::newRow("name null: the answer's login id")
            << "application/json"
            << R"({"member":{"id":7,"name":null,"login_id":"srv"},"token":"t"})" << qint64(7)
            << "srv"
            << "t";
        // An empty name counts as given, unlike the null in the row above, so there is no fallback
        // to the typed id. A null token counts as no token.
        QTest::newRow("empty name stays an empty label")
            << "application/json"
            << R"({"member":{"id":8,"name":""},"token":null})" << qint64(8) << ""
            << "-";
        QTest::newRow("not JSON") << "text/html"
                                  << "<html>Service unavailable</html>" << qint64(-1) << ""
                                  << "";
        QTest::newRow("a list") << "application/json"
                                << "[1,2]" << qint64(-1) << ""
                                << "";
        QTest::newRow("no member") << "application/json"
                                   << R"({"token":"t"})" << qint64(-1) << ""
                                   << "";
        QTest::newRow("member not an object") << "application/json"
                                              << R"({"member":"7","token":"t"})" << qint64(-1) << ""
                                              << "";
        QTest::newRow("id not decimal") << "application/json"
                                        << R"({"member":{"id":"12a"}})" << qint64(-1) << ""
                                        << "";
        // JSON reads 42.0 as a floating-point number, and it is refused although its value is
        // whole.
        QTest::newRow("id 42.0") << "application/json"
                                 << R"({"member":{"id":42.0}})" << qint64(-1) << ""
                                 << "";
    }
    void readsTheSignInAnswer() {
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(qint64, memberId);
        QFETCH(QString, label);
        QFETCH(QString, token);
        // The fault stands in for the whole answer, content type included, so no account with the
        // typed id has to exist.
        QVERIFY(m_server.armFault(Json{{"method", "POST"},
                                       {"path", "/auth/login"},
                                       {"kind", "status"},
                                       {"status", 200},
                                       {"body", body.toStdString()},
                                       {"content_type", contentType.toStdString()}}));
        Client& c = client();
        c.fillSignIn(QStringLiteral(" typed-id "), QStringLiteral("pw"));

        runTask(c.state->login());

        QVERIFY(!c.state->busy);
        if (memberId < 0) {
            // The rows that are refused differ in what is wrong with the answer, so just the
            // common start of the message is compared.
            QCOMPARE(c.ui.messages.size(), 1);
            QVERIFY2(c.ui.messages.first().startsWith(QStringLiteral("FormatException: ")),
                     qPrintable(c.ui.messages.first()));
            QVERIFY(!c.state->loggedIn);
            QVERIFY(!c.state->memberId && !c.state->apiToken && !c.state->userLabel);
            QVERIFY(c.state->activityLog.isEmpty());
            QVERIFY(!c.stored(QStringLiteral("member_id")));
            // The refused rows carry unused values for label and token, so they must not reach the
            // comparisons below.
            return;
        }
        QVERIFY(c.state->loggedIn);
        QCOMPARE(c.state->memberId, std::optional<qint64>(memberId));
        QCOMPARE(c.state->userLabel, std::optional<QString>(label));
        // A text column cannot hold "no value", so "-" stands for an empty optional; an empty text
        // would mean a token that is present but empty.
        QCOMPARE(c.state->apiToken,
                 token == u"-" ? std::optional<QString>() : std::optional<QString>(token));
        const QString line = QStringLiteral("  로그인 완료: ") + label;
        // The line may be anywhere in the log. The member and token are made up, so steps after
        // the sign-in can add newer lines in front of it.
        QVERIFY(std::any_of(c.state->activityLog.cbegin(), c.state->activityLog.cend(),
                            [&](const QString& l) { return l.endsWith(line); }));
    }

    void signUpSignsInDirectlyAndTheAccountSignsInLater() {
        const QString loginId = newLoginId();
        Client& first = client();
        // The label expected below is "새 회원": the blanks around the nickname go, the one inside it
        // stays.
        first.fillSignUp(loginId, QStringLiteral("pw-1"), QStringLiteral("pw-1"),
                         QStringLiteral(" 새 회원 "), QStringLiteral(" new@example.com "));

        runTask(first.state->login());

        QVERIFY2(first.ui.messages.isEmpty(), qPrintable(first.ui.messages.join(u'|')));
        QVERIFY(first.state->loggedIn);
        QVERIFY(first.state->memberId);
        QCOMPARE(first.state->userLabel, std::optional<QString>(QStringLiteral("새 회원")));
        // Copied now because the next client() call destroys the first client and its state with
        // it.
        const qint64 newMember = *first.state->memberId;

        // A second client (a later run) signs in with the new account.
        Client& second = client();
        second.fillSignIn(loginId, QStringLiteral("pw-1"));
        runTask(second.state->login());
        QVERIFY2(second.ui.messages.isEmpty(), qPrintable(second.ui.messages.join(u'|')));
        QVERIFY(second.state->loggedIn);
        // The same member id shows that the sign-in found the account made by the sign-up and not
        // another one.
        QCOMPARE(second.state->memberId, std::optional<qint64>(newMember));
    }

    void inputChecksComeBeforeAnyRequest_data() {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("loginId");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected"); // empty: the request goes out
        QTest::newRow("blank login id") << false << " \t "
                                        << "pw"
                                        << ""
                                        << ""
                                        << "" << kMissingCredentials;
        QTest::newRow("empty password") << false << "mina"
                                        << ""
                                        << ""
                                        << ""
                                        << "" << kMissingCredentials;
        // A password counts as missing when it is empty, not when it consists of blanks, since
        // blanks can be part of one. The login id and the nickname are refused when blank.
        QTest::newRow("blank-only password is sent") << false << "mina"
                                                     << "   "
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
        // Both the login id and the profile are incomplete here, so the expected text shows which
        // check comes first.
        QTest::newRow("sign-up, blank id before missing nickname") << true << "  "
                                                                   << "pw"
                                                                   << "pw"
                                                                   << ""
                                                                   << "" << kMissingCredentials;
        QTest::newRow("sign-up, blank nickname") << true << "mina"
                                                 << "pw"
                                                 << "pw"
                                                 << "  "
                                                 << "m@example.com" << kMissingProfile;
        QTest::newRow("sign-up, missing e-mail") << true << "mina"
                                                 << "pw"
                                                 << "pw"
                                                 << "Mina"
                                                 << "" << kMissingProfile;
        // The confirmation is compared without trimming: "pw " does not match "pw".
        QTest::newRow("sign-up, confirmation with a trailing blank")
            << true << "mina"
            << "pw"
            << "pw "
            << "Mina"
            << "m@example.com" << kMismatch;
        QTest::newRow("sign-up, everything given") << true << "mina"
                                                   << "pw"
                                                   << "pw"
                                                   << "Mina"
                                                   << "m@example.com"
                                                   << "";
    }
    void inputChecksComeBeforeAnyRequest() {
        QFETCH(bool, signUp);
        QFETCH(QString, loginId);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, expected);
        // Any request that gets out meets this fault and shows its text.
        const QString reached = QStringLiteral("the request reached the server");
        const QString path =
            signUp ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
        // Status 500 is used because its detail is shown on sign-in as well as sign-up; a 401
        // would turn into the fixed text on sign-in and hide whether the request got out.
        QVERIFY(m_server.armFault(statusFault(path, 500, reached)));
        Client& c = client();
        if (signUp)
            c.fillSignUp(loginId, password, confirm, name, email);
        else
            c.fillSignIn(loginId, password);
        // Created after the fields are filled, so that it counts the changes made by login() and
        // not any that came from filling in the form.
        QSignalSpy updates(c.state.get(), &DesktopHomeState::changed);

        runTask(c.state->login());

        QCOMPARE(c.ui.messages, QStringList{expected.isEmpty() ? reached : expected});
        // Works in both directions: a row that expects a request must have used up the fault, and
        // a row that expects a refusal must have left it armed.
        QCOMPARE(armedPaths().isEmpty(), expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(updates.count(), 0); // not even the busy flag was set
        QVERIFY(c.state->activityLog.isEmpty());
        QVERIFY(!c.state->loggedIn);
    }

    // The reset tries the four addresses in turn while they answer 404 or 405.
    void passwordResetTriesTheAddressesInTurn_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QList<int>>("injected"); // per path; 0: the server answers by itself
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("untouched"); // armed paths that no request reached
        // The first address answers 404, so the second is tried, where the server itself accepts
        // the request. The faults on the last two would show "closed 3" or "closed 4" if the
        // client went on, and they must still be armed afterwards.
        QTest::newRow("404, then 200: one success, paths 3 and 4 not called")
            << "mina@example.com" << QList<int>{404, 0, 500, 500} << kResetRequested
            << QStringList{kResetPaths[2], kResetPaths[3]};
        // When no address is left, the last answer is the one reported, so "closed 4" is expected
        // and not "closed 1".
        QTest::newRow("405 on all four: the fourth answer's message")
            << "mina@example.com" << QList<int>{405, 405, 405, 405} << "closed 4" << QStringList{};
        // A 500 means the address exists but failed, so it ends the search at once and the three
        // other faults stay armed.
        QTest::newRow("500 on the first: its message, no other path called")
            << "mina@example.com" << QList<int>{500, 500, 500, 500} << "closed 1"
            << QStringList{kResetPaths[1], kResetPaths[2], kResetPaths[3]};
        QTest::newRow("blank e-mail: refused before any request")
            << "  " << QList<int>{500, 0, 0, 0} << kMissingResetInput
            << QStringList{kResetPaths[0]};
    }
    void passwordResetTriesTheAddressesInTurn() {
        QFETCH(QString, email);
        QFETCH(QList<int>, injected);
        QFETCH(QString, expected);
        QFETCH(QStringList, untouched);
        for (int i = 0; i < kResetPaths.size(); ++i) {
            // The number in the text tells the faults apart, so the message shows which address
            // gave the final answer. Each row needs one entry in injected per address, as the list
            // is read by the same index.
            if (injected[i] != 0)
                QVERIFY(m_server.armFault(statusFault(kResetPaths[i], injected[i],
                                                      QStringLiteral("closed %1").arg(i + 1))));
        }
        Client& c = client();
        c.fillSignIn(QStringLiteral("  mina  "), QString());
        // The scripted answer of the dialog is a pair with the e-mail first and the login id
        // second.
        c.ui.resetAnswer = std::make_pair(email, QStringLiteral("mina"));

        runTask(c.state->showForgotPasswordDialog());

        QCOMPARE(c.ui.resetPrefills, QStringList{QStringLiteral("mina")});
        QCOMPARE(c.ui.messages, QStringList{expected});
        // The order counts too: faults are armed in address order, and the expected lists are
        // written in the same order.
        QCOMPARE(armedPaths(), untouched);
        QVERIFY(!c.state->busy);
        // Only the success is logged.
        if (expected == kResetRequested) {
            QCOMPARE(c.state->activityLog.size(), 1);
            QVERIFY(c.state->activityLog.first().endsWith(QStringLiteral("  ") + kResetRequested));
            QCOMPARE(c.state->statusMessage, kResetRequested);
        } else {
            QVERIFY(c.state->activityLog.isEmpty());
        }
    }

    // A connection that closes before any answer fails the action at once with the network
    // failure: the request reached the server once, and a reset does not go on to the next
    // address (the server would have answered there and the user seen the success text).
    void droppedConnectionFailsTheActionAtOnce_data() {
        QTest::addColumn<QString>("action"); // sign-in, sign-up or reset
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << "sign-in"
                                 << "/auth/login";
        QTest::newRow("sign-up") << "sign-up"
                                 << "/auth/register";
        QTest::newRow("password reset") << "reset" << kResetPaths[0];
    }
    void droppedConnectionFailsTheActionAtOnce() {
        QFETCH(QString, action);
        QFETCH(QString, path);
        const QString loginId = newLoginId();
        QVERIFY(m_server.createAccount(loginId, QStringLiteral("pw")));
        QVERIFY(m_server.armFault(
            Json{{"method", "POST"}, {"path", path.toStdString()}, {"kind", "drop"}}));
        // Marked after the account and the fault are set up, so that requests made for the
        // preparation are not counted below.
        const qsizetype logStart = m_server.serverLogMark();
        Client& c = client();
        if (action == u"reset") {
            c.fillSignIn(loginId, QString());
            c.ui.resetAnswer = std::make_pair(QStringLiteral("m@example.com"), loginId);
            runTask(c.state->showForgotPasswordDialog());
        } else {
            // The sign-up takes a fresh id because loginId already belongs to an account. If the
            // client repeated the dropped request, the server would accept it, and the checks
            // below would see a sign-in instead of a failure.
            if (action == u"sign-up")
                c.fillSignUp(newLoginId(), QStringLiteral("pw"), QStringLiteral("pw"),
                             QStringLiteral("Nick"), QStringLiteral("nick@example.com"));
            else
                c.fillSignIn(loginId, QStringLiteral("pw"));
            runTask(c.state->login());
        }

        QCOMPARE(c.ui.messages,
                 QStringList{QStringLiteral("Connection closed before the server answered")});
        QVERIFY(!c.state->loggedIn);
        QVERIFY(!c.state->busy);
        QVERIFY(c.state->activityLog.isEmpty());
        // The blank at the end closes the path, so a longer path that starts the same way is not
        // counted.
        const QByteArray line = "devserver: POST " + path.toUtf8() + ' ';
        // The server's log can reach the test later than the client's failure, so this comparison
        // is retried until the line arrives or the time runs out.
        QTRY_COMPARE(m_server.serverLogSince(logStart).count(line), 1);
        // Counts POSTs to any address under /auth/, so together with the line above it rules out
        // both a repeat and a step to another reset address.
        QCOMPARE(m_server.serverLogSince(logStart).count("devserver: POST /auth/"), 1);
    }

    void cancelledResetDialogSendsNothing() {
        QVERIFY(m_server.armFault(statusFault(kResetPaths[0], 500, QStringLiteral("sent"))));
        Client& c = client();
        // An empty optional stands for a dialog closed without an answer.
        c.ui.resetAnswer.reset();
        runTask(c.state->showForgotPasswordDialog());
        // The recorded prefill shows that the dialog was opened; without it, an action that did
        // nothing at all would pass the other checks.
        QCOMPARE(c.ui.resetPrefills.size(), 1);
        QVERIFY(c.ui.messages.isEmpty());
        QCOMPARE(armedPaths(), QStringList{kResetPaths[0]});
    }

    void signOutForgetsTheSessionAndKeepsTheRest_data() {
        QTest::addColumn<bool>("systemKeychain");
        QTest::newRow("memory credential store") << false;
        QTest::newRow("system keychain") << true;
    }
    void signOutForgetsTheSessionAndKeepsTheRest() {
        QFETCH(bool, systemKeychain);
        std::shared_ptr<CredentialStore> credentials;
        if (systemKeychain) {
            if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
                QSKIP("No session bus, so no Secret Service; scripts/test provides one.");
            // The random part of the service name gives each run its own entries, apart from those
            // of an installed application or of another run on the same keychain.
            credentials = std::make_shared<KeychainCredentialStore>(
                QStringLiteral("Ostrel Desktop test ") +
                QUuid::createUuid().toString(QUuid::WithoutBraces));
        }
        const QString loginId = newLoginId();
        const auto account = m_server.createAccount(loginId, QStringLiteral("pw"));
        QVERIFY(account);
        // The account needs a group, because the sign-out checks below compare a selected group,
        // its stored folder and the running watch. The check after the sign-in confirms that this
        // group was selected.
        const auto groupId =
            m_server.createGroup(QStringLiteral("Team"), std::nullopt, {{account->id, "owner"}});
        QVERIFY(groupId);
        Client& c = client(credentials);
        c.fillSignIn(u' ' + loginId, QStringLiteral("pw"));
        runTask(c.state->login());
        QVERIFY(c.state->loggedIn);
        QCOMPARE(c.state->groupId, std::optional<qint64>(*groupId));
        // Establishes that the token was really in the credential store; without this, its absence
        // after the sign-out would prove nothing.
        QVERIFY(runTask(c.credentials->read(QStringLiteral("api_token"))).status ==
                CredentialStore::Status::Found);
        QVERIFY(c.state->folderWatchSubscription);
        // Taken before the sign-out and compared with the log minus its first line, so exactly one
        // line may be added and the older ones must stay in order.
        const QStringList logBefore = c.state->activityLog;
        const QString folderKey = QStringLiteral("group_%1_folder_path").arg(*groupId);
        // Kept as an optional so that the later comparison also covers the case of no stored
        // folder: the sign-out must neither remove the entry nor create one.
        const std::optional<QString> folder = c.stored(folderKey);
        const QString baseUrl = *c.stored(QStringLiteral("api_base_url"));

        runTask(c.state->logout());

        DesktopHomeState& s = *c.state;
        QVERIFY(!s.loggedIn);
        QVERIFY(!s.memberId && !s.groupId && !s.apiToken && !s.userLabel);
        QVERIFY(s.remoteFiles.isEmpty());
        QVERIFY(s.selectedSyncedPaths.isEmpty());
        // The log keeps its lines, the newest being the sign-out; the typed id stays.
        QCOMPARE(s.activityLog.mid(1), logBefore);
        QVERIFY(s.activityLog.first().endsWith(QStringLiteral("  ") + kSignedOut));
        QCOMPARE(s.statusMessage, kSignedOut);
        QCOMPARE(s.loginIdController->text(), u' ' + loginId);
        // The group's name and the loaded list of groups stay, although groupId itself is cleared.
        QCOMPARE(s.selectedGroupName, QStringLiteral("Team"));
        QCOMPARE(s.groups.size(), 1);
        // The watch keeps running.
        QVERIFY(s.folderWatchSubscription);
        // The five session keys are gone, the token also from the secure store; the rest stays.
        for (const char* key : {"logged_in", "member_id", "group_id", "user_label", "api_token"})
            QVERIFY2(!c.stored(QString::fromLatin1(key)), key);
        // This key is stored as a boolean, so it is asked for as one too and not just as text as
        // in the loop above.
        QVERIFY(!c.store->getBool(QStringLiteral("logged_in")));
        // Expecting NotFound and not merely "anything but Found" keeps a store that failed to
        // answer from passing as a removed token.
        QCOMPARE(runTask(c.credentials->read(QStringLiteral("api_token"))).status,
                 CredentialStore::Status::NotFound);
        QCOMPARE(c.stored(QStringLiteral("api_base_url")), std::optional(baseUrl));
        QCOMPARE(c.stored(folderKey), folder);
        if (systemKeychain)
            runTask(c.credentials->remove(QStringLiteral("api_key")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include below it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
