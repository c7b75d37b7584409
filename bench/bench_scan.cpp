// The folder scan of the client (DesktopHomeState::scanFolder) on generated trees, against
// `find DIR -type f -printf '%P\t%s\t%T@\n'` on the same tree, with a warm cache:
//   bench_scan --large DIR --small DIR --empty DIR --runs N
// Figures: the median times of both on the large tree, the scan's growth from the small tree
// to the large one, and the resident memory the scan's result adds per file.
#include "bench_util.h"

#include "client_fixture.h"
#include "home_state.h"
#include "run_task.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <malloc.h>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// The client with memory stores and a transport that sends nothing.
std::unique_ptr<test::ClientFixture> makeClient() {
    test::ClientOptions options;
    options.preferences = test::ClientPreferences::InMemory;
    return std::make_unique<test::ClientFixture>(options);
}

// Runs the scan of folder once; its time in milliseconds, the file count in `files`.
double timeScan(DesktopHomeState& state, const QString& folder, qsizetype* files = nullptr) {
    state.localFolderPath = folder;
    const qint64 start = monotonicNs();
    const QList<LocalFileEntry> result = test::runTask(state.scanFolder(), kStepLimit);
    const double ms = double(monotonicNs() - start) / 1e6;
    if (files)
        *files = result.size();
    return ms;
}

double timeFind(const QString& folder) {
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments{folder, QStringLiteral("-type"), QStringLiteral("f"),
                                QStringLiteral("-printf"), QStringLiteral("%P\\t%s\\t%T@\\n")};
    const qint64 start = monotonicNs();
    find.start(QStringLiteral("find"), arguments);
    if (!find.waitForFinished(600000) || find.exitCode() != 0)
        fatal(QStringLiteral("find failed on ") + folder);
    return double(monotonicNs() - start) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString large = option(QStringLiteral("large"));
    const QString small = option(QStringLiteral("small"));
    const QString empty = option(QStringLiteral("empty"));
    const int runs = int(intOption(QStringLiteral("runs"), 5));
    if (large.isEmpty() || small.isEmpty() || empty.isEmpty())
        fatal(QStringLiteral("usage: bench_scan --large DIR --small DIR --empty DIR [--runs N]"));

    // Memory: the scan's result held by the client (its file list), against an empty folder.
    qsizetype largeCount = 0;
    {
        auto client = makeClient();
        DesktopHomeState* state = client->state.get();
        timeScan(*state, empty);
        malloc_trim(0);
        const qint64 before = residentBytes();
        resetPeakResident();
        timeScan(*state, large, &largeCount);
        const qint64 peak = peakResidentBytes();
        const qint64 after = residentBytes();
        if (largeCount == 0)
            fatal(QStringLiteral("the scan found no files in ") + large);
        const double perFile = double(after - before) / double(largeCount);
        figure("scan_files", double(largeCount));
        figure("scan_memory_bytes_per_file", perFile);
        figure("scan_peak_memory_bytes_per_file", double(peak - before) / double(largeCount));
        target("scan_memory", perFile <= 300,
               QStringLiteral("<= 300 bytes per file more than an empty folder"));
    }

    auto client = makeClient();
    DesktopHomeState* state = client->state.get();
    qsizetype smallCount = 0;
    // Warm the cache and the code paths once before measuring.
    timeFind(large);
    timeScan(*state, large);
    timeFind(small);
    timeScan(*state, small, &smallCount);

    std::vector<double> findLarge, scanLarge, scanSmall;
    for (int run = 0; run < runs; ++run) {
        findLarge.push_back(timeFind(large));
        scanLarge.push_back(timeScan(*state, large));
        scanSmall.push_back(timeScan(*state, small));
    }
    const double find = median(findLarge);
    const double scan = median(scanLarge);
    const double scanOfSmall = median(scanSmall);
    figure("find_ms", find);
    figure("scan_ms", scan);
    figure("scan_small_files", double(smallCount));
    figure("scan_small_ms", scanOfSmall);
    ratio("scan", scan / find);
    target("scan", scan <= 1.2 * find, QStringLiteral("scan <= 1.2 x find"));
    const double growth = scan / scanOfSmall;
    const double sizeFactor = double(largeCount) / double(smallCount);
    ratio("scan_growth", growth);
    // 11 x for ten times the files: linear with a tenth of slack.
    target("scan_growth", growth <= 1.1 * sizeFactor,
           QStringLiteral("<= %1 x for %2 x the files").arg(1.1 * sizeFactor).arg(sizeFactor));
    return 0;
}
