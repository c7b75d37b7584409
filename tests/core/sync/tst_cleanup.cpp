// Server clean-up and deletion of own files against the real reference server: server files
// go, local files always stay.
#include "integration_test_case.h"
#include "sync_session.h"

#include <QDirIterator>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {
const QString kCleanTitle = QStringLiteral("서버 파일 정리");
const QString kCleanText = QStringLiteral(
    "현재 로컬 폴더에 없는 서버 파일을 그룹 공유 목록에서 삭제 처리합니다. 계속할까요?");

// Lists the files below the folder as sorted relative paths, hidden ones included, so that two
// calls can be compared directly. The manifest is left out, so a change to it does not count as a
// change to the user's files. The folder must come without a trailing slash, because one character
// after it is cut off: "/tmp/x/docs/a.txt" in "/tmp/x" gives "docs/a.txt".
QStringList localTree(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size() + 1));
    files.removeAll(QStringLiteral(".ostrel/manifest.json"));
    // QDirIterator promises no order, so the comparisons need the sort.
    files.sort();
    return files;
}
} // namespace

// The server is started once for the whole class, while each test and each data row gets a new
// session from init(). Tests drive s->state, answer its dialogs through s->ui and then compare the
// log, the server's files and the local folder.
class TestCleanup : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cleanDeletesOnlyServerFilesMissingLocally();
    void cleanNeedsRole_data();
    void cleanNeedsRole();
    void cleanCancelled();
    void cleanListingRefused();
    void massDeletionAsksAgain_data();
    void massDeletionAsksAgain();
    void deleteSelectedKeepsLocalCopies();
    void deleteSelectedWithOnlyOthersFiles();
    void deleteSelectedCancelled();
    void deleteSelectedLeavesUnsentEditsUnsynced_data();
    void deleteSelectedLeavesUnsentEditsUnsynced();
    void selectionOperations();

private:
    void useRole(const QString& role);
    void prepareOwnAndOthersFiles();
    std::unique_ptr<SyncSession> s;
    // A second group member, in whose name files are uploaded that are not this user's own. It is
    // added anew with each session.
    std::optional<DevServerFixture::Account> bob;
};

void TestCleanup::initTestCase() {
    // A failure here makes Qt Test skip the test functions, which could not run without the
    // server.
    QVERIFY(startServer());
}

void TestCleanup::init() {
    useRole(QStringLiteral("owner"));
}

