// The real home screen while a real Secret Service answers late. The test runs a
// gnome-keyring-daemon of its own on a private session bus and pauses it, so that calls to the
// keyring wait as they do behind a password prompt, until the test lets it run on. A sign-in typed
// and submitted while the start's restore waits for the keyring goes out once the stored session
// is restored, to the stored address with the stored key, and nothing undoes it afterwards; and
// wherever a step waits for the keyring (sign-in, group choice, sign-out), the screen says so.
#include "components/account_footer.h"
#include "components/desktop_rail.h"
#include "components/group_tree.h"
#include "components/group_tree_item.h"
#include "components/password_auth_card.h"
#include "components/password_field.h"
#include "components/platform_design.h"
#include "components/required_text_field.h"
#include "desktop_home.h"
#include "devserver_fixture.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "pages/login_page.h"
#include "pages/page_shell.h"
#include "pausable_keyring.h"
#include "platform/keychain_credential_store.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "platform/version_reader.h"
#include "run_task.h"
#include "temp_home.h"
#include "theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

constexpr int kServerLimit = 20000;
// Long enough that no call of these tests ends unanswered: each pause is shorter.
constexpr auto kAnswerLimit = 20s;
const QString kStoredApiKey = QStringLiteral("stored-api-key");
const QString kSignedIn = QStringLiteral("로그인 완료: ");

// The notice that the current page shows while a call to the keyring waits, or null.
QLabel* shownKeyringNotice(const DesktopHome& window) {
    if (!window.page())
        return nullptr;
    for (QLabel* label : window.page()->findChildren<QLabel*>(QStringLiteral("keyringNotice"))) {
        if (label->isVisible())
            return label;
    }
    return nullptr;
}

bool logged(const DesktopHomeState& state, const QString& message) {
    for (const QString& line : state.activityLog) {
        if (line.endsWith(message))
            return true;
    }
    return false;
}

} // namespace

class TestKeyringAnswersLate : public QObject {
    Q_OBJECT

    PausableKeyring m_keyring;
    std::unique_ptr<DevServerFixture> m_server;
    DevServerFixture::Account m_earlier;
    DevServerFixture::Account m_current;
    int m_runs = 0;

    // One start of the client in a fresh home, with the stored session the test put there.
    struct Start {
        TempHome home;
        AppLocale locale{QStringList{QStringLiteral("ko-KR")}};
        QString service;
        std::shared_ptr<KeychainCredentialStore> keychain;
        std::unique_ptr<DesktopHome> window;
        DesktopHomeState& state() const { return window->state(); }
    };

    // Stores what an earlier run left (the server's address, and in the keyring the API key and,
    // when given, a token of another account) without starting the client yet.
    void prepare(Start& start, std::optional<DevServerFixture::Account> earlierSession) {
        QVERIFY(start.home.isValid());
        start.service = QStringLiteral("Ostrel Desktop late %1").arg(++m_runs);
        start.keychain = std::make_shared<KeychainCredentialStore>(start.service, kAnswerLimit);
        SqlitePreferencesStore seed(defaultPreferencesPath());
        seed.open();
        seed.setString(QStringLiteral("api_base_url"), m_server->baseUrl());
        QCOMPARE(runTask(start.keychain->write(QStringLiteral("api_key"), kStoredApiKey)),
                 CredentialStore::Outcome::Done);
        if (earlierSession) {
            seed.setString(QStringLiteral("member_id"), QString::number(earlierSession->id));
            seed.setString(QStringLiteral("user_label"), QStringLiteral("earlier-user"));
            QCOMPARE(
                runTask(start.keychain->write(QStringLiteral("api_token"), earlierSession->token)),
                CredentialStore::Outcome::Done);
        }
    }

