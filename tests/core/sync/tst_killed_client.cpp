// The real client process killed (SIGKILL) in the middle of a transfer of sync now and of a
// download against the real reference server, then started again to run the same command:
// nothing partial under a real name, the old content intact, no temporary file left, nothing
// uploaded twice, and the upload records and the manifest agreeing with what the server holds.
#include "sync_session.h"

#include "platform/sqlite_preferences_store.h"
#include "sync/manifest.h"
#include "sync/scan_directory.h"
#include "sync/signature.h"
#include "sync/temporary_name.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {
QDateTime at(int minute) {
    return QDateTime(QDate(2024, 3, 1), QTime(9, minute, 3, 250), Qt::UTC);
}

// Every file below root, hidden ones and the metadata directory's included, relative to root.
QStringList filesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(root.size() + 1));
    files.sort();
    return files;
}

QStringList temporariesBelow(const QString& root) {
    QStringList found;
    for (const QString& file : filesBelow(root)) {
        if (isTemporarySiblingName(QFile::encodeName(file.mid(file.lastIndexOf(u'/') + 1))))
            found.append(file);
    }
    return found;
}

// One run of the headless client on the session's member, group and folder.
class Driver {
public:
    Driver(SyncSession& s, qint64 folderId, const QString& command) {
        m_process.setProgram(QStringLiteral(OSTREL_SYNC_DRIVER_BIN));
        m_process.setArguments({command, s.server.baseUrl(), s.server.apiKey(),
                                QString::number(s.account.id), s.account.token,
                                QString::number(s.groupId), s.folder, QString::number(folderId)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Driver() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Reads the driver's output until a line that begins with prefix; false when the driver
    // ends or the limit passes first.
    bool waitForLine(const QString& prefix, std::chrono::milliseconds limit = 60s) {
        const QDeadlineTimer deadline(limit);
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output.append(line);
                if (line.startsWith(prefix))
                    return true;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // The end of a run that was let finish: true when it exited normally.
    bool finish() {
        const bool ended = m_process.waitForFinished(120000);
        while (m_process.canReadLine())
            m_output.append(QString::fromUtf8(m_process.readLine()).trimmed());
        m_output.append(QString::fromUtf8(m_process.readAll()));
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    void killNow() {
        m_process.kill(); // SIGKILL
        m_process.waitForFinished();
    }

    QStringList output() const { return m_output; }

private:
    QProcess m_process;
    QStringList m_output;
};
} // namespace

class TestKilledClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init();
    void cleanup();

    void killedMidTransferAndRunAgain_data();
    void killedMidTransferAndRunAgain();

private:
    // Upload records and manifest as the client left them in the home and the folder, against
    // the local files as they are now: each file has its signature in both.
    void checkRecordsAndManifest(const QStringList& expected);

    DevServerFixture m_server;
    std::unique_ptr<SyncSession> s;
    qint64 m_folderId = 0;
};

void TestKilledClient::init() {
    s = std::make_unique<SyncSession>(m_server);
    QVERIFY2(s->start(), qPrintable(s->error));
    QVERIFY(s->registerFolder());
    // From here on only the driver runs the client; the session's state stays idle.
    m_folderId = *s->state->syncFolderId;
}

void TestKilledClient::cleanup() {
    if (QTest::currentTestFailed())
        qWarning().noquote() << "server log:\n" << s->serverLog().right(4000);
    s.reset();
}

void TestKilledClient::checkRecordsAndManifest(const QStringList& expected) {
    SqlitePreferencesStore store(defaultPreferencesPath());
    store.open();
    QFile manifestFile(localSyncManifestPath(s->folder));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QHash<QString, QString> manifest = manifestFilesFromText(manifestFile.readAll());
    QStringList listed = manifest.keys();
    listed.sort();
    QCOMPARE(listed, expected);
    for (const LocalFileEntry& file : scanDirectory(s->folder).files) {
        const QString signature = localFileSignature(file);
        QCOMPARE(manifest.value(file.relativePath), signature);
        QCOMPARE(store.getString(uploadRecordKey(m_folderId, file.path)), signature);
    }
}

void TestKilledClient::killedMidTransferAndRunAgain_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("accepted"); // uploads the server accepted in the whole test
    QTest::newRow("sync now, killed while uploading") << "sync" << 2;
    QTest::newRow("download, killed while receiving") << "download" << 1; // the test's own
}

void TestKilledClient::killedMidTransferAndRunAgain() {
    QFETCH(QString, command);
    QFETCH(int, accepted);
    QByteArray big(24 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);

    if (command == u"sync") {
        s->write(QStringLiteral("a.txt"), "alpha", at(9)); // newest: uploaded first
        s->write(QStringLiteral("big.bin"), big, at(8));
        // The server reads the second upload's body only after a long pause: the client is
        // killed while it is still sending it.
        QVERIFY(s->server.armFault({{"method", "PUT"},
                                    {"path", "/sync/files"},
                                    {"kind", "delay"},
                                    {"delay_ms", 20000},
                                    {"match_query", "relative_path=big.bin"}}));
        {
            Driver first(*s, m_folderId, command);
            QVERIFY2(first.waitForLine(QStringLiteral("under way big.bin")),
                     qPrintable(first.output().join(u'\n')));
            first.killNow();
        }
        QCOMPARE(s->serverPaths(), QStringList{QStringLiteral("a.txt")});
        QCOMPARE(s->read(QStringLiteral("big.bin")), big);
        QVERIFY(s->server.clearFaults());

        Driver again(*s, m_folderId, command);
        QVERIFY2(again.finish(), qPrintable(again.output().join(u'\n')));
        QVERIFY2(again.output().contains(
                     QStringLiteral("log 지금 동기화 완료: 로컬 파일 2개, 변경 2개, 업로드 1개")),
                 qPrintable(again.output().join(u'\n')));
        QCOMPARE(s->serverPaths(), (QStringList{"a.txt", "big.bin"}));
        QCOMPARE(s->serverContent(QStringLiteral("a.txt")), QByteArray("alpha"));
        QCOMPARE(s->serverContent(QStringLiteral("big.bin")), big);
        QCOMPARE(filesBelow(s->folder), (QStringList{".ostrel/manifest.json", "a.txt", "big.bin"}));
        checkRecordsAndManifest({"a.txt", "big.bin"});
    } else {
        s->write(QStringLiteral("report.txt"), "the old report");
        QVERIFY(s->serverUpload(QStringLiteral("report.txt"), big));
        // The answer comes 1 KiB at a time: the client is killed while it receives it.
        QVERIFY(s->server.armFault({{"method", "GET"},
                                    {"path", "/sync/files/*/download"},
                                    {"kind", "trickle"},
                                    {"delay_ms", 20}}));
        {
            Driver first(*s, m_folderId, command);
            QVERIFY2(first.waitForLine(QStringLiteral("under way /sync/files/")),
                     qPrintable(first.output().join(u'\n')));
            first.killNow();
        }
        // Killed mid-transfer: the partial content is only in the temporary file.
        QCOMPARE(s->read(QStringLiteral("report.txt")), QByteArray("the old report"));
        QCOMPARE(temporariesBelow(s->folder).size(), 1);
        QVERIFY(s->server.clearFaults());

        Driver again(*s, m_folderId, command);
        QVERIFY2(again.finish(), qPrintable(again.output().join(u'\n')));
        QVERIFY2(again.output().contains(QStringLiteral("log 서버 기준 내려받기 완료: 1개")),
                 qPrintable(again.output().join(u'\n')));
        QCOMPARE(s->read(QStringLiteral("report.txt")), big);
        QCOMPARE(filesBelow(s->folder), (QStringList{".ostrel/manifest.json", "report.txt"}));
        SqlitePreferencesStore store(defaultPreferencesPath());
        store.open();
        QFile manifestFile(localSyncManifestPath(s->folder));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QHash<QString, QString> manifest = manifestFilesFromText(manifestFile.readAll());
        QCOMPARE(manifest.keys(), QStringList{QStringLiteral("report.txt")});
        QCOMPARE(manifest.value(QStringLiteral("report.txt")),
                 localFileSignature(scanDirectory(s->folder).files.value(0)));
    }

    // The next sync now sends nothing: each file reached the server exactly once.
    Driver next(*s, m_folderId, QStringLiteral("sync"));
    QVERIFY2(next.finish(), qPrintable(next.output().join(u'\n')));
    QVERIFY2(!next.output().join(u'\n').contains(QStringLiteral("send PUT")),
             qPrintable(next.output().join(u'\n')));
    QCOMPARE(s->serverLog().count("devserver: PUT /sync/files 20"), accepted);
    QVERIFY(temporariesBelow(s->folder).isEmpty());
}

QTEST_GUILESS_MAIN(TestKilledClient)
#include "tst_killed_client.moc"
