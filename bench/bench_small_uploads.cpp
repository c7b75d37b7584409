// Sync now uploading many small files against one curl run that PUTs the same files over one
// connection (curl reuses it for consecutive URLs):
//   bench_small_uploads --files N --bytes N --runs N
// Every request of the client is timed through a wrapper of its transport; the slowest one
// shows a stall (Nagle's algorithm against delayed acknowledgements costs 40 ms).
#include "bench_session.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTextStream>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// Passes every request on and keeps the time each took, from send to response.
class TimingTransport : public HttpTransport {
public:
    explicit TimingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const QByteArray method = request.method;
        const qint64 start = monotonicNs();
        HttpResponse response = co_await m_inner->send(std::move(request));
        const double ms = double(monotonicNs() - start) / 1e6;
        if (method == "PUT")
            slowestUpload = std::max(slowestUpload, ms);
        co_return response;
    }

    double slowestUpload = 0;

private:
    std::shared_ptr<HttpTransport> m_inner;
};

void writeFiles(const QString& directory, int count, qint64 bytes) {
    QDir().mkpath(directory);
    for (int i = 0; i < count; ++i) {
        QFile file(directory + QStringLiteral("/f%1.bin").arg(i, 4, 10, QLatin1Char('0')));
        QByteArray content(bytes, Qt::Uninitialized);
        for (char& c : content)
            c = char(QRandomGenerator::global()->generate());
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != bytes)
            fatal(QStringLiteral("cannot write ") + file.fileName());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int count = int(intOption(QStringLiteral("files"), 1000));
    const qint64 bytes = intOption(QStringLiteral("bytes"), 4096);
    const int runs = int(intOption(QStringLiteral("runs"), 3));

    test::DevServerFixture server;
    if (!server.start())
        fatal(server.errorString());
    BenchSession s(server);
    std::shared_ptr<TimingTransport> timing;
    s.start([&](std::shared_ptr<HttpTransport> inner) {
        timing = std::make_shared<TimingTransport>(std::move(inner));
        return timing;
    });
    // The connection is made once, as it would be by the sign-in of a real session.
    test::runTask(s.state->syncNow(), kStepLimit);

    std::vector<double> curlTimes, clientTimes;
    double slowest = 0;
    for (int run = 0; run < runs; ++run) {
        // curl: the same number of files, from outside the folder, each to its own path.
        const QString baseline = s.home.filePath(QStringLiteral("curl%1").arg(run));
        writeFiles(baseline, count, bytes);
        QTemporaryFile config;
        if (!config.open())
            fatal(QStringLiteral("cannot write curl's configuration"));
        {
            QTextStream out(&config);
            for (int i = 0; i < count; ++i) {
                const QString file = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
                out << "upload-file = \"" << baseline << '/' << file << "\"\n"
                    << "url = \"" << s.url(s.uploadQuery(QStringLiteral("curl%1/").arg(run) + file))
                    << "\"\n"
                    << "output = \"/dev/null\"\n";
            }
        }
        config.close();
        QStringList arguments = s.curlOptions();
        arguments << QStringLiteral("-K") << config.fileName();
        curlTimes.push_back(timeCurl(arguments));

        // The client: the same files, new in its folder, sent by sync now.
        writeFiles(s.folder + QStringLiteral("/run%1").arg(run), count, bytes);
        timing->slowestUpload = 0;
        const QString done = QStringLiteral("비동기 업로드 완료: %1개").arg(count);
        const qsizetype before = s.countLogged(done);
        const qint64 start = monotonicNs();
        test::runTask(s.state->syncNow(), kStepLimit);
        clientTimes.push_back(double(monotonicNs() - start) / 1e6);
        slowest = std::max(slowest, timing->slowestUpload);
        if (s.countLogged(done) != before + 1)
            fatal(QStringLiteral("the uploads failed:\n") + s.recentMessages());
    }

    const double curlRate = count / (median(curlTimes) / 1000);
    const double clientRate = count / (median(clientTimes) / 1000);
    figure("small_uploads_files", count);
    figure("small_uploads_per_s", clientRate);
    figure("curl_small_uploads_per_s", curlRate);
    figure("small_upload_slowest_ms", slowest);
    ratio("small_uploads", clientRate / curlRate);
    target("small_uploads", clientRate >= 0.5 * curlRate,
           QStringLiteral(">= 0.5 x curl's files per second"));
    target("small_upload_stall", slowest < 40, QStringLiteral("no request takes 40 ms or more"));
    return 0;
}
