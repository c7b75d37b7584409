// Start-up to a shown window: the client's program against a minimal Qt Widgets program,
// each started as a new process in turn, measured from just before the process is started
// to the first paint event it reports:
//   bench_startup --client PROGRAM --minimal PROGRAM --runs N
// The client starts in a fresh temporary home (its first start, with an empty store).
#include "bench_util.h"

#include "temp_home.h"

#include <QProcess>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

double timeToPaint(const QString& program) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 start = monotonicNs();
    process.start(program, {});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        fatal(program + QStringLiteral(" did not paint its window"));
    const QByteArray line = process.readAllStandardOutput().trimmed();
    if (!line.startsWith("painted "))
        fatal(program + QStringLiteral(" printed: ") + QString::fromUtf8(line));
    return double(line.mid(8).toLongLong() - start) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString client = option(QStringLiteral("client"));
    const QString minimal = option(QStringLiteral("minimal"));
    const int runs = int(intOption(QStringLiteral("runs"), 9));
    if (client.isEmpty() || minimal.isEmpty())
        fatal(QStringLiteral("usage: bench_startup --client PROGRAM --minimal PROGRAM"));

    test::TempHome home;
    // Once each to load the libraries into the cache.
    timeToPaint(minimal);
    timeToPaint(client);
    std::vector<double> clientTimes, minimalTimes;
    for (int run = 0; run < runs; ++run) {
        minimalTimes.push_back(timeToPaint(minimal));
        clientTimes.push_back(timeToPaint(client));
    }
    const double clientMs = median(clientTimes);
    const double minimalMs = median(minimalTimes);
    figure("startup_ms", clientMs);
    figure("minimal_startup_ms", minimalMs);
    ratio("startup", clientMs / minimalMs);
    target("startup", clientMs <= 2.0 * minimalMs,
           QStringLiteral("start-up to a shown window <= 2 x a minimal Qt Widgets program"));
    return 0;
}