// Builds a session with a registered folder for the given role. init() calls it with the owner
// role, and cleanNeedsRole() calls it again to replace that session with one for another role.
void TestCleanup::useRole(const QString& role) {
    s = std::make_unique<SyncSession>(m_server);
    QVERIFY2(s->start({}, role), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    bob = s->addMember(QStringLiteral("bob"), QStringLiteral("member"));
    QVERIFY(bob);
    runTask(s->state->refreshGroupDetails());
    // Setting up the session may log lines of its own. Clearing them lets tests compare the
    // complete log with the messages they expect.
    s->state->activityLog.clear();
}

void TestCleanup::cleanup() {
    s.reset();
}

void TestCleanup::cleanDeletesOnlyServerFilesMissingLocally() {
    s->write(QStringLiteral("a.txt"), "a");
    s->write(QStringLiteral("b.txt"), "b");
    // Differs from the server's Docs/A.txt only in case. Paths are compared exactly, so this local
    // file does not keep the server's one from being deleted.
    s->write(QStringLiteral("docs/a.txt"), "lower case here");
    QVERIFY(s->serverUpload(QStringLiteral("a.txt"), "a"));
    QVERIFY(s->serverUpload(QStringLiteral("b.txt"), "b"));
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    QVERIFY(s->serverUpload(QStringLiteral("Docs/A.txt"), "other case on the server"));
    // The clean-up is not limited to own uploads: bob's file is missing locally and goes too.
    QVERIFY(s->serverUpload(QStringLiteral("bobs.txt"), "uploaded by bob", bob));
    const QStringList before = localTree(s->folder);

    runTask(s->state->cleanRemoteFilesMissingLocally());
    QCOMPARE(s->ui.confirmations.size(), 1);
    const ConfirmRequest& dialog = s->ui.confirmations.first();
    QCOMPARE(dialog.title, kCleanTitle);
    QCOMPARE(dialog.message, kCleanText);
    QCOMPARE(dialog.cancelLabel, QStringLiteral("취소"));
    QCOMPARE(dialog.confirmLabel, QStringLiteral("정리"));

    // Three of five files are deleted: c.txt, Docs/A.txt and bobs.txt. That is more than half but
    // not more than ten, so the first dialog is the only question.
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(s->lastMessages(2), (QStringList{QStringLiteral("서버 파일 정리 완료: 3개"),
                                              QStringLiteral("서버 파일 정리 완료: 삭제 3개")}));
    QCOMPARE(localTree(s->folder), before);

    // Nothing left to delete.
    runTask(s->state->cleanRemoteFilesMissingLocally());
    QCOMPARE(s->messages().last(), QStringLiteral("서버 파일 정리 완료: 삭제 0개"));
    // The second run adds only the line with 0, so the line that reports three deleted files still
    // occurs once.
    QCOMPARE(s->countLogged(QStringLiteral("서버 파일 정리 완료: 3개")), 1);
}

void TestCleanup::cleanNeedsRole_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("member") << "member" << false;
    // The role still counts as admin despite its capital letter and the blanks around it.
    QTest::newRow("admin in capitals with blanks") << " Admin " << true;
    QTest::newRow("manager") << "manager" << true;
}

void TestCleanup::cleanNeedsRole() {
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    useRole(role);
    // The file has no local copy, so there is something to delete, and the result differs between
    // an allowed and a refused clean-up.
    QVERIFY(s->serverUpload(QStringLiteral("gone-locally.txt"), "x"));
    runTask(s->state->cleanRemoteFilesMissingLocally());
    if (allowed) {
        QCOMPARE(s->ui.confirmations.size(), 1);
        // The one file is the whole server folder, so the mass deletion rule applies as well; the
        // session's preset answer lets it pass.
        QCOMPARE(s->serverPaths(), QStringList());
    } else {
        // The refusal is the only line in the log and comes without a dialog, so a member is not
        // asked about something the role forbids.
        QCOMPARE(s->messages(),
                 QStringList{QStringLiteral(
                     "서버 정리 불가: 그룹 소유자 또는 관리자만 실행할 수 있습니다.")});
        QCOMPARE(s->ui.confirmations.size(), 0);
        QCOMPARE(s->serverPaths(), QStringList{"gone-locally.txt"});
    }
}

void TestCleanup::cleanCancelled() {
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    s->ui.confirmAnswer = false;
    runTask(s->state->cleanRemoteFilesMissingLocally());
    QCOMPARE(s->messages(), QStringList{QStringLiteral("서버 파일 정리 취소")});
    // The request log is checked besides the listing, because a deletion that was sent but failed
    // would leave the listing unchanged.
    QCOMPARE(s->serverLog().count("devserver: DELETE"), 0);
    QCOMPARE(s->serverPaths(), QStringList{"c.txt"});
}

void TestCleanup::cleanListingRefused() {
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    // Armed after the upload, so that only the clean-up meets it. The detail text of the JSON body
    // is what the failure message must show.
    QVERIFY(s->server.armFault({{"method", "GET"},
                                {"path", "/sync/files"},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "목록을 읽을 수 없습니다"})"},
                                {"content_type", "application/json"}}));
    runTask(s->state->cleanRemoteFilesMissingLocally());
    // Without a listing nothing may be deleted. The run still ends with its closing line, which
    // then counts 0.
    QCOMPARE(s->lastMessages(2),
             (QStringList{QStringLiteral("서버 파일 정리 실패: 목록을 읽을 수 없습니다"),
                          QStringLiteral("서버 파일 정리 완료: 삭제 0개")}));
    QCOMPARE(s->serverPaths(), QStringList{"c.txt"});
}

