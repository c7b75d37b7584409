// The folder commands against file systems that fail as real ones do, with the failure injected
// into the file-system seam: shares without locks, and a flush to disk that fails.
#include "integration_test_case.h"
#include "sync_session.h"

#include "sync/local_fs.h"
#include "sync/local_fs_faults.h"
#include "sync/manifest.h"
#include "sync/temporary_name.h"

#include <QDir>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <cerrno>

using namespace ostrel;
using namespace ostrel::test;

namespace {
// The call that fails, and with which errno; read on any thread.
std::atomic<int> g_failing{-1};
std::atomic<int> g_errno{0};

int injectedFault(localfs::Operation operation) {
    return int(operation) == g_failing.load() ? g_errno.load() : 0;
}

// While it lives, every call of `operation` fails with `error`.
class InjectedFault {
public:
    InjectedFault(localfs::Operation operation, int error) {
        g_failing = int(operation);
        g_errno = error;
        localfs::setFaultHook(injectedFault);
    }
    ~InjectedFault() {
        localfs::setFaultHook(nullptr);
        g_failing = -1;
        g_errno = 0;
    }
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;
};
} // namespace

class TestFileSystemFaults : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(startServer()); }
    void init();
    void cleanup() { s.reset(); }

    void folderWithoutLocksStillSyncs_data();
    void folderWithoutLocksStillSyncs();
    void failedFlushLeavesTheLocalEditInPlace();

private:
    std::unique_ptr<SyncSession> s;
};

void TestFileSystemFaults::init() {
    s = std::make_unique<SyncSession>(m_server);
    QVERIFY2(s->start(), qPrintable(s->error));
    QVERIFY(s->registerFolder());
}

// A share that cannot lock (ENOLCK from a network file system, EOPNOTSUPP where locks are not
// implemented) holds temporary files unlocked: sync now saves its manifest, a download writes
// its files and an import copies, as on a local disk. The sweep of leftovers, which removes
// only a file it could lock itself, leaves a temporary file it cannot lock where it is.
void TestFileSystemFaults::folderWithoutLocksStillSyncs_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("no locks available (ENOLCK)") << ENOLCK;
    QTest::newRow("locks not supported (EOPNOTSUPP)") << EOPNOTSUPP;
}

void TestFileSystemFaults::folderWithoutLocksStillSyncs() {
    QFETCH(int, error);
    const QString leftover =
        temporarySiblingName(QStringLiteral("left.txt"), TemporaryKind::Download);
    s->write(leftover, "a leftover of another client");
    s->write(QStringLiteral("mine.txt"), "mine");
    QVERIFY(s->serverUpload(QStringLiteral("theirs.txt"), "theirs"));
    const QString source = s->home.filePath(QStringLiteral("elsewhere/dropped.txt"));
    QDir().mkpath(QFileInfo(source).path());
    QFile dropped(source);
    QVERIFY(dropped.open(QIODevice::WriteOnly));
    dropped.write("dropped");
    dropped.close();

    const InjectedFault noLocks(localfs::Operation::Lock, error);
    runTask(s->state->syncNow());
    QVERIFY2(s->logged(QStringLiteral("지금 동기화 완료: 로컬 파일 1개, 변경 1개, 업로드 1개")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(QFileInfo::exists(localSyncManifestPath(s->folder)));

    runTask(s->state->downloadRemoteFilesToLocal());
    QVERIFY2(s->logged(QStringLiteral("서버 기준 내려받기 완료: 2개")),
             qPrintable(s->messages().join(u'\n')));
    QCOMPARE(s->read(QStringLiteral("theirs.txt")), QByteArray("theirs"));

    runTask(s->state->importDroppedFiles({source}));
    QCOMPARE(s->messages().last(), QStringLiteral("드래그앤드롭 파일 추가: 1개"));
    QCOMPARE(s->read(QStringLiteral("dropped.txt")), QByteArray("dropped"));

    QCOMPARE(s->read(leftover), QByteArray("a leftover of another client"));
    QCOMPARE(s->ui.messages, QStringList());
}

// A flush to disk that fails ends the download before anything is moved: a local edit the
// download would have kept stays at its path with its content, and no temporary file remains.
void TestFileSystemFaults::failedFlushLeavesTheLocalEditInPlace() {
    QVERIFY(s->serverUpload(QStringLiteral("notes.txt"), "server v1"));
    runTask(s->state->downloadRemoteFilesToLocal()); // the manifest now holds the file
    s->write(QStringLiteral("notes.txt"), "my local edit");
    QVERIFY(s->serverUpload(QStringLiteral("notes.txt"), "server v2"));
    s->state->activityLog.clear();

    {
        // (EIO would be reported as a permission error, as the OS error codes 1, 5 and 13 are.)
        const InjectedFault flushFails(localfs::Operation::Flush, ENOSPC);
        runTask(s->state->downloadRemoteFilesToLocal());
    }
    QVERIFY2(s->loggedStartingWith(QStringLiteral("서버 기준 내려받기 실패: 파일 시스템 오류: ")),
             qPrintable(s->messages().join(u'\n')));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("로컬 변경 보존: ")));
    QCOMPARE(s->read(QStringLiteral("notes.txt")), QByteArray("my local edit"));
    const QStringList trash =
        QDir(s->home.filePath(QStringLiteral(".local/share/Trash/files"))).entryList(QDir::Files);
    QCOMPARE(trash, QStringList());
    QCOMPARE(QDir(s->folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
}

QTEST_GUILESS_MAIN(TestFileSystemFaults)
#include "tst_file_system_faults.moc"
