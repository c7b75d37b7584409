// Download from the server against the real reference server: files are replaced only whole,
// and nothing is written outside the folder or through a symbolic link inside it.
#include "integration_test_case.h"
#include "sync_session.h"

#include "sync/manifest.h"
#include "sync/temporary_name.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace ostrel;
using namespace ostrel::test;
using Json = nlohmann::ordered_json;

namespace {
// Everything in a directory tree, hidden files included, as "path" (directories end in "/").
QStringList treeOf(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.append(info.filePath().mid(root.size() + 1) + (info.isDir() ? "/" : ""));
    }
    entries.sort();
    return entries;
}
} // namespace

class TestDownload : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replacesKeepsAndLeavesNextSyncUnchanged();
    void serverPathsStayInsideFolder();
    void refusedFileIsReportedAndRunGoesOn();
    void brokenTransferKeepsOldContent_data();
    void brokenTransferKeepsOldContent();
    void parentIsMadeOnlyForAReceivedFile_data();
    void parentIsMadeOnlyForAReceivedFile();
    void diskRefusingTheWriteKeepsOldContent();
    void timeOutOnThirdFileEndsRun();
    void symbolicLinkInsideFolderIsNotWrittenThrough();
    void nameAtTheSystemLimitIsWritten();
    void guards();
    void localEditIsKept_data();
    void localEditIsKept();
    void cancelDuringTrickledDownload();
    void ownWritesAreNotKeptAsLocalEdits_data();
    void ownWritesAreNotKeptAsLocalEdits();
    void fileNotWrittenKeepsItsLocalEdit_data();
    void fileNotWrittenKeepsItsLocalEdit();
    void nameOfAClientTemporaryFileIsRefused();
    void directorySwappedForALinkDuringTheRequest();

private:
    void download() { runTask(s->state->downloadRemoteFilesToLocal()); }
    std::unique_ptr<SyncSession> s;
};

void TestDownload::initTestCase() {
    QVERIFY(startServer());
}

void TestDownload::init() {
    s = std::make_unique<SyncSession>(m_server);
    QVERIFY2(s->start(), qPrintable(s->error));
    QVERIFY(s->registerFolder());
}

void TestDownload::cleanup() {
    s.reset();
}

void TestDownload::replacesKeepsAndLeavesNextSyncUnchanged() {
    s->write(QStringLiteral("a.txt"), "old local a");
    s->write(QStringLiteral("local-only.txt"), "mine");
    QVERIFY(s->serverUpload(QStringLiteral("a.txt"), "server a"));
    QVERIFY(s->serverUpload(QStringLiteral("sub/회의록.txt"), "minutes"));
    QList<SyncProgress::Phase> phases;
    connect(s->state.get(), &DesktopHomeState::progressChanged, this,
            [&] { phases.append(s->state->progress.phase); });

    download();
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 시작: ") + s->folder));
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: 2개")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->read(QStringLiteral("a.txt")), QByteArray("server a"));
    QCOMPARE(s->read(QStringLiteral("sub/회의록.txt")), QByteArray("minutes"));
    QCOMPARE(s->read(QStringLiteral("local-only.txt")), QByteArray("mine"));
    QCOMPARE(treeOf(s->folder), (QStringList{".ostrel/", ".ostrel/manifest.json", "a.txt",
                                             "local-only.txt", "sub/", "sub/회의록.txt"}));
    QVERIFY(phases.contains(SyncProgress::Phase::Downloading));
    QCOMPARE(s->state->progress.phase, SyncProgress::Phase::None);

    // Only the file the server lacks is new to the next sync.
    const qsizetype uploads = s->requestCount("PUT", "/sync/files");
    runTask(s->state->syncNow());
    QVERIFY(s->logged(QStringLiteral("지금 동기화 완료: 로컬 파일 3개, 변경 1개, 업로드 1개")));
    QCOMPARE(s->requestCount("PUT", "/sync/files"), uploads + 1);
    QCOMPARE(s->serverContent(QStringLiteral("local-only.txt")), QByteArray("mine"));
}

