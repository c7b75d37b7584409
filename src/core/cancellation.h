#pragma once

#include "errors.h"

#include <QObject>

namespace ostrel {

// The cancel switch of one long run (sync now, download), shared by the run and the requests it
// sends. cancel() is for the user-interface thread; the transport aborts a request in flight
// the moment cancelled() fires, and sends none once it is set.
class Cancellation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    bool isCancelled() const { return m_cancelled; }
    // Sets the switch and emits cancelled() the first time; later calls do nothing.
    void cancel() {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// A request that its run's cancellation stopped: aborted in flight, or never sent.
class CancelledError : public Failure {
public:
    CancelledError() : Failure(QStringLiteral("Cancelled")) {}
};

} // namespace ostrel
