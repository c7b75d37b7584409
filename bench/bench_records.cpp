// Upload records: the write the upload step makes per accepted file (Preferences::setString
// of the file's record key on the SQLite preferences store), timed for every write:
//   bench_records --records N
// The cost around the 100th write against the cost around the N-th, and the bytes written to
// disk per record late in the run against the store's size (a rewrite of the whole store per
// record would write the whole file each time).
#include "bench_util.h"

#include "temp_home.h"

#include "memory_stores.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences_store.h"
#include "run_task.h"
#include "sync/signature.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

using namespace ostrel;
using namespace ostrel::bench;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int records = int(intOption(QStringLiteral("records"), 50000));
    const int window = 100; // writes on each side of a measured position
    if (records < 4 * window)
        fatal(QStringLiteral("--records too small"));

    test::TempHome home;
    const QString path = defaultPreferencesPath();
    Preferences preferences(std::make_shared<SqlitePreferencesStore>(path),
                            std::make_shared<MemoryCredentialStore>());
    test::runTask(preferences.open(), kStepLimit);

    const QString folder = home.filePath(QStringLiteral("Documents/Ostrel/group-17"));
    std::vector<double> costs;
    costs.reserve(size_t(records + window));
    qint64 writtenLate = 0;
    for (int i = 1; i <= records + window; ++i) {
        const QString file = folder + QStringLiteral("/d%1/file-%2.dat").arg(i / 100).arg(i);
        QString key = uploadRecordKey(42, file);
        QString signature = QStringLiteral("%1:2024-03-01T09:05:03.250Z").arg(4096 + i);
        const qint64 wcharBefore = ioCounter("wchar");
        const qint64 start = monotonicNs();
        test::runTask(preferences.setString(std::move(key), std::move(signature)), kStepLimit);
        costs.push_back(double(monotonicNs() - start) / 1e3);
        if (i > records - window)
            writtenLate += ioCounter("wchar") - wcharBefore;
    }

    // Medians of the writes around the 100th and around the last position.
    const auto around = [&](int position) {
        return median(std::vector<double>(costs.begin() + (position - window / 2 - 1),
                                          costs.begin() + (position + window / 2 - 1)));
    };
    const double early = around(100);
    const double late = around(records);
    const qint64 storeBytes =
        QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    const double perRecord = double(writtenLate) / (2 * window);
    figure("records", records);
    figure("record_100_us", early);
    figure("record_last_us", late);
    figure("record_bytes_written", perRecord);
    figure("record_store_bytes", double(storeBytes));
    ratio("record", late / early);
    target("records", late <= 2 * early,
           QStringLiteral("the %1th record costs <= 2 x the 100th").arg(records));
    target("records_no_rewrite", perRecord * 20 < storeBytes,
           QStringLiteral("bytes written per record far below the store's size"));
    return 0;
}
