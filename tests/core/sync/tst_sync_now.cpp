// Sync now and its upload step against the real reference server.
#include "integration_test_case.h"
#include "sync_session.h"

#include "request_helpers.h"
#include "sync/local_fs.h"
#include "sync/manifest.h"
#include "sync/temporary_name.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;

namespace {
using FileMap = QHash<QString, QString>;
using OptionalBytes = std::optional<QByteArray>;

// Builds a UTC file time that differs only in the minute, so tests order files by age with it. The
// 3 seconds and 250 milliseconds are there to show that a signature keeps fractions: at(5) is
// 2024-03-01T09:05:03.250Z. The minute must lie in 0 to 59, or QTime is invalid.
QDateTime at(int minute) {
    return QDateTime(QDate(2024, 3, 1), QTime(9, minute, 3, 250), Qt::UTC);
}

// Gives the closing log line of a complete run. The three counts are independent: finalLine(3, 3,
// 2) is a run where one changed file was refused, and finalLine(2, 2, 0) one where both files were
// new to the manifest but already on the server.
QString finalLine(int local, int changed, int uploaded) {
    return QStringLiteral("지금 동기화 완료: 로컬 파일 %1개, 변경 %2개, 업로드 %3개")
        .arg(local)
        .arg(changed)
        .arg(uploaded);
}
// While it lives, file permissions bind this thread even when it runs as root: the two
// capabilities that bypass them are dropped from the thread's effective set, and restored after.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced() {
        // If the current sets cannot be read, nothing is dropped and m_active stays false, so the
        // destructor does not write back the zeroed m_saved.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Version 3 of the interface splits the capability bits over two structs of 32 bits each.
        // Both capabilities have numbers below 32, so their bits are in the first struct. Only the
        // effective set shrinks; the permitted set keeps them, which is what allows the destructor
        // to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Has to run on the thread that built the object, because the header addresses whichever
    // thread makes the call.
    ~FilePermissionsEnforced() {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the saved sets a second time, possibly while the other object still
    // relies on the reduced ones.
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    // A pid of 0 means the calling thread, so other threads of the test process keep their
    // capabilities.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    // True only after the reduced set was really installed; it decides whether there is anything
    // to restore.
    bool m_active = false;
};
// Passes each request on, and calls `afterSend` once it has been handed to the real transport.
class AfterSendTransport : public HttpTransport {
public:
    AfterSendTransport(std::shared_ptr<HttpTransport> inner,
                       std::function<void(const HttpRequest&)> afterSend)
        : m_inner(std::move(inner)), m_afterSend(std::move(afterSend)) {}
    // Starts the inner send, runs the hook, and only then waits for the response. A QCoro task
    // begins running when it is created, so the hook acts while the request is under way rather
    // than before it starts or after it is answered.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Copied first because the request is moved into the inner transport on the next step, and
        // the hook still needs its method and body file.
        const HttpRequest copy = request;
        QCoro::Task<HttpResponse> sending = m_inner->send(std::move(request));
        m_afterSend(copy);
        // The response, or an exception from the inner transport, reaches the caller unchanged.
        co_return co_await std::move(sending);
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    // Runs for every request, so a callback that cares about one kind of request must filter for
    // itself, and must count for itself if it should act once.
    std::function<void(const HttpRequest&)> m_afterSend;
};
} // namespace

// The server is started once for the class, while each test, and each data row, gets its own
// session from init(). Tests check a run from several sides: log lines, the server's content and
// request log, the per-file record, and the manifest on disk.
class TestSyncNow : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newFileIsUploadedAndThenLeftAlone();
    void fileRemovedOnServerIsUploadedAgain();
    void refusedFileIsReportedAndOthersRecorded();
    void timeOutEndsRunWithoutFinalLineOrManifest();
    void failedRegistrationSkipsUpload();
    void unreadableFileIsReportedWithHint();
    void fileThatVanishesAfterTheScanIsSkipped();
    void lostManifestSendsNothingAlreadyUploaded();
    void failedListingSendsEverything();
    void noGroupOnlyLogs();
    void screenClosedDuringUpload_data();
    void screenClosedDuringUpload();
    void manifestLoad_data();
    void manifestLoad();
    void manifestSaveReplacesWholeFile();
    void ownTemporaryFilesAreNeverUploaded_data();
    void ownTemporaryFilesAreNeverUploaded();
    void namesThatAreNotTextAreSkippedWithALine_data();
    void namesThatAreNotTextAreSkippedWithALine();
    void cancelDuringUpload();
    void fileShortenedWhileSentIsAReadFailure();
    void refusedFileStaysUnsynced_data();
    void refusedFileStaysUnsynced();

private:
    // Runs syncNow() directly, without runBusy(). Tests that look at the busy flag, the user
    // message or cancellation wrap the call in runBusy() themselves.
    void sync() { runTask(s->state->syncNow()); }
    // Tests that need other time limits or a wrapped transport throw away the session from init()
    // and build a new one, since both have to be in place when start() is called.
    std::unique_ptr<SyncSession> s;
};

// A failure here makes Qt Test skip all the test functions, which could not run without the
// server.
void TestSyncNow::initTestCase() {
    QVERIFY(startServer());
}

