// The folder index against a whole walk: after any change, a rescan of the directories that had
// notifications gives exactly what scanDirectory gives (files and their order, failure lines,
// names left out), and reads only those directories.
#include "sync/folder_index.h"
#include "sync/local_fs.h"
#include "sync/scan_directory.h"
#include "sync/temporary_name.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace ostrel;

namespace {

// One fixed time, given in UTC so that the local zone plays no part. The touch case moves a file
// 60 s past it and the random edits add 0 to 2 s, which gives both ties and real differences in
// the order.
const QDateTime kSameTime = QDateTime(QDate(2024, 3, 1), QTime(9, 5, 3, 250), Qt::UTC);

// A temporary folder and the notification descriptor shared with the index under test. The index
// gets its own reference to the descriptor, but the tests do the reading, through notified(), and
// hand the watch numbers to rescan(). QTemporaryDir deletes the folder when the Tree goes out of
// scope.
struct Tree {
    QTemporaryDir dir;
    std::shared_ptr<localfs::Descriptor> notifications =
        std::make_shared<localfs::Descriptor>(localfs::openNotifications());

    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Writes a file (and its directories); every file gets the same time unless told, so that
    // the order among equal times is tested everywhere.
    void write(const QString& relative, const QByteArray& content = "x",
               const QDateTime& time = kSameTime) const {
        if (!tryWrite(relative, content, time))
            qFatal("cannot write %s", qPrintable(relative));
    }
    // False where a file stands in the way of a directory the path needs.
    bool tryWrite(const QString& relative, const QByteArray& content, const QDateTime& time) const {
        // The result of mkpath is not looked at: where a file blocks the path, as top.txt does for
        // top.txt/inside.txt, the open below fails and reports it.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(content);
        // QFile buffers what it writes. Without this flush the content would reach the file at
        // close, after the time was set, and the file would end up with the current time instead.
        file.flush();
        file.setFileTime(time, QFileDevice::FileModificationTime);
        return true;
    }

    // The watch numbers of the notifications pending now.
    std::vector<int> notified() const {
        // Reading takes the notifications off the queue, so a second call returns only what came
        // since. A watch is added once per notification, so the same number can stand in the list
        // several times.
        std::vector<int> watches;
        for (const localfs::Notification& n : localfs::readNotifications(*notifications)) {
            // After an overflow some changes were never reported, and a rescan of the remaining
            // watches could not be expected to match a whole walk.
            if (n.overflow)
                qFatal("notifications overflowed");
            // An ignored notification tells that a watch has ended, so its number no longer leads
            // to a directory to read.
            if (!n.ignored)
                watches.push_back(n.watch);
        }
        return watches;
    }
};

// Puts a whole scan into one text, a line per item and in the order of the result, so that a
// single comparison covers files, order, sizes, times, failures and skipped names, and a mismatch
// prints as readable lines. A file of one byte gives "a/one.txt 1 " and then its time.
QString describe(const ScanDirectoryResult& result) {
    QStringList lines;
    lines.append(result.folderExists ? QStringLiteral("exists") : QStringLiteral("missing"));
    for (const LocalFileEntry& file : result.files)
        lines.append(file.relativePath + u' ' + QString::number(file.sizeBytes) + u' ' +
                     QString::number(modificationMicros(file)));
    for (const QString& failure : result.failures)
        lines.append(QStringLiteral("failure ") + failure);
    for (const QString& name : result.skippedNames)
        lines.append(QStringLiteral("skipped ") + name);
    return lines.join(u'\n');
}

// The sample tree every case starts from: a few directories two and three levels deep.
void fill(const Tree& tree) {
    // Writes seven files of one byte and equal time, in the six sub-folders a, a/b, a/b/c, d, d/e
    // and f.
    for (const char* name : {"top.txt", "a/one.txt", "a/b/two.txt", "a/b/c/three.txt", "d/four.txt",
                             "d/e/five.txt", "f/six.txt"})
        tree.write(QString::fromLatin1(name));
}

} // namespace

