// Account and group storage figures against the real reference server, with the fallbacks that
// compute them from the file list when a storage read fails.
#include "devserver_fixture.h"
#include "integration_test_case.h"
#include "run_task.h"
#include "storage/storage_usage.h"
#include "temp_home.h"

#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using Json = nlohmann::ordered_json;

namespace {
// Five fields of one type, filled by position in the expected values below, so a change of order
// here would compile and silently compare the wrong figures.
struct Figures {
    qint64 accountUsed, accountQuota, accountFiles, groupUsed, groupFiles;
    bool operator==(const Figures&) const = default;
};

Figures figuresOf(const DesktopHomeState& state) {
    return {state.accountUsedBytes, state.accountQuotaBytes, state.accountFileCount,
            state.groupUsedBytes, state.groupFileCount};
}
} // namespace

namespace QTest {
// Lets a failed QCOMPARE print both sets of figures. Qt Test frees the result with delete[], which
// is why it is allocated by qstrdup().
template <> char* toString(const Figures& f) {
    return qstrdup(QStringLiteral("account %1/%2 in %3, group %4 in %5")
                       .arg(f.accountUsed)
                       .arg(f.accountQuota)
                       .arg(f.accountFiles)
                       .arg(f.groupUsed)
                       .arg(f.groupFiles)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestStorageUsage : public test::IntegrationTestCase {
    Q_OBJECT

public:
    TestStorageUsage() : IntegrationTestCase(QStringLiteral("storer")) {}

private:
    test::DevServerFixture::Account m_other;

    // Puts a file of `size` bytes on the server for the given account, straight through the server
    // fixture and not through the client under test. Both 200 and 201 count as success.
    bool upload(const test::DevServerFixture::Account& account, qint64 folderId,
                const QString& path, qsizetype size) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("member_id"), QString::number(account.id));
        query.addQueryItem(QStringLiteral("folder_id"), QString::number(folderId));
        query.addQueryItem(QStringLiteral("relative_path"), path);
        const auto reply = m_server.request(
            "PUT", QStringLiteral("/sync/files?") + query.toString(QUrl::FullyEncoded),
            QByteArray(size, 'x'), account.token, "application/octet-stream");
        return reply.status == 200 || reply.status == 201;
    }

    // A signed-in member with quota 5,000,000 in a group whose folder holds 300 bytes of theirs
    // and 50 bytes of another member's.
    test::ClientFixture& clientWithFiles() {
        const auto me = newAccount();
        m_other = newAccount();
        const auto group = m_server.createGroup(QStringLiteral("팀"), std::nullopt,
                                                {{me.id, "owner"}, {m_other.id, "member"}});
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // reference; a failed set-up ends the whole program instead.
        if (!group || !m_server.setQuota(me.id, 5000000))
            qFatal("the reference server refused the set-up");
        m_client = std::make_unique<test::ClientFixture>(m_server, me);
        m_client->state->groupId = *group;
        const Json body{{"member_id", me.id}, {"group_id", *group}, {"name", "desktop"}};
        const auto reply = m_server.request("POST", QStringLiteral("/folders"),
                                            QByteArray::fromStdString(body.dump()), me.token);
        const qint64 folder = reply.json().value("id", qint64{0});
        // These sizes give the figures the tests expect: 100 + 200 = 300 bytes in 2 files for the
        // account, and 300 + 50 = 350 bytes in 3 files for the group.
        if (!upload(me, folder, QStringLiteral("a.bin"), 100) ||
            !upload(me, folder, QStringLiteral("b.bin"), 200) ||
            !upload(m_other, folder, QStringLiteral("c.bin"), 50))
            qFatal("the reference server refused an upload");
        m_client->state->syncFolderId = folder;
        // The reference is good until the next call replaces m_client.
        return *m_client;
    }

    // Makes the server answer a GET of this path with the given status. Without a body the key is
    // left out of the fault altogether. The result is false if the fault could not be armed, so
    // callers check it.
    bool armStatus(const QString& path, int status, const QByteArray& body = {}) {
        Json fault{{"method", "GET"},
                   {"path", path.toStdString()},
                   {"kind", "status"},
                   {"status", status}};
        if (!body.isEmpty())
            fault["body"] = body.toStdString();
        return m_server.armFault(fault);
    }

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { stopServer(); }

    void figuresFromTheServer() {
        auto& c = clientWithFiles();
        runTask(c.state->refreshStorageUsage());
        // No message is expected either, since a successful storage read writes none; the fallback
        // lines appear only when the file list was used.
        QCOMPARE(figuresOf(*c.state), (Figures{300, 5000000, 2, 350, 3}));
        QVERIFY(c.messages().isEmpty());
    }

    void figuresFromTheFileListWhenStorageIsNotFound() {
        auto& c = clientWithFiles();
        const QString accountPath = QStringLiteral("/members/%1/storage").arg(*c.state->memberId);
        // Only the two storage reads fail. The file list still answers, so both fallbacks can
        // finish.
        QVERIFY(armStatus(accountPath, 404));
        QVERIFY(armStatus(QStringLiteral("/sync/files/storage"), 404));

        runTask(c.state->refreshStorageUsage());

        // Only the member's own files count for the account, every file for the group; the
        // quota is the default whatever the server's.
        QCOMPARE(figuresOf(*c.state), (Figures{300, kDefaultQuotaBytes, 2, 350, 3}));
        QCOMPARE(c.messages(), (QStringList{"내 계정 용량 조회 완료: 기존 파일 목록 기준",
                                            "선택 그룹 용량 조회 완료: 기존 파일 목록 기준"}));
    }

    void aFailedFallbackKeepsTheFigures() {
        auto& c = clientWithFiles();
        // Values the server would not give for this set-up (300 and 350), so an unwanted update
        // would show.
        c.state->accountUsedBytes = 11;
        c.state->groupUsedBytes = 22;
        const Figures before = figuresOf(*c.state);
        QVERIFY(armStatus(QStringLiteral("/members/%1/storage").arg(*c.state->memberId), 500));
        QVERIFY(armStatus(QStringLiteral("/sync/files/storage"), 502, "<html>bad gateway</html>"));
        // The answer is a 200 with valid JSON, but its second element is a number and not a file
        // entry. The whole list is refused, and the 1 byte of the first entry is not counted. It
        // is armed twice because the account and the group each read the list.
        QVERIFY(m_server.armFault(Json{{"method", "GET"},
                                       {"path", "/sync/files"},
                                       {"kind", "status"},
                                       {"status", 200},
                                       {"body", R"([{"size_bytes": 1}, 5])"},
                                       {"times", 2}}));

        runTask(c.state->refreshStorageUsage());

        QCOMPARE(figuresOf(*c.state), before);
        QCOMPARE(
            c.messages(),
            (QStringList{"내 계정 용량 조회 실패: 서버 파일 목록 형식이 올바르지 않습니다.",
                         "선택 그룹 용량 조회 실패: 서버 파일 목록 형식이 올바르지 않습니다."}));
    }

    void storageAnswers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<qint64>("files");
        QTest::newRow("no quota") << R"({"used_bytes": 10, "file_count": 1})" << 10LL
                                  << kDefaultQuotaBytes << 1LL;
        // Numbers written as text are read as numbers, and a missing file_count becomes 0.
        QTest::newRow("numbers as text")
            << R"({"used_bytes": "2048", "quota_bytes": "4096"})" << 2048LL << 4096LL << 0LL;
        // 2048.5 is not cut to 2048 but dropped for 0, and even 1.0 is refused as a count because
        // it is written as a fraction.
        QTest::newRow("fractions and nulls take the defaults")
            << R"({"used_bytes": 2048.5, "quota_bytes": null, "file_count": 1.0})" << 0LL
            << kDefaultQuotaBytes << 0LL;
    }
    void storageAnswers() {
        QFETCH(QString, body);
        auto& c = clientWithFiles();
        QVERIFY(armStatus(QStringLiteral("/members/%1/storage").arg(*c.state->memberId), 200,
                          body.toUtf8()));
        runTask(c.state->refreshAccountStorageUsage());
        // QTEST compares with the named column directly, so these three need no QFETCH. The real
        // account holds 300 bytes in 2 files, which no row expects, so a pass shows that the armed
        // answer was used.
        QTEST(c.state->accountUsedBytes, "used");
        QTEST(c.state->accountQuotaBytes, "quota");
        QTEST(c.state->accountFileCount, "files");
        QVERIFY(c.messages().isEmpty());
    }

