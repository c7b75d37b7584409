// Signing in while the Secret Service never answers. The test runs its own session bus, on which
// a service of the test owns org.freedesktop.secrets and takes every call without replying (a
// hung keyring, or a password prompt nobody answers). The client uses the real QtKeychain store
// with a short answer limit, the real SQLite preferences and a real reference server: the
// sign-in screen says it waits for the keyring, sign-in completes after the bounded wait, the
// token stays in memory and out of the preferences file, and one activity line says so.
#include "client_fixture.h"
#include "components/password_auth_card.h"
#include "components/platform_design.h"
#include "devserver_fixture.h"
#include "home_state.h"
#include "localization/app_locale.h"
#include "localization/app_strings.h"
#include "pages/login_page.h"
#include "platform/keychain_credential_store.h"
#include "platform/qt_http_transport.h"
#include "platform/sqlite_preferences_store.h"
#include "private_session_bus.h"
#include "run_task.h"
#include "temp_home.h"
#include "theme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerLimit = 1500ms;
constexpr int kServerLimit = 20000;
const QString kNoAnswerLine =
    QStringLiteral("키링이 응답하지 않아 로그인 정보를 이번 실행 동안만 메모리에 보관합니다.");

// Takes every call to any object path and never replies.
class SilentService : public QDBusVirtualObject {
public:
    int calls = 0;
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true; // handled: QtDBus sends no error, and no reply ever comes
    }
    QString introspect(const QString&) const override { return {}; }
};

} // namespace

class TestKeyringWait : public QObject {
    Q_OBJECT

    PrivateSessionBus m_bus;
    SilentService m_silent;
    std::unique_ptr<DevServerFixture> m_server;

private slots:
    void initTestCase() {
        // A bus of the test's own, without service activation, so that nothing else can answer
        // for the Secret Service. The keychain's libsecret connects to the session bus named in
        // the environment when it first needs it, which is after this.
        QVERIFY2(m_bus.start(), qPrintable(m_bus.errorString()));
        QDBusConnection secrets =
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("silent-secret-service"));
        QVERIFY2(secrets.isConnected(), qPrintable(secrets.lastError().message()));
        QVERIFY(secrets.registerVirtualObject(QStringLiteral("/"), &m_silent,
                                              QDBusConnection::SubPath));
        QVERIFY(secrets.registerService(QStringLiteral("org.freedesktop.secrets")));

        wrapPlatformDesign(*qApp, buildAppTheme(QLocale(QStringLiteral("ko"))));
        m_server = std::make_unique<DevServerFixture>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        QVERIFY(
            m_server->createAccount(QStringLiteral("keyring-user"), QStringLiteral("password-1")));
    }

    void cleanupTestCase() {
        m_server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("silent-secret-service"));
    }

    void signInCompletesWithoutTheKeyring_data() {
        QTest::addColumn<bool>("askedAtStart");
        QTest::newRow("keyring first asked when sign-in saves the session") << false;
        QTest::newRow("keyring first asked at start, for the stored token") << true;
    }
    void signInCompletesWithoutTheKeyring() {
        QFETCH(bool, askedAtStart);
        TempHome home;
        QVERIFY(home.isValid());
        const QString storePath = defaultPreferencesPath();
        {
            SqlitePreferencesStore seed(storePath);
            seed.open();
            seed.setString(QStringLiteral("api_base_url"), m_server->baseUrl());
        }

        AppLocale locale(QStringList{QStringLiteral("ko-KR")});
        ClientOptions options;
        options.timings.keyringNotice = 50ms;
        options.credentials = std::make_shared<KeychainCredentialStore>(
            QStringLiteral("Ostrel Desktop test"), kAnswerLimit);
        ClientFixture client(*m_server, options);
        DesktopHomeState& state = *client.state;
        FakeUserInterface& ui = client.ui;

        QWidget window;
        auto* page = new LoginPage(state, locale, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window.resize(1180, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel* notice = page->card()->keyringNotice();
        QVERIFY(!notice->isVisible());
        const auto failed = [&] {
            return qPrintable(QStringLiteral("log: ") + state.activityLog.join(u" | ") +
                              QStringLiteral(" messages: ") + ui.messages.join(u" | "));
        };

        QElapsedTimer clock;
        clock.start();
        if (askedAtStart) {
            // The start reads the stored API key and token: the screen says what it waits for,
            // and is usable again once the wait is over.
            state.create();
            QTRY_VERIFY(notice->isVisible());
            QCOMPARE(notice->text(), AppStrings(QLocale(QStringLiteral("ko"))).waitingForKeyring());
            QTRY_VERIFY2(!state.waitingForKeyring && !notice->isVisible(), failed());
            QTRY_COMPARE(state.apiBaseUrlController->text(), m_server->baseUrl());
        }

        state.loginIdController->setText(QStringLiteral("keyring-user"));
        state.passwordController->setText(QStringLiteral("password-1"));
        QTest::mouseClick(page->card()->primaryButton(), Qt::LeftButton);
        if (!askedAtStart) {
            // The window goes on drawing while the sign-in waits for the keyring.
            QTRY_VERIFY2(notice->isVisible(), failed());
            QVERIFY(state.busy);
            QVERIFY(page->card()->progressRing()->isVisible());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(state.loggedIn && !state.busy, failed(), kServerLimit);
        QTRY_VERIFY2_WITH_TIMEOUT(
            !state.activityLog.isEmpty() &&
                state.activityLog.first().endsWith(QStringLiteral("로그인 완료: keyring-user")),
            failed(), kServerLimit);
        // Well within the D-Bus call's own 25 s limit: the store's bounded wait ended it.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_silent.calls > 0);
        QVERIFY(!state.waitingForKeyring);
        QVERIFY(!notice->isVisible());
        QVERIFY2(ui.messages.isEmpty(), failed());

        // One line says the secrets stay in memory; the token works for this run.
        int lines = 0;
        for (const QString& line : std::as_const(state.activityLog))
            lines += line.endsWith(kNoAnswerLine) ? 1 : 0;
        QVERIFY2(lines == 1, failed());
        QVERIFY(state.apiToken && !state.apiToken->isEmpty());
        QCOMPARE(runTask(state.preferences().getString(QStringLiteral("api_token"))),
                 state.apiToken);

        // Nothing secret reached the preferences file.
        SqlitePreferencesStore onDisk(storePath);
        onDisk.open();
        QCOMPARE(onDisk.getString(QStringLiteral("api_token")), std::nullopt);
        QCOMPARE(onDisk.getString(QStringLiteral("api_key")), std::nullopt);
        QCOMPARE(onDisk.getString(QStringLiteral("member_id")), QString::number(*state.memberId));
        state.dispose();
    }
};

QTEST_MAIN(TestKeyringWait)
#include "tst_keyring_wait.moc"
