// Start-up restore, session save, request headers, activity log, busy guard and support mail.
#include "errors.h"
#include "fake_user_interface.h"
#include "home_state.h"
#include "memory_stores.h"
#include "run_task.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QUrl>

using namespace ostrel;

namespace {
// Drives the desktop home state against in-memory stores, a fake user interface, a settable clock
// and a version reader that can be told to fail. A test seeds the stores of its Harness, calls
// make() to build the state on them, runs one operation and then reads the state's public members.
// The state shares its stores with the Harness, so what a save wrote is read straight from them.
// Coroutine operations go through test::runTask before their effects are checked. An exception
// thrown in the version coroutine is kept in its task and reaches the code that awaits it.
class FixedVersion : public VersionReader {
public:
    bool fails = false;
    QCoro::Task<AppVersion> read() override {
        if (fails)
            throw StateError(QStringLiteral("no version"));
        co_return AppVersion{QStringLiteral("1.2.0"), QStringLiteral("7")};
    }
};

struct Harness {
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<MemoryCredentialStore> secrets = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<FixedVersion> version = std::make_shared<FixedVersion>();
    test::FakeUserInterface ui;
    // The 30 seconds show that log lines drop them: this time is written as 14:07.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(14, 7, 30));
    // Declared last so that it is destroyed first: the state holds a raw pointer to ui and a
    // callback reading clock.
    std::unique_ptr<DesktopHomeState> state;