// Qt Test calls this before every test function and every data row; if it fails, that test's body
// is not run.
void TestSyncNow::init() {
    s = std::make_unique<SyncSession>(m_server);
    QVERIFY2(s->start(), qPrintable(s->error));
}

void TestSyncNow::cleanup() {
    s.reset();
}

void TestSyncNow::newFileIsUploadedAndThenLeftAlone() {
    s->write(QStringLiteral("docs/회의록.txt"), "minutes", at(5));
    QList<SyncProgress::Phase> phases;
    // The phases are collected as they are signalled because the state is back at None when the
    // run returns, so looking afterwards could not show that scanning and uploading took place.
    connect(s->state.get(), &DesktopHomeState::progressChanged, this,
            [&] { phases.append(s->state->progress.phase); });

    sync();
    QVERIFY(s->logged(QStringLiteral("서버 동기화 폴더 등록 완료")));
    QVERIFY(s->logged(QStringLiteral("지금 동기화 시작: ") + s->folder));
    QVERIFY(s->logged(QStringLiteral("비동기 업로드 완료: 1개")));
    QVERIFY2(s->logged(finalLine(1, 1, 1)), qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->serverContent(QStringLiteral("docs/회의록.txt")), QByteArray("minutes"));
    // A signature is the size in bytes, a colon, and the modification time in UTC with
    // milliseconds: "minutes" has 7 bytes and at(5) supplies the rest.
    QCOMPARE(s->record(QStringLiteral("docs/회의록.txt")),
             QStringLiteral("7:2024-03-01T09:05:03.250Z"));
    QCOMPARE(QFile(localSyncManifestPath(s->folder)).exists(), true);
    QVERIFY(phases.contains(SyncProgress::Phase::Scanning));
    QVERIFY(phases.contains(SyncProgress::Phase::Uploading));
    QCOMPARE(s->state->progress.phase, SyncProgress::Phase::None);
    QCOMPARE(s->state->remoteFiles.size(), 1);

    // The second run sees one local file with an unchanged signature, so it counts 0 changed and
    // sends no PUT. The upload summary also stays at one occurrence, which shows that a run
    // without uploads does not log it.
    const qsizetype uploads = s->requestCount("PUT", "/sync/files");
    sync();
    QVERIFY(s->logged(finalLine(1, 0, 0)));
    QCOMPARE(s->requestCount("PUT", "/sync/files"), uploads);
    QCOMPARE(s->countLogged(QStringLiteral("비동기 업로드 완료: 1개")), 1);
}

void TestSyncNow::fileRemovedOnServerIsUploadedAgain() {
    s->write(QStringLiteral("a.txt"), "alpha", at(5));
    sync();
    QVERIFY(s->serverDelete(QStringLiteral("a.txt")));
    QCOMPARE(s->serverPaths(), QStringList());
    // The local record still matches the file after the server lost it. The second run can
    // therefore only find the file through the server's listing, and it counts as changed although
    // its signature is the same.
    QCOMPARE(s->record(QStringLiteral("a.txt")), s->signatureOf(QStringLiteral("a.txt")));

    sync();
    QVERIFY(s->logged(finalLine(1, 1, 1)));
    QCOMPARE(s->serverContent(QStringLiteral("a.txt")), QByteArray("alpha"));
}

void TestSyncNow::refusedFileIsReportedAndOthersRecorded() {
    QVERIFY(s->registerFolder());
    // Scan order is newest first: a, b, c.
    s->write(QStringLiteral("a.txt"), "a", at(9));
    s->write(QStringLiteral("b.txt"), "b", at(8));
    s->write(QStringLiteral("c.txt"), "c", at(7));
    // The query match confines the failure to b.txt, the middle file of the three. That c.txt
    // arrives afterwards shows that a refusal does not end the run.
    QVERIFY(s->server.armFault({{"method", "PUT"},
                                {"path", "/sync/files"},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "저장소 오류"})"},
                                {"content_type", "application/json"},
                                {"match_query", "relative_path=b.txt"}}));
    sync();
    QVERIFY(s->logged(QStringLiteral("파일 업로드 실패: b.txt 저장소 오류")));
    QVERIFY(s->logged(QStringLiteral("비동기 업로드 완료: 2개")));
    // The refused file still counts as changed, so 3 changed files give 2 uploads.
    QVERIFY(s->logged(finalLine(3, 3, 2)));
    QVERIFY(s->record(QStringLiteral("a.txt")));
    QVERIFY(!s->record(QStringLiteral("b.txt")));
    QVERIFY(s->record(QStringLiteral("c.txt")));
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "c.txt"}));

    // The manifest holds no entry for b, and the server lacks b: it is offered again.
    sync();
    // No fault is cleared before this run, so the test relies on an armed fault being used up by
    // one request. Now a and c match the manifest, and only b is counted and sent.
    QVERIFY(s->logged(finalLine(3, 1, 1)));
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "b.txt", "c.txt"}));
}