// Each test builds its own Tree and index, so no state passes between cases. Where contents are
// compared, the expected value is a fresh scanDirectory of the same folder, not a list written by
// hand.
class TestFolderIndex : public QObject {
    Q_OBJECT

private slots:
    void aRescanGivesWhatAWholeWalkGives_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("mostRead"); // directories the rescan may list, -1: not checked
        QTest::newRow("a file appended three levels down") << "append" << 1;
        QTest::newRow("a new file in a sub-folder") << "create" << 1;
        // The four are a, which was notified, and the new a/x, a/x/y and a/x/y/z below it.
        QTest::newRow("nested new folders with files") << "nested" << 4;
        QTest::newRow("a file removed") << "remove" << 1;
        QTest::newRow("a folder renamed") << "rename-dir" << -1;
        // Both d, which lost an entry, and d/e, which was watched itself, may be notified.
        QTest::newRow("a folder removed with its content") << "remove-dir" << 2;
        QTest::newRow("a folder replaced by a file of its name") << "dir-to-file" << -1;
        QTest::newRow("a file replaced by a folder of its name") << "file-to-dir" << -1;
        QTest::newRow("a folder moved into another") << "move-dir" << -1;
        QTest::newRow("two folders swap names") << "swap" << -1;
        QTest::newRow("a name that is not UTF-8") << "not-utf8" << 1;
        QTest::newRow("the client's temporary file") << "temporary" << 1;
        QTest::newRow("a link to a folder is not followed") << "link" << 1;
        QTest::newRow("a newer time reorders the list") << "touch" << 1;
    }
    void aRescanGivesWhatAWholeWalkGives() {
        QFETCH(QString, change);
        QFETCH(int, mostRead);
        Tree tree;
        QVERIFY(tree.notifications->isValid());
        fill(tree);
        FolderIndex index(tree.dir.path(), tree.notifications);
        const FolderIndex::Scan first = index.rebuild();
        QCOMPARE(describe(first.result), describe(scanDirectory(tree.dir.path())));
        // The root and the six sub-folders of the sample tree.
        QCOMPARE(first.directoriesRead, 7);
        QVERIFY(first.changed.isEmpty()); // the first walk is the baseline
        QVERIFY(!index.isWatchIncomplete());
        // Drops whatever is pending, so that the notifications read after the change come from the
        // change alone.
        tree.notified();

        // Stays empty for the cases that do not check the list of changed files.
        QStringList expectChanged;
        if (change == u"append") {
            // Grows the file from 1 to 5 bytes without touching its directory's entries. The
            // buffered write reaches the disk when the QFile is destroyed at the end of this
            // block, before the notifications are read.
            QFile file(tree.path(QStringLiteral("a/b/c/three.txt")));
            QVERIFY(file.open(QIODevice::Append));
            file.write("more");
            expectChanged = {QStringLiteral("a/b/c/three.txt")};
        } else if (change == u"create") {
            tree.write(QStringLiteral("d/e/new.txt"));
            expectChanged = {QStringLiteral("d/e/new.txt")};
        } else if (change == u"nested") {
            // The new folders had no watches while they were filled, so only a can report them,
            // and the rescan has to walk down from there to find both files.
            tree.write(QStringLiteral("a/x/y/z/deep.txt"));
            tree.write(QStringLiteral("a/x/shallow.txt"));
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(tree.path(QStringLiteral("d/four.txt"))));
        } else if (change == u"rename-dir") {
            // Nothing inside a/b is touched, yet two.txt and c/three.txt both get new paths. The
            // watches stay with the directories, so their numbers now belong to paths under a/bb.
            QVERIFY(QDir(tree.dir.path()).rename(QStringLiteral("a/b"), QStringLiteral("a/bb")));
        } else if (change == u"remove-dir") {
            QVERIFY(QDir(tree.path(QStringLiteral("d/e"))).removeRecursively());
        } else if (change == u"dir-to-file") {
            QVERIFY(QDir(tree.path(QStringLiteral("f"))).removeRecursively());
            tree.write(QStringLiteral("f"));
        } else if (change == u"file-to-dir") {
            QVERIFY(QFile::remove(tree.path(QStringLiteral("top.txt"))));
            tree.write(QStringLiteral("top.txt/inside.txt"));
        } else if (change == u"move-dir") {
            QVERIFY(QDir(tree.dir.path()).rename(QStringLiteral("d/e"), QStringLiteral("a/b/e")));
            // The moved folder keeps the watch it had as d/e, so this write is reported under a
            // number whose path has changed.
            tree.write(QStringLiteral("a/b/e/later.txt"));
        } else if (change == u"swap") {
            // Afterwards a holds four.txt and e, and d holds one.txt and b. Both names exist
            // before and after, so an index that went by names alone would mix up the two
            // subtrees.
            QDir root(tree.dir.path());
            QVERIFY(root.rename(QStringLiteral("a"), QStringLiteral("tmp")));
            QVERIFY(root.rename(QStringLiteral("d"), QStringLiteral("a")));
            QVERIFY(root.rename(QStringLiteral("tmp"), QStringLiteral("d")));
        } else if (change == u"not-utf8") {
            // The byte 0xff occurs in no valid UTF-8 text, so the name is built as raw bytes and
            // the file made with open() instead of QFile.
            const QByteArray name = QFile::encodeName(tree.path(QStringLiteral("a"))) + "/bad\xff";
            QVERIFY(
                localfs::Descriptor(::open(name.constData(), O_CREAT | O_WRONLY, 0644)).isValid());
        } else if (change == u"temporary") {
            tree.write(QStringLiteral("a/b/") +
                       temporarySiblingName(QStringLiteral("two.txt"), TemporaryKind::Download));
        } else if (change == u"link") {
            // Following the link would list the files of a a second time, under f/l.
            QVERIFY(QFile::link(tree.path(QStringLiteral("a")), tree.path(QStringLiteral("f/l"))));
        } else if (change == u"touch") {
            // Content and size stay the same, so the newer time alone has to count as a change.
            tree.write(QStringLiteral("d/e/five.txt"), "x", kSameTime.addSecs(60));
            expectChanged = {QStringLiteral("d/e/five.txt")};
        }

        // Without a notification the rescan would have nothing to do, and the comparison would say
        // nothing about the case.
        const std::vector<int> watches = tree.notified();
        QVERIFY(!watches.empty());
        const FolderIndex::Scan again = index.rescan(watches);
        QCOMPARE(describe(again.result), describe(scanDirectory(tree.dir.path())));
        // An upper bound, not an exact count.
        if (mostRead >= 0)
            QVERIFY2(again.directoriesRead <= mostRead,
                     qPrintable(QString::number(again.directoriesRead)));
        if (!expectChanged.isEmpty()) {
            QStringList changed;
            for (const LocalFileEntry& file : again.changed)
                changed.append(file.relativePath);
            QCOMPARE(changed, expectChanged);
        }

        // Every directory of the new tree is watched: a later change anywhere is seen too.
        tree.notified();
        QDir().mkpath(tree.path(QStringLiteral("late")));
        tree.write(QStringLiteral("late/file.txt"));
        // The notification comes on the root's watch, and late/file.txt is found only if the
        // rescan goes into the new folder.
        const FolderIndex::Scan later = index.rescan(tree.notified());
        QCOMPARE(describe(later.result), describe(scanDirectory(tree.dir.path())));
        // A name Qt cannot spell is removed by hand, or the temporary folder stays behind.
        ::unlink((QFile::encodeName(tree.path(QStringLiteral("a"))) + "/bad\xff").constData());
    }

    // Random edits anywhere in the tree, each batch followed by a rescan of what was notified:
    // the index never drifts from a whole walk, and it watches exactly the tree's directories.
    void randomEditsNeverDrift() {
        Tree tree;
        QVERIFY(tree.notifications->isValid());
        fill(tree);
        FolderIndex index(tree.dir.path(), tree.notifications);
        index.rebuild();
        tree.notified();
        // A failing seed is run again with OSTREL_SEED=<seed>.
        const quint32 seed = qEnvironmentVariableIsSet("OSTREL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("OSTREL_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        // Four names at depths 1 to 3 make only 84 paths, so edits often meet files and folders
        // left by earlier ones, including a, a/b, a/b/c and d of the sample tree.
        const QStringList names{"a", "b", "c", "d"};
        const auto pick = [&](int depth) {
            QStringList parts;
            for (int i = 0; i < depth; ++i)
                parts.append(names.at(random.bounded(int(names.size()))));
            return parts.join(u'/');
        };
        // A batch is one to four edits answered by a single rescan, so it can also hold a folder
        // made, moved and removed again before the index looks.
        for (int batch = 0; batch < 60; ++batch) {
            for (int step = random.bounded(1, 5); step > 0; --step) {
                const QString target = pick(random.bounded(1, 4));
                const QFileInfo info(tree.path(target));
                switch (random.bounded(5)) {
                case 0: // a file (over a file, or inside a folder of that name)
                    // A failed write, where a file blocks a parent folder, is simply a step
                    // without effect. Sizes of 1 to 8 bytes and three possible times keep ties
                    // frequent.
                    if (!info.isDir())
                        tree.tryWrite(target, QByteArray(random.bounded(1, 9), 'y'),
                                      kSameTime.addSecs(random.bounded(3)));
                    break;
                case 1:
                    QDir().mkpath(tree.path(target));
                    break;
                case 2:
                    if (info.isDir())
                        QDir(tree.path(target)).removeRecursively();
                    else
                        QFile::remove(tree.path(target));
                    break;
                case 3: { // a move within the tree, where the target is free
                    const QString to = pick(random.bounded(1, 3));
                    // The added slashes make the test work on whole path parts: moving a to a/b is
                    // refused because "a/b/" starts with "a/", and so is a move onto itself. The
                    // last condition asks for an existing parent folder, which rename does not
                    // create.
                    if (info.exists() && !QFileInfo::exists(tree.path(to)) &&
                        !(to + u'/').startsWith(target + u'/') &&
                        QFileInfo(QFileInfo(tree.path(to)).path()).isDir())
                        QDir(tree.dir.path()).rename(target, to);
                    break;
                }
                default:
                    // Makes the folders of target where they are missing, so a file can appear in
                    // several levels of new folders at once.
                    tree.tryWrite(target + QStringLiteral("/f.txt"), "z",
                                  kSameTime.addSecs(random.bounded(3)));
                    break;
                }
            }
            // The index learns of the edits only through these numbers. If no edit took effect,
            // the list may be empty, and the result must still describe the whole tree.
            const FolderIndex::Scan scan = index.rescan(tree.notified());
            const QString indexed = describe(scan.result);
            const QString walked = describe(scanDirectory(tree.dir.path()));
            // Compared by hand so that the message can carry the seed and batch needed to repeat a
            // failure, with both texts.
            QVERIFY2(indexed == walked, qPrintable(QStringLiteral("seed %1, batch %2\n%3\n--\n%4")
                                                       .arg(seed)
                                                       .arg(batch)
                                                       .arg(indexed, walked)));
        }
        // Starts at 1 for the root, which the iterator does not return. An equal count shows that
        // removed folders leave no watch behind and new ones have theirs.
        qsizetype directories = 1;
        for (QDirIterator it(tree.dir.path(), QDir::Dirs | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++directories;
        QCOMPARE(qsizetype(index.watchCount()), directories);
    }

    // With fewer watches than directories the index says so; a whole walk still gives the
    // exact result.
    void aLimitOfWatchesLeavesTheIndexIncomplete() {
        Tree tree;
        fill(tree);
        // Allows three watches for a tree of seven directories.
        FolderIndex index(tree.dir.path(), tree.notifications, 3);
        const FolderIndex::Scan scan = index.rebuild();
        QVERIFY(index.isWatchIncomplete());
        QCOMPARE(index.watchCount(), std::size_t(3));
        QCOMPARE(describe(scan.result), describe(scanDirectory(tree.dir.path())));
    }

    void aMissingFolderIsNoFolder() {
        Tree tree;
        const QString gone = tree.path(QStringLiteral("gone"));
        FolderIndex index(gone, tree.notifications);
        const FolderIndex::Scan scan = index.rebuild();
        QVERIFY(!scan.result.folderExists);
        // A rebuild that found no folder leaves the index unbuilt.
        QVERIFY(!index.isBuilt());
    }
};

QTEST_GUILESS_MAIN(TestFolderIndex)
#include "tst_folder_index.moc"
