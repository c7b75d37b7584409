#include "sync/transfer_estimate.h"

#include <algorithm>

namespace ostrel {

TransferEstimate estimateTransfer(const QList<ByteSample>& samples, qint64 nowMs, qint64 bytesLeft,
                                  EstimateSettings settings) {
    TransferEstimate estimate;
    if (samples.isEmpty())
        return estimate;
    const qint64 startMs = samples.first().atMs;
    if (nowMs - startMs < settings.warmUpMs)
        return estimate;

    // The bytes at the window's start: those of the last sample at or before it (the count
    // stays as it is between samples), or the first sample when the window reaches back past
    // the start.
    const qint64 windowStartMs = std::max(startMs, nowMs - settings.windowMs);
    qint64 bytesAtWindowStart = samples.first().bytes;
    for (const ByteSample& sample : samples) {
        if (sample.atMs > windowStartMs)
            break;
        bytesAtWindowStart = sample.bytes;
    }
    qint64 bytesNow = samples.first().bytes;
    for (const ByteSample& sample : samples) {
        if (sample.atMs > nowMs)
            break;
        bytesNow = sample.bytes;
    }
    const qint64 spanMs = nowMs - windowStartMs;
    if (spanMs <= 0)
        return estimate;
    const qint64 moved = std::max<qint64>(0, bytesNow - bytesAtWindowStart);
    const qint64 rate = moved * 1000 / spanMs;
    estimate.bytesPerSecond = rate;
    if (bytesLeft <= 0) {
        estimate.secondsLeft = 0;
    } else if (rate > 0) {
        estimate.secondsLeft = (bytesLeft + rate - 1) / rate;
    }
    return estimate;
}

void TransferMeter::restart(qint64 atMs) {
    m_samples.clear();
    m_samples.append({atMs, 0});
}

void TransferMeter::record(qint64 atMs, qint64 bytes) {
    if (m_samples.isEmpty() || bytes < m_samples.last().bytes)
        restart(atMs);
    if (bytes == m_samples.last().bytes)
        return; // nothing moved: the count stays as it was since its last step
    m_samples.append({atMs, bytes});
    // Keep the start (for the warm-up) and, of the samples older than the window, only the
    // newest (the count at the window's start).
    const qint64 windowStartMs = atMs - m_settings.windowMs;
    qsizetype firstKept = 1;
    while (firstKept + 1 < m_samples.size() && m_samples[firstKept + 1].atMs <= windowStartMs)
        ++firstKept;
    if (firstKept > 1)
        m_samples.remove(1, firstKept - 1);
}

TransferEstimate TransferMeter::estimate(qint64 nowMs, qint64 bytesLeft) const {
    return estimateTransfer(m_samples, nowMs, bytesLeft, m_settings);
}

} // namespace ostrel