    // Call it after seeding whatever load() has to find. The returned reference stays valid until
    // the Harness goes or make() is called again.
    DesktopHomeState& make() {
        DesktopHomeState::Dependencies deps;
        deps.platform.preferences = store;
        deps.platform.credentials = secrets;
        deps.platform.version = version;
        deps.ui = &ui;
        // Captures the Harness itself and copies the clock at each call, so a changed clock is
        // seen at once, but the Harness must not move.
        deps.now = [this] {
            return clock;
        };
        state = std::make_unique<DesktopHomeState>(std::move(deps));
        return *state;
    }
};

// Flattens the headers in list order, so a comparison also pins their order, not just their
// presence.
QString headerText(const HeaderList& headers) {
    QStringList lines;
    for (const auto& [name, value] : headers)
        lines.append(QString::fromUtf8(name + ": " + value));
    return lines.join(u'|');
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own Harness, so nothing stored carries over.
class TestHomeState : public QObject {
    Q_OBJECT
private slots:
    void firstStartOnAnEmptyStore() {
        Harness h;
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        QCOMPARE(state.apiBaseUrlController->text(), QStringLiteral("https://api.ostrel.example"));
        QCOMPARE(state.apiKeyController->text(), QStringLiteral("swap-this"));
        QVERIFY(!state.memberId && !state.groupId && !state.apiToken && !state.userLabel);
        QVERIFY(!state.localFolderPath && !state.syncFolderId);
        QVERIFY(!state.loggedIn);
        QCOMPARE(state.statusMessage,
                 QStringLiteral("그룹을 선택하면 로컬 폴더 파일을 표시합니다."));
        // 1024 * 1024 * 1024 bytes, the quota held before any server answer.
        QCOMPARE(state.accountQuotaBytes, qint64(1073741824));
    }

    // A stored address the policy refuses does not make the restore fail: the default takes its
    // place and the other values are still restored.
    void restoresTheStoredSession_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("memberText");
        QTest::addColumn<QString>("expectedBaseUrl");
        QTest::addColumn<qint64>("expectedMember"); // -1: none
        QTest::newRow("remote https kept") << "https://files.example.com/api/"
                                           << "42"
                                           << "https://files.example.com/api" << qint64(42);
        QTest::newRow("http replaced by default") << "http://files.example.com"
                                                  << "42"
                                                  << "https://api.ostrel.example" << qint64(42);
        QTest::newRow("private host replaced") << "https://192.168.1.5"
                                               << "7"
                                               << "https://api.ostrel.example" << qint64(7);
        // The whole text has to be a number; the leading 12 of 12a is not taken as an id.
        QTest::newRow("member id 12a is none") << "https://files.example.com"
                                               << "12a"
                                               << "https://files.example.com" << qint64(-1);
    }
    void restoresTheStoredSession() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, memberText);
        QFETCH(QString, expectedBaseUrl);
        QFETCH(qint64, expectedMember);
        Harness h;
        h.store->seedString(QStringLiteral("api_base_url"), baseUrl);
        h.store->seedString(QStringLiteral("member_id"), memberText);
        h.store->seedString(QStringLiteral("user_label"), QStringLiteral("Mina"));
        // The token is seeded in the credential store only, while the other values come from the
        // preferences.
        h.secrets->seed(QStringLiteral("api_token"), QStringLiteral("tok-1"));
        h.store->open();
        h.store->setBool(QStringLiteral("logged_in"), true); // never read back
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        QCOMPARE(state.apiBaseUrlController->text(), expectedBaseUrl);
        QCOMPARE(state.memberId.value_or(-1), expectedMember);
        QCOMPARE(state.apiToken.value_or(QString()), QStringLiteral("tok-1"));
        QCOMPARE(state.userLabel.value_or(QString()), QStringLiteral("Mina"));
        // The flag was stored as true above, yet a restored token and member id alone do not count
        // as being logged in.
        QVERIFY(!state.loggedIn);
        // A refused stored address stays in the store until the next session save.
        QCOMPARE(h.store->getString(QStringLiteral("api_base_url")).value_or(QString()), baseUrl);
    }

    void headersFollowKeyAndToken_data() {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("token"); // "-" for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("key and token trimmed")
            << "  key-1 "
            << " tok "
            << "X-API-Key: key-1|Authorization: Bearer tok|Content-Type: "
               "application/json";
        QTest::newRow("empty key, no token") << ""
                                             << "-"
                                             << "Content-Type: application/json";
        // Blank is judged after trimming, so neither header is sent with an empty value.
        QTest::newRow("blank key, blank token") << "   "
                                                << "  "
                                                << "Content-Type: application/json";
        QTest::newRow("token only") << ""
                                    << "t"
                                    << "Authorization: Bearer t|Content-Type: application/json";
    }
    void headersFollowKeyAndToken() {
        QFETCH(QString, apiKey);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        Harness h;
        DesktopHomeState& state = h.make();
        state.apiKeyController->setText(apiKey);
        if (token != u"-")
            state.apiToken = token;
        QCOMPARE(headerText(state.headers()), expected);
        // The binary variant may differ in the content type only. The replacement works on a copy
        // because replace() changes the string in place.
        QCOMPARE(headerText(state.binaryHeaders()),
                 QString(expected).replace(QStringLiteral("application/json"),
                                           QStringLiteral("application/octet-stream")));
    }

    void storedEmptyApiKeyStaysEmpty() {
        Harness h;
        // A stored key counts even when it is empty. With no stored key at all,
        // firstStartOnAnEmptyStore gets the initial text instead.
        h.store->seedString(QStringLiteral("api_key"), QString());
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        QCOMPARE(state.apiKeyController->text(), QString());
        QCOMPARE(headerText(state.headers()), QStringLiteral("Content-Type: application/json"));
    }

    // Building an address has a side effect: the field's text is normalised, used for the result
    // and put back into the field. Here the blanks and both trailing slashes go, so joining
    // /groups gives a single slash.
    void apiUriWritesTheNormalisedAddressBack() {
        Harness h;
        DesktopHomeState& state = h.make();
        state.apiBaseUrlController->setText(QStringLiteral("  https://files.example.com/base//  "));
        QCOMPARE(state.apiUri(QStringLiteral("/groups")),
                 QUrl(QStringLiteral("https://files.example.com/base/groups")));
        QCOMPARE(state.apiBaseUrlController->text(),
                 QStringLiteral("https://files.example.com/base"));
        // The policy is applied again on each call, so an address edited after a good one is still
        // refused.
        state.apiBaseUrlController->setText(QStringLiteral("https://localhost"));
        QVERIFY_THROWS_EXCEPTION(StateError, state.apiUri(QStringLiteral("/groups")));
    }

    void saveSessionWritesOnlyWhatIsSet() {
        Harness h;
        h.store->seedString(QStringLiteral("group_id"), QStringLiteral("9"));
        h.store->seedString(QStringLiteral("api_token"), QStringLiteral("legacy-clear-text"));
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        // Cleared after the load, so the 9 found in the store below shows that an unset value is
        // skipped, not removed.
        state.groupId.reset();
        state.memberId = 5;
        state.apiToken = QStringLiteral("tok-5");
        state.loggedIn = true;
        state.apiKeyController->setText(QStringLiteral(" key "));
        test::runTask(state.saveSession());
        QCOMPARE(h.store->getString(QStringLiteral("group_id")).value_or(QString()),
                 QStringLiteral("9"));
        QCOMPARE(h.store->getString(QStringLiteral("member_id")).value_or(QString()),
                 QStringLiteral("5"));
        // The flag is written although load() does not restore it.
        QCOMPARE(h.store->getBool(QStringLiteral("logged_in")).value_or(false), true);
        QVERIFY(!h.store->contains(QStringLiteral("user_label")));
        // Secrets go to the secure store; the legacy clear-text token is gone.
        QCOMPARE(h.secrets->value(QStringLiteral("api_token")), QStringLiteral("tok-5"));
        // The key is trimmed before it is stored, as it is for the request header.
        QCOMPARE(h.secrets->value(QStringLiteral("api_key")), QStringLiteral("key"));
        QVERIFY(!h.store->contains(QStringLiteral("api_token")));
        QVERIFY(!h.store->contains(QStringLiteral("api_key")));
    }

    // The address has to be checked before the first write; otherwise the member id would be
    // stored beside an address that was refused.
    void saveSessionWithARefusedAddressWritesNothing() {
        Harness h;
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        state.memberId = 5;
        state.apiBaseUrlController->setText(QStringLiteral("http://files.example.com"));
        QString message;
        // Caught by hand because the text matters too. If nothing is thrown, message stays empty
        // and the comparison fails.
        try {
            test::runTask(state.saveSession());
        } catch (const StateError& error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("API 주소는 HTTPS 원격 주소만 사용할 수 있습니다."));
        QVERIFY(!h.store->contains(QStringLiteral("member_id")));
        QVERIFY(!h.store->contains(QStringLiteral("api_base_url")));
    }

    // A store that cannot be opened must not stop the start: load() ends normally, the initial
    // values stay and nothing is logged.
    void unreadableStoreLeavesTheInitialValues() {
        Harness h;
        h.store->setOpenFails(true);
        DesktopHomeState& state = h.make();
        test::runTask(state.load());
        QCOMPARE(state.apiKeyController->text(), QStringLiteral("swap-this"));
        QVERIFY(state.activityLog.isEmpty());
    }

    void versionLabel_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("label");
        // The label is v, the version, a plus sign and the build: 1.2.0 and 7 give v1.2.0+7. When
        // the reader throws, a fixed label without a build is used.
        QTest::newRow("reader works") << false << "v1.2.0+7";
        QTest::newRow("reader fails") << true << "v1.0.0";
    }
    void versionLabel() {
        QFETCH(bool, fails);
        QFETCH(QString, label);
        Harness h;
        h.version->fails = fails;
        DesktopHomeState& state = h.make();
        test::runTask(state.loadPackageInfo());
        QCOMPARE(state.appVersionLabel, label);
    }

    void logKeepsTheNewestEightyLines() {
        Harness h;
        DesktopHomeState& state = h.make();
        for (int i = 1; i <= 81; ++i)
            state.log(QStringLiteral("line %1").arg(i));
        QCOMPARE(state.activityLog.size(), 80);
        QCOMPARE(state.activityLog.first(), QStringLiteral("14:07  line 81"));
        QCOMPARE(state.activityLog.last(), QStringLiteral("14:07  line 2"));
        // The status shows the bare message, without the time.
        QCOMPARE(state.statusMessage, QStringLiteral("line 81"));
    }

    void logLineFormat() {
        Harness h;
        // Hour and minute below ten show the padding to two digits; two spaces separate the time
        // from the text.
        h.clock = QDateTime(QDate(2026, 3, 1), QTime(9, 5));
        DesktopHomeState& state = h.make();
        state.log(QStringLiteral("로그아웃 완료"));
        QCOMPARE(state.activityLog, QStringList{QStringLiteral("09:05  로그아웃 완료")});
        QCOMPARE(state.statusMessage, QStringLiteral("로그아웃 완료"));
        // Operations may still report after the screen is gone; such a line is dropped, so the
        // count stays at 1.
        state.dispose();
        state.log(QStringLiteral("after dispose"));
        QCOMPARE(state.activityLog.size(), 1);
    }

    void busyGuard() {
        Harness h;
        DesktopHomeState& state = h.make();
        int runs = 0;
        bool busyInside = false;
        // The inner start is awaited from within the outer one. If it queued up behind the outer
        // run instead of returning at once, neither could ever finish.
        test::runTask(state.runBusy([&]() -> QCoro::Task<> {
            ++runs;
            // A second start while the first runs does nothing at all.
            co_await state.runBusy([&]() -> QCoro::Task<> {
                ++runs;
                co_return;
            });
            // Read after the refused start, which must not clear the flag that belongs to the
            // outer run.
            busyInside = state.busy;
        }));
        QCOMPARE(runs, 1);
        QVERIFY(busyInside);
        QVERIFY(!state.busy);
        QVERIFY(h.ui.messages.isEmpty());
        QVERIFY(state.activityLog.isEmpty());

        // A failing action is handled inside runBusy: the text is shown once, the flag is cleared,
        // and nothing escapes to the caller or enters the log.
        test::runTask(state.runBusy([]() -> QCoro::Task<> {
            throw StateError(QStringLiteral("동기화할 그룹을 먼저 선택해주세요."));
            // Never reached, but it makes the lambda a coroutine, so the exception travels in the
            // task instead of leaving the call itself.
            co_return;
        }));
        QCOMPARE(h.ui.messages, QStringList{QStringLiteral("동기화할 그룹을 먼저 선택해주세요.")});
        QVERIFY(!state.busy);
        QVERIFY(state.activityLog.isEmpty());
    }

    void supportMailForAMemberWithoutLabelAndId() {
        Harness h;
        DesktopHomeState& state = h.make();
        test::runTask(state.loadPackageInfo());
        const QString url = state.supportMailUrl();
        QVERIFY(url.startsWith(
            QStringLiteral("mailto:support@ostrel.example?subject=Ostrel%20Desktop%20")));
        // The 6 is the length of "&body=".
        const QString body = url.mid(url.indexOf(QStringLiteral("&body=")) + 6);
        QVERIFY(!body.contains(u' ') && body.contains(QStringLiteral("%0A")));
        // Decoding leaves a plus sign as it is, so blanks written as + would fail here. Missing
        // values leave their lines in place, with nothing after the colon.
        QCOMPARE(QUrl::fromPercentEncoding(body.toLatin1()),
                 QStringLiteral("계정: \n회원번호: \n버전: v1.2.0+7\n\n문의 내용:\n"));
        state.userLabel = QStringLiteral("Mina (M)");
        state.memberId = 12;
        const QString labelled = state.supportMailUrl();
        // Parentheses stay as they are, while the blank and the line break are encoded.
        QVERIFY(labelled.contains(QStringLiteral("Mina%20(M)%0A")));
        // The Korean label for the member number as UTF-8, three bytes for each syllable, then the
        // colon as %3A and the blank as %20.
        QVERIFY(
            labelled.contains(QStringLiteral("%0A%ED%9A%8C%EC%9B%90%EB%B2%88%ED%98%B8%3A%2012")));
    }
};

QTEST_GUILESS_MAIN(TestHomeState)
#include "tst_home_state.moc"
