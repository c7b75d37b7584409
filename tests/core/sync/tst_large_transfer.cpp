// A large file up and down through the reference server: the client streams it, so its peak
// memory stays far below the file's size. 64 MiB by default, enough to tell streaming from
// buffering; scripts/bench runs it with OSTREL_LARGE_TRANSFER_BYTES=2147483648 (2 GiB, about
// two minutes).
#include "integration_test_case.h"
#include "sanitized_build.h"
#include "sync_session.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// A step of a run whose size the environment may raise ends within this (the sizes by default
// take seconds).
constexpr std::chrono::minutes kTaskLimit{30};
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kMarker = kMiB; // random bytes at the start, the middle and the end

// Resets the kernel's peak resident set size of this process to its current size.
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// VmHWM of this process, in bytes.
qint64 peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

QList<qint64> markerOffsets(qint64 size) {
    return {0, size / 2, size - kMarker};
}

// A sparse file of `size` bytes with random marker blocks; returns the markers' digest.
QByteArray writeLargeFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const qint64 offset : markerOffsets(size)) {
        QByteArray block(kMarker, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        file.seek(offset);
        file.write(block);
        digest.addData(block);
    }
    return digest.result();
}

QByteArray markersOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const qint64 offset : markerOffsets(file.size())) {
        file.seek(offset);
        digest.addData(file.read(kMarker));
    }
    return digest.result();
}
} // namespace

class TestLargeTransfer : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void uploadAndDownloadStream();

private:
};

void TestLargeTransfer::initTestCase() {
    QVERIFY(startServer());
}

void TestLargeTransfer::uploadAndDownloadStream() {
    const qint64 size = qEnvironmentVariableIsSet("OSTREL_LARGE_TRANSFER_BYTES")
                            ? qEnvironmentVariable("OSTREL_LARGE_TRANSFER_BYTES").toLongLong()
                            : 64 * kMiB;
    QVERIFY(size >= 4 * kMarker);
    SyncSession s(m_server);
    QVERIFY2(s.start(), qPrintable(s.error));
    QVERIFY(m_server.setQuota(s.account.id, 4 * size));
    QVERIFY(s.registerFolder());
    const QByteArray markers = writeLargeFile(s.path(QStringLiteral("big.bin")), size);
    QVERIFY(!markers.isEmpty());
    const qint64 limit = std::min<qint64>(256 * kMiB, size / 4);

    QVERIFY(resetPeakMemory());
    const qint64 before = peakMemory();
    runTask(s.state->syncNow(), kTaskLimit);
    const qint64 uploadPeak = peakMemory();
    QVERIFY2(s.logged(QStringLiteral("지금 동기화 완료: 로컬 파일 1개, 변경 1개, 업로드 1개")),
             qPrintable(s.messages().join(u'\n')));
    const auto listed = s.serverFiles();
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0].value("size_bytes", qint64{0}), size);

    QVERIFY(QFile::remove(s.path(QStringLiteral("big.bin"))));
    QVERIFY(resetPeakMemory());
    runTask(s.state->downloadRemoteFilesToLocal(), kTaskLimit);
    const qint64 downloadPeak = peakMemory();
    QVERIFY(s.logged(QStringLiteral("서버 기준 내려받기 완료: 1개")));
    QCOMPARE(QFileInfo(s.path(QStringLiteral("big.bin"))).size(), size);
    QCOMPARE(markersOf(s.path(QStringLiteral("big.bin"))), markers);

    qInfo("file %lld MiB; peak resident memory: %lld MiB before, %lld MiB during upload, "
          "%lld MiB during download",
          size / kMiB, before / kMiB, uploadPeak / kMiB, downloadPeak / kMiB);
    // AddressSanitizer's shadow memory and its quarantine of freed blocks make the peak.
    OSTREL_SKIP_MEASUREMENT_WHEN_SANITIZED("peak memory");
    QVERIFY2(uploadPeak - before < limit, "the upload held too much of the file in memory");
    QVERIFY2(downloadPeak - before < limit, "the download held too much of the file in memory");
}

QTEST_GUILESS_MAIN(TestLargeTransfer)
#include "tst_large_transfer.moc"