void TestDownload::serverPathsStayInsideFolder() {
    QVERIFY(s->serverUpload(QStringLiteral("one.txt"), "1"));
    QVERIFY(s->serverUpload(QStringLiteral("two.txt"), "2"));
    QVERIFY(s->serverUpload(QStringLiteral("three.txt"), "3"));
    const qint64 one = *s->serverFileId(QStringLiteral("one.txt"));
    const qint64 two = *s->serverFileId(QStringLiteral("two.txt"));
    const qint64 three = *s->serverFileId(QStringLiteral("three.txt"));
    // A listing as a hostile or broken server might send it.
    const Json listing = Json::array({
        {{"id", one}, {"relative_path", "/docs/a.txt"}},
        {{"id", two}, {"relative_path", ".."}},
        {{"id", three}, {"relative_path", "..\\../escape.txt"}},
        {{"relative_path", "no-id.txt"}},
        {{"id", one}, {"relative_path", "   "}},
        "not an object",
    });
    QVERIFY(s->server.armFault({{"method", "GET"},
                                {"path", "/sync/files"},
                                {"kind", "status"},
                                {"status", 200},
                                {"body", listing.dump()},
                                {"content_type", "application/json"}}));

    download();
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: 3개")));
    QCOMPARE(s->read(QStringLiteral("docs/a.txt")), QByteArray("1"));
    QCOMPARE(s->read(QStringLiteral("synced.bin")), QByteArray("2"));
    QCOMPARE(s->read(QStringLiteral("escape.txt")), QByteArray("3"));
    QVERIFY(!QFileInfo::exists(s->home.filePath(QStringLiteral("escape.txt"))));
    QVERIFY(!QFileInfo::exists(s->home.filePath(QStringLiteral("../escape.txt"))));
    QCOMPARE(treeOf(s->folder), (QStringList{".ostrel/", ".ostrel/manifest.json", "docs/",
                                             "docs/a.txt", "escape.txt", "synced.bin"}));
}

void TestDownload::refusedFileIsReportedAndRunGoesOn() {
    QVERIFY(s->serverUpload(QStringLiteral("a.txt"), "a"));
    QVERIFY(s->serverUpload(QStringLiteral("b.txt"), "b"));
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    const qint64 b = *s->serverFileId(QStringLiteral("b.txt"));
    QVERIFY(s->server.armFault(
        {{"method", "GET"},
         {"path", QStringLiteral("/sync/files/%1/download").arg(b).toStdString()},
         {"kind", "status"},
         {"status", 404},
         {"body", R"({"detail": "파일이 없습니다"})"},
         {"content_type", "application/json"}}));
    download();
    QVERIFY(s->logged(QStringLiteral("서버 파일 내려받기 실패: b.txt 파일이 없습니다")));
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: 2개")));
    QCOMPARE(treeOf(s->folder),
             (QStringList{".ostrel/", ".ostrel/manifest.json", "a.txt", "c.txt"}));
}

void TestDownload::brokenTransferKeepsOldContent_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("body cut off mid-file") << "cut_off";
    QTest::newRow("connection dropped") << "drop";
}

void TestDownload::brokenTransferKeepsOldContent() {
    QFETCH(QString, kind);
    s->write(QStringLiteral("report.txt"), "the old report");
    QVERIFY(s->serverUpload(QStringLiteral("report.txt"), "the new report, longer than before"));
    QVERIFY(s->server.armFault({{"method", "GET"},
                                {"path", "/sync/files/*/download"},
                                {"kind", kind.toStdString()},
                                {"times", 0}, // also the transport's own retry of a GET
                                {"status", 200},
                                {"body", "the new rep"},
                                {"content_type", "application/octet-stream"}}));
    download();
    QVERIFY2(s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 실패: ")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 완료")));
    QCOMPARE(s->read(QStringLiteral("report.txt")), QByteArray("the old report"));
    QCOMPARE(treeOf(s->folder), QStringList{"report.txt"});
}