    // The home screen as the program builds it, shown at the program's size.
    void open(Start& start) {
        Platform platform;
        platform.preferences = std::make_shared<SqlitePreferencesStore>(defaultPreferencesPath());
        platform.credentials = start.keychain;
        platform.http = std::make_shared<QtHttpTransport>();
        platform.version = std::make_shared<CompiledVersionReader>();
        start.window = std::make_unique<DesktopHome>(platform, start.locale);
        start.window->resize(1180, 760);
        start.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(start.window.get()));
    }

    // Types the current account into the sign-in form and presses Enter in the password field.
    static void submitSignIn(const Start& start) {
        auto* login = qobject_cast<LoginPage*>(start.window->page());
        QVERIFY(login);
        QTest::keyClicks(login->card()->loginIdField()->lineEdit(), QStringLiteral("current-user"));
        QTest::keyClicks(login->card()->passwordField()->lineEdit(), QStringLiteral("password-2"));
        QTest::keyClick(login->card()->passwordField()->lineEdit(), Qt::Key_Return);
    }

    const char* failed(const Start& start) {
        m_report =
            (QStringLiteral("log: ") + start.state().activityLog.join(u" | ") +
             QStringLiteral("\nserver: ") + QString::fromUtf8(m_server->serverLog().right(2000)))
                .toLocal8Bit();
        return m_report.constData();
    }
    QByteArray m_report;