// A clean-up that would delete all of the server folder, or more than half of it and more than
// ten files, asks a second time with the exact number, counted from the listing it deletes from.
void TestCleanup::massDeletionAsksAgain_data() {
    QTest::addColumn<int>("serverCount");
    QTest::addColumn<int>("localCount");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    // Three is far below ten, but deleting everything is enough by itself to ask again.
    QTest::newRow("all three server files, yes") << 3 << 0 << true << true;
    // 20 - 9 = 11 files go: 22 is more than 20, and 11 is more than ten, so both conditions hold.
    QTest::newRow("11 of 20 (more than half, more than ten), yes") << 20 << 9 << true << true;
    // 19 - 9 = 10 files go. Twice that is 20, more than 19, but ten is not more than ten.
    QTest::newRow("10 of 19 (more than half, not more than ten)") << 19 << 9 << true << false;
    // 24 - 12 = 12 files go, which is more than ten, but twice that is 24 and so not more than
    // half.
    QTest::newRow("12 of 24 (exactly half)") << 24 << 12 << true << false;
    QTest::newRow("a few: 2 of 5") << 5 << 3 << true << false;
    QTest::newRow("all twelve, no") << 12 << 0 << false << true;
}

void TestCleanup::massDeletionAsksAgain() {
    QFETCH(int, serverCount);
    QFETCH(int, localCount);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    for (int i = 0; i < serverCount; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(s->serverUpload(name, "x"));
        // The first localCount names also exist locally, and the rest are due for deletion. With
        // 20 and 9, f00.txt to f08.txt stay and f09.txt to f19.txt go.
        if (i < localCount)
            s->write(name, "x");
    }
    s->ui.massDeletionAnswer = answer;

    QCoro::waitFor(s->state->cleanRemoteFilesMissingLocally());
    QCOMPARE(s->ui.confirmations.size(), 1); // the first confirmation, always
    const int deleting = serverCount - localCount;
    const qsizetype remaining = s->serverPaths().size();
    // Below the limits the deletion follows the first confirmation directly, and the answer
    // prepared for the second question is not used.
    if (!asked) {
        QCOMPARE(s->ui.massDeletions.size(), 0);
        QCOMPARE(remaining, qsizetype(localCount));
        QCOMPARE(s->messages().last(),
                 QStringLiteral("서버 파일 정리 완료: 삭제 %1개").arg(deleting));
        return;
    }
    QCOMPARE(s->ui.massDeletions.size(), 1);
    const MassDeletionRequest& request = s->ui.massDeletions.first();
    QCOMPARE(request.count, qint64(deleting));
    // The total is the number of files on the server, not the number to delete: for 20 and 9 the
    // request holds count 11 and total 20.
    QCOMPARE(request.total, qint64(serverCount));
    QCOMPARE(request.groupName, QStringLiteral("설계팀"));
    QCOMPARE(request.localFolder, s->folder);
    if (answer) {
        // The number asked about is the number deleted.
        QCOMPARE(remaining, qsizetype(localCount));
        QCOMPARE(s->lastMessages(2),
                 (QStringList{QStringLiteral("서버 파일 정리 완료: %1개").arg(deleting),
                              QStringLiteral("서버 파일 정리 완료: 삭제 %1개").arg(deleting)}));
    } else {
        QCOMPARE(remaining, qsizetype(serverCount));
        // A no to the second question logs the same line as a no to the first one, and no
        // completion line may follow.
        QCOMPARE(s->messages().last(), QStringLiteral("서버 파일 정리 취소"));
        QVERIFY(!s->loggedStartingWith(QStringLiteral("서버 파일 정리 완료")));
        QCOMPARE(s->serverLog().count("devserver: DELETE"), 0);
    }
}

