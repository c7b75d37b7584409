// Registration of the server sync folder and the server's file list, against the real
// reference server; odd answers come from its fault table.
#include "devserver_fixture.h"
#include "integration_test_case.h"
#include "run_task.h"
#include "sync/folder_settings.h"
#include "temp_home.h"

#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using Json = nlohmann::ordered_json;

namespace {
// Chosen when the test is built, so the expected registration body fits the platform it runs on.
const char* expectedDeviceType() {
#if defined(Q_OS_MACOS)
    return "macos";
#elif defined(Q_OS_WIN)
    return "windows";
#else
    return "linux";
#endif
}

// A QSet has no fixed order, so the paths are sorted before they are compared with a list.
QStringList sortedPaths(const QSet<QString>& paths) {
    QStringList list(paths.cbegin(), paths.cend());
    list.sort();
    return list;
}
} // namespace

// Tests start from clientWithGroup(), which gives a fresh account, group and client on the shared
// server. They then let the server answer by itself or arm a fault for the next request, run one
// call of the state to its end, and check the state, the requests sent and the activity lines.
class TestServerFolder : public test::IntegrationTestCase {
    Q_OBJECT

public:
    TestServerFolder() : IntegrationTestCase(QStringLiteral("folder")) {}

private:
    // A signed-in client with a group of its own selected.
    test::ClientFixture& clientWithGroup(Timings timings = {}) {
        const auto me = newAccount();
        const std::optional<qint64> group =
            m_server.createGroup(QStringLiteral("팀"), std::nullopt, {{me.id, "owner"}});
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // reference; ending the process is what remains.
        if (!group)
            qFatal("the reference server refused to create a group");
        test::ClientOptions options;
        options.timings = timings;
        // The new fixture replaces the one before it, so a reference from an earlier call must not
        // be used after this.
        m_client = std::make_unique<test::ClientFixture>(m_server, me, options);
        // Only the group is chosen here. The sync folder id stays unset until a test registers a
        // folder or sets an id itself.
        m_client->state->groupId = *group;
        return *m_client;
    }

    // Makes the server answer listings with this body and status 200. The count has to match the
    // number of listings the test asks for: listingShapes() makes two requests and passes 2.
    void armListing(const QByteArray& body, int times = 1) {
        QVERIFY(m_server.armFault(Json{{"method", "GET"},
                                       {"path", "/sync/files"},
                                       {"kind", "status"},
                                       {"status", 200},
                                       {"body", body.toStdString()},
                                       {"times", times}}));
    }

private slots:
    void initTestCase() { QVERIFY(startServer()); }
    // Qt Test calls init() and cleanup() around each row of a table, so a fault armed for one row
    // is set up anew for the next, while the server itself runs for the whole class.
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { stopServer(); }

    void registrationSendsTheFolderAndKeepsItsId() {
        auto& c = clientWithGroup();
        // Differs from the 5 put into the state below, so the final figure can only have come from
        // the server.
        QVERIFY(m_server.setQuota(*c.state->memberId, 3000000));
        const qint64 group = *c.state->groupId;
        // Without a name the registration falls back to the word for group and the group's number.
        c.state->selectedGroupName.clear();
        c.state->accountQuotaBytes = 5;

        const std::optional<qint64> id = runTask(c.state->ensureRemoteSyncFolder());

        QVERIFY(id);
        QCOMPARE(c.state->syncFolderId, id);
        const QList<HttpRequest> posts = c.transport->sent("POST", QStringLiteral("/folders"));
        QCOMPARE(posts.size(), 1);
        // ordered_json keeps the members in the order written here, and the body is compared as
        // bytes. The order is therefore part of the check, and the missing identifier must be sent
        // as null and not left out.
        const Json expectedBody{{"member_id", *c.state->memberId},
                                {"group_id", group},
                                {"group_name", "그룹 " + std::to_string(group)},
                                {"name", "desktop"},
                                {"device_type", expectedDeviceType()},
                                {"local_identifier", nullptr}};
        QCOMPARE(posts.at(0).body, QByteArray::fromStdString(expectedBody.dump()));
        // The id is stored as decimal text under a key that contains the group, so each group
        // remembers its own folder.
        QCOMPARE(c.store->getString(groupSyncFolderIdKey(group)), QString::number(*id));
        QCOMPARE(c.state->accountQuotaBytes, 3000000); // reset, then read from the server
        QCOMPARE(c.messages(), QStringList{QStringLiteral("서버 동기화 폴더 등록 완료")});

        // Known from now on: no second registration, the figures are refreshed again.
        const qsizetype storageReads =
            c.transport->sent("GET", QStringLiteral("/members/%1/storage").arg(*c.state->memberId))
                .size();
        QCOMPARE(runTask(c.state->ensureRemoteSyncFolder()), id);
        QCOMPARE(c.transport->sent("POST", QStringLiteral("/folders")).size(), 1);
        QCOMPARE(
            c.transport->sent("GET", QStringLiteral("/members/%1/storage").arg(*c.state->memberId))
                .size(),
            storageReads + 1);
    }

