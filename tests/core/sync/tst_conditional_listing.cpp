// Conditional file listings: against a reference server that tags its listings (ETag) and one
// that does not, sync now and the listing refreshes give the same results and the same log
// lines, send the same requests, and see every change another member makes; with tags, an
// unchanged listing costs a 304 answer instead of a body.
#include "integration_test_case.h"
#include "sync_session.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using Json = nlohmann::ordered_json;

namespace {

// What one run of the scenario left: the log, the server's files as the client holds them, and
// per step the answers to the listing requests.
struct Outcome {
    QStringList messages;
    QStringList remoteFiles; // "path:mine" or "path:other", sorted
    QStringList ownPaths;    // the paths the client counts as the member's own, sorted
    QList<QByteArrayList> listingAnswers;
    bool askedConditionally = false;
};

QStringList describe(const QList<RemoteFileEntry>& entries, qint64 me) {
    QStringList described;
    for (const RemoteFileEntry& entry : entries)
        described.append(entry.relativePath + (entry.uploaderMemberId == me
                                                   ? QStringLiteral(":mine")
                                                   : QStringLiteral(":other")));
    described.sort();
    return described;
}

QStringList sorted(const QSet<QString>& paths) {
    QStringList list(paths.cbegin(), paths.cend());
    list.sort();
    return list;
}

// The statuses of the listing requests (GET /sync/files, not its sub-paths) in a server log.
QByteArrayList listingStatuses(const QByteArray& log) {
    QByteArrayList statuses;
    for (const QByteArray& line : log.split('\n')) {
        if (line.startsWith("devserver: GET /sync/files "))
            statuses.append(line.mid(qsizetype(sizeof "devserver: GET /sync/files ") - 1));
    }
    return statuses;
}

// The statuses of the listing requests the server logged after `mark`, once it has logged
// `count` of them (it logs a request after answering it, so a client may be ahead of its log).
QByteArrayList listingAnswers(SyncSession& s, qsizetype mark, qsizetype count) {
    QByteArrayList answers;
    const bool complete = QTest::qWaitFor(
        [&] {
            answers = listingStatuses(s.serverLog().mid(mark));
            return answers.size() >= count;
        },
        10000);
    if (!complete)
        qWarning("the server logged %lld of %lld listing requests", qint64(answers.size()),
                 qint64(count));
    return answers;
}

} // namespace

class TestConditionalListing : public IntegrationTestCase {
    Q_OBJECT

private:
    // Sync now through a folder's life: first upload, an unchanged run, a file added by another
    // member, a local edit, a file deleted on the server.
    Outcome runScenario(DevServerFixture& server) {
        Outcome outcome;
        SyncSession s(server);
        if (!s.start() || !s.registerFolder())
            qFatal("no session: %s", qPrintable(s.error));
        const std::shared_ptr<RecordingTransport> recorder = s.transport;
        const auto other = s.addMember(QStringLiteral("other"), QStringLiteral("member"));
        if (!other)
            qFatal("no second member");
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-600);

        qsizetype logMark = s.serverLog().size();
        // `ownListings`: the listing requests the step's set-up sends itself, besides the client.
        const auto step = [&](const std::function<void()>& action, qsizetype ownListings = 0) {
            const qsizetype sentBefore =
                recorder->sent("GET", QStringLiteral("/sync/files")).size();
            action();
            // The server logs a request after answering it: wait for this step's lines.
            const qsizetype sent =
                recorder->sent("GET", QStringLiteral("/sync/files")).size() - sentBefore;
            outcome.listingAnswers.append(listingAnswers(s, logMark, sent + ownListings));
            logMark = s.serverLog().size();
        };
        step([&] {
            s.write(QStringLiteral("a.txt"), "a", earlier);
            s.write(QStringLiteral("sub/b.txt"), "b", earlier);
            runTask(s.state->syncNow());
        });
        step([&] { runTask(s.state->syncNow()); });
        step([&] {
            if (!s.serverUpload(QStringLiteral("c.txt"), "c", other))
                qFatal("the other member's upload failed");
            runTask(s.state->refreshRemoteFiles(true));
            runTask(s.state->refreshRemoteFiles(true));
        });
        step([&] {
            s.write(QStringLiteral("a.txt"), "a, edited");
            runTask(s.state->syncNow());
        });
        // The deletion finds the file's id in a listing of its own.
        step(
            [&] {
                if (!s.serverDelete(QStringLiteral("sub/b.txt")))
                    qFatal("the deletion failed");
                runTask(s.state->syncNow());
            },
            1);