    void withoutSyncFolderTheGroupFiguresStay() {
        auto& c = clientWithFiles();
        // With no folder id the group has nothing to ask about: its preset 7 and 1 must survive
        // and no group request may go out, while the account is still refreshed to 300.
        c.state->syncFolderId.reset();
        c.state->groupUsedBytes = 7;
        c.state->groupFileCount = 1;
        runTask(c.state->refreshStorageUsage());
        QCOMPARE(c.state->groupUsedBytes, 7);
        QCOMPARE(c.state->groupFileCount, 1);
        QCOMPARE(c.state->accountUsedBytes, 300);
        QVERIFY(c.transport->sent("GET", QStringLiteral("/sync/files/storage")).isEmpty());
    }

    void formatting_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0LL << "0 B";
        QTest::newRow("negative") << -5LL << "-5 B";
        QTest::newRow("below a kilobyte") << 1023LL << "1023 B";
        QTest::newRow("one kilobyte") << 1024LL << "1.0 KB";
        QTest::newRow("one and a half") << 1536LL << "1.5 KB";
        // 1280 / 1024 is 1.25, which goes up to 1.3 and not to the even digit 1.2.
        QTest::newRow("a tie rounds up") << 1280LL << "1.3 KB";
        // The unit is chosen from the byte count before rounding: 1048575 is still below 1048576,
        // so it stays in KB, and 1023.999 then rounds to 1024.0.
        QTest::newRow("just below a megabyte") << 1048575LL << "1024.0 KB";
        QTest::newRow("one megabyte") << 1048576LL << "1.0 MB";
        QTest::newRow("just below a gigabyte") << 1073741823LL << "1024.0 MB";
        QTest::newRow("one gigabyte") << 1073741824LL << "1.0 GB";
        // GB is the largest unit: 5 × 1024 GB gives 5120.0.
        QTest::newRow("terabytes stay in GB") << 5LL * 1099511627776LL << "5120.0 GB";
    }
    void formatting() {
        QFETCH(qint64, bytes);
        QTEST(formatStorageBytes(bytes), "expected");
    }

    void localUsageSumsTheScan() {
        // The sum needs only the scanned entries, so the state is built with empty dependencies
        // and without the server. No fixture owns it, so the test calls dispose() itself.
        DesktopHomeState state{DesktopHomeState::Dependencies{}};
        QCOMPARE(state.localStorageUsedBytes(), 0);
        LocalFileEntry a;
        a.sizeBytes = 10;
        LocalFileEntry b;
        b.sizeBytes = 5;
        state.localFiles = {a, b};
        QCOMPARE(state.localStorageUsedBytes(), 15);
        state.dispose();
    }
};

QTEST_GUILESS_MAIN(TestStorageUsage)
#include "tst_storage_usage.moc"
