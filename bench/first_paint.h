#pragma once

// Prints "painted <monotonic ns>" when the first widget of the program receives its first
// paint event, and ends the program: the moment a start-up is measured to. The start-up
// benchmark's programs install it the same way, so both are measured alike.

#include "bench_util.h"

#include <QApplication>
#include <QEvent>

namespace ostrel::bench {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QApplication& application) { application.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace ostrel::bench