void TestDownload::parentIsMadeOnlyForAReceivedFile_data() {
    QTest::addColumn<QString>("directory");  // the server file's parent directory
    QTest::addColumn<bool>("blockedByFile"); // a local file has the directory's name
    QTest::addColumn<int>("status");         // the server's answer for the file
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QStringList>("tree");
    const QString longName(300, u'd'); // longer than the system allows for one name
    const QString done = QStringLiteral("서버 기준 내려받기 완료: 1개");
    const QString failed = QStringLiteral("서버 기준 내려받기 실패: ");
    const QStringList manifest{".ostrel/", ".ostrel/manifest.json"};
    QTest::newRow("refused, a file in the directory's place")
        << "docs" << true << 404 << done << manifest + QStringList{"b.txt", "docs"};
    QTest::newRow("refused, a name the system refuses")
        << longName << false << 404 << done << manifest + QStringList{"b.txt"};
    QTest::newRow("refused, the directory missing")
        << "new/deeper" << false << 404 << done << manifest + QStringList{"b.txt"};
    QTest::newRow("sent, a file in the directory's place")
        << "docs" << true << 200 << failed << QStringList{"docs"};
    QTest::newRow("sent, a name the system refuses")
        << longName << false << 200 << failed << QStringList{};
    QTest::newRow("sent, the directory missing")
        << "new/deeper" << false << 200 << QStringLiteral("서버 기준 내려받기 완료: 2개")
        << QStringList{".ostrel/", ".ostrel/manifest.json", "b.txt",
                       "new/",     "new/deeper/",           "new/deeper/a.txt"};
}

void TestDownload::parentIsMadeOnlyForAReceivedFile() {
    QFETCH(QString, directory);
    QFETCH(bool, blockedByFile);
    QFETCH(int, status);
    QFETCH(QString, lastLine);
    QFETCH(QStringList, tree);
    if (blockedByFile)
        s->write(directory, "a local file");
    const QString relative = directory + QStringLiteral("/a.txt");
    QVERIFY(s->serverUpload(relative, "a"));
    QVERIFY(s->serverUpload(QStringLiteral("b.txt"), "b"));
    if (status != 200) {
        const qint64 id = *s->serverFileId(relative);
        QVERIFY(s->server.armFault(
            {{"method", "GET"},
             {"path", QStringLiteral("/sync/files/%1/download").arg(id).toStdString()},
             {"kind", "status"},
             {"status", status},
             {"body", R"({"detail": "파일이 없습니다"})"},
             {"content_type", "application/json"}}));
    }
    download();
    const QStringList lines = s->messages();
    QVERIFY2(lines.last().startsWith(lastLine), qPrintable(lines.join(u'\n')));
    QCOMPARE(s->logged(QStringLiteral("서버 파일 내려받기 실패: ") + relative +
                       QStringLiteral(" 파일이 없습니다")),
             status != 200);
    // Nothing made for a refused file, and no temporary file left.
    tree.sort();
    QCOMPARE(treeOf(s->folder), tree);
    if (blockedByFile)
        QCOMPARE(s->read(directory), QByteArray("a local file"));
}

namespace {
// For as long as it lives, the system refuses to let this process make any file larger than
// `bytes` (EFBIG), as a full disk refuses a write; the signal that would end the process is
// ignored so the write fails instead. Processes started earlier, such as the server, are not
// limited.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = nullptr;
    bool m_active = false;
};
} // namespace

void TestDownload::diskRefusingTheWriteKeepsOldContent() {
    s->write(QStringLiteral("report.txt"), "the old report");
    QVERIFY(s->serverUpload(QStringLiteral("report.txt"), QByteArray(3 * 1024 * 1024, 'n')));
    {
        const FileSizeLimit limit(1024 * 1024);
        QVERIFY(limit.active());
        download();
    }
    QVERIFY2(s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 실패: 파일 시스템 오류: ")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 완료")));
    QCOMPARE(s->read(QStringLiteral("report.txt")), QByteArray("the old report"));
    QCOMPARE(treeOf(s->folder), QStringList{"report.txt"});
}