// Leaves four files that are the same on both sides: a.txt, b.txt and c.txt uploaded by this user,
// and bobs.txt uploaded by bob. The selection tests start from here with an empty log.
void TestCleanup::prepareOwnAndOthersFiles() {
    s->write(QStringLiteral("a.txt"), "a");
    s->write(QStringLiteral("b.txt"), "b");
    s->write(QStringLiteral("c.txt"), "c");
    runTask(s->state->syncNow());
    // Uploaded after the sync and in bob's name, so that the server has him as the uploader. The
    // local copy with the same content is written next.
    QVERIFY(s->serverUpload(QStringLiteral("bobs.txt"), "from bob", bob));
    s->write(QStringLiteral("bobs.txt"), "from bob");
    // The sync ran before bobs.txt existed. Reading the folder and the server listing again brings
    // the file into the state, so that it can be selected like the others.
    runTask(s->state->scanFolder());
    runTask(s->state->refreshRemoteFiles(true));
    s->state->activityLog.clear();
}

void TestCleanup::deleteSelectedKeepsLocalCopies() {
    prepareOwnAndOthersFiles();
    s->state->toggleSyncedFileSelected(QStringLiteral("a.txt"));
    s->state->setSyncedFileSelected(QStringLiteral("bobs.txt"), true);
    s->state->setSyncedFileSelected(QStringLiteral("b.txt"), true);

    runTask(s->state->deleteSelectedSyncedFiles());
    QCOMPARE(s->ui.confirmations.size(), 1);
    const ConfirmRequest& dialog = s->ui.confirmations.first();
    QCOMPARE(dialog.title, QStringLiteral("선택 파일 삭제"));
    // Three files are selected but the dialog speaks of two, because bobs.txt belongs to another
    // member and is left out before the question.
    QCOMPARE(dialog.message, QStringLiteral("선택한 내 동기화 파일 2개를 서버 공유 목록에서만 "
                                            "삭제합니다. 로컬 파일은 유지됩니다."));
    QCOMPARE(dialog.cancelLabel, QStringLiteral("취소"));
    QCOMPARE(dialog.confirmLabel, QStringLiteral("삭제"));

    QCOMPARE(s->serverPaths(), (QStringList{"bobs.txt", "c.txt"}));
    QCOMPARE(localTree(s->folder), (QStringList{"a.txt", "b.txt", "bobs.txt", "c.txt"}));
    // The whole selection is cleared, including bobs.txt, which was not deleted.
    QVERIFY(s->state->selectedSyncedPaths.isEmpty());
    QCOMPARE(s->messages().last(), QStringLiteral("선택 파일 서버 삭제 완료: 2개, 로컬 파일 유지"));

    // The local copies are unchanged but missing on the server: the next sync sends them.
    runTask(s->state->syncNow());
    // All four local files are counted, but only a.txt and b.txt are changes; c.txt and bobs.txt
    // are still on the server with the same content.
    QVERIFY(s->logged(QStringLiteral("지금 동기화 완료: 로컬 파일 4개, 변경 2개, 업로드 2개")));
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "b.txt", "bobs.txt", "c.txt"}));
}

void TestCleanup::deleteSelectedWithOnlyOthersFiles() {
    prepareOwnAndOthersFiles();
    s->state->setSyncedFileSelected(QStringLiteral("bobs.txt"), true);
    runTask(s->state->deleteSelectedSyncedFiles());
    QCOMPARE(s->messages(),
             QStringList{QStringLiteral("삭제할 수 있는 내 동기화 파일이 없습니다.")});
    // With no own file left in the selection there is nothing to confirm, so a message takes the
    // place of the dialog. The selection is cleared all the same.
    QCOMPARE(s->ui.confirmations.size(), 0);
    QVERIFY(s->state->selectedSyncedPaths.isEmpty());
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "b.txt", "bobs.txt", "c.txt"}));
}

