// Sync now on a large folder of unchanged files (manifest and server listing agree): no file
// content is read, no request is sent per file, and the window's thread is never held long.
// 10,000 files by default; scripts/bench runs it with OSTREL_SCALE_FILES=100000.
#include "integration_test_case.h"
#include "sanitized_build.h"
#include "sync_session.h"

#include "sync/manifest.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::test;
using Json = nlohmann::ordered_json;

namespace {

// A step of a run whose size the environment may raise ends within this (the sizes by default
// take seconds).
constexpr std::chrono::minutes kTaskLimit{30};
constexpr qint64 kFileSize = 1024 * 1024; // sparse: reading the contents would show at once

// Bytes this process has read through read() and friends so far (/proc/self/io "rchar").
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Measures the longest time the event loop of this thread went without running a timer.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};
} // namespace

class TestSyncScale : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void unchangedFolderCostsNoTransfer();

private:
};

void TestSyncScale::initTestCase() {
    QVERIFY(startServer());
}

void TestSyncScale::unchangedFolderCostsNoTransfer() {
    const int count = qEnvironmentVariableIsSet("OSTREL_SCALE_FILES")
                          ? qEnvironmentVariable("OSTREL_SCALE_FILES").toInt()
                          : 10000;
    SyncSession s(m_server);
    // A listing of 100,000 entries is megabytes that the devserver builds and compresses on a
    // machine shared with other tests: more time for it than a person's connection gets.
    Timings timings;
    timings.listing = std::chrono::minutes(1);
    QVERIFY2(s.start(timings), qPrintable(s.error));
    QVERIFY(s.registerFolder());

    // 100 sparse files per directory. The server learns of them the way a first run would
    // have left its store: one row per file, written straight into the devserver's database
    // (100,000 uploads would take an hour of test time).
    QStringList relativePaths;
    for (int i = 0; i < count; ++i) {
        const QString relative = QStringLiteral("d%1/file-%2.dat").arg(i / 100).arg(i);
        const QByteArray path = QFile::encodeName(s.path(relative));
        if (i % 100 == 0)
            QDir().mkpath(QFileInfo(s.path(relative)).path());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, kFileSize), 0);
        ::close(fd);
        relativePaths.append(relative);
    }
    QList<std::pair<QString, qint64>> seeded;
    seeded.reserve(relativePaths.size());
    for (const QString& relative : std::as_const(relativePaths))
        seeded.append({relative, kFileSize});
    QVERIFY(m_server.seedFiles(*s.state->syncFolderId, s.account.id, seeded));
    // The manifest of the last run, as that run would have left it.
    const QList<LocalFileEntry> scan = runTask(s.state->scanFolder(), kTaskLimit);
    QCOMPARE(scan.size(), count);
    runTask(s.state->saveLocalSyncManifest(s.state->buildLocalSyncManifest(scan)), kTaskLimit);
    const qsizetype logBefore = s.serverLog().size();
    const qsizetype requestsBefore = s.serverLog().count("devserver: ");

    const qint64 readBefore = bytesRead();
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    runTask(s.state->syncNow(), kTaskLimit);
    const qint64 elapsed = clock.elapsed();
    const qint64 read = bytesRead() - readBefore;
    const qsizetype requests = s.serverLog().count("devserver: ") - requestsBefore;

    qInfo("%d unchanged files: sync now took %lld ms, the longest stall of the window's thread "
          "was %lld ms, %lld requests, %lld MiB read",
          count, elapsed, stalls.longestMs(), qint64(requests), read / (1024 * 1024));
    QVERIFY2(
        s.logged(
            QStringLiteral("지금 동기화 완료: 로컬 파일 %1개, 변경 0개, 업로드 0개").arg(count)),
        qPrintable(s.messages().join(u'\n')));
    QVERIFY2(requests < 20, "a request per file");
    QVERIFY(!s.serverLog().mid(logBefore).contains("devserver: PUT"));
    // Reading even one file in a hundred would add 1 GiB.
    QVERIFY2(read < qint64(count) * kFileSize / 100, "file contents were read");
    // Generous, for a busy machine: work that grows with the folder, done on the window's
    // thread in one go, shows up as seconds here.
    OSTREL_SKIP_MEASUREMENT_WHEN_SANITIZED("how long the window's thread is held");
    QVERIFY2(stalls.longestMs() < 2000, "the window's thread was held too long");
}

QTEST_GUILESS_MAIN(TestSyncScale)
#include "tst_sync_scale.moc"
