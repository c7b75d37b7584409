// The local folder scan on real temporary folders.
#include "client_fixture.h"
#include "home_state.h"
#include "request_helpers.h"
#include "run_task.h"
#include "sync/paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using ostrel::test::runTask;

namespace {
// Set by the parent run for the copy of this test that runs as an unprivileged user.
constexpr const char* kLockedFolderVariable = "OSTREL_TEST_LOCKED_FOLDER";

// Creates the missing directories above the file first, since opening a file for writing does not.
// The default content is one byte long.
void writeFile(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Sets the modification time to an exact instant, nanoseconds included.
void setModified(const QString& path, qint64 seconds, long nanoseconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // instant.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The other fields keep their defaults, which is enough where a test only looks at the path or the
// length of a list.
LocalFileEntry entryNamed(const QString& relativePath) {
    LocalFileEntry entry;
    entry.relativePath = relativePath;
    return entry;
}

// A home state with default dependencies: the scan tests need only a folder path and the activity
// log. The destructor calls dispose() while the state still exists, before the member itself is
// destroyed.
struct ScanClient {
    DesktopHomeState state{DesktopHomeState::Dependencies{}};
    ~ScanClient() { state.dispose(); }

    QStringList messages() const { return test::activityMessages(state); }
    static QStringList relativePaths(const QList<LocalFileEntry>& files) {
        QStringList paths;
        for (const LocalFileEntry& file : files)
            paths.append(file.relativePath);
        return paths;
    }
};

// A folder with one readable file and one sub-directory nobody but its owner may list.
void makeLockedTree(const QString& folder) {
    writeFile(folder + QStringLiteral("/ok.txt"));
    writeFile(folder + QStringLiteral("/locked/secret.txt"));
    // Mode 0 takes the rights from the owner as well, so an ordinary user who made this tree
    // cannot list it either. It has to come last: afterwards such a user could not create the file
    // inside.
    QCOMPARE(::chmod(QFile::encodeName(folder + QStringLiteral("/locked")).constData(), 0), 0);
}
} // namespace

// The tables test the path helpers on plain strings, without touching the disk. The scan tests
// build a temporary tree, run scanFolder() to its end with runTask() and then compare the returned
// list, the list kept in the state and the activity lines.
class TestScan : public QObject {
    Q_OBJECT

private slots:
    void relativePaths_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "/f"
                                << "/f/sub/a.txt"
                                << "sub/a.txt";
        QTest::newRow("folder with trailing slash") << "/f/"
                                                    << "/f/a.txt"
                                                    << "a.txt";
        // With no relative path to give, the last component stands in for it.
        QTest::newRow("outside: the file name") << "/f"
                                                << "/g/sub/a.txt"
                                                << "a.txt";
        // A bare comparison of the first characters would take /fx for a part of /f. The match has
        // to end at a separator.
        QTest::newRow("a sibling with the same prefix is outside") << "/f"
                                                                   << "/fx/a.txt"
                                                                   << "a.txt";
        // Here a backslash is a legal character in a file name, so the name is kept whole.
        // Splitting at it would give y.txt.
        QTest::newRow("backslashes are not separators") << "/f"
                                                        << "/g/x\\y.txt"
                                                        << "x\\y.txt";
    }
    void relativePaths() {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        // QTEST compares with the named column of the current row.
        QTEST(relativePath(folder, file), "expected");
    }

    void metadataPaths_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("expected");
        QTest::newRow("the directory") << "/f/.ostrel" << true;
        QTest::newRow("the directory with a slash") << "/f/.ostrel/" << true;
        QTest::newRow("inside it") << "/f/.ostrel/manifest.json" << true;
        // Only the entry directly below the synchronised folder is metadata; the same name further
        // down belongs to the user's files.
        QTest::newRow("deeper .ostrel is ordinary") << "/f/sub/.ostrel" << false;
        QTest::newRow("a longer name") << "/f/.ostrelx" << false;
    }
    void metadataPaths() {
        QFETCH(QString, entry);
        QTEST(isLocalSyncMetaPath(QStringLiteral("/f"), entry), "expected");
    }

