// The group list, the selection with its folder sequence, and the members, against the real
// reference server over HTTPS with the SQLite store and real folders in a temporary home.
#include "devserver_fixture.h"
#include "integration_test_case.h"
#include "run_task.h"
#include "sync/folder_settings.h"
#include "sync/folder_watch.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace ostrel;
using ostrel::test::runTask;
using Json = nlohmann::ordered_json;

// Drives the client state through refreshing the group list, choosing a group and loading its
// members, then checks the state, the local store, the disk and the recorded requests. A test
// first creates accounts and groups on the server, then builds a client for one account and runs
// the state's coroutines to their end with runTask. Unusual answers come from faults armed on the
// server ahead of the request they replace. One server process serves the whole class, so the
// tests make their own accounts and groups and take ids from those calls.
class TestGroupList : public test::IntegrationTestCase {
    Q_OBJECT

public:
    TestGroupList() : IntegrationTestCase(QStringLiteral("grouper")) {}

private:
    // Stops the whole run through qFatal when creation fails, since QVERIFY expands to a plain
    // return and cannot be used in a function that returns a value. A parent of nullopt makes a
    // top-level group.
    qint64 newGroup(const QString& name, std::optional<qint64> parent,
                    const QList<std::pair<qint64, QString>>& members) {
        const std::optional<qint64> id = m_server.createGroup(name, parent, members);
        if (!id)
            qFatal("the reference server refused to create a group");
        return *id;
    }

    // Holds one client at a time: a second call replaces the first, and references from the
    // earlier call then dangle. Tests call it after setting up the account and groups that the
    // client is to find.
    test::ClientFixture& client(const test::DevServerFixture::Account& account) {
        m_client = std::make_unique<test::ClientFixture>(m_server, account);
        return *m_client;
    }

    // Spells out the expected path independently of the client, so a changed folder layout shows
    // up as a failure. Group 7 gives Documents/Ostrel/groups/group_7 under the temporary home.
    QString defaultFolder(qint64 groupId) const {
        return m_home->filePath(QStringLiteral("Documents/Ostrel/groups/group_%1").arg(groupId));
    }