        for (QString message : s.messages())
            outcome.messages.append(message.replace(s.folder, QStringLiteral("<folder>")));
        outcome.remoteFiles = describe(s.state->remoteFiles, s.account.id);
        outcome.ownPaths = sorted(s.state->ownRemotePaths);
        for (const HttpRequest& request : recorder->sent("GET", QStringLiteral("/sync/files")))
            for (const auto& header : request.headers)
                outcome.askedConditionally |= header.first == "If-None-Match";
        return outcome;
    }

private slots:
    void initTestCase() { QVERIFY(startServer()); }

    void syncNowReadsTheSameWithAndWithoutTags() {
        const Outcome tagged = runScenario(m_server);
        Outcome untagged;
        {
            // While it runs, clients created meanwhile reach this server instead.
            DevServerFixture::Options options;
            options.extraArguments = {QStringLiteral("--etags"), QStringLiteral("off")};
            DevServerFixture server(options);
            QVERIFY2(server.start(), qPrintable(server.errorString()));
            untagged = runScenario(server);
        }

        QCOMPARE(tagged.messages, untagged.messages);
        QVERIFY2(tagged.messages.contains(
                     QStringLiteral("지금 동기화 완료: 로컬 파일 2개, 변경 0개, 업로드 0개")),
                 qPrintable(tagged.messages.join(u'\n')));
        QCOMPARE(tagged.messages.count(
                     QStringLiteral("지금 동기화 완료: 로컬 파일 2개, 변경 1개, 업로드 1개")),
                 2); // the edit, then the file deleted on the server
        QCOMPARE(tagged.remoteFiles, QStringList({"a.txt:mine", "c.txt:other", "sub/b.txt:mine"}));
        QCOMPARE(untagged.remoteFiles, tagged.remoteFiles);
        QCOMPARE(tagged.ownPaths, QStringList({"a.txt", "sub/b.txt"}));
        QCOMPARE(untagged.ownPaths, tagged.ownPaths);

        // Every refresh still asks the server, with or without tags.
        QCOMPARE(tagged.listingAnswers.size(), untagged.listingAnswers.size());
        for (qsizetype step = 0; step < tagged.listingAnswers.size(); ++step)
            QCOMPARE(tagged.listingAnswers[step].size(), untagged.listingAnswers[step].size());
        // Without tags every listing is a whole answer, and nothing is asked conditionally.
        QVERIFY(!untagged.askedConditionally);
        for (const QByteArrayList& answers : untagged.listingAnswers)
            QVERIFY(!answers.contains("304"));
        // With tags, the unchanged run costs no listing body at all: its three listings
        // (for the comparison, after the upload step, at the end) are answered 304.
        QCOMPARE(tagged.listingAnswers[1], QByteArrayList({"304", "304", "304"}));
        // A change by another member is fetched whole once, then the same listing is a 304.
        QCOMPARE(tagged.listingAnswers[2], QByteArrayList({"200", "304"}));
    }

    void aListingChangedByAnotherMemberIsSeen_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("a file added")
            << "add" << QStringList{"a.txt:mine", "b.txt:mine", "new.txt:other"}
            << QStringList{"a.txt", "b.txt", "new.txt"};
        // The same paths afterwards: only the entry's uploader tells the change.
        QTest::newRow("a file replaced") << "replace" << QStringList{"a.txt:other", "b.txt:mine"}
                                         << QStringList{"a.txt", "b.txt"};
        QTest::newRow("a file deleted")
            << "delete" << QStringList{"b.txt:mine"} << QStringList{"b.txt"};
    }

    void aListingChangedByAnotherMemberIsSeen() {
        QFETCH(QString, change);
        SyncSession s(m_server);
        QVERIFY2(s.start(), qPrintable(s.error));
        QVERIFY(s.registerFolder());
        const auto other = s.addMember(QStringLiteral("manager"), QStringLiteral("manager"));
        QVERIFY(other);
        QVERIFY(s.serverUpload(QStringLiteral("a.txt"), "a"));
        QVERIFY(s.serverUpload(QStringLiteral("b.txt"), "b"));

        // Held by the client, and confirmed unchanged by a 304, in both forms.
        const qsizetype start = s.serverLog().size();
        runTask(s.state->refreshRemoteFiles(true));
        QCOMPARE(listingAnswers(s, start, 1), QByteArrayList({"200"}));
        QCOMPARE(describe(s.state->remoteFiles, s.account.id),
                 QStringList({"a.txt:mine", "b.txt:mine"}));
        const qsizetype mark = s.serverLog().size();
        QCOMPARE(sorted(runTask(s.state->fetchRemoteRelativePaths(*s.state->syncFolderId))),
                 QStringList({"a.txt", "b.txt"}));
        runTask(s.state->refreshRemoteFiles(true));
        QCOMPARE(listingAnswers(s, mark, 2), QByteArrayList({"304", "304"}));

        if (change == u"add") {
            QVERIFY(s.serverUpload(QStringLiteral("new.txt"), "new", other));
        } else if (change == u"replace") {
            QVERIFY(s.serverUpload(QStringLiteral("a.txt"), "a", other));
        } else {
            const auto id = s.serverFileId(QStringLiteral("a.txt"));
            QVERIFY(id);
            QCOMPARE(
                m_server
                    .request("DELETE",
                             QStringLiteral("/sync/files/%1?member_id=%2").arg(*id).arg(other->id),
                             {}, other->token)
                    .status,
                200);
        }

        QTEST(sorted(runTask(s.state->fetchRemoteRelativePaths(*s.state->syncFolderId))), "paths");
        runTask(s.state->refreshRemoteFiles(true));
        QTEST(describe(s.state->remoteFiles, s.account.id), "entries");
        QVERIFY2(!s.loggedStartingWith(QStringLiteral("서버 파일 목록 조회 실패")),
                 qPrintable(s.messages().join(u'\n')));
    }

    // Only the last listed folder's listing is held: the listing of another group's folder
    // takes its place, so the first folder is fetched whole again afterwards.
    void onlyTheLastListedFolderIsHeld() {
        SyncSession s(m_server);
        QVERIFY2(s.start(), qPrintable(s.error));
        QVERIFY(s.registerFolder());
        QVERIFY(s.serverUpload(QStringLiteral("a.txt"), "a"));
        const qint64 first = *s.state->syncFolderId;
        const auto otherGroup =
            m_server.createGroup(QStringLiteral("기록팀"), std::nullopt, {{s.account.id, "owner"}});
        QVERIFY(otherGroup);
        s.state->groupId = *otherGroup;
        s.state->syncFolderId.reset();
        QVERIFY(s.registerFolder());
        const qint64 second = *s.state->syncFolderId;
        QVERIFY(second != first);

        const qsizetype mark = s.serverLog().size();
        for (const qint64 folder : {first, first, second, first, first}) {
            QVERIFY(!runTask(s.state->fetchRemoteFileEntries(folder, true)).isEmpty() ||
                    folder == second);
        }
        QCOMPARE(listingAnswers(s, mark, 5), QByteArrayList({"200", "304", "200", "200", "304"}));
        QCOMPARE(describe(runTask(s.state->fetchRemoteFileEntries(first, true)), s.account.id),
                 QStringList({"a.txt:mine"}));
    }

    // A 304 to a request that named no tag has no listing to stand for: a failure as before.
    void anUnaskedNotModifiedIsAFailure() {
        SyncSession s(m_server);
        QVERIFY2(s.start(), qPrintable(s.error));
        QVERIFY(s.registerFolder());
        QVERIFY(s.serverUpload(QStringLiteral("a.txt"), "a")); // a listing that is not empty
        QVERIFY(s.server.armFault(Json{{"method", "GET"},
                                       {"path", "/sync/files"},
                                       {"kind", "status"},
                                       {"status", 304},
                                       {"body", ""},
                                       {"times", 2}}));
        QVERIFY(runTask(s.state->fetchRemoteFileEntries(*s.state->syncFolderId, true)).isEmpty());
        QVERIFY(runTask(s.state->fetchRemoteRelativePaths(*s.state->syncFolderId)).isEmpty());
        const QStringList failures =
            s.messages().filter(QStringLiteral("서버 파일 목록 조회 실패: "));
        QVERIFY2(failures.size() == 2, qPrintable(s.messages().join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestConditionalListing)
#include "tst_conditional_listing.moc"
