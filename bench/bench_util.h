#pragma once

// Small helpers shared by the benchmark programs: command-line options, clocks, medians,
// process memory and I/O counters, and the output lines scripts/bench collects.
//
// Output: "name: value" per figure, "name_ratio: value" per ratio, and one
// "target: <name> met|missed <what>" line per target, which scripts/bench counts.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

namespace ostrel::bench {

// A benchmark's step (a coroutine run with test::runTask) runs as long as it takes: the largest
// modes take minutes.
inline constexpr std::chrono::hours kStepLimit{24};

// "--name value" from the command line, or the fallback.
inline QString option(const QString& name, const QString& fallback = {}) {
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--") + name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}
inline qint64 intOption(const QString& name, qint64 fallback) {
    bool ok = false;
    const qint64 value = option(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// Monotonic time in nanoseconds; the same clock in every process of the machine.
inline qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
inline qint64 residentBytes() {
    return statusBytes("VmRSS");
}
inline qint64 peakResidentBytes() {
    return statusBytes("VmHWM");
}
// Lets the kernel's peak resident size start again from the current size.
inline bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// User + system CPU seconds of this process (all its threads), or of its children that have
// ended and been waited for (RUSAGE_CHILDREN): the work a transfer cost, whatever the wall time.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Context switches (voluntary + involuntary) of this process or of its ended children: each
// time a thread went to sleep waiting for another, or was put aside.
inline double contextSwitches(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_nvcsw + usage.ru_nivcsw);
}

// A counter of /proc/self/io ("rchar", "wchar").
inline qint64 ioCounter(const char* field) {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toLongLong();
    return -1;
}

// The longest stall of this thread's event loop while the meter runs: a timer due every 5 ms
// records how late it fires, so work that holds the thread (the window's thread, in the client)
// shows as the largest lateness. restart() begins a new measurement.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(kIntervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart() - kIntervalMs);
        });
        restart();
    }
    void restart() {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    // The longest lateness so far, in milliseconds, counting the stall still going on.
    double longestMs() const {
        return double(std::max(m_longest, m_clock.elapsed() - kIntervalMs));
    }

private:
    static constexpr qint64 kIntervalMs = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

inline void figure(const char* name, double value) {
    // Whole numbers (counts, bytes) in full, the rest with six significant digits.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::printf("%s: %.0f\n", name, value);
    else
        std::printf("%s: %.6g\n", name, value);
    std::fflush(stdout);
}
inline void ratio(const char* name, double value) {
    std::printf("%s_ratio: %.3f\n", name, value);
    std::fflush(stdout);
}
inline void target(const char* name, bool met, const QString& what) {
    std::printf("target: %s %s %s\n", name, met ? "met" : "missed", qPrintable(what));
    std::fflush(stdout);
}
// A failure of the benchmark itself (not a missed target): printed, and the program ends.
[[noreturn]] inline void fatal(const QString& what) {
    std::fprintf(stderr, "bench error: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::exit(2);
}

} // namespace ostrel::bench