void TestDownload::timeOutOnThirdFileEndsRun() {
    s.reset();
    s = std::make_unique<SyncSession>(m_server);
    Timings timings;
    timings.transfer = std::chrono::milliseconds(1500);
    QVERIFY2(s->start(timings), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    QVERIFY(s->serverUpload(QStringLiteral("a.txt"), "a"));
    QVERIFY(s->serverUpload(QStringLiteral("b.txt"), "b"));
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    const qint64 c = *s->serverFileId(QStringLiteral("c.txt"));
    QVERIFY(s->server.armFault(
        {{"method", "GET"},
         {"path", QStringLiteral("/sync/files/%1/download").arg(c).toStdString()},
         {"kind", "delay"},
         {"delay_ms", 30000}}));
    download();
    QVERIFY2(s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 실패: 시간 초과: ")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(treeOf(s->folder), (QStringList{"a.txt", "b.txt"}));
}

void TestDownload::symbolicLinkInsideFolderIsNotWrittenThrough() {
    const QString outside = s->home.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile secret(outside + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("keep me");
    secret.close();
    QVERIFY(QFile::link(outside, s->path(QStringLiteral("linked"))));
    QDir().mkpath(s->path(QStringLiteral("docs")));
    QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
                        s->path(QStringLiteral("docs/y.txt"))));

    QVERIFY(s->serverUpload(QStringLiteral("linked/x.txt"), "through the directory link"));
    QVERIFY(s->serverUpload(QStringLiteral("linked/deeper/z.txt"), "through it, deeper"));
    QVERIFY(s->serverUpload(QStringLiteral("docs/y.txt"), "through the file link"));
    QVERIFY(s->serverUpload(QStringLiteral("docs/ok.txt"), "fine"));
    download();
    for (const QString& path :
         {QStringLiteral("linked/x.txt"), QStringLiteral("linked/deeper/z.txt"),
          QStringLiteral("docs/y.txt")}) {
        QVERIFY2(s->loggedStartingWith(QStringLiteral("서버 파일 내려받기 실패: ") + path + u' '),
                 qPrintable(path));
    }
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: 1개")));
    QCOMPARE(treeOf(outside), QStringList{"secret.txt"});
    QCOMPARE(s->read(QStringLiteral("docs/y.txt")), QByteArray("keep me"));
    QVERIFY(QFileInfo(s->path(QStringLiteral("docs/y.txt"))).isSymLink());
    QCOMPARE(s->read(QStringLiteral("docs/ok.txt")), QByteArray("fine"));
}

void TestDownload::nameAtTheSystemLimitIsWritten() {
    // 255 bytes: the longest name a file may have; the temporary name beside it must still fit.
    const QString name = QString(251, u'n') + QStringLiteral(".txt");
    QVERIFY(s->serverUpload(QStringLiteral("docs/") + name, "long"));
    download();
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: 1개")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->read(QStringLiteral("docs/") + name), QByteArray("long"));
}

void TestDownload::guards() {
    s->state->activityLog.clear();
    s->state->memberId.reset();
    download();
    QCOMPARE(s->messages(),
             QStringList{QStringLiteral("서버 기준 내려받기 불가: 로그인 정보가 없습니다.")});

    s->state->memberId = s->account.id;
    s->state->syncFolderId.reset();
    QVERIFY(s->server.armFault({{"method", "POST"},
                                {"path", "/folders"},
                                {"kind", "status"},
                                {"status", 500},
                                {"body", R"({"detail": "등록 불가"})"},
                                {"content_type", "application/json"}}));
    download();
    QCOMPARE(
        s->messages().mid(1),
        (QStringList{QStringLiteral("서버 동기화 폴더 등록 실패: 등록 불가"),
                     QStringLiteral("서버 기준 내려받기 불가: 그룹 공유폴더 ID가 없습니다.")}));
}

// A local file changed since the last run is not lost to a download: its old content goes to the
// trash, or beside it under a dated name when there is no trash; the path gets the server's
// content either way. Unchanged files are replaced as before.
void TestDownload::localEditIsKept_data() {
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("trashWorks");
    QTest::addColumn<bool>("kept");
    QTest::newRow("edited since the last run, to the trash") << "edited" << true << true;
    QTest::newRow("edited since the last run, no trash: beside") << "edited" << false << true;
    QTest::newRow("not in the manifest, other content, to the trash") << "new" << true << true;
    QTest::newRow("not in the manifest, same content") << "same" << true << false;
    QTest::newRow("unchanged since the last run") << "unchanged" << true << false;
}

void TestDownload::localEditIsKept() {
    QFETCH(QString, local);
    QFETCH(bool, trashWorks);
    QFETCH(bool, kept);
    const QString trash = s->home.filePath(QStringLiteral(".local/share/Trash/files"));
    if (!trashWorks) {
        // A data home below a plain file: no trash can be made there.
        QFile blocker(s->home.filePath(QStringLiteral("no-data-home")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName() + QStringLiteral("/share")));
    }
    const QString name = QStringLiteral("notes.txt");
    if (local == u"edited" || local == u"unchanged") {
        QVERIFY(s->serverUpload(name, "server v1"));
        download(); // the manifest now holds the file as downloaded
        QVERIFY(s->serverDelete(name));
    }
    if (local == u"edited" || local == u"new")
        s->write(name, "my local edit");
    if (local == u"same")
        s->write(name, "server v2");
    QVERIFY(s->serverUpload(name, "server v2"));
    s->state->activityLog.clear();

    download();
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: 1개")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->read(name), QByteArray("server v2"));
    QStringList besides = treeOf(s->folder);
    besides.removeAll(name);
    besides.removeAll(QStringLiteral(".ostrel/"));
    besides.removeAll(QStringLiteral(".ostrel/manifest.json"));
    const QStringList trashed = QDir(trash).entryList(QDir::Files | QDir::Hidden);
    if (!kept) {
        QVERIFY(!s->loggedStartingWith(QStringLiteral("로컬 변경 보존: ")));
        QCOMPARE(besides, QStringList());
        QCOMPARE(trashed, QStringList());
        return;
    }
    if (trashWorks) {
        QCOMPARE(besides, QStringList());
        QCOMPARE(trashed, QStringList{name});
        QFile old(trash + u'/' + name);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("my local edit"));
        QCOMPARE(s->countLogged(QStringLiteral("로컬 변경 보존: notes.txt → 휴지통")), 1);
    } else {
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/notes.txt"))));
        QVERIFY2(besides.size() == 1,
                 qPrintable(besides.join(u',') + u'\n' + s->messages().join(u'\n')));
        const QRegularExpression dated(
            QStringLiteral(R"(^notes \(local \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\)\.txt$)"));
        QVERIFY2(dated.match(besides.first()).hasMatch(), qPrintable(besides.first()));
        QCOMPARE(s->read(besides.first()), QByteArray("my local edit"));
        QCOMPARE(s->countLogged(QStringLiteral("로컬 변경 보존: notes.txt → ") + besides.first()),
                 1);
        // The copy is an ordinary local file: the next sync sends it.
        QCoro::waitFor(s->state->syncNow());
        QVERIFY(s->serverPaths().contains(besides.first()));
    }
}

