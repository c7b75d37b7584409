// Upload and download of one large file by the client (sync now, then download from the
// server) against `curl -T` and `curl -o` of the same file to and from the same devserver:
//   bench_large_transfer --bytes N --runs N
// Figures: the median throughput of each, the CPU seconds per GiB of each (user + system: the
// client's process against curl's), the context switches per MiB of each (how often a thread
// slept waiting for another), the client's read and write system calls per MiB, and its peak
// resident memory growth during each transfer (VmHWM, reset before it starts).
#include "bench_session.h"

#include <QRandomGenerator>

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A file of `size` bytes: random blocks at the start, the middle and the end, holes between
// (the same file for the client and for curl, so the disk is no part of the difference).
void writeLargeFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        fatal(QStringLiteral("cannot write ") + path);
    const qint64 block = std::min(kMiB, size / 4);
    for (const qint64 offset : {qint64(0), size / 2, size - block}) {
        QByteArray bytes(block, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        file.seek(offset);
        file.write(bytes);
    }
}

// Gives the file a new modification time, so that sync now uploads it again.
void touch(const QString& path, int run) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 + run),
                          QFileDevice::FileModificationTime))
        fatal(QStringLiteral("cannot touch ") + path);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const qint64 size = intOption(QStringLiteral("bytes"), 2048 * kMiB);
    const int runs = int(intOption(QStringLiteral("runs"), 3));
    if (size < 4 * 4096)
        fatal(QStringLiteral("--bytes too small"));

    test::DevServerFixture server;
    if (!server.start())
        fatal(server.errorString());
    BenchSession s(server);
    s.start();
    const QString name = QStringLiteral("big.bin");
    const QString local = s.folder + u'/' + name;
    writeLargeFile(local, size);
    const QString curlTarget = s.home.filePath(QStringLiteral("curl-download.bin"));

    const QString uploadDone =
        QStringLiteral("지금 동기화 완료: 로컬 파일 1개, 변경 1개, 업로드 1개");
    const QString downloadDone = QStringLiteral("서버 기준 내려받기 완료: 1개");
    std::vector<double> curlUp, curlDown, clientUp, clientDown;
    // CPU seconds (user + system) of each transfer: curl's from its ended process, the client's
    // from this process, which runs the client and nothing else meanwhile.
    std::vector<double> curlUpCpu, curlDownCpu, clientUpCpu, clientDownCpu;
    // Context switches of each, the same way: how often a thread waited on another.
    std::vector<double> curlUpSwitches, curlDownSwitches, clientUpSwitches, clientDownSwitches;
    // The client's read and write system calls (files, sockets and the event loops' wake-up
    // descriptors alike): a count that the machine's load does not change.
    std::vector<double> clientUpCalls, clientDownCalls;
    const auto readWriteCalls = [] {
        return double(ioCounter("syscr") + ioCounter("syscw"));
    };
    qint64 upMemory = 0, downMemory = 0;
    for (int run = 0; run < runs; ++run) {
        // curl -T into another path of the same folder, removed again so the client's
        // download finds only its own file.
        QStringList up = s.curlOptions();
        up << QStringLiteral("-T") << local << s.url(s.uploadQuery(QStringLiteral("curl/") + name));
        double cpu = cpuSeconds(RUSAGE_CHILDREN);
        double switches = contextSwitches(RUSAGE_CHILDREN);
        curlUp.push_back(timeCurl(up));
        curlUpCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
        curlUpSwitches.push_back(contextSwitches(RUSAGE_CHILDREN) - switches);
        if (!s.serverDelete(QStringLiteral("curl/") + name))
            fatal(QStringLiteral("cannot remove curl's upload"));

        touch(local, run);
        const qsizetype uploads = s.countLogged(uploadDone);
        resetPeakResident();
        qint64 before = residentBytes();
        qint64 start = monotonicNs();
        cpu = cpuSeconds();
        switches = contextSwitches();
        double calls = readWriteCalls();
        test::runTask(s.state->syncNow(), kStepLimit);
        clientUpCpu.push_back(cpuSeconds() - cpu);
        clientUpSwitches.push_back(contextSwitches() - switches);
        clientUpCalls.push_back(readWriteCalls() - calls);
        clientUp.push_back(double(monotonicNs() - start) / 1e6);
        upMemory = std::max(upMemory, peakResidentBytes() - before);
        if (s.countLogged(uploadDone) != uploads + 1)
            fatal(QStringLiteral("the upload failed:\n") + s.recentMessages());

        const auto id = s.serverFileId(name);
        if (!id)
            fatal(QStringLiteral("the server does not list the upload"));
        QStringList down = s.curlOptions();
        down << QStringLiteral("-o") << curlTarget
             << s.url(QStringLiteral("/sync/files/%1/download?member_id=%2")
                          .arg(*id)
                          .arg(s.account.id));
        cpu = cpuSeconds(RUSAGE_CHILDREN);
        switches = contextSwitches(RUSAGE_CHILDREN);
        curlDown.push_back(timeCurl(down));
        curlDownCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
        curlDownSwitches.push_back(contextSwitches(RUSAGE_CHILDREN) - switches);
        if (QFileInfo(curlTarget).size() != size)
            fatal(QStringLiteral("curl's download has the wrong size"));
        QFile::remove(curlTarget);

        QFile::remove(local);
        const qsizetype downloads = s.countLogged(downloadDone);
        resetPeakResident();
        before = residentBytes();
        start = monotonicNs();
        cpu = cpuSeconds();
        switches = contextSwitches();
        calls = readWriteCalls();
        test::runTask(s.state->downloadRemoteFilesToLocal(), kStepLimit);
        clientDownCpu.push_back(cpuSeconds() - cpu);
        clientDownSwitches.push_back(contextSwitches() - switches);
        clientDownCalls.push_back(readWriteCalls() - calls);
        clientDown.push_back(double(monotonicNs() - start) / 1e6);
        downMemory = std::max(downMemory, peakResidentBytes() - before);
        if (s.countLogged(downloadDone) != downloads + 1 || QFileInfo(local).size() != size)
            fatal(QStringLiteral("the download failed:\n") + s.recentMessages());
    }

    const double mib = double(size) / kMiB;
    const double curlUpRate = mib / (median(curlUp) / 1000);
    const double curlDownRate = mib / (median(curlDown) / 1000);
    const double upRate = mib / (median(clientUp) / 1000);
    const double downRate = mib / (median(clientDown) / 1000);
    figure("transfer_mib", mib);
    const double gib = mib / 1024;
    figure("upload_cpu_s_per_gib", median(clientUpCpu) / gib);
    figure("curl_upload_cpu_s_per_gib", median(curlUpCpu) / gib);
    ratio("upload_cpu", median(clientUpCpu) / median(curlUpCpu));
    figure("upload_switches_per_mib", median(clientUpSwitches) / mib);
    figure("curl_upload_switches_per_mib", median(curlUpSwitches) / mib);
    figure("upload_read_write_calls_per_mib", median(clientUpCalls) / mib);
    figure("download_cpu_s_per_gib", median(clientDownCpu) / gib);
    figure("curl_download_cpu_s_per_gib", median(curlDownCpu) / gib);
    ratio("download_cpu", median(clientDownCpu) / median(curlDownCpu));
    figure("download_switches_per_mib", median(clientDownSwitches) / mib);
    figure("curl_download_switches_per_mib", median(curlDownSwitches) / mib);
    figure("download_read_write_calls_per_mib", median(clientDownCalls) / mib);
    figure("upload_mib_per_s", upRate);
    figure("curl_upload_mib_per_s", curlUpRate);
    figure("upload_peak_memory_growth_mib", double(upMemory) / kMiB);
    ratio("upload", upRate / curlUpRate);
    target("upload_throughput", upRate >= 0.8 * curlUpRate, QStringLiteral(">= 0.8 x curl -T"));
    target("upload_memory", upMemory <= 64 * kMiB, QStringLiteral("peak growth <= 64 MiB"));
    figure("download_mib_per_s", downRate);
    figure("curl_download_mib_per_s", curlDownRate);
    figure("download_peak_memory_growth_mib", double(downMemory) / kMiB);
    ratio("download", downRate / curlDownRate);
    target("download_throughput", downRate >= 0.8 * curlDownRate,
           QStringLiteral(">= 0.8 x curl -o"));
    target("download_memory", downMemory <= 64 * kMiB, QStringLiteral("peak growth <= 64 MiB"));
    return 0;
}
