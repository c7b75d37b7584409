#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace ostrel {

// The bytes a transfer had moved in all at one moment (milliseconds of a monotonic clock).
struct ByteSample {
    qint64 atMs = 0;
    qint64 bytes = 0;
    bool operator==(const ByteSample&) const = default;
};

// The rate and the time left of a transfer; none while unknown.
struct TransferEstimate {
    std::optional<qint64> bytesPerSecond;
    std::optional<qint64> secondsLeft;
    bool operator==(const TransferEstimate&) const = default;
};

struct EstimateSettings {
    qint64 windowMs = 10000; // the rate is the average over this much of the recent past
    qint64 warmUpMs = 3000;  // nothing is shown before the transfer ran this long
};

// The estimate at nowMs from the samples of one transfer (oldest first, bytes never falling;
// the first sample is the transfer's start) and the bytes still to move. The rate is the bytes
// moved within the last window divided by the window's length up to now, so a stall lowers it
// steadily instead of freezing it and one burst moves it only by its share of the window.
// Unknown before the warm-up has passed; the time left is unknown while nothing moved in the
// window, and never negative.
TransferEstimate estimateTransfer(const QList<ByteSample>& samples, qint64 nowMs, qint64 bytesLeft,
                                  EstimateSettings settings = {});

// The samples of the transfer under way, kept only as far back as an estimate reads them.
class TransferMeter {
public:
    explicit TransferMeter(EstimateSettings settings = {}) : m_settings(settings) {}
    // Starts a new transfer at atMs with nothing moved.
    void restart(qint64 atMs);
    // The bytes moved in all so far; a count below the last one starts a new transfer.
    void record(qint64 atMs, qint64 bytes);
    TransferEstimate estimate(qint64 nowMs, qint64 bytesLeft) const;
    const QList<ByteSample>& samples() const { return m_samples; }

private:
    EstimateSettings m_settings;
    QList<ByteSample> m_samples;
};

} // namespace ostrel