    void registrationAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("id");           // -1: none
        QTest::addColumn<QString>("lastMessage"); // the last activity line
        // An id given as text is accepted if it is a whole number.
        QTest::newRow("id as text")
            << 201 << R"({"id": "57"})" << 57LL << "서버 동기화 폴더 등록 완료";
        // 57.0 equals a whole number but is a fractional number in JSON, and it is refused all the
        // same. A success status does not help if no usable id comes with it.
        QTest::newRow("fractional id") << 200 << R"({"id": 57.0})" << -1LL
                                       << "서버 동기화 폴더 등록 실패: 폴더 ID가 응답에 없습니다.";
        QTest::newRow("id not a number")
            << 200 << R"({"id": "fifty"})" << -1LL
            << "서버 동기화 폴더 등록 실패: 폴더 ID가 응답에 없습니다.";
        QTest::newRow("no id") << 200 << R"({"folder": 3})" << -1LL
                               << "서버 동기화 폴더 등록 실패: 폴더 ID가 응답에 없습니다.";
        // The detail text of the server's answer is passed on to the user after the fixed
        // beginning of the line.
        QTest::newRow("refused") << 403 << R"({"detail": "Not a member of this group"})" << -1LL
                                 << "서버 동기화 폴더 등록 실패: Not a member of this group";
    }
    void registrationAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(qint64, id);
        auto& c = clientWithGroup();
        QVERIFY(m_server.armFault(Json{{"method", "POST"},
                                       {"path", "/folders"},
                                       {"kind", "status"},
                                       {"status", status},
                                       {"body", body.toStdString()}}));
        const std::optional<qint64> result = runTask(c.state->ensureRemoteSyncFolder());
        // No id is shown as -1, because a table column cannot easily hold a missing value. The
        // state must agree with the result, so a failure leaves no id behind.
        QCOMPARE(result.value_or(-1), id);
        QCOMPARE(c.state->syncFolderId.value_or(-1), id);
        // Only the last line is compared, so lines logged earlier do not matter.
        QTEST(c.messages().constLast(), "lastMessage");
    }

    // The member is present and only the group is taken away. The call gives up before it sends a
    // request and logs nothing, since this is an ordinary state and not a failure.
    void registrationNeedsAMemberAndAGroup() {
        auto& c = clientWithGroup();
        c.state->groupId.reset();
        QVERIFY(!runTask(c.state->ensureRemoteSyncFolder()));
        QVERIFY(c.transport->requests.isEmpty());
        QVERIFY(c.messages().isEmpty());
    }

    // Each body is read in two ways: as full records and as bare paths. The columns keep the
    // results apart because the two readers are not equally strict.
    void listingShapes_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("entries"); // "id:path:uploader"
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("log"); // records listed with logging, then paths
        QTest::newRow("empty") << "[]" << QStringList{} << QStringList{} << QStringList{};
        // The same line is expected twice, once from each reader.
        QTest::newRow("an object instead of a list")
            << R"({"files": []})" << QStringList{} << QStringList{}
            << QStringList{"서버 파일 목록 조회 실패: 서버 파일 목록 형식이 올바르지 않습니다.",
                           "서버 파일 목록 조회 실패: 서버 파일 목록 형식이 올바르지 않습니다."};
        // The blank path, the number 7 and the null path are left out without a log line. In the
        // last entry both ids are text and are read as numbers. Its path keeps the blank at the
        // end: trimming serves only to find blank paths, not to change them.
        QTest::newRow("blank paths and non-objects are skipped")
            << R"([{"id": 1, "relative_path": "  ", "uploader_member_id": 2}, 7,
                   {"id": 2, "relative_path": null}, {"id": "3", "relative_path": "b ", "uploader_member_id": "2"}])"
            << QStringList{"3:b :2"} << QStringList{"b "} << QStringList{};
        // One record without an uploader discards the whole list of records, including the
        // complete first one. The paths need no uploader, so both are returned and only one line
        // is logged.
        QTest::newRow("an entry without an uploader fails the records, not the paths")
            << R"([{"id": 1, "relative_path": "a.txt", "uploader_member_id": 2}, {"id": 2, "relative_path": "c.txt"}])"
            << QStringList{} << QStringList{"a.txt", "c.txt"}
            << QStringList{"서버 파일 목록 조회 실패: FormatException: Server file without a "
                           "readable uploader_member_id"};
    }
    void listingShapes() {
        QFETCH(QString, body);
        QFETCH(QStringList, paths);
        auto& c = clientWithGroup();
        // One answer for the records and one for the paths.
        armListing(body.toUtf8(), 2);

        QStringList entries;
        // Any folder id will do, as the armed answer does not depend on it.
        for (const RemoteFileEntry& entry : runTask(c.state->fetchRemoteFileEntries(9, true)))
            entries.append(QStringLiteral("%1:%2:%3")
                               .arg(entry.id)
                               .arg(entry.relativePath)
                               .arg(entry.uploaderMemberId));
        QTEST(entries, "entries");
        QCOMPARE(sortedPaths(runTask(c.state->fetchRemoteRelativePaths(9))), paths);
        QTEST(c.messages(), "log");
    }

    void refreshKeepsSelectedPathsStillOnTheServer() {
        auto& c = clientWithGroup();
        // The uploads below need the id of a folder that really exists on the server.
        const std::optional<qint64> folder = runTask(c.state->ensureRemoteSyncFolder());
        QVERIFY(folder);
        for (const QString& path : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("member_id"), QString::number(*c.state->memberId));
            query.addQueryItem(QStringLiteral("folder_id"), QString::number(*folder));
            query.addQueryItem(QStringLiteral("relative_path"), path);
            // The files go to the server past the client's state, which learns of them only from
            // the refresh.
            const auto reply = m_server.request(
                "PUT", QStringLiteral("/sync/files?") + query.toString(QUrl::FullyEncoded), "data",
                c.state->apiToken.value_or(QString()), "application/octet-stream");
            QVERIFY2(reply.status == 200 || reply.status == 201, reply.body.constData());
        }
        // Never uploaded, so it has to leave the selection, while sub/b.txt has to stay.
        c.state->selectedSyncedPaths.insert(QStringLiteral("gone.txt"));
        c.state->selectedSyncedPaths.insert(QStringLiteral("sub/b.txt"));

        runTask(c.state->refreshRemoteFiles(true));

        QCOMPARE(c.state->remoteFiles.size(), 2);
        QCOMPARE(c.state->remoteFilesByPath().keys().size(), 2);
        QCOMPARE(c.state->selectedSyncedPaths.values(), QStringList{"sub/b.txt"});

        // A failed listing empties the list and the selection.
        QVERIFY(m_server.armFault(
            Json{{"method", "GET"}, {"path", "/sync/files"}, {"kind", "status"}}));
        runTask(c.state->refreshRemoteFiles(true));
        QVERIFY(c.state->remoteFiles.isEmpty());
        QVERIFY(c.state->selectedSyncedPaths.isEmpty());
        // The fault was armed without a body, so the text after the colon is the server's own.
        QCOMPARE(c.messages().constLast(),
                 QStringLiteral("서버 파일 목록 조회 실패: Injected failure"));
    }

    // Two members may have uploaded the same path. The list keeps every entry, but a lookup by
    // path can give only one, and ownership has to follow that same entry.
    void theLaterOfTwoEntriesWithOnePathWins() {
        auto& c = clientWithGroup();
        c.state->syncFolderId = 9;
        const qint64 me = *c.state->memberId;
        // The first number is another member and the second is this one. For x the own upload
        // comes last, for y the other member's does.
        armListing(QStringLiteral(R"([{"id": 1, "relative_path": "x", "uploader_member_id": %1},
                                      {"id": 2, "relative_path": "x", "uploader_member_id": %2},
                                      {"id": 3, "relative_path": "y", "uploader_member_id": %2},
                                      {"id": 4, "relative_path": "y", "uploader_member_id": %1}])")
                       .arg(me + 1000)
                       .arg(me)
                       .toUtf8());
        runTask(c.state->refreshRemoteFiles());
        // Nothing is merged in the list itself; four entries remain for two paths.
        QCOMPARE(c.state->remoteFiles.size(), 4);
        QCOMPARE(c.state->remoteFilesByPath().value(QStringLiteral("x")).id, 2);
        // Own, as the list shows it: the member's upload of x came later, of y earlier.
        QCOMPARE(c.state->ownRemotePaths, QSet<QString>{QStringLiteral("x")});
    }

    // The fixture has a group but no registered folder. Old entries must go even so, or files of
    // an earlier folder would stay on show, and no request may be sent without a folder id.
    void withoutSyncFolderNothingIsListed() {
        auto& c = clientWithGroup();
        c.state->remoteFiles = {RemoteFileEntry{1, QStringLiteral("a"), 2}};
        c.state->selectedSyncedPaths.insert(QStringLiteral("a"));
        runTask(c.state->refreshRemoteFiles(true));
        QVERIFY(c.state->remoteFiles.isEmpty());
        QVERIFY(c.state->selectedSyncedPaths.isEmpty());
        QVERIFY(c.transport->requests.isEmpty());
    }

    // The limit of 300 ms is a tenth of the server's delay of 3000 ms, so the limit is sure to run
    // out first.
    void aListingThatTakesTooLongFails() {
        Timings timings;
        timings.listing = std::chrono::milliseconds(300);
        auto& c = clientWithGroup(timings);
        QVERIFY(m_server.armFault(Json{
            {"method", "GET"}, {"path", "/sync/files"}, {"kind", "delay"}, {"delay_ms", 3000}}));
        QVERIFY(runTask(c.state->fetchRemoteFileEntries(9, true)).isEmpty());
        // The text after this beginning is not fixed by the test.
        QVERIFY2(c.messages().constLast().startsWith(
                     QStringLiteral("서버 파일 목록 조회 실패: 시간 초과: ")),
                 qPrintable(c.messages().constLast()));
    }

    // A listing that arrives after another group was chosen does not replace the new group's.
    void aListingForAFolderNoLongerSelectedIsDropped() {
        auto& c = clientWithGroup();
        c.state->syncFolderId = 9;
        armListing(R"([{"id": 1, "relative_path": "old-group.txt", "uploader_member_id": 2}])");
        // Stands for what the new group already shows; it must outlive the answer for folder 9.
        c.state->remoteFiles = {RemoteFileEntry{5, QStringLiteral("new-group.txt"), 2}};
        // The task is kept in a variable so that the folder id can change before runTask() brings
        // it to its end.
        auto refresh = c.state->refreshRemoteFiles(true);
        c.state->syncFolderId = 10; // what a group choice does while the listing is on its way
        runTask(std::move(refresh));
        QCOMPARE(c.state->remoteFiles.size(), 1);
        // The size alone would not tell the two lists apart, because the armed answer also has
        // exactly one entry.
        QCOMPARE(c.state->remoteFiles.at(0).relativePath, QStringLiteral("new-group.txt"));
    }
};

QTEST_GUILESS_MAIN(TestServerFolder)
#include "tst_server_folder.moc"