void TestSyncNow::timeOutEndsRunWithoutFinalLineOrManifest() {
    // The time limits are handed over in start(), so the session that init() already started
    // cannot be used here.
    s.reset();
    s = std::make_unique<SyncSession>(m_server);
    Timings timings;
    // The server holds the upload for 30000 ms against a limit of 1500 ms, so the limit is what
    // ends the request.
    timings.transfer = std::chrono::milliseconds(1500);
    QVERIFY2(s->start(timings), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    s->write(QStringLiteral("b.txt"), "b", at(8));
    QVERIFY(s->server.armFault({{"method", "PUT"},
                                {"path", "/sync/files"},
                                {"kind", "delay"},
                                {"delay_ms", 30000},
                                {"match_query", "relative_path=b.txt"}}));

    // Goes through runBusy() because the checks below cover what surrounds a failed run: exactly
    // one message to the user, the busy flag cleared and the progress phase reset.
    runTask(s->state->runBusy([this] { return s->state->syncNow(); }));
    QCOMPARE(s->ui.messages.size(), 1);
    QVERIFY(!s->ui.messages.first().isEmpty());
    QVERIFY(!s->loggedStartingWith(QStringLiteral("지금 동기화 완료")));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("비동기 업로드 완료")));
    QVERIFY(!QFileInfo::exists(localSyncManifestPath(s->folder)));
    QVERIFY(!s->record(QStringLiteral("b.txt")));
    QCOMPARE(s->state->busy, false);
    QCOMPARE(s->state->progress.phase, SyncProgress::Phase::None);
}

void TestSyncNow::failedRegistrationSkipsUpload() {
    s->write(QStringLiteral("a.txt"), "a", at(9));
    s->write(QStringLiteral("b.txt"), "b", at(8));
    // Registration is the first thing the server is asked to accept here, and it fails with 503.
    // The scan still takes place, so the closing line can report 2 local and 2 changed files, but
    // no PUT goes out and no manifest is written that would mark them as done.
    QVERIFY(s->server.armFault({{"method", "POST"},
                                {"path", "/folders"},
                                {"kind", "status"},
                                {"status", 503},
                                {"body", R"({"detail": "점검 중"})"},
                                {"content_type", "application/json"}}));
    sync();
    QVERIFY(s->logged(QStringLiteral("서버 동기화 폴더 등록 실패: 점검 중")));
    QVERIFY(s->logged(QStringLiteral(
        "지금 동기화 완료: 로컬 파일 2개, 변경 2개, 서버 업로드는 폴더 등록 실패로 건너뜀")));
    QVERIFY(!QFileInfo::exists(localSyncManifestPath(s->folder)));
    QCOMPARE(s->requestCount("PUT", "/sync/files"), 0);
}

void TestSyncNow::unreadableFileIsReportedWithHint() {
    s->write(QStringLiteral("a.txt"), "a", at(9));
    s->write(QStringLiteral("secret.txt"), "s", at(8));
    // With no permission bits at all, even the owner cannot open the file. Only root's
    // capabilities could, hence the guard around the run.
    QVERIFY(
        QFile::setPermissions(s->path(QStringLiteral("secret.txt")), QFileDevice::Permissions()));
    {
        // The scope ends right after the run, so the later checks and the session's removal have
        // the thread's usual capabilities again.
        const FilePermissionsEnforced enforced;
        sync();
    }
    const QStringList messages = s->messages();
    // The end of the pattern is left open because the text of the system error differs between
    // systems.
    const qsizetype failure = messages.indexOf(
        QRegularExpression(QStringLiteral("^파일 읽기 실패: secret\\.txt 권한 오류: .+")));
    QVERIFY2(failure >= 0, qPrintable(messages.join(u'\n')));
    // The hint has to follow its failure line directly. value() returns an empty string past the
    // end of the list, so a hint that is not there fails the comparison instead of asserting.
    QCOMPARE(messages.value(failure + 1), permissionHintLine());
    QVERIFY(s->logged(finalLine(2, 2, 1)));
    QVERIFY(!s->record(QStringLiteral("secret.txt")));
    QCOMPARE(s->serverPaths(), QStringList{"a.txt"});
}

// A file deleted between the scan and its upload is passed over: nothing is sent or recorded
// for it, and the others still go.
void TestSyncNow::fileThatVanishesAfterTheScanIsSkipped() {
    QVERIFY(s->registerFolder());
    s->write(QStringLiteral("a.txt"), "a", at(9));
    s->write(QStringLiteral("gone.txt"), "g", at(8));
    s->write(QStringLiteral("c.txt"), "c", at(7));
    // The scan and the upload step are called separately, not through syncNow(), to leave a gap in
    // which the file can be deleted. The list still names 3 files when the upload starts.
    const QList<LocalFileEntry> scan = runTask(s->state->scanFolder());
    QCOMPARE(scan.size(), 3);
    QVERIFY(QFile::remove(s->path(QStringLiteral("gone.txt"))));

    const QSet<QString> missingOnServer;
    const int uploaded = runTask(s->state->uploadChangedFiles(scan, missingOnServer));
    // By age gone.txt sits between a.txt and c.txt, so a count of 2 means the loop went past the
    // vanished file to the one behind it.
    QCOMPARE(uploaded, 2);
    QVERIFY(s->logged(QStringLiteral("비동기 업로드 완료: 2개")));
    QVERIFY(!s->record(QStringLiteral("gone.txt")));
    QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "c.txt"}));
}