// A trickling server (one 1 KiB piece every two seconds) can always be left: the cancel aborts
// the download in flight at once, the old content stays, no temporary file remains, nothing more
// is requested, and the next command runs at once.
void TestDownload::cancelDuringTrickledDownload() {
    const std::shared_ptr<RecordingTransport> sent = s->transport;
    QVERIFY(s->serverUpload(QStringLiteral("a.txt"), "a"));
    QVERIFY(s->serverUpload(QStringLiteral("big.bin"), QByteArray(64 * 1024, 'n')));
    QVERIFY(s->serverUpload(QStringLiteral("c.txt"), "c"));
    s->write(QStringLiteral("big.bin"), "the old big content");
    const qint64 big = *s->serverFileId(QStringLiteral("big.bin"));
    QVERIFY(s->server.armFault(
        {{"method", "GET"},
         {"path", QStringLiteral("/sync/files/%1/download").arg(big).toStdString()},
         {"kind", "trickle"},
         {"delay_ms", 2000}}));

    DesktopHomeState& state = *s->state;
    startDetached(state.runBusy(
        [&state]() -> QCoro::Task<> { co_await state.downloadRemoteFilesToLocal(); }));
    QVERIFY(state.busy);
    QVERIFY(state.cancellable);
    // Under way: the first piece of big.bin has arrived into its temporary file.
    QTRY_VERIFY_WITH_TIMEOUT(
        state.progress.currentPath == u"big.bin" && state.progress.bytesMoved > 0, 15000);
    const auto hasTemporary = [this] {
        for (const QString& entry : treeOf(s->folder))
            if (entry != u"big.bin" && entry.contains(u"big.bin"))
                return true;
        return false;
    };
    QVERIFY(hasTemporary()); // big.bin arrives beside itself, under another name

    QElapsedTimer clock;
    clock.start();
    const qsizetype requestsBefore = sent->requests.size();
    state.cancelRun();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy, 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!state.cancellable);
    QCOMPARE(state.progress.phase, SyncProgress::Phase::None);
    QCOMPARE(s->messages().last(),
             QStringLiteral("서버 기준 내려받기 취소: 1개 완료, 남은 파일 2개"));
    QCOMPARE(s->read(QStringLiteral("big.bin")), QByteArray("the old big content"));
    QCOMPARE(treeOf(s->folder),
             (QStringList{".ostrel/", ".ostrel/manifest.json", "a.txt", "big.bin"}));
    // The manifest records the file written, and only it.
    const QHash<QString, QString> manifest = QCoro::waitFor(state.loadLocalSyncManifest());
    QCOMPARE(manifest.keys(), QStringList{"a.txt"});
    QCOMPARE(manifest.value(QStringLiteral("a.txt")), s->signatureOf(QStringLiteral("a.txt")));
    QCOMPARE(sent->requests.size(), requestsBefore); // nothing after the cancel

    // At once, the next command: the whole download, the old big.bin kept in the trash.
    s->state->activityLog.clear();
    download();
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: 3개")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(s->logged(QStringLiteral("로컬 변경 보존: big.bin → 휴지통")));
    QCOMPARE(s->read(QStringLiteral("big.bin")), QByteArray(64 * 1024, 'n'));
}

