// The signed-in client left alone on a large folder with its automatic sync switch on, the
// folder watched and nothing changing:
//   bench_idle --dir DIR --seconds N [--cpu-target S] [--seen-limit-ms MS]
// Over N seconds of idle: the client's CPU seconds per hour (user + system, every thread of the
// process; the devserver is a process of its own and not counted), its wake-ups per minute
// (context switches: each is a thread that slept and was woken, or was put aside), and its
// resident memory. Then a file is written in a sub-folder and the time until the file list
// shows it is measured. The server's store and the client's manifest are seeded to agree with
// the folder, as a first run would have left them.
#include "bench_util.h"

#include "bench_session.h"

#include "sync/folder_watch.h"

#include <QDir>
#include <QEventLoop>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// Runs the event loop until `done` holds or `limit` passes; false on the limit.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count())
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool listed(const QList<LocalFileEntry>& files, const QString& relative) {
    return std::any_of(files.begin(), files.end(),
                       [&](const LocalFileEntry& file) { return file.relativePath == relative; });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString dir = option(QStringLiteral("dir"));
    const qint64 seconds = intOption(QStringLiteral("seconds"), 600);
    const double cpuTarget = double(intOption(QStringLiteral("cpu-target"), 2));
    const qint64 seenLimitMs = intOption(QStringLiteral("seen-limit-ms"), 2000);
    if (dir.isEmpty() || seconds <= 0)
        fatal(QStringLiteral("usage: bench_idle --dir DIR --seconds N [--cpu-target S] "
                             "[--seen-limit-ms MS]"));

    test::DevServerFixture server;
    if (!server.start())
        fatal(server.errorString());
    BenchSession s(server);
    Timings timings;
    timings.listing = std::chrono::minutes(10); // a listing of a million files on a busy machine
    timings.transfer = std::chrono::minutes(2);
    s.start({}, timings);
    s.state->localFolderPath = dir;

    const QList<LocalFileEntry> files = test::runTask(s.state->scanFolder(), kStepLimit);
    if (files.isEmpty())
        fatal(QStringLiteral("no files in ") + dir);
    QList<std::pair<QString, qint64>> seeded;
    seeded.reserve(files.size());
    for (const LocalFileEntry& file : files)
        seeded.append({file.relativePath, file.sizeBytes});
    if (!server.seedFiles(*s.state->syncFolderId, s.account.id, seeded))
        fatal(QStringLiteral("cannot add the files to the devserver's store"));
    seeded.clear();
    test::runTask(s.state->saveLocalSyncManifest(s.state->buildLocalSyncManifest(files)),
                  kStepLimit);
    const qsizetype fileCount = files.size();

    test::runTask(s.state->setAutoSyncEnabled(true), kStepLimit);
    test::runTask(s.state->startAsyncFolderSync(), kStepLimit);
    // The watch builds its index of every directory at once; the idle time starts after it.
    const bool watching = runUntil(
        [&] {
            const FolderWatch* watch = s.state->folderWatchSubscription.get();
            return watch && watch->watchesEveryDirectory();
        },
        std::chrono::minutes(30));
    if (!watching)
        fatal(QStringLiteral("the watch did not cover every directory:\n") + s.recentMessages());

    const double cpuBefore = cpuSeconds();
    const double switchesBefore = contextSwitches();
    const quint64 scansBefore = s.state->localFilesRevision;
    QEventLoop idle;
    QTimer::singleShot(std::chrono::seconds(seconds), &idle, &QEventLoop::quit);
    idle.exec();
    const double cpu = cpuSeconds() - cpuBefore;
    const double switches = contextSwitches() - switchesBefore;
    const quint64 scans = s.state->localFilesRevision - scansBefore; // the tick's rescans

    const double cpuPerHour = cpu * 3600.0 / double(seconds);
    figure("idle_files", double(fileCount));
    figure("idle_seconds", double(seconds));
    figure("idle_cpu_s_per_hour", cpuPerHour);
    figure("idle_wakeups_per_minute", switches * 60.0 / double(seconds));
    figure("idle_resident_mib", double(residentBytes()) / (1024.0 * 1024.0));
    figure("idle_rescans", double(scans));
    target("idle_cpu", cpuPerHour <= cpuTarget,
           QStringLiteral("%1 CPU s per hour at %2 files (target <= %3)")
               .arg(cpuPerHour, 0, 'f', 2)
               .arg(fileCount)
               .arg(cpuTarget));

    // A change two levels down: seen by the watch of that directory, not by the tick.
    const QString relative = QStringLiteral("d0000/idle/seen.txt");
    QDir().mkpath(QFileInfo(QDir(dir).filePath(relative)).path());
    const qint64 start = monotonicNs();
    QFile change(QDir(dir).filePath(relative));
    if (!change.open(QIODevice::WriteOnly) || change.write("changed") != 7)
        fatal(QStringLiteral("cannot write ") + change.fileName());
    change.close();
    const bool seen =
        runUntil([&] { return listed(s.state->localFiles, relative); }, std::chrono::minutes(2));
    const double seenMs = double(monotonicNs() - start) / 1e6;
    if (!seen)
        fatal(QStringLiteral("the change was not seen:\n") + s.recentMessages());
    figure("idle_change_seen_ms", seenMs);
    target("idle_change_seen", seenMs <= double(seenLimitMs),
           QStringLiteral("%1 ms until a sub-folder's new file is listed (target <= %2)")
               .arg(seenMs, 0, 'f', 0)
               .arg(seenLimitMs));
    return 0;
}
