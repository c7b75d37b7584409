// The transfer rate and time left on recorded byte timelines, with the clock given: steady,
// stalled, bursty and resumed transfers.
#include "sync/transfer_estimate.h"

#include <QTest>

#include <optional>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::ByteSample)

namespace {
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;

// Appends samples every stepMs from fromMs (exclusive) to toMs (inclusive), moving bytesPerStep
// each time, starting from the last sample's count.
void addSteady(QList<ByteSample>& samples, qint64 fromMs, qint64 toMs, qint64 stepMs,
               qint64 bytesPerStep) {
    qint64 bytes = samples.isEmpty() ? 0 : samples.last().bytes;
    if (samples.isEmpty())
        samples.append({fromMs, 0});
    for (qint64 at = fromMs + stepMs; at <= toMs; at += stepMs) {
        bytes += bytesPerStep;
        samples.append({at, bytes});
    }
}

QList<ByteSample> steady(qint64 toMs, qint64 bytesPerSecond) {
    QList<ByteSample> samples;
    addSteady(samples, 0, toMs, 500, bytesPerSecond / 2);
    return samples;
}
} // namespace

class TestTransferEstimate : public QObject {
    Q_OBJECT
private slots:
    void timelines_data();
    void timelines();
};

void TestTransferEstimate::timelines_data() {
    QTest::addColumn<QList<ByteSample>>("samples");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<std::optional<qint64>>("rate");
    QTest::addColumn<std::optional<qint64>>("secondsLeft");
    const std::optional<qint64> unknown;

    QTest::newRow("steady 100 KiB/s, 8 s in")
        << steady(8000, 100 * KiB) << qint64(8000) << qint64(MiB)
        << std::optional<qint64>(100 * KiB) << std::optional<qint64>(11); // 10.24 s, rounded up
    QTest::newRow("steady, before three seconds of data: unknown")
        << steady(2500, 100 * KiB) << qint64(2500) << qint64(MiB) << unknown << unknown;

    // 50 KiB/s for 10 s, then 200 KiB/s: only the last ten seconds count.
    QList<ByteSample> faster;
    addSteady(faster, 0, 10000, 500, 25 * KiB);
    addSteady(faster, 10000, 20000, 500, 100 * KiB);
    QTest::newRow("speeding up: the window holds only the new speed")
        << faster << qint64(20000) << qint64(400 * KiB) << std::optional<qint64>(200 * KiB)
        << std::optional<qint64>(2);

    // 100 KiB/s for 4 s, then nothing.
    const QList<ByteSample> stalled = steady(4000, 100 * KiB);
    QTest::newRow("stalled 5 s: the rate falls with the time passed")
        << stalled << qint64(9000) << qint64(MiB) << std::optional<qint64>(409600 * 1000 / 9000)
        << std::optional<qint64>(24); // 1 MiB at 45511 B/s: 23.04 s
    QTest::newRow("stalled the whole window: rate 0, time left unknown")
        << stalled << qint64(20000) << qint64(MiB) << std::optional<qint64>(0) << unknown;

    // 1 MiB in one burst every two seconds: 512 KiB/s, between the bursts and at them.
    QList<ByteSample> bursty{{0, 0}};
    for (qint64 at = 2000; at <= 12000; at += 2000)
        bursty.append({at, bursty.last().bytes + MiB});
    QTest::newRow("bursty, at a burst")
        << bursty << qint64(12000) << qint64(5 * MiB) << std::optional<qint64>(512 * KiB)
        << std::optional<qint64>(10);
    QTest::newRow("bursty, between bursts")
        << bursty << qint64(13000) << qint64(5 * MiB)
        << std::optional<qint64>(5 * MiB * 1000 / 10000) << std::optional<qint64>(10);

    // 100 KiB/s for 4 s, stalled to 14 s, then 200 KiB/s for 2 s.
    QList<ByteSample> resumed = stalled;
    addSteady(resumed, 14000, 16000, 500, 100 * KiB);
    QTest::newRow("resumed after a stall: the stall still weighs in the window")
        << resumed << qint64(16000) << qint64(400 * KiB) << std::optional<qint64>(40 * KiB)
        << std::optional<qint64>(10);

    QTest::newRow("nothing left") << steady(8000, 100 * KiB) << qint64(8000) << qint64(0)
                                  << std::optional<qint64>(100 * KiB) << std::optional<qint64>(0);
    QTest::newRow("more done than the total (a file grew): never negative")
        << steady(8000, 100 * KiB) << qint64(8000) << qint64(-5000)
        << std::optional<qint64>(100 * KiB) << std::optional<qint64>(0);
    QTest::newRow("no samples") << QList<ByteSample>() << qint64(8000) << qint64(MiB) << unknown
                                << unknown;
}

void TestTransferEstimate::timelines() {
    QFETCH(QList<ByteSample>, samples);
    QFETCH(qint64, nowMs);
    QFETCH(qint64, bytesLeft);
    QFETCH(std::optional<qint64>, rate);
    QFETCH(std::optional<qint64>, secondsLeft);

    const TransferEstimate estimate = estimateTransfer(samples, nowMs, bytesLeft);
    QCOMPARE(estimate.bytesPerSecond, rate);
    QCOMPARE(estimate.secondsLeft, secondsLeft);

    // The meter keeps only what the window needs and estimates the same.
    TransferMeter meter;
    for (const ByteSample& sample : std::as_const(samples))
        meter.record(sample.atMs, sample.bytes);
    const TransferEstimate metered = meter.estimate(nowMs, bytesLeft);
    QCOMPARE(metered.bytesPerSecond, rate);
    QCOMPARE(metered.secondsLeft, secondsLeft);
    QVERIFY(meter.samples().size() <= 10000 / 500 + 2);
}

QTEST_GUILESS_MAIN(TestTransferEstimate)
#include "tst_transfer_estimate.moc"