void TestSyncNow::lostManifestSendsNothingAlreadyUploaded() {
    s->write(QStringLiteral("a.txt"), "a", at(9));
    s->write(QStringLiteral("sub/b.txt"), "b", at(8));
    sync();
    QVERIFY(QFile::remove(localSyncManifestPath(s->folder)));
    const qsizetype uploads = s->requestCount("PUT", "/sync/files");

    sync();
    // Without a manifest both files count as changed, yet neither is sent, because their upload
    // records still match and the server still lists them. The changed count and the upload count
    // thus come from different sources.
    QVERIFY(s->logged(finalLine(2, 2, 0)));
    QCOMPARE(s->requestCount("PUT", "/sync/files"), uploads);
}

void TestSyncNow::failedListingSendsEverything() {
    s->write(QStringLiteral("a.txt"), "a", at(9));
    sync();
    // Armed after the first run, so it hits the listing of the second. The file is unchanged and
    // recorded by then; it is sent again only because the client cannot tell what the server
    // holds.
    QVERIFY(s->server.armFault({{"method", "GET"},
                                {"path", "/sync/files"},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "목록 오류"})"},
                                {"content_type", "application/json"}}));
    sync();
    QVERIFY(s->logged(QStringLiteral("서버 파일 목록 조회 실패: 목록 오류")));
    QVERIFY(s->logged(finalLine(1, 1, 1)));
}