// A file whose signature differs from the manifest is kept only when its content differs from
// what arrived, and a file this run wrote itself is never kept: a run that ended early leaves a
// stale manifest, and two server paths may name one local file.
void TestDownload::ownWritesAreNotKeptAsLocalEdits_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("keptLines");
    QTest::newRow("written by a run that failed later, same content") << "failed run" << 0;
    QTest::newRow("written by a run that failed later, then edited") << "failed run, edited" << 1;
    QTest::newRow("two server paths onto one local file") << "two paths" << 0;
    QTest::newRow("two server paths onto one locally edited file") << "two paths, edited" << 1;
}

void TestDownload::ownWritesAreNotKeptAsLocalEdits() {
    QFETCH(QString, before);
    QFETCH(int, keptLines);
    const QString trash = s->home.filePath(QStringLiteral(".local/share/Trash/files"));
    QString name = QStringLiteral("a-first.txt");
    int listed = 2;
    if (before.startsWith(u"failed run")) {
        QVERIFY(s->serverUpload(name, "version 1"));
        download(); // the manifest holds version 1
        // Another member replaces it; this download writes it and then fails at the last file.
        QVERIFY(s->serverUpload(name, "version 2, from another member"));
        QVERIFY(s->serverUpload(QStringLiteral("z-last.txt"), "z"));
        const qint64 last = *s->serverFileId(QStringLiteral("z-last.txt"));
        QVERIFY(s->server.armFault(
            {{"method", "GET"},
             {"path", QStringLiteral("/sync/files/%1/download").arg(last).toStdString()},
             {"kind", "drop"},
             {"times", 0}}));
        download();
        QVERIFY(s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 실패: ")));
        QCOMPARE(s->read(name), QByteArray("version 2, from another member"));
        s->server.clearFaults();
        if (before.endsWith(u"edited"))
            s->write(name, "my local edit");
    } else {
        // ("a:b.txt" would name a drive, which the server refuses.)
        name = QStringLiteral("ab_c.txt");
        QVERIFY(s->serverUpload(QStringLiteral("ab:c.txt"), "the colon's"));
        QVERIFY(s->serverUpload(QStringLiteral("ab_c.txt"), "the underscore's"));
        if (before.endsWith(u"edited"))
            s->write(name, "my local edit");
    }
    s->state->activityLog.clear();

    download();
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: %1개").arg(listed)),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(
        s->countLogged(QStringLiteral("로컬 변경 보존: ") + name + QStringLiteral(" → 휴지통")),
        keptLines);
    QCOMPARE(s->messages().filter(QStringLiteral("로컬 변경 보존: ")).size(), keptLines);
    const QStringList trashed = QDir(trash).entryList(QDir::Files);
    QCOMPARE(trashed.size(), keptLines);
    if (keptLines > 0) {
        QFile old(trash + u'/' + trashed.first());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("my local edit"));
    }

    // Nothing was edited since: the next run keeps nothing, whatever two paths share a file.
    s->state->activityLog.clear();
    download();
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: %1개").arg(listed)));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("로컬 변경 보존: ")));
    QCOMPARE(QDir(trash).entryList(QDir::Files).size(), keptLines);
}

// A local file the download did not write is not recorded as synced: an edit in it, whose
// download failed or that the server did not have yet, is kept by the next download.
void TestDownload::fileNotWrittenKeepsItsLocalEdit_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("its download refused") << "refused";
    QTest::newRow("not on the server yet") << "not listed";
}

