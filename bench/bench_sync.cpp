// Sync now (DesktopHomeState::syncNow) on a large folder of unchanged files against a real
// devserver, against the scan alone on the same folder:
//   bench_sync --dir DIR --runs N
// The server's store and the client's manifest are seeded to agree with the folder, as a first
// run would have left them. Every file gets an access time older than its modification time
// before the measured runs, so reading any file's content moves its access time (relatime):
// afterwards no file may have a newer one. Requests are counted in the devserver's log.
#include "bench_util.h"

#include "bench_session.h"

#include "sync/manifest.h"

#include <QDirIterator>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr time_t kOldAccess = 946684800; // 2000-01-01

// Sets every file's access time to kOldAccess (the modification time stays).
void ageAccessTimes(const QList<LocalFileEntry>& files) {
    const timespec times[2] = {{kOldAccess, 0}, {0, UTIME_OMIT}};
    for (const LocalFileEntry& file : files)
        if (::utimensat(AT_FDCWD, QFile::encodeName(file.path).constData(), times, 0) != 0)
            fatal(QStringLiteral("cannot set the access time of ") + file.path);
}

// How many files have been accessed (read) since ageAccessTimes().
qsizetype readFiles(const QList<LocalFileEntry>& files) {
    qsizetype read = 0;
    for (const LocalFileEntry& file : files) {
        struct stat status {};
        if (::stat(QFile::encodeName(file.path).constData(), &status) != 0 ||
            status.st_atim.tv_sec != kOldAccess)
            ++read;
    }
    return read;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString dir = option(QStringLiteral("dir"));
    const int runs = int(intOption(QStringLiteral("runs"), 3));
    if (dir.isEmpty())
        fatal(QStringLiteral("usage: bench_sync --dir DIR [--runs N]"));

    test::DevServerFixture server;
    if (!server.start())
        fatal(server.errorString());
    BenchSession s(server);
    Timings timings;
    timings.listing = std::chrono::minutes(3); // a listing of 100,000 files on a busy machine
    s.start({}, timings);
    s.state->localFolderPath = dir;

    const QList<LocalFileEntry> files = QCoro::waitFor(s.state->scanFolder());
    if (files.isEmpty())
        fatal(QStringLiteral("no files in ") + dir);
    QList<std::pair<QString, qint64>> seeded;
    seeded.reserve(files.size());
    for (const LocalFileEntry& file : files)
        seeded.append({file.relativePath, file.sizeBytes});
    if (!server.seedFiles(*s.state->syncFolderId, s.account.id, seeded))
        fatal(QStringLiteral("cannot add the files to the devserver's store"));
    QCoro::waitFor(s.state->saveLocalSyncManifest(s.state->buildLocalSyncManifest(files)));

    const QString done =
        QStringLiteral("지금 동기화 완료: 로컬 파일 %1개, 변경 0개, 업로드 0개").arg(files.size());
    // One run to warm the caches and check that the folder counts as unchanged.
    QCoro::waitFor(s.state->syncNow());
    if (s.countLogged(done) != 1)
        fatal(QStringLiteral("the folder did not count as unchanged:\n") + s.recentMessages());
    ageAccessTimes(files);

    std::vector<double> scanTimes, syncTimes;
    qsizetype mostRequests = 0;
    qint64 mostRead = 0;
    bool uploads = false;
    for (int run = 0; run < runs; ++run) {
        qint64 start = monotonicNs();
        QCoro::waitFor(s.state->scanFolder());
        scanTimes.push_back(double(monotonicNs() - start) / 1e6);

        const qsizetype logBefore = server.serverLog().size();
        const qint64 readBefore = ioCounter("rchar");
        const qsizetype logged = s.countLogged(done);
        start = monotonicNs();
        QCoro::waitFor(s.state->syncNow());
        syncTimes.push_back(double(monotonicNs() - start) / 1e6);
        mostRead = std::max(mostRead, ioCounter("rchar") - readBefore);
        const QByteArray log = server.serverLog().mid(logBefore);
        mostRequests = std::max(mostRequests, log.count("devserver: "));
        uploads = uploads || log.contains("devserver: PUT");
        if (s.countLogged(done) != logged + 1)
            fatal(QStringLiteral("sync now did not finish as unchanged:\n") + s.recentMessages());
    }
    const qsizetype read = readFiles(files);

    // The steps of the run one by one, to show where its time goes.
    const qint64 folderId = *s.state->syncFolderId;
    std::vector<double> listing, entries, storage, manifestLoad, manifestSave, curlListing;
    const auto manifest = s.state->buildLocalSyncManifest(files);
    for (int run = 0; run < runs; ++run) {
        qint64 start = monotonicNs();
        QCoro::waitFor(s.state->fetchRemoteRelativePaths(folderId));
        listing.push_back(double(monotonicNs() - start) / 1e6);
        // The same listing fetched by curl, compressed as the client asks for it: the
        // server's share of the step.
        QStringList arguments = s.curlOptions();
        arguments << QStringLiteral("--compressed")
                  << s.url(QStringLiteral("/sync/files?member_id=%1&folder_id=%2")
                               .arg(s.account.id)
                               .arg(folderId));
        curlListing.push_back(timeCurl(arguments));
        start = monotonicNs();
        QCoro::waitFor(s.state->refreshRemoteFiles(true));
        entries.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        QCoro::waitFor(s.state->refreshStorageUsage());
        storage.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        QCoro::waitFor(s.state->loadLocalSyncManifest());
        manifestLoad.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        QCoro::waitFor(s.state->saveLocalSyncManifest(manifest));
        manifestSave.push_back(double(monotonicNs() - start) / 1e6);
    }

    const double scan = median(scanTimes);
    const double sync = median(syncTimes);
    figure("sync_files", double(files.size()));
    figure("sync_scan_ms", scan);
    figure("sync_now_ms", sync);
    figure("sync_step_listing_paths_ms", median(listing));
    figure("sync_step_listing_entries_ms", median(entries));
    figure("sync_step_listing_curl_ms", median(curlListing));
    figure("sync_step_storage_ms", median(storage));
    figure("sync_step_manifest_load_ms", median(manifestLoad));
    figure("sync_step_manifest_save_ms", median(manifestSave));
    figure("sync_requests", double(mostRequests));
    figure("sync_files_read", double(read));
    figure("sync_bytes_read_mib", double(mostRead) / (1024 * 1024));
    ratio("sync_now", sync / scan);
    target("sync_now", sync <= 2 * scan, QStringLiteral("sync now <= 2 x the scan"));
    target("sync_no_content_read", read == 0,
           QStringLiteral("no file's content read (%1 files read)").arg(read));
    // A request per file would be thousands; the run itself needs a handful.
    target("sync_no_request_per_file", mostRequests <= 20 && !uploads,
           QStringLiteral("<= 20 requests per run, no upload (%1 requests)").arg(mostRequests));
    return 0;
}
