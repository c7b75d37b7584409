#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrel {

// Hands an address to the system's default application for it (mail program, browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Completes when the opening command has ended; never throws.
    virtual QCoro::Task<> open(QString address) = 0;
};

// Runs the system's opening command (xdg-open on Linux, open on macOS) as a separate process
// with the address as its only argument, and waits for it to end.
class ProcessUrlOpener : public UrlOpener {
public:
    QCoro::Task<> open(QString address) override;
};

} // namespace ostrel