    // Puts a file on the server directly, past the client under test, so it can act for another
    // account and leaves no trace in the client's recorded requests. The result is true for a 2xx
    // status only; callers have to check it, or a refused upload would surface later as a puzzling
    // file count.
    bool upload(const test::DevServerFixture::Account& account, qint64 folderId,
                const QString& relativePath, const QByteArray& content) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("member_id"), QString::number(account.id));
        query.addQueryItem(QStringLiteral("folder_id"), QString::number(folderId));
        query.addQueryItem(QStringLiteral("relative_path"), relativePath);
        const auto reply = m_server.request(
            "PUT", QStringLiteral("/sync/files?") + query.toString(QUrl::FullyEncoded), content,
            account.token, "application/octet-stream");
        return reply.status >= 200 && reply.status < 300;
    }

    // Keeps the order of the list, so comparing the lines also checks the order in which the
    // members are held.
    static QStringList memberLines(const QList<SyncGroupMember>& members) {
        QStringList lines;
        for (const SyncGroupMember& member : members)
            lines.append(QString::number(member.memberId) + u':' + member.role);
        return lines;
    }

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows. The server therefore outlives the single tests, while beginTest and endTest
    // frame each of them.
    void initTestCase() { QVERIFY(startServer()); }
    void init() { QVERIFY(beginTest()); }
    void cleanup() { endTest(); }
    void cleanupTestCase() { stopServer(); }

    // A long group or member list is read and converted off the window's thread: an event
    // posted to the window's thread when the answer arrives is handled before the answer's
    // content is shown.
    void answersAreReadOffTheWindowsThread_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("groups") << "/groups";
        // The group's id is unknown while the table is built, because the group is created in the
        // test body, hence the wildcard in the path.
        QTest::newRow("members") << "/groups/*/members";
    }
    void answersAreReadOffTheWindowsThread() {
        QFETCH(QString, path);
        const bool groups = path == u"/groups";
        constexpr int kListed = 20000;
        const auto me = newAccount();
        const qint64 team = newGroup(QStringLiteral("설계팀"), std::nullopt, {{me.id, "owner"}});
        // Long, as a member of very many groups, or of a very large group, gets (short names, as
        // the server takes at most 1 MiB for the fault).
        Json list = Json::array();
        // The ids start one past the real group or account and need not exist on the server. A
        // member entry with a five-digit id takes about 36 bytes, so 20000 of them come to roughly
        // 720,000 bytes, below the 1 MiB limit.
        for (int i = 1; i <= kListed; ++i) {
            if (groups)
                list.push_back({{"id", team + i}, {"name", "g"}});
            else
                list.push_back({{"member_id", me.id + i}, {"role", "member"}});
        }
        QVERIFY(m_server.armFault({{"method", "GET"},
                                   {"path", path.toStdString()},
                                   {"kind", "status"},
                                   {"status", 200},
                                   {"body", list.dump()},
                                   {"content_type", "application/json"}}));
        test::ClientFixture& c = client(me);
        // Stays empty until the posted event has run, which keeps "never handled" apart from
        // "handled while 0 entries were shown". The last check therefore also fails if no matching
        // answer came.
        std::optional<qsizetype> shownWhenHandled;
        c.transport->onAnswer = [&](const HttpRequest& request, const HttpResponse&) {
            const bool matches = groups ? request.url.path() == u"/groups"
                                        : request.url.path().endsWith(u"/members");
            // Once a size is recorded, later matching answers are ignored, so an answer arriving
            // after the list is filled cannot overwrite the first reading.
            if (!matches || shownWhenHandled)
                return;
            // The queued connection makes the lambda wait for the event loop of the thread that
            // owns the state, instead of running inside this callback. Were the answer converted
            // on that thread before it returned to its loop, the lambda would find 20000 entries,
            // not 0.
            QMetaObject::invokeMethod(
                c.state.get(),
                [&] {
                    shownWhenHandled =
                        groups ? c.state->groups.size() : c.state->groupMembers.size();
                },
                Qt::QueuedConnection);
        };
        if (groups) {
            runTask(c.state->refreshGroups());
            QCOMPARE(c.state->groups.size(), kListed);
        } else {
            // Setting the id by hand lets the details be requested without a list refresh first,
            // so the armed member answer is the first one this client reads.
            c.state->groupId = team;
            runTask(c.state->refreshGroupDetails());
            QCOMPARE(c.state->groupMembers.size(), kListed);
        }
        QCOMPARE(shownWhenHandled, std::optional<qsizetype>(0));
    }

    void refreshSelectsAGroupAndPreparesItsFolder() {
        const auto me = newAccount();
        const auto other = newAccount();
        // An unusual quota set on the server shows that accountQuotaBytes below is read from
        // there.
        QVERIFY(m_server.setQuota(me.id, 5000000));
        const qint64 team = newGroup(QStringLiteral("설계팀"), std::nullopt,
                                     {{me.id, QStringLiteral("owner")}, {other.id, "member"}});
        const qint64 sub = newGroup(QStringLiteral("하위"), team, {{me.id, "member"}});
        auto& c = client(me);

        runTask(c.state->refreshGroups());

        // Both groups come in the server's order, and with no earlier choice the first one, the
        // parent, is selected. The subgroup is there to check that parentId is carried over.
        QCOMPARE(c.state->groups.size(), 2);
        QCOMPARE(c.state->groups.at(0).id, team);
        QCOMPARE(c.state->groups.at(1).parentId, team);
        QCOMPARE(c.state->groupId, team);
        QCOMPARE(c.state->selectedGroupName, QStringLiteral("설계팀"));
        QVERIFY(!c.state->loadingGroups);
        const QString folder = defaultFolder(team);
        QCOMPARE(c.state->localFolderPath, folder);
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(c.state->syncFolderId);
        // Folder id and path are stored under keys made from the group's id, so each group keeps
        // its own registration and can take it up again when selected later.
        QCOMPARE(c.store->getString(groupSyncFolderIdKey(team)),
                 QString::number(*c.state->syncFolderId));
        QCOMPARE(c.store->getString(groupFolderPathKey(team)), folder);
        QCOMPARE(c.state->accountQuotaBytes, 5000000);
        QCOMPARE(memberLines(c.state->groupMembers),
                 (QStringList{QStringLiteral("%1:owner").arg(me.id),
                              QStringLiteral("%1:member").arg(other.id)}));
        QVERIFY(c.state->canCleanRemoteFiles());
        // The full list is compared, so an extra message or another order fails: registration,
        // then a scan of the still empty folder, then the start of the watch.
        QCOMPARE(c.messages(), (QStringList{QStringLiteral("서버 동기화 폴더 등록 완료"),
                                            QStringLiteral("폴더 스캔 완료: 0개 파일"),
                                            QStringLiteral("비동기 동기화 감시 시작: ") + folder}));
        QCOMPARE(c.state->folderWatchSubscription->folder(), folder);
        Q_UNUSED(sub);

        // A second refresh keeps the registered folder and shows both sides' files.
        const qint64 folderId = *c.state->syncFolderId;
        // Uploaded by the other member, so that uploaderMemberId can be told apart from the
        // signed-in account's id.
        QVERIFY(upload(other, folderId, QStringLiteral("docs/plan.txt"), "plan"));
        // Opening for writing and closing leaves an empty file, which is enough for the folder
        // scan to list it.
        QFile local(folder + QStringLiteral("/local.txt"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.close();

        runTask(c.state->refreshGroups());

        // The count covers both refreshes: the first registers the folder and the second sends no
        // further POST.
        QCOMPARE(c.transport->sent("POST", QStringLiteral("/folders")).size(), 1);
        QCOMPARE(c.state->syncFolderId, folderId);
        QCOMPARE(c.state->localFiles.size(), 1);
        QCOMPARE(c.state->localFiles.at(0).relativePath, QStringLiteral("local.txt"));
        QCOMPARE(c.state->remoteFiles.size(), 1);
        QCOMPARE(c.state->remoteFiles.at(0).relativePath, QStringLiteral("docs/plan.txt"));
        QCOMPARE(c.state->remoteFiles.at(0).uploaderMemberId, other.id);
        // The text "plan" is 4 bytes and is the one file on the server; local.txt counts on the
        // local side alone.
        QCOMPARE(c.state->groupUsedBytes, 4);
        QCOMPARE(c.state->groupFileCount, 1);
    }

    void choosingAGroupRunsItsSequence() {
        const auto me = newAccount();
        const qint64 team = newGroup(QStringLiteral("A"), std::nullopt, {{me.id, "owner"}});
        const qint64 other = newGroup(QStringLiteral("B"), std::nullopt, {{me.id, "member"}});
        auto& c = client(me);
        runTask(c.state->refreshGroups());
        QCOMPARE(c.state->groupId, team);
        const qint64 teamFolder = *c.state->syncFolderId;

        // Only the id and name are filled in, so the folder id expected below cannot come from the
        // chosen group itself.
        SyncGroup chosen;
        chosen.id = other;
        chosen.name = QStringLiteral("B");
        runTask(c.state->selectGroup(chosen));

        QCOMPARE(c.state->groupId, other);
        QCOMPARE(c.store->getString(QStringLiteral("group_id")), QString::number(other));
        QCOMPARE(c.state->localFolderPath, defaultFolder(other));
        QVERIFY(QFileInfo(defaultFolder(other)).isDir());
        // The id is tested for presence before it is dereferenced. It must differ from A's, or
        // files of one group would be synchronized into the other's folder.
        QVERIFY(c.state->syncFolderId && *c.state->syncFolderId != teamFolder);
        QCOMPARE(memberLines(c.state->groupMembers),
                 QStringList{QStringLiteral("%1:member").arg(me.id)});
        // The right follows the role in the group now selected: owner in A, but plain member in B.
        QVERIFY(!c.state->canCleanRemoteFiles());
        QCOMPARE(c.state->folderWatchSubscription->folder(), defaultFolder(other));

        // Back to the first group: its stored folder id is used, nothing is registered again.
        chosen.id = team;
        chosen.name = QStringLiteral("A");
        runTask(c.state->selectGroup(chosen));
        QCOMPARE(c.state->syncFolderId, teamFolder);
        // Two registrations in all, one for A and one for B; returning to A adds none.
        QCOMPARE(c.transport->sent("POST", QStringLiteral("/folders")).size(), 2);
    }

    void refusedMemberRequestKeepsPreviousMembers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // A detail in the error body becomes the message text. Without a body, as in the next row,
        // the text is built from the status, 502 giving "API 502".
        QTest::newRow("refused") << 403 << QStringLiteral("{\"detail\": \"Not a member\"}")
                                 << QStringLiteral("그룹 상세 불러오기 실패: Not a member");
        QTest::newRow("refused without a body")
            << 502 << QString()
            << QStringLiteral("그룹 상세 불러오기 실패: API 502 오류가 발생했습니다.");
        // The status is 200 and the first member is readable, yet one entry without member_id
        // makes the whole answer count as failed.
        QTest::newRow("one member without member_id")
            << 200 << QStringLiteral("{\"members\": [{\"member_id\": 1}, {\"role\": \"owner\"}]}")
            << QStringLiteral(
                   "그룹 상세 불러오기 실패: FormatException: Member without a readable member_id");
    }
    void refusedMemberRequestKeepsPreviousMembers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const auto me = newAccount();
        const qint64 team = newGroup(QStringLiteral("A"), std::nullopt, {{me.id, "admin"}});
        auto& c = client(me);
        runTask(c.state->refreshGroups());
        // A copy taken before the failing request. As it holds the admin entry, keeping it is also
        // what leaves the clean-up right in place below.
        const QList<SyncGroupMember> before = c.state->groupMembers;
        QCOMPARE(before.size(), 1);

        // Armed only after the first refresh, which has to succeed so that there are members to
        // keep.
        QVERIFY(m_server.armFault(
            Json{{"method", "GET"},
                 {"path", QStringLiteral("/groups/%1/members").arg(team).toStdString()},
                 {"kind", "status"},
                 {"status", status},
                 {"body", body.toStdString()}}));
        runTask(c.state->refreshGroupDetails());

        QCOMPARE(c.state->groupMembers, before);
        QVERIFY(c.state->canCleanRemoteFiles());
        QCOMPARE(c.messages().constLast(), expected);
    }

    void failedRefreshKeepsTheListAndSelection() {
        const auto me = newAccount();
        newGroup(QStringLiteral("A"), std::nullopt, {{me.id, "owner"}});
        auto& c = client(me);
        runTask(c.state->refreshGroups());
        const QList<SyncGroup> before = c.state->groups;
        const std::optional<qint64> selected = c.state->groupId;

        // The answer to the list request is not JSON, so reading it fails although the server was
        // reached.
        QVERIFY(
            m_server.armFault(Json{{"method", "GET"}, {"path", "/groups"}, {"kind", "non_json"}}));
        runTask(c.state->refreshGroups());

        QCOMPARE(c.state->groups, before);
        QCOMPARE(c.state->groupId, selected);
        // The loading flag has to drop on the failure path too, or the list would go on showing as
        // loading.
        QVERIFY(!c.state->loadingGroups);
        // Only the prefix is fixed, since the reason after it comes from the failed read; the full
        // message is printed if the check fails.
        QVERIFY2(c.messages().constLast().startsWith(QStringLiteral("그룹 목록 불러오기 실패: ")),
                 qPrintable(c.messages().constLast()));
    }

    // Once the screen is closed nothing more is sent: not the rest of a refresh in flight, and
    // not a later request, which has no server address left to go to but the built-in one.
    void closingTheScreenStopsFurtherRequests() {
        const auto me = newAccount();
        newGroup(QStringLiteral("A"), std::nullopt, {{me.id, "owner"}});
        auto& c = client(me);
        runTask(c.state->refreshGroups());
        // With a folder registered, the calls after closing cannot stay silent merely because
        // there is no folder to ask about.
        QVERIFY(c.state->syncFolderId);
        c.transport->requests.clear();

        // A QCoro task starts running when it is called, so the list request is already out before
        // anything awaits the task. Closing the state now catches the refresh halfway, and runTask
        // then lets the remainder finish.
        QCoro::Task<> inFlight = c.state->refreshGroups();
        QCOMPARE(c.transport->requests.size(), 1);
        c.state->dispose();
        runTask(std::move(inFlight));
        runTask(c.state->refreshGroupDetails());
        runTask(c.state->refreshRemoteFiles(true));
        runTask(c.state->refreshStorageUsage());

        // Still the single request sent before closing; neither the resumed refresh nor the three
        // later calls added one.
        QCOMPARE(c.transport->requests.size(), 1);
    }

    // With an empty list and nothing chosen earlier, the refresh stops at the folder step with one
    // message and does not go on to list remote files.
    void noGroupsAndNoSelectionEndsAtTheFolder() {
        const auto me = newAccount();
        auto& c = client(me);
        runTask(c.state->refreshGroups());
        QVERIFY(c.state->groups.isEmpty());
        QVERIFY(!c.state->groupId);
        QCOMPARE(c.messages(), QStringList{QStringLiteral(
                                   "그룹 목록 불러오기 실패: 동기화할 그룹을 먼저 선택해주세요.")});
        QVERIFY(c.transport->sent("GET", QStringLiteral("/sync/files")).isEmpty());
    }

    // How a refresh settles the selection from the list, the body's preference and an earlier
    // choice. The answers come from the server's fault table; the ids need not exist there.
    void selectionSettles_data() {
        // Streamed values must have exactly the column's type, which Qt Test checks at run time,
        // so the qint64 cells are written with the LL suffix.
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("restored"); // -1: nothing selected before
        QTest::addColumn<QList<qint64>>("listed");
        QTest::addColumn<qint64>("selected"); // -1: none
        QTest::addColumn<QString>("name");
        QTest::newRow("one group object")
            << R"({"id": 5, "name": "five"})" << -1LL << QList<qint64>{5} << 5LL << "five";
        QTest::newRow("current group missing from the list goes first")
            << R"({"groups": [{"id": 1, "name": "one"}], "current_group": {"id": 9, "name": "nine"}})"
            << -1LL << QList<qint64>{9, 1} << 9LL << "nine";
        QTest::newRow("preferred id in the list")
            << R"({"groups": [{"id": 1, "name": "one"}, {"id": 4, "name": "four"}], "current_group_id": "4"})"
            << -1LL << QList<qint64>{1, 4} << 4LL << "four";
        // Id 4 is preferred but not listed, so the selection falls back to group 1 instead of
        // pointing at a group the list does not show.
        QTest::newRow("preferred id not in the list: the first group")
            << R"({"groups": [{"id": 1, "name": "one"}], "selected_group_id": 4})" << -1LL
            << QList<qint64>{1} << 1LL << "one";
        QTest::newRow("an earlier choice wins over the preference")
            << R"({"groups": [{"id": 1, "name": "one"}, {"id": 4, "name": "four"}], "current_group_id": 4})"
            << 1LL << QList<qint64>{1, 4} << 1LL << "one";
        QTest::newRow("an empty list keeps the earlier choice")
            << R"([])" << 3LL << QList<qint64>{} << 3LL << "earlier";
    }
    void selectionSettles() {
        QFETCH(QString, body);
        QFETCH(qint64, restored);
        QFETCH(QList<qint64>, listed);
        const auto me = newAccount();
        auto& c = client(me);
        // Stands in for a choice made before the refresh. The name "earlier" occurs in no answer,
        // so it survives only if the refresh leaves the name alone, as with the empty list; where
        // group 1 is listed, it gives way to "one".
        if (restored >= 0) {
            c.state->groupId = restored;
            c.state->selectedGroupName = QStringLiteral("earlier");
        }
        QVERIFY(m_server.armFault(Json{{"method", "GET"},
                                       {"path", "/groups"},
                                       {"kind", "status"},
                                       {"status", 200},
                                       {"body", body.toStdString()}}));
        runTask(c.state->refreshGroups());

        QList<qint64> ids;
        for (const SyncGroup& group : std::as_const(c.state->groups))
            ids.append(group.id);
        // Compares order as well as content, which matters where the current group 9 is put ahead
        // of the listed group 1.
        QCOMPARE(ids, listed);
        QTEST(c.state->groupId.value_or(-1), "selected");
        QTEST(c.state->selectedGroupName, "name");
    }
};

// Creates a QCoreApplication without a window system, whose event loop the coroutines and queued
// calls need.
QTEST_GUILESS_MAIN(TestGroupList)
#include "tst_group_list.moc"
