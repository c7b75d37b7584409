#include "platform/url_opener.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

namespace ostrel {

namespace {
QString openerProgram() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("open");
#elif defined(Q_OS_WIN)
    return QStringLiteral("explorer");
#else
    return QStringLiteral("xdg-open");
#endif
}
} // namespace

QCoro::Task<> ProcessUrlOpener::open(QString address) {
    const QString program = openerProgram();
    QProcess process;
    // The address is the only argument; no shell is involved, so it cannot become a command.
    const QStringList arguments{address};
    co_await qCoro(process).start(program, arguments);
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(process).waitForFinished(-1);
}

} // namespace ostrel