void TestCleanup::deleteSelectedCancelled() {
    prepareOwnAndOthersFiles();
    s->state->setSyncedFileSelected(QStringLiteral("a.txt"), true);
    s->ui.confirmAnswer = false;
    runTask(s->state->deleteSelectedSyncedFiles());
    QCOMPARE(s->messages(), QStringList{QStringLiteral("선택 파일 삭제 취소")});
    // Cancelling keeps the selection, unlike a finished deletion or one without own files.
    QCOMPARE(s->state->selectedSyncedPaths.values(), QStringList{"a.txt"});
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "b.txt", "bobs.txt", "c.txt"}));
}

// A deletion of own files sends no content: an edit not yet sent, in a file whose deletion the
// server refused or in any other file, is still sent by the next sync now.
void TestCleanup::deleteSelectedLeavesUnsentEditsUnsynced_data() {
    QTest::addColumn<QString>("selected");
    QTest::newRow("the edited file, its deletion refused") << "b.txt";
    QTest::newRow("another file") << "a.txt";
}

void TestCleanup::deleteSelectedLeavesUnsentEditsUnsynced() {
    QFETCH(QString, selected);
    prepareOwnAndOthersFiles();
    // The edit is made after the last scan and is not synced before the deletion runs.
    s->write(QStringLiteral("b.txt"), "b, edited");
    const qint64 b = *s->serverFileId(QStringLiteral("b.txt"));
    // The path holds the id of b.txt, so only the deletion of that file is refused. In the row
    // that selects a.txt the fault is not met, and the deletion goes through.
    QVERIFY(s->server.armFault({{"method", "DELETE"},
                                {"path", QStringLiteral("/sync/files/%1").arg(b).toStdString()},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "저장소 오류"})"},
                                {"content_type", "application/json"}}));
    s->state->setSyncedFileSelected(selected, true);
    runTask(s->state->deleteSelectedSyncedFiles());
    QVERIFY(s->loggedStartingWith(QStringLiteral("선택 파일 서버 삭제 완료: ")));
    // The fault may still be armed when a.txt was selected, so it is removed before the sync.
    s->server.clearFaults();

    runTask(s->state->syncNow());
    // If the deletion recorded the edited b.txt as already synced, the sync would skip it and the
    // server would keep the old "b".
    QCOMPARE(s->serverContent(QStringLiteral("b.txt")), QByteArray("b, edited"));
}

void TestCleanup::selectionOperations() {
    DesktopHomeState& state = *s->state;
    int updates = 0;
    connect(&state, &DesktopHomeState::changed, this, [&] { ++updates; });
    state.toggleSyncedFileSelected(QStringLiteral("x"));
    state.toggleSyncedFileSelected(QStringLiteral("y"));
    // The second toggle of x takes it out again, which leaves only y.
    state.toggleSyncedFileSelected(QStringLiteral("x"));
    QCOMPARE(state.selectedSyncedPaths.values(), QStringList{"y"});
    state.setSyncedFileSelected(QStringLiteral("z"), true);
    state.setSyncedFileSelected(QStringLiteral("z"), true);
    state.setSyncedFileSelected(QStringLiteral("y"), false);
    QCOMPARE(state.selectedSyncedPaths.values(), QStringList{"z"});
    state.clearSelectedSyncedFiles();
    QVERIFY(state.selectedSyncedPaths.isEmpty());
    // Three toggles, three set calls and one clear give seven signals. Setting z a second time
    // counts too, although the selection stays the same.
    QCOMPARE(updates, 7);

    // After dispose() the state object still exists, but selection calls must neither change it
    // nor emit a signal. The selection was empty before, so x or y would show up if a call got
    // through.
    state.dispose();
    state.toggleSyncedFileSelected(QStringLiteral("x"));
    state.setSyncedFileSelected(QStringLiteral("y"), true);
    QVERIFY(state.selectedSyncedPaths.isEmpty());
    QCOMPARE(updates, 7);
}

// The dialogs are answered by the session's ui object, so an application without a GUI is enough.
// The moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCleanup)
#include "tst_cleanup.moc"