private slots:
    void initTestCase() {
        QVERIFY2(m_keyring.start(), qPrintable(m_keyring.errorString()));
        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko"))));
        DevServerFixture::Options options;
        options.apiKey = kStoredApiKey; // the built-in key is refused: only the stored one works
        m_server = std::make_unique<DevServerFixture>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        const auto earlier =
            m_server->createAccount(QStringLiteral("earlier-user"), QStringLiteral("password-1"));
        const auto current =
            m_server->createAccount(QStringLiteral("current-user"), QStringLiteral("password-2"));
        QVERIFY(earlier && current);
        m_earlier = *earlier;
        m_current = *current;
        const QList<std::pair<qint64, QString>> members{{m_current.id, QStringLiteral("owner")}};
        QVERIFY(m_server->createGroup(QStringLiteral("first group"), std::nullopt, members));
        QVERIFY(m_server->createGroup(QStringLiteral("second group"), std::nullopt, members));
    }

    void cleanupTestCase() { m_server.reset(); }
    // A test that failed while the keyring was paused leaves it answering for the next one.
    void cleanup() { m_keyring.resume(); }

    // The form is live from the first moment: what the person submits while the keyring keeps
    // the restore waiting is held until the stored session is in place, then sent to the stored
    // address with the stored key. Afterwards the state, both stores and the screen hold that
    // one session, and nothing of the earlier account's.
    void signInSubmittedWhileTheStartWaitsForTheKeyring() {
        Start start;
        prepare(start, m_earlier);
        if (QTest::currentTestFailed())
            return;
        const qsizetype mark = m_server->serverLogMark();
        m_keyring.pause();
        open(start);
        DesktopHomeState& state = start.state();

        submitSignIn(start);
        QVERIFY2(state.busy, failed(start));
        QTRY_VERIFY2(shownKeyringNotice(*start.window), failed(start));
        QCOMPARE(m_server->requestCount("POST", "/auth/login", mark), 0);
        m_keyring.resume();

        QTRY_VERIFY2_WITH_TIMEOUT(state.loggedIn && !state.busy &&
                                      logged(state, kSignedIn + QStringLiteral("current-user")),
                                  failed(start), kServerLimit);
        QCOMPARE(m_server->requestCount("POST", "/auth/login", mark), 1);
        QCOMPARE(state.memberId, m_current.id);
        QVERIFY(state.apiToken && !state.apiToken->isEmpty());
        QVERIFY(*state.apiToken != m_earlier.token);
        QCOMPARE(state.userLabel, QStringLiteral("current-user"));
        QCOMPARE(state.apiBaseUrlController->text(), m_server->baseUrl());
        QCOMPARE(state.apiKeyController->text(), kStoredApiKey);
        QVERIFY(qobject_cast<DesktopPageShell*>(start.window->page()));
        QVERIFY(!shownKeyringNotice(*start.window));
        QVERIFY2(!logged(state, QStringLiteral("로그아웃 완료")), failed(start));

        // The stores hold the same session.
        SqlitePreferencesStore onDisk(defaultPreferencesPath());
        onDisk.open();
        QCOMPARE(onDisk.getString(QStringLiteral("member_id")), QString::number(m_current.id));
        QCOMPARE(onDisk.getString(QStringLiteral("user_label")), QStringLiteral("current-user"));
        QCOMPARE(onDisk.getString(QStringLiteral("api_base_url")), m_server->baseUrl());
        KeychainCredentialStore keyring(start.service, kAnswerLimit);
        const auto token = runTask(keyring.read(QStringLiteral("api_token")));
        QCOMPARE(token.status, CredentialStore::Status::Found);
        QCOMPARE(token.value, *state.apiToken);
        QCOMPARE(runTask(keyring.read(QStringLiteral("api_key"))).value, kStoredApiKey);
    }

    // Through the real home screen: the step waits for the keyring, the notice is on the screen
    // shown meanwhile, and it goes once the keyring answers.
    void noticeWhereverAStepWaitsForTheKeyring_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("sign-in saving the session") << QStringLiteral("sign-in");
        QTest::newRow("group choice saving the session") << QStringLiteral("group choice");
        QTest::newRow("sign-out removing the token") << QStringLiteral("sign-out");
    }
    void noticeWhereverAStepWaitsForTheKeyring() {
        QFETCH(QString, step);
        Start start;
        prepare(start, std::nullopt);
        if (QTest::currentTestFailed())
            return;
        open(start);
        DesktopHomeState& state = start.state();
        QTRY_COMPARE(state.apiKeyController->text(), kStoredApiKey);
        const auto signedIn = [&] {
            return state.loggedIn && !state.busy && !state.loadingGroups &&
                   logged(state, kSignedIn + QStringLiteral("current-user"));
        };

        if (step != u"sign-in") {
            submitSignIn(start);
            QTRY_VERIFY2_WITH_TIMEOUT(signedIn() && state.groupId, failed(start), kServerLimit);
            QTRY_VERIFY2(!state.waitingForKeyring, failed(start));
        }
        m_keyring.pause();
        if (step == u"sign-in") {
            submitSignIn(start);
        } else {
            auto* shell = qobject_cast<DesktopPageShell*>(start.window->page());
            QVERIFY(shell);
            if (step == u"group choice") {
                GroupTreeItem* other = nullptr;
                for (GroupTreeItem* item : shell->rail()->groupTree()->items()) {
                    if (item->group().id != state.groupId)
                        other = item;
                }
                QVERIFY(other);
                QTest::mouseClick(other, Qt::LeftButton);
            } else {
                QTest::mouseClick(shell->rail()->footer()->signOutButton(), Qt::LeftButton);
            }
        }

        QTRY_VERIFY2(state.waitingForKeyring, failed(start));
        QVERIFY2(state.loggedIn, failed(start));
        QTRY_VERIFY2(qobject_cast<DesktopPageShell*>(start.window->page()) &&
                         shownKeyringNotice(*start.window),
                     failed(start));
        m_keyring.resume();
        QTRY_VERIFY2_WITH_TIMEOUT(!state.waitingForKeyring && !shownKeyringNotice(*start.window),
                                  failed(start), kServerLimit);
        if (step == u"sign-out") {
            QTRY_VERIFY2(qobject_cast<LoginPage*>(start.window->page()), failed(start));
            QVERIFY(!state.loggedIn);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(signedIn(), failed(start), kServerLimit);
        }
    }
};

QTEST_MAIN(TestKeyringAnswersLate)
#include "tst_keyring_answers_late.moc"