    void scanListsRegularFilesNewestFirst() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        writeFile(folder + QStringLiteral("/a.txt"), "aaaa");
        writeFile(folder + QStringLiteral("/sub/b.txt"));
        writeFile(folder + QStringLiteral("/.DS_Store"));
        // The one regular file that must be missing from the result, because it lies in the
        // metadata directory.
        writeFile(folder + QStringLiteral("/.ostrel/manifest.json"));
        writeFile(folder + QStringLiteral("/sub/.ostrel/kept.txt"));
        // None of the three links may be listed. Following link.txt would report a.txt twice, and
        // following sublink would report sub/b.txt under a second path.
        QVERIFY(
            QFile::link(folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(folder + QStringLiteral("/sub"), folder + QStringLiteral("/sublink")));
        QVERIFY(
            QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dangling")));
        const qint64 ten = 1700000000; // any day at 10:00, 11:00 and 12:00
        // The times are set after all files exist, because writing a file would change its time
        // again. They run against the order of creation, so that only sorting by time gives the
        // expected list.
        setModified(folder + QStringLiteral("/a.txt"), ten, 123456789);
        setModified(folder + QStringLiteral("/sub/b.txt"), ten + 7200, 0);
        setModified(folder + QStringLiteral("/.DS_Store"), ten + 3600, 0);
        setModified(folder + QStringLiteral("/sub/.ostrel/kept.txt"), ten - 60, 0);

        ScanClient client;
        client.state.localFolderPath = folder;
        const QList<LocalFileEntry> files = runTask(client.state.scanFolder());

        // By time: b.txt two hours after a.txt, .DS_Store one hour after it, and kept.txt a minute
        // before it. Hidden files are listed like others.
        QCOMPARE(ScanClient::relativePaths(files),
                 (QStringList{"sub/b.txt", ".DS_Store", "a.txt", "sub/.ostrel/kept.txt"}));
        QCOMPARE(client.state.localFiles, files);
        QCOMPARE(client.messages(), QStringList{"폴더 스캔 완료: 4개 파일"});
        // a.txt is third in the order just checked, hence index 2.
        const LocalFileEntry& a = files.at(2);
        QCOMPARE(a.path, folder + QStringLiteral("/a.txt"));
        QCOMPARE(a.sizeBytes, 4);
        // 123456789 ns split into 123 whole milliseconds here and 456 µs below; the remaining 789
        // ns are dropped.
        QCOMPARE(a.modifiedAt.toMSecsSinceEpoch(), ten * 1000 + 123);
        QCOMPARE(a.modifiedAtMicros, 456);
    }

    // A path that is set but does not exist counts as an empty folder: the old entries go and the
    // log names the path. A path that was never set is a different case and changes nothing.
    void missingFolderEmptiesTheList() {
        QTemporaryDir dir;
        ScanClient client;
        client.state.localFiles = {entryNamed(QStringLiteral("old.txt"))};
        client.state.localFolderPath = dir.filePath(QStringLiteral("gone"));
        QVERIFY(runTask(client.state.scanFolder()).isEmpty());
        QVERIFY(client.state.localFiles.isEmpty());
        QCOMPARE(client.messages(),
                 QStringList{QStringLiteral("선택한 폴더가 없습니다: ") + dir.filePath("gone")});

        // No folder path at all: nothing to scan, nothing said, the list left alone.
        ScanClient unset;
        unset.state.localFiles = {entryNamed(QStringLiteral("old.txt"))};
        QVERIFY(runTask(unset.state.scanFolder()).isEmpty());
        QCOMPARE(unset.state.localFiles.size(), 1);
        QVERIFY(unset.messages().isEmpty());
    }

    // A scan also prunes the selection, so that a later action cannot work on a path that no
    // longer exists. kept.txt shows that the selection is not simply emptied.
    void scanDropsSelectedPathsThatAreGone() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("kept.txt")));
        ScanClient client;
        client.state.localFolderPath = dir.path();
        client.state.selectedSyncedPaths.insert(QStringLiteral("removed.txt"));
        client.state.selectedSyncedPaths.insert(QStringLiteral("kept.txt"));
        runTask(client.state.scanFolder());
        QCOMPARE(client.state.selectedSyncedPaths.values(), QStringList{"kept.txt"});
    }

    // Permission bits do not stop root, so as root the check runs in a copy of this test
    // started as the unprivileged user "nobody".
    void unreadableSubdirectoryIsReported() {
        // Empty in an ordinary run. In the unprivileged copy it names the tree the parent has
        // already built, so the copy goes straight to the scan.
        QString folder = qEnvironmentVariable(kLockedFolderVariable);
        QTemporaryDir dir;
        if (folder.isEmpty()) {
            // One level below the temporary directory, so that runAsNobody() can put the binary
            // beside the scanned folder and not inside it, where it would be listed.
            folder = dir.filePath(QStringLiteral("group"));
            makeLockedTree(folder);
            // Any other user goes on to the scan in this same process, since mode 0 already stops
            // them.
            if (::geteuid() == 0) {
                runAsNobody(dir.path(), folder);
                return;
            }
        }

        ScanClient client;
        client.state.localFolderPath = folder;
        const QList<LocalFileEntry> files = runTask(client.state.scanFolder());

        // One unreadable directory does not end the scan; what could be read is still returned.
        QCOMPARE(ScanClient::relativePaths(files), QStringList{"ok.txt"});
        const QStringList lines = client.messages();
        // A summary, one line for the failed path and one hint.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("폴더 스캔 완료: 1개 파일, 읽기 실패 1개"));
        // Only the start of the line is compared, up to where the text of the error itself begins.
        const QString failurePrefix =
            QStringLiteral("읽기 실패 경로: ") + folder + QStringLiteral("/locked: 권한 오류: ");
        QVERIFY2(lines.at(1).startsWith(failurePrefix), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), permissionHintLine());
    }

private:
    void runAsNobody(const QString& root, const QString& folder) {
        // The temporary directory is private to root: open it and give the copy its own binary.
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup));
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(root)));
        const QString binary = root + QStringLiteral("/tst_scan");
        // The build directory may be closed to the other user, while this directory has just been
        // opened.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), binary));
        QVERIFY(QFile::setPermissions(binary, QFile::permissions(root)));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLockedFolderVariable), folder);
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(root);
        // setpriv changes user and group and drops the supplementary groups, which could otherwise
        // still grant access. The last argument limits the copy to this one test function.
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), binary,
                     QStringLiteral("unreadableSubdirectoryIsReported")});
        QVERIFY2(child.waitForFinished(120000), "the unprivileged run did not end");
        // Both streams are collected so that a failure in the copy shows up in the message of the
        // parent.
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        // A Qt test program exits with the number of failed tests, so 0 means that the copy
        // passed. The exit status is checked as well because a crash gives no meaningful code.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }
};

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
