#include "stall_meter.h"

#include "sanitized_build.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace ostrel::agitation {

namespace {
constexpr qint64 kSlowNs = 50 * 1000000; // stretches shorter than this need no second look

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// About a millisecond of arithmetic and memory traffic that the compiler cannot drop.
quint64 fixedWork() {
    static std::vector<quint64> buffer(16384, 1);
    quint64 sum = 0;
    for (int round = 0; round < 8; ++round) {
        for (quint64& value : buffer) {
            value = value * 6364136223846793005ULL + 1442695040888963407ULL;
            sum ^= value >> 17;
        }
    }
    return sum;
}
} // namespace

StallMeter::StallMeter() {
    m_timer.setInterval(5);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
}

qint64 StallMeter::calibrate() {
    const qint64 before = threadCpuNs();
    volatile quint64 sink = fixedWork();
    (void)sink;
    const qint64 spent = std::max<qint64>(1, threadCpuNs() - before);
    m_fastestWorkNs = m_fastestWorkNs == 0 ? spent : std::min(m_fastestWorkNs, spent);
    return spent;
}

void StallMeter::start() {
    calibrate();
    m_longestBusyNs = 0;
    m_longestGapNs = 0;
    m_clock.start();
    m_lastWallNs = 0;
    m_lastCpuNs = threadCpuNs();
    m_timer.start();
}

void StallMeter::stop() {
    tick(); // the stretch since the last tick counts too
    m_timer.stop();
}

void StallMeter::tick() {
    const qint64 wall = m_clock.nsecsElapsed();
    qint64 busy = threadCpuNs() - m_lastCpuNs;
    m_longestGapNs = std::max(m_longestGapNs, wall - m_lastWallNs);
    if (busy > kSlowNs) {
        // As fast as the machine runs the thread just now, against its best.
        const double slowdown = double(calibrate()) / double(m_fastestWorkNs);
        busy = qint64(double(busy) / std::max(1.0, slowdown));
    }
    m_longestBusyNs = std::max(m_longestBusyNs, busy);
    m_lastWallNs = m_clock.nsecsElapsed();
    m_lastCpuNs = threadCpuNs();
}

bool StallMeter::applies() {
    return !test::kSanitizedBuild;
}

} // namespace ostrel::agitation
