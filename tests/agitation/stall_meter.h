#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace ostrel::agitation {

// Watches the window's thread while a command runs. A timer on that thread ticks every 5 ms;
// a late tick means the thread did not get back to its event loop. A loaded machine delays
// ticks too, without the thread doing anything, so a stretch counts by the CPU time the
// thread itself spent in it. That time still grows when another thread shares the core (two
// hardware threads of one core each run at about half speed) or the clock slows: so a long
// stretch is set against a fixed piece of work timed right after it, compared with the
// fastest the same work ever ran in this process.
class StallMeter : public QObject {
public:
    StallMeter();
    void start();
    void stop();

    // The longest stretch between two ticks, in milliseconds of the thread's CPU time as a
    // quiet machine would have spent it, and the longest gap between two ticks by the clock.
    qint64 longestBusyMs() const { return m_longestBusyNs / 1000000; }
    qint64 longestGapMs() const { return m_longestGapNs / 1000000; }

    // False in a sanitized build, whose instrumentation makes the code itself several times
    // slower: a stall limit does not apply there.
    static bool applies();

private:
    void tick();
    // The thread's CPU time for the fixed piece of work, now; keeps the fastest seen.
    qint64 calibrate();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastWallNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_longestBusyNs = 0;
    qint64 m_longestGapNs = 0;
    qint64 m_fastestWorkNs = 0;
};

} // namespace ostrel::agitation
