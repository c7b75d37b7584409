// Sync now (DesktopHomeState::syncNow) on a large folder of unchanged files against a real
// devserver that tags its listings, against the scan alone and the scan plus one whole listing
// fetch on the same folder; then sync now after one file changed, and its steps one by one:
//   bench_sync --dir DIR --runs N [--sync-limit-ms MS] [--peak-limit-bytes B]
//              [--first-sync-only 1]
// The server's store and the client's manifest are seeded to agree with the folder, as a first
// run would have left them. Every file gets an access time older than its modification time
// before the measured runs, so reading any file's content moves its access time (relatime):
// afterwards no file may have a newer one. Requests are counted in the devserver's log. The
// longest stall of the thread that runs the client (the window's thread) is measured during
// each operation. The whole listing is compared with `curl --compressed` of it, and the
// manifest's load and save with those of a tenth of it. Last, clean-server on the folder.
#include "bench_util.h"

#include "bench_session.h"

#include "off_thread.h"
#include "sync/manifest.h"

#include <QDirIterator>
#include <QTemporaryDir>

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

// Gives one file a new modification time (its content stays), so that sync now uploads it.
void touchFile(const QString& path, int run) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + run, 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        fatal(QStringLiteral("cannot touch ") + path);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString dir = option(QStringLiteral("dir"));
    const int runs = int(intOption(QStringLiteral("runs"), 3));
    // The limit of sync now on the unchanged folder in ms (0: none), for the million-file run.
    const qint64 syncLimitMs = intOption(QStringLiteral("sync-limit-ms"), 0);
    // The limit of sync now's peak memory in bytes per file (0: none).
    const qint64 peakLimit = intOption(QStringLiteral("peak-limit-bytes"), 0);
    if (dir.isEmpty())
        fatal(QStringLiteral("usage: bench_sync --dir DIR [--runs N] [--sync-limit-ms MS] "
                             "[--peak-limit-bytes B] [--first-sync-only 1]"));

    test::DevServerFixture server;
    if (!server.start())
        fatal(server.errorString());
    BenchSession s(server);
    Timings timings;
    timings.listing = std::chrono::minutes(10); // a listing of a million files on a busy machine
    timings.transfer = std::chrono::minutes(2);
    s.start({}, timings);

    // Sync now's peak resident memory is taken against that of sync now on an empty folder,
    // the first run of the session in both (the server's listing fetched whole).
    const QTemporaryDir empty;
    if (!empty.isValid())
        fatal(QStringLiteral("no empty folder"));
    s.state->localFolderPath = empty.path();
    resetPeakResident();
    test::runTask(s.state->syncNow(), kStepLimit);
    const qint64 emptyPeak = peakResidentBytes();
    s.state->localFolderPath = dir;

    QList<LocalFileEntry> files = test::runTask(s.state->scanFolder(), kStepLimit);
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
    const QString done =
        QStringLiteral("지금 동기화 완료: 로컬 파일 %1개, 변경 0개, 업로드 0개").arg(fileCount);
    // One run to warm the caches and check that the folder counts as unchanged: the first sync
    // now of the session, whose peak memory is measured. The client's state holds the scan
    // above; the benchmark holds nothing of its own meanwhile.
    files = {};
    resetPeakResident();
    test::runTask(s.state->syncNow(), kStepLimit);
    const qint64 syncPeak = peakResidentBytes();
    if (s.countLogged(done) != 1)
        fatal(QStringLiteral("the folder did not count as unchanged:\n") + s.recentMessages());
    if (intOption(QStringLiteral("first-sync-only"), 0) != 0) {
        // For a heap profiler: its peak is then that of the first sync now.
        figure("sync_now_peak_bytes_per_file",
               std::round(double(syncPeak - emptyPeak) / double(fileCount)));
        return 0;
    }
    files = s.state->localFiles;
    if (files.size() != fileCount)
        fatal(QStringLiteral("the scan after sync now has %1 files").arg(files.size()));
    ageAccessTimes(files);

    StallMeter stalls;
    std::vector<double> scanTimes, syncTimes;
    double scanStall = 0, syncStall = 0;
    qsizetype mostRequests = 0;
    qint64 mostRead = 0;
    bool uploads = false;
    for (int run = 0; run < runs; ++run) {
        stalls.restart();
        qint64 start = monotonicNs();
        test::runTask(s.state->scanFolder(), kStepLimit);
        scanTimes.push_back(double(monotonicNs() - start) / 1e6);
        scanStall = std::max(scanStall, stalls.longestMs());

        const qsizetype logBefore = server.serverLogMark();
        const qint64 readBefore = ioCounter("rchar");
        const qsizetype logged = s.countLogged(done);
        stalls.restart();
        start = monotonicNs();
        test::runTask(s.state->syncNow(), kStepLimit);
        syncTimes.push_back(double(monotonicNs() - start) / 1e6);
        syncStall = std::max(syncStall, stalls.longestMs());
        mostRead = std::max(mostRead, ioCounter("rchar") - readBefore);
        const QByteArray log = server.serverLogSince(logBefore);
        mostRequests = std::max(mostRequests, log.count("devserver: "));
        uploads = uploads || log.contains("devserver: PUT");
        if (s.countLogged(done) != logged + 1)
            fatal(QStringLiteral("sync now did not finish as unchanged:\n") + s.recentMessages());
    }
    const qsizetype read = readFiles(files);

    // Sync now after one file changed: the one upload, and the listing fetched whole once.
    std::vector<double> oneChangedTimes;
    double oneChangedStall = 0;
    const QString oneChangedDone =
        QStringLiteral("지금 동기화 완료: 로컬 파일 %1개, 변경 1개, 업로드 1개").arg(files.size());
    for (int run = 0; run < runs; ++run) {
        touchFile(files[files.size() / 2].path, run);
        const qsizetype logged = s.countLogged(oneChangedDone);
        stalls.restart();
        const qint64 start = monotonicNs();
        test::runTask(s.state->syncNow(), kStepLimit);
        oneChangedTimes.push_back(double(monotonicNs() - start) / 1e6);
        oneChangedStall = std::max(oneChangedStall, stalls.longestMs());
        if (s.countLogged(oneChangedDone) != logged + 1)
            fatal(QStringLiteral("sync now did not upload the changed file:\n") +
                  s.recentMessages());
    }

    // The steps of the run one by one, to show where its time goes.
    const qint64 folderId = *s.state->syncFolderId;
    std::vector<double> listing, listingUnchanged, paths, storage, manifestLoad, manifestSave,
        curlListing, tenthLoad, tenthSave;
    double listingStall = 0, manifestStall = 0;
    const auto manifest = s.state->buildLocalSyncManifest(files);
    // A tenth of the folder's manifest, for the manifest's growth with the folder.
    const auto tenth = s.state->buildLocalSyncManifest(files.mid(0, files.size() / 10));
    const QString listingUrl = s.url(
        QStringLiteral("/sync/files?member_id=%1&folder_id=%2").arg(s.account.id).arg(folderId));
    for (int run = 0; run < runs; ++run) {
        // Another member's upload changes the listing, so the client fetches it whole: the
        // request, the body, its parse and the conversion into entries.
        if (!s.serverUpload(QStringLiteral("elsewhere/%1.txt").arg(run), "x"))
            fatal(QStringLiteral("cannot change the server's listing"));
        stalls.restart();
        qint64 start = monotonicNs();
        const QList<RemoteFileEntry> entries =
            test::runTask(s.state->fetchRemoteFileEntries(folderId, true), kStepLimit);
        listing.push_back(double(monotonicNs() - start) / 1e6);
        listingStall = std::max(listingStall, stalls.longestMs());
        if (entries.size() != files.size() + run + 1)
            fatal(QStringLiteral("the listing has %1 entries").arg(entries.size()));
        // The same listing fetched by curl, compressed as the client asks for it: the
        // server's share of the step.
        QStringList arguments = s.curlOptions();
        arguments << QStringLiteral("--compressed") << listingUrl;
        curlListing.push_back(timeCurl(arguments));
        // Unchanged now: a 304, and the held entries stand for it.
        start = monotonicNs();
        test::runTask(s.state->fetchRemoteFileEntries(folderId, true), kStepLimit);
        listingUnchanged.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        test::runTask(s.state->fetchRemoteRelativePaths(folderId), kStepLimit);
        paths.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        test::runTask(s.state->refreshStorageUsage(), kStepLimit);
        storage.push_back(double(monotonicNs() - start) / 1e6);
        stalls.restart();
        start = monotonicNs();
        // Released as sync now releases the manifest it has compared: on a worker thread.
        releaseOffThread(test::runTask(s.state->loadLocalSyncManifest(), kStepLimit));
        manifestLoad.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        test::runTask(s.state->saveLocalSyncManifest(manifest), kStepLimit);
        manifestSave.push_back(double(monotonicNs() - start) / 1e6);
        manifestStall = std::max(manifestStall, stalls.longestMs());
        start = monotonicNs();
        test::runTask(s.state->saveLocalSyncManifest(tenth), kStepLimit);
        tenthSave.push_back(double(monotonicNs() - start) / 1e6);
        start = monotonicNs();
        test::runTask(s.state->loadLocalSyncManifest(), kStepLimit);
        tenthLoad.push_back(double(monotonicNs() - start) / 1e6);
        test::runTask(s.state->saveLocalSyncManifest(manifest), kStepLimit);
    }

    // Clean-server on the same folder: the whole listing read and compared with the scan; only
    // the files the listing steps added on the server are missing locally.
    stalls.restart();
    qint64 start = monotonicNs();
    const std::optional<int> cleaned =
        test::runTask(s.state->deleteRemoteFilesMissingLocally(files), kStepLimit);
    const double cleanServer = double(monotonicNs() - start) / 1e6;
    const double cleanStall = stalls.longestMs();
    if (cleaned != runs)
        fatal(QStringLiteral("clean-server did not delete the %1 added files:\n").arg(runs) +
              s.recentMessages());

    const double scan = median(scanTimes);
    const double sync = median(syncTimes);
    const double fullListing = median(listing);
    const double curl = median(curlListing);
    figure("sync_files", double(files.size()));
    figure("sync_scan_ms", scan);
    figure("sync_now_ms", sync);
    figure("sync_now_one_changed_ms", median(oneChangedTimes));
    figure("sync_step_listing_entries_ms", fullListing);
    figure("sync_step_listing_curl_ms", curl);
    figure("sync_step_listing_unchanged_ms", median(listingUnchanged));
    figure("sync_step_listing_paths_unchanged_ms", median(paths));
    figure("sync_step_storage_ms", median(storage));
    figure("sync_step_manifest_load_ms", median(manifestLoad));
    figure("sync_step_manifest_save_ms", median(manifestSave));
    figure("sync_step_manifest_tenth_load_ms", median(tenthLoad));
    figure("sync_step_manifest_tenth_save_ms", median(tenthSave));
    figure("sync_step_clean_server_ms", cleanServer);
    figure("sync_requests", double(mostRequests));
    figure("sync_files_read", double(read));
    figure("sync_bytes_read_mib", double(mostRead) / (1024 * 1024));
    // The client's whole process (with the devserver's fixture and curl's output outside it).
    figure("sync_peak_resident_mib", double(peakResidentBytes()) / (1024 * 1024));
    figure("sync_peak_resident_bytes_per_file", double(peakResidentBytes()) / double(files.size()));
    const double peakPerFile = double(syncPeak - emptyPeak) / double(files.size());
    figure("sync_now_peak_resident_mib", double(syncPeak) / (1024 * 1024));
    figure("sync_now_empty_peak_resident_mib", double(emptyPeak) / (1024 * 1024));
    figure("sync_now_peak_bytes_per_file", std::round(peakPerFile));
    figure("stall_scan_ms", scanStall);
    figure("stall_sync_now_ms", syncStall);
    figure("stall_sync_now_one_changed_ms", oneChangedStall);
    figure("stall_listing_ms", listingStall);
    figure("stall_manifest_ms", manifestStall);
    figure("stall_clean_server_ms", cleanStall);
    ratio("sync_now", sync / scan);
    target("sync_now", sync <= 2 * scan, QStringLiteral("sync now <= 2 x the scan"));
    ratio("sync_now_with_listing", sync / (scan + fullListing));
    target("sync_now_with_listing", sync <= 2 * (scan + fullListing),
           QStringLiteral("sync now <= 2 x (the scan + one whole listing fetch)"));
    ratio("listing", fullListing / curl);
    target("listing", fullListing <= 1.5 * curl,
           QStringLiteral("the client's whole listing (fetch, parse, entries) <= 1.5 x curl "
                          "--compressed of it"));
    if (syncLimitMs > 0)
        target("sync_now_time", sync <= double(syncLimitMs),
               QStringLiteral("sync now on the unchanged folder <= %1 ms").arg(syncLimitMs));
    if (peakLimit > 0)
        target("sync_now_peak_memory", peakPerFile <= double(peakLimit),
               QStringLiteral("sync now's peak resident memory <= %1 bytes per file more than on "
                              "an empty folder")
                   .arg(peakLimit));
    const double longestStall =
        std::max({scanStall, syncStall, oneChangedStall, listingStall, manifestStall, cleanStall});
    target("sync_stalls", longestStall <= 100,
           QStringLiteral("no stall of the window's thread over 100 ms in scan, sync now, "
                          "listing, manifest or clean-server (longest %1 ms)")
               .arg(longestStall));
    const double manifestGrowth =
        (median(manifestLoad) + median(manifestSave)) / (median(tenthLoad) + median(tenthSave));
    ratio("manifest_growth", manifestGrowth);
    target("manifest_growth", manifestGrowth <= 11,
           QStringLiteral("manifest load + save of all files <= 11 x of a tenth of them"));
    target("sync_no_content_read", read == 0,
           QStringLiteral("no file's content read (%1 files read)").arg(read));
    // A request per file would be thousands; the run itself needs a handful.
    target("sync_no_request_per_file", mostRequests <= 20 && !uploads,
           QStringLiteral("<= 20 requests per run, no upload (%1 requests)").arg(mostRequests));
    return 0;
}