void TestDownload::fileNotWrittenKeepsItsLocalEdit() {
    QFETCH(QString, before);
    const QString name = QStringLiteral("notes.txt");
    if (before == u"refused") {
        QVERIFY(s->serverUpload(name, "version 1"));
        download(); // the manifest holds version 1
        s->write(name, "my local edit");
        QVERIFY(s->serverUpload(name, "version 2"));
        const qint64 id = *s->serverFileId(name);
        QVERIFY(s->server.armFault(
            {{"method", "GET"},
             {"path", QStringLiteral("/sync/files/%1/download").arg(id).toStdString()},
             {"kind", "status"},
             {"status", 500},
             {"body", R"({"detail": "저장소 오류"})"},
             {"content_type", "application/json"}}));
        download();
        QVERIFY(s->logged(QStringLiteral("서버 파일 내려받기 실패: notes.txt 저장소 오류")));
        s->server.clearFaults();
    } else {
        s->write(name, "my local edit");
        download();
        QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: 0개")));
        const auto other = s->addMember(QStringLiteral("other"), QStringLiteral("member"));
        QVERIFY(other);
        QVERIFY(s->serverUpload(name, "version 2", other));
    }
    QCOMPARE(s->read(name), QByteArray("my local edit"));
    s->state->activityLog.clear();

    download();
    QVERIFY2(s->logged(QStringLiteral("로컬 변경 보존: notes.txt → 휴지통")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->read(name), QByteArray("version 2"));
    const QString trash = s->home.filePath(QStringLiteral(".local/share/Trash/files"));
    const QStringList trashed = QDir(trash).entryList(QDir::Files);
    QCOMPARE(trashed.size(), 1);
    QFile old(trash + u'/' + trashed.first());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("my local edit"));
}

// A server name shaped like the client's own temporary file would be swept by the next scan
// and then taken for missing locally: it is refused with its line, and the run goes on.
void TestDownload::nameOfAClientTemporaryFileIsRefused() {
    const QString temporary =
        temporarySiblingName(QStringLiteral("notes.txt"), TemporaryKind::Download);
    QVERIFY(s->serverUpload(QStringLiteral("docs/") + temporary, "looks like ours"));
    QVERIFY(s->serverUpload(QStringLiteral("docs/notes.txt"), "notes"));
    download();
    QVERIFY2(s->logged(QStringLiteral("서버 파일 내려받기 실패: docs/") + temporary + u' ' +
                       QStringLiteral("클라이언트의 임시 파일 이름이어서 내려받지 않습니다")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(s->logged(QStringLiteral("서버 기준 내려받기 완료: 1개")));
    QCOMPARE(treeOf(s->folder),
             (QStringList{".ostrel/", ".ostrel/manifest.json", "docs/", "docs/notes.txt"}));
}

// A directory swapped for a link while its file is received: the body is written through the
// temporary file already open and placed in the directory the walk opened, and the local-edit
// check looks there too; nothing reaches the link's target.
void TestDownload::directorySwappedForALinkDuringTheRequest() {
    const QString outside = s->home.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile secret(outside + QStringLiteral("/a.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("keep me");
    secret.close();
    s->write(QStringLiteral("docs/keep.txt"), "k");
    QVERIFY(s->serverUpload(QStringLiteral("docs/a.txt"), "from the server"));
    const qint64 id = *s->serverFileId(QStringLiteral("docs/a.txt"));
    QVERIFY(s->server.armFault(
        {{"method", "GET"},
         {"path", QStringLiteral("/sync/files/%1/download").arg(id).toStdString()},
         {"kind", "delay"},
         {"delay_ms", 1500}}));

    DesktopHomeState& state = *s->state;
    bool finished = false;
    startDetached([](DesktopHomeState& home, bool& done) -> QCoro::Task<> {
        co_await home.downloadRemoteFilesToLocal();
        done = true;
    }(state, finished));
    // The request is in flight (the server holds its answer): the temporary file waits in docs/.
    const QString download = QStringLiteral("/sync/files/%1/download").arg(id);
    QTRY_VERIFY_WITH_TIMEOUT(!s->transport->sent("GET", download).isEmpty(), 10000);
    QVERIFY(QDir(s->folder).rename(QStringLiteral("docs"), QStringLiteral("moved")));
    QVERIFY(QFile::link(outside, s->path(QStringLiteral("docs"))));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);

    QCOMPARE(treeOf(outside), QStringList{"a.txt"});
    QFile kept(outside + QStringLiteral("/a.txt"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    QCOMPARE(s->read(QStringLiteral("moved/a.txt")), QByteArray("from the server"));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("로컬 변경 보존: ")));
}

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