// The screen closes while the server is still taking the upload: an upload it accepts keeps its
// record, so the next start sends nothing; a refused one has none and is sent again.
void TestSyncNow::screenClosedDuringUpload_data() {
    QTest::addColumn<int>("status"); // 0: the server takes the upload
    QTest::addColumn<bool>("recorded");
    QTest::newRow("accepted: recorded, not sent again") << 0 << true;
    QTest::newRow("refused: no record, sent again") << 500 << false;
}
void TestSyncNow::screenClosedDuringUpload() {
    QFETCH(int, status);
    QFETCH(bool, recorded);
    // The screen goes as soon as the upload has left; the server answers half a second later.
    auto closeOnUpload = std::make_shared<bool>(true);
    s.reset();
    s = std::make_unique<SyncSession>(m_server);
    s->wrapTransport = [this, closeOnUpload](std::shared_ptr<HttpTransport> inner) {
        return std::make_shared<AfterSendTransport>(
            std::move(inner), [this, closeOnUpload](const HttpRequest& sent) {
                // The method is tested first, so that an earlier request, such as the folder
                // registration, does not use up the flag. Closing happens on the first PUT only.
                if (sent.method == "PUT" && std::exchange(*closeOnUpload, false))
                    s->state->dispose();
            });
    };
    QVERIFY2(s->start(), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    s->write(QStringLiteral("a.txt"), "alpha", at(5));
    // Both rows wait 500 ms, which leaves the upload unanswered when the screen goes. Status 0
    // becomes a pure delay after which the server accepts the file; 500 is answered as a refusal.
    SyncSession::Json fault{{"method", "PUT"}, {"path", "/sync/files"}, {"delay_ms", 500}};
    fault["kind"] = status == 0 ? "delay" : "status";
    if (status != 0)
        fault["status"] = status;
    QVERIFY(s->server.armFault(fault));

    sync();
    // Confirms that the callback did close the screen; otherwise the test would pass as an
    // ordinary sync.
    QVERIFY(!s->state->mounted);
    // The server logs a request after it has answered: wait for the line.
    QTRY_COMPARE(s->requestCount("PUT", "/sync/files"), 1);
    QCOMPARE(s->serverPaths().size(), recorded ? 1 : 0);
    QCOMPARE(s->record(QStringLiteral("a.txt")).has_value(), recorded);

    s->restart();
    sync();
    // Counts PUT requests over both runs: still 1 if the first was accepted, 2 if it was refused.
    // Either way the file ends up on the server with a matching record.
    QTRY_COMPARE(s->requestCount("PUT", "/sync/files"), recorded ? 1 : 2);
    QCOMPARE(s->serverPaths(), QStringList{QStringLiteral("a.txt")});
    QCOMPARE(s->record(QStringLiteral("a.txt")), s->signatureOf(QStringLiteral("a.txt")));
}

void TestSyncNow::noGroupOnlyLogs() {
    s->state->groupId.reset();
    s->write(QStringLiteral("a.txt"), "a");
    sync();
    // The whole list is compared, so a start line or any other line before the group check would
    // fail the test.
    QCOMPARE(s->messages(),
             QStringList{QStringLiteral("그룹을 먼저 선택해야 동기화할 수 있습니다.")});
    QCOMPARE(s->serverLog().count("devserver: PUT"), 0);
}

void TestSyncNow::manifestLoad_data() {
    QTest::addColumn<OptionalBytes>("content");
    QTest::addColumn<FileMap>("expected");
    QTest::addColumn<bool>("failureLine");
    // Made by the client's own writer, with a non-ASCII path among the keys, so the second row
    // checks that writing and reading agree.
    const QByteArray written = manifestText({{QStringLiteral("문서/a.txt"), "1:x"}, {"b", "2:y"}},
                                            QDateTime::currentDateTimeUtc());
    QTest::newRow("no manifest") << OptionalBytes() << FileMap() << false;
    QTest::newRow("written manifest")
        << std::optional(written) << FileMap{{QStringLiteral("문서/a.txt"), "1:x"}, {"b", "2:y"}}
        << false;
    // Half of the text is not valid JSON, which gives an empty result and a failure line. Valid
    // JSON of the wrong shape, as in the next two rows, gives an empty result without a line.
    QTest::newRow("cut off in the middle")
        << std::optional(written.left(written.size() / 2)) << FileMap() << true;
    QTest::newRow("only a list") << std::optional(QByteArray("[]")) << FileMap() << false;
    QTest::newRow("files is a list")
        << std::optional(QByteArray(R"({"files": []})")) << FileMap() << false;
    // A value that is not a string is converted, not dropped: the number 5 is read as "5".
    QTest::newRow("number value") << std::optional(QByteArray(R"({"files": {"a": 5}})"))
                                  << FileMap{{"a", "5"}} << false;
}

void TestSyncNow::manifestLoad() {
    QFETCH(OptionalBytes, content);
    QFETCH(FileMap, expected);
    QFETCH(bool, failureLine);
    // An absent value means no file at all, which must load as empty and silently. The directory
    // has to be made first because opening a file for writing does not create its parent.
    if (content) {
        QDir().mkpath(s->folder + QStringLiteral("/.ostrel"));
        QFile file(localSyncManifestPath(s->folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*content);
    }
    QCOMPARE(runTask(s->state->loadLocalSyncManifest()), expected);
    QCOMPARE(s->loggedStartingWith(QStringLiteral("로컬 동기화 기록 읽기 실패: ")), failureLine);
    // Besides the failure line, if one is due, loading must not log anything.
    QCOMPARE(s->state->activityLog.size(), failureLine ? 1 : 0);
}

void TestSyncNow::manifestSaveReplacesWholeFile() {
    const QList<std::pair<QString, QString>> many = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    runTask(s->state->saveLocalSyncManifest(many));
    const QList<std::pair<QString, QString>> one = {{"z", "9"}};
    runTask(s->state->saveLocalSyncManifest(one));
    // Three entries were saved first and one afterwards; only the second set is left, so saving
    // does not merge with what was there.
    QCOMPARE(runTask(s->state->loadLocalSyncManifest()), (QHash<QString, QString>{{"z", "9"}}));
    // Only the manifest is left in the metadata directory: no temporary file stays behind.
    QCOMPARE(QDir(s->folder + QStringLiteral("/.ostrel"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("manifest.json")});
}

void TestSyncNow::ownTemporaryFilesAreNeverUploaded_data() {
    QTest::addColumn<QString>("directory"); // "" for the folder itself
    QTest::addColumn<QString>("name");      // empty: made by the client, as a running transfer
    QTest::addColumn<int>("kind");          // TemporaryKind of a running transfer
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("remains");
    // The kind matters only in rows with an empty name, where the test has the client create the
    // file. The other rows carry Download as a filler.
    const int download = int(TemporaryKind::Download);
    const int import = int(TemporaryKind::Import);
    // A leftover has a leading dot, the target's name, twelve hex digits and one of the client's
    // endings. Nobody holds it any more, so the run must neither upload it nor leave it in place.
    QTest::newRow("a killed download's leftover")
        << ""
        << ".report.txt.0123456789ab.ostrel-download" << download << false << false;
    QTest::newRow("a killed import's leftover in a sub-folder")
        << "sub"
        << ".photo.jpg.00ff00ff00ff.ostrel-import" << import << false << false;
    QTest::newRow("the manifest's leftover")
        << ".ostrel"
        << ".manifest.json.abcdef012345.ostrel-tmp" << download << false << false;
    // Has the same kind of name as a leftover, but its creator still holds it. It must not be
    // uploaded, and it must also survive the run.
    QTest::newRow("a download under way") << ""
                                          << "" << download << false << true;
    QTest::newRow("an import under way in a sub-folder") << "sub"
                                                         << "" << import << false << true;
    QTest::newRow("a person's file with a similar name")
        << ""
        << ".report.txt.download" << download << true << true;
    // The ending alone is not enough: without the leading dot and the hex digits this is the
    // user's file, and it is uploaded and kept.
    QTest::newRow("a person's file with the same ending")
        << "sub"
        << "notes.ostrel-tmp" << download << true << true;
}

void TestSyncNow::ownTemporaryFilesAreNeverUploaded() {
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, uploaded);
    QFETCH(bool, remains);
    // An ordinary file in every row, so that an upload count of 1 shows the run worked and only
    // the temporary file was left out.
    s->write(QStringLiteral("keep.txt"), "kept", at(5));
    QDir().mkpath(s->path(QStringLiteral("sub")));
    QDir().mkpath(s->path(QStringLiteral(".ostrel")));
    const QString place = directory.isEmpty() ? s->folder : s->path(directory);
    // A transfer of this client under way holds its temporary file until it is done.
    std::optional<localfs::TemporaryFile> held;
    const localfs::Descriptor dir = localfs::openDirectory(place);
    QVERIFY(dir.isValid());
    if (name.isEmpty()) {
        held = localfs::createTemporarySibling(dir, QStringLiteral("report.txt"),
                                               TemporaryKind(kind), QStringLiteral("open"), place);
        localfs::writeAll(held->file, "partial", 7, QStringLiteral("write"), place);
        // The client chose this name, so the relative path below can only be put together after
        // this point.
        name = held->name;
    } else {
        QFile file(place + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    const QString relative = directory.isEmpty() ? name : directory + u'/' + name;

    sync();
    // A temporary file is absent even from the local count: 1, 1, 1 for keep.txt alone, and 2, 2,
    // 2 when the other file belongs to the user.
    QVERIFY2(s->logged(finalLine(uploaded ? 2 : 1, uploaded ? 2 : 1, uploaded ? 2 : 1)),
             qPrintable(s->messages().join(u'\n')));
    QStringList expected{QStringLiteral("keep.txt")};
    if (uploaded)
        expected.append(relative);
    expected.sort();
    QCOMPARE(s->serverPaths(), expected);
    QCOMPARE(QFileInfo::exists(s->path(relative)), remains);
    for (const LocalFileEntry& file : std::as_const(s->state->localFiles))
        QVERIFY2(uploaded || file.relativePath != relative, qPrintable(file.relativePath));
}

namespace {
// Makes a file whose name is the given bytes, which need not be UTF-8 (QFile cannot).
bool writeRawName(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() stands first in the condition so that the descriptor is released even when the write
    // fell short.
    return ::close(fd) == 0 && written;
}

// Expects the name already in its readable form, where a byte that is not text appears as \xE9 and
// a backslash is doubled.
QString skippedLine(const QString& readable) {
    return QStringLiteral("동기화에서 제외: ") + readable +
           QStringLiteral(" (이름이 UTF-8 텍스트가 아니어서 서버에 올릴 수 없습니다)");
}
} // namespace

void TestSyncNow::namesThatAreNotTextAreSkippedWithALine_data() {
    QTest::addColumn<QByteArray>("path"); // below the folder, as the file system spells it
    QTest::addColumn<QString>("readable");
    QTest::newRow("a Latin-1 name") << QByteArray("caf\xe9.txt") << "caf\\xE9.txt";
    // The real backslash between the two stray bytes is doubled in the log, so it cannot be
    // mistaken for the start of an escape.
    QTest::newRow("in a sub-folder, with a backslash")
        << QByteArray("docs/\xff\\\xfe.txt") << "docs/\\xFF\\\\\\xFE.txt";
    QTest::newRow("an over-long form of /") << QByteArray("\xc0\xaf.txt") << "\\xC0\\xAF.txt";
    QTest::newRow("UTF-8 text around a stray byte")
        << QByteArray("회의\x80록.txt") << "회의\\x80록.txt";
    // The byte C3 opens a two-byte sequence, but the bracket after it cannot continue one. The
    // line names the directory, with a slash at the end, and not the file inside it.
    QTest::newRow("a directory") << QByteArray("\xc3(dir/inner.txt") << "\\xC3(dir/";
}

void TestSyncNow::namesThatAreNotTextAreSkippedWithALine() {
    QFETCH(QByteArray, path);
    QFETCH(QString, readable);
    s->write(QStringLiteral("docs/keep.txt"), "kept", at(5));
    const QByteArray full = QFile::encodeName(s->folder) + '/' + path;
    const qsizetype slash = full.lastIndexOf('/');
    const QByteArray parent = full.left(slash);
    // Only the directory row needs a new directory. For the others the parent is the sync folder
    // or docs, which keep.txt has already created, so EEXIST is accepted.
    QVERIFY(::mkdir(parent.constData(), 0755) == 0 || errno == EEXIST);
    QVERIFY(writeRawName(full, "not text"));
    // Removed by name at the end: the temporary home's removal cannot name them.
    const auto removeRaw = qScopeGuard([&] {
        ::unlink(full.constData());
        ::rmdir(parent.constData());
    });

    // Each run names it once; nothing else changes.
    sync();
    QVERIFY2(s->logged(finalLine(1, 1, 1)), qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->countLogged(skippedLine(readable)), 1);
    sync();
    QVERIFY(s->logged(finalLine(1, 0, 0)));
    // The log covers both runs, so two occurrences mean one per run: the skipped name is reported
    // again even when nothing has changed.
    QCOMPARE(s->countLogged(skippedLine(readable)), 2);
    QCOMPARE(s->serverPaths(), QStringList{QStringLiteral("docs/keep.txt")});
    QCOMPARE(s->state->localFiles.size(), 1);
    QCOMPARE(::access(full.constData(), F_OK), 0);
}

// A cancel while a file is being sent: the upload in flight is aborted at once and nothing more
// is sent; the upload the server accepted before is recorded; the manifest takes the present
// signature only of the files finished, so a file not reached (here one edited since the last
// run while the server lists its old version) is offered again by the next run, which can run
// at once.
void TestSyncNow::cancelDuringUpload() {
    const std::shared_ptr<RecordingTransport> sent = s->transport;
    s->write(QStringLiteral("edited.txt"), "version 1", at(1));
    sync();
    // Taken before the edit, because it cannot be worked out from the file afterwards; the
    // manifest is compared with it after the cancel.
    const QString firstSignature = s->signatureOf(QStringLiteral("edited.txt"));

    // Sent newest first: first.txt, big.bin (held by the server), edited.txt.
    s->write(QStringLiteral("edited.txt"), "version 2 of it", at(2));
    s->write(QStringLiteral("big.bin"), QByteArray(16 * 1024 * 1024, 'b'), at(5));
    s->write(QStringLiteral("first.txt"), "first", at(9));
    QVERIFY(s->server.armFault({{"method", "PUT"},
                                {"path", "/sync/files"},
                                {"match_query", "relative_path=big.bin"},
                                {"kind", "delay"},
                                {"delay_ms", 20000}}));
    // Drops the first run's closing line, which would otherwise trip the later check that no such
    // line was logged.
    s->state->activityLog.clear();

    DesktopHomeState& state = *s->state;
    // Started without waiting for it, so that the test can watch the progress and cancel in the
    // middle of the run.
    startDetached(state.runBusy([&state]() -> QCoro::Task<> { co_await state.syncNow(); }));
    // Waits until part of big.bin has moved. By then first.txt is finished and edited.txt has not
    // been reached, which gives one file in each state.
    QTRY_VERIFY_WITH_TIMEOUT(
        state.progress.currentPath == u"big.bin" && state.progress.bytesMoved > 100, 15000);
    QElapsedTimer clock;
    clock.start();
    const qsizetype requestsBefore = sent->requests.size();
    state.cancelRun();
    // The server would hold the request for 20 seconds, so ending within one second shows that the
    // upload was aborted and not waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy, 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // Nothing is sent after the cancel: the server accepted first.txt, so the two lists are
    // read again, and that is all.
    QStringList after;
    for (qsizetype i = requestsBefore; i < sent->requests.size(); ++i)
        after.append(QString::fromLatin1(sent->requests[i].method) + u' ' +
                     sent->requests[i].url.path());
    // Filtering for GET gives back the same list only if every request after the cancel is a GET.
    // The check for an empty list keeps that comparison from passing on nothing.
    QVERIFY2(!after.isEmpty() && after.filter(QRegularExpression(QStringLiteral("^GET "))) == after,
             qPrintable(after.join(u'\n')));
    QVERIFY2(after.contains(QStringLiteral("GET /sync/files")), qPrintable(after.join(u'\n')));
    QVERIFY2(after.contains(QStringLiteral("GET /sync/files/storage")),
             qPrintable(after.join(u'\n')));
    QStringList listed;
    for (const RemoteFileEntry& file : std::as_const(state.remoteFiles))
        listed.append(file.relativePath);
    QVERIFY2(listed.contains(QStringLiteral("first.txt")), qPrintable(listed.join(u',')));
    QVERIFY(!state.cancellable);
    // first.txt is the one finished; big.bin, cut off while being sent, counts as remaining
    // together with edited.txt.
    QCOMPARE(s->messages().last(),
             QStringLiteral("지금 동기화 취소: 업로드 1개 완료, 남은 파일 2개"));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("지금 동기화 완료")));

    QCOMPARE(s->record(QStringLiteral("first.txt")), s->signatureOf(QStringLiteral("first.txt")));
    QCOMPARE(s->record(QStringLiteral("big.bin")), std::nullopt);
    QCOMPARE(s->serverPaths(), (QStringList{"edited.txt", "first.txt"}));
    QCOMPARE(s->serverContent(QStringLiteral("edited.txt")), QByteArray("version 1"));
    const FileMap manifest = QCoro::waitFor(state.loadLocalSyncManifest());
    QCOMPARE(manifest.value(QStringLiteral("first.txt")),
             s->signatureOf(QStringLiteral("first.txt")));
    // Keeping the old signature is what brings the edit up again: it differs from the file's
    // present one. Writing the present signature here would hide the edit from the next run, as
    // the server does list the path.
    QCOMPARE(manifest.value(QStringLiteral("edited.txt")), firstSignature);
    QVERIFY(!manifest.contains(QStringLiteral("big.bin")));

    // The next run, at once: the two files not finished, and nothing else.
    sync();
    // Three local files, of which first.txt matches the manifest; the other two are changed and
    // uploaded.
    QVERIFY2(s->logged(finalLine(3, 2, 2)), qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->serverContent(QStringLiteral("edited.txt")), QByteArray("version 2 of it"));
    QCOMPARE(s->serverPaths(), (QStringList{"big.bin", "edited.txt", "first.txt"}));
}

// A file shortened while it is sent is a read failure of that file: its line, and the run goes
// on at once with the next file, instead of waiting for bytes that never come until the time
// limit ends the run.
void TestSyncNow::fileShortenedWhileSentIsAReadFailure() {
    s.reset();
    s = std::make_unique<SyncSession>(m_server);
    const auto shorten = std::make_shared<bool>(true);
    s->wrapTransport = [shorten](std::shared_ptr<HttpTransport> inner) {
        return std::make_shared<AfterSendTransport>(
            std::move(inner), [shorten](const HttpRequest& sent) {
                // The flag is tested last, so neither another request nor the PUT of small.txt can
                // use it up. The file drops from 8388608 bytes to 1000 after its upload has been
                // handed on.
                if (sent.method == "PUT" && sent.bodyFile.endsWith(QStringLiteral("/big.bin")) &&
                    std::exchange(*shorten, false))
                    QFile::resize(sent.bodyFile, 1000);
            });
    };
    Timings timings;
    timings.transfer = std::chrono::milliseconds(5000);
    QVERIFY2(s->start(timings), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    // The larger file is the newer one and goes first, so the arrival of small.txt shows that the
    // run continued after the failure.
    s->write(QStringLiteral("big.bin"), QByteArray(8 * 1024 * 1024, 'b'), at(9));
    s->write(QStringLiteral("small.txt"), "small", at(1));

    QElapsedTimer clock;
    clock.start();
    sync();
    // Staying below the 5000 ms transfer limit rules out that the limit was what ended the broken
    // upload.
    QVERIFY2(clock.elapsed() < timings.transfer.count(),
             qPrintable(QString::number(clock.elapsed())));
    const QStringList messages = s->messages();
    QVERIFY2(messages.indexOf(QRegularExpression(
                 QStringLiteral("^파일 읽기 실패: big\\.bin 파일 시스템 오류: .+"))) >= 0,
             qPrintable(messages.join(u'\n')));
    QVERIFY(s->logged(finalLine(2, 2, 1)));
    QCOMPARE(s->serverPaths(), QStringList{"small.txt"});
    QVERIFY(!s->record(QStringLiteral("big.bin")));
    QCOMPARE(s->record(QStringLiteral("small.txt")), s->signatureOf(QStringLiteral("small.txt")));
}

// A file the server refused is not recorded as synced, whether the manifest held it before or
// not: the next sync now offers it again, and the next download keeps the local content instead
// of overwriting it.
void TestSyncNow::refusedFileStaysUnsynced_data() {
    QTest::addColumn<bool>("heldBefore"); // the manifest held the file before the edit
    QTest::addColumn<QString>("next");
    QTest::newRow("edited file, then sync now") << true << "sync";
    QTest::newRow("edited file, then download") << true << "download";
    QTest::newRow("new file another member has too, then sync now") << false << "sync";
    QTest::newRow("new file another member has too, then download") << false << "download";
}

void TestSyncNow::refusedFileStaysUnsynced() {
    QFETCH(bool, heldBefore);
    QFETCH(QString, next);
    QVERIFY(s->registerFolder());
    const QString name = QStringLiteral("a.txt");
    // Downloading the server's version puts the file in the manifest. In the other case another
    // member uploads the same path and this client does not fetch it, so the server has the file
    // while the manifest knows nothing of it.
    if (heldBefore) {
        QVERIFY(s->serverUpload(name, "server version"));
        runTask(s->state->downloadRemoteFilesToLocal());
    } else {
        const auto other = s->addMember(QStringLiteral("other"), QStringLiteral("member"));
        QVERIFY(other);
        QVERIFY(s->serverUpload(name, "server version", other));
    }
    s->write(name, "my local edit");
    QVERIFY(s->server.armFault({{"method", "PUT"},
                                {"path", "/sync/files"},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "저장소 오류"})"},
                                {"content_type", "application/json"},
                                {"match_query", "relative_path=a.txt"}}));
    sync();
    QVERIFY(s->logged(QStringLiteral("파일 업로드 실패: a.txt 저장소 오류")));
    // Clears the fault and the log so that the next step meets a working server and the lines
    // checked below can only come from that step.
    s->server.clearFaults();
    s->state->activityLog.clear();

    // The server already lists a.txt in both cases, so the file is offered again only if the
    // refused content was not recorded as synced.
    if (next == u"sync") {
        sync();
        QVERIFY2(s->logged(finalLine(1, 1, 1)), qPrintable(s->messages().join(u'\n')));
        QCOMPARE(s->serverContent(name), QByteArray("my local edit"));
    } else {
        runTask(s->state->downloadRemoteFilesToLocal());
        // The download takes the server's version but first moves the local edit to the trash. Had
        // the refused edit been recorded as synced, it would look unchanged and be overwritten.
        QVERIFY2(s->logged(QStringLiteral("로컬 변경 보존: a.txt → 휴지통")),
                 qPrintable(s->messages().join(u'\n')));
        QCOMPARE(s->read(name), QByteArray("server version"));
        // The trash directory of the desktop standard, below the session's own temporary home.
        // Exactly one file is expected there, holding the edit.
        const QString trash = s->home.filePath(QStringLiteral(".local/share/Trash/files"));
        const QStringList trashed = QDir(trash).entryList(QDir::Files);
        QCOMPARE(trashed.size(), 1);
        QFile old(trash + u'/' + trashed.first());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("my local edit"));
    }
}

// Runs on a QCoreApplication, which gives the tasks an event loop without needing a display.
QTEST_GUILESS_MAIN(TestSyncNow)
#include "tst_sync_now.moc"
