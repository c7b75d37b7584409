// Drag-and-drop import and folder choice on real folders, with the real reference server and
// preferences store behind the home state.
#include "integration_test_case.h"
#include "sync_session.h"

#include "sync/folder_settings.h"
#include "sync/folder_watch.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {
// Answers the folder and file pickers from a script and remembers where they were opened.
class ScriptedFolderPicker : public FolderPicker {
public:
    // Left unset, this plays a user who cancels the folder dialog.
    std::optional<QString> answer;
    // Gains one entry per call, with an empty optional when no starting folder was given, so its
    // size is also the number of times the dialog opened.
    QList<std::optional<QString>> openedAt;
    QStringList filesAnswer;
    // Goes up before the answer is returned, so a cancelled dialog counts as well.
    int filePickerOpened = 0;

    QCoro::Task<std::optional<QString>> pickDirectory(std::optional<QString> initial) override {
        openedAt.append(initial);
        co_return answer;
    }
    QCoro::Task<QStringList> pickFiles(std::optional<QString>) override {
        ++filePickerOpened;
        co_return filesAnswer;
    }
};

// The regular files of a folder (top level, hidden included) with their contents.
QMap<QString, QByteArray> filesIn(const QString& folder) {
    // The map keeps names in sorted order, which is why tests can compare keys() with a literal
    // list without sorting first.
    QMap<QString, QByteArray> files;
    // Hidden files are listed so that a dot-named leftover of a copy makes a test fail; subfolders
    // are left out.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        files.insert(info.fileName(), file.readAll());
    }
    return files;
}
} // namespace

// One server serves the whole class, while each test gets its own session and picker. A test
// prepares files outside the group folder, runs the import or a picker to its end, then compares
// the folder's contents, the activity log and what the picker recorded.
class TestImport : public IntegrationTestCase {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void existingNameGetsTimeStampedName();
    void sameNameDroppedRepeatedlyNeverOverwrites();
    void namesAreCleanedAndFoldersIgnored();
    void droppedFilesAreCopiedAndListedWithoutUpload();
    void failingCopyEndsImportWithMessage();
    void noGroup();
    void draggingFlag();
    void pickerOpensAtSensiblePlace_data();
    void pickerOpensAtSensiblePlace();
    void pickedFolderBecomesGroupFolder();
    void pickerCancelledOrNoGroup();
    void pickedFilesAreImportedLikeDroppedOnes();
    void filePickerCancelledOrNoGroup();

private:
    // Writes a file to be imported, outside the group folder. A relative path with subfolders,
    // such as 1/a.txt and 2/a.txt, gives several sources the same file name. The QFile is closed
    // on return, so the content is on disk before the import opens it.
    QString source(const QString& relative, const QByteArray& content) {
        const QString path = s->home.filePath(QStringLiteral("elsewhere/") + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    // Runs the import through runTask because the checks after each call read its results at once.
    void drop(const QStringList& paths) { runTask(s->state->importDroppedFiles(paths)); }

    std::unique_ptr<SyncSession> s;
    // Shared with the session, so a test can change the answers after start() and read back what
    // was recorded.
    std::shared_ptr<ScriptedFolderPicker> picker;
};

void TestImport::initTestCase() {
    QVERIFY(startServer());
}

void TestImport::init() {
    s = std::make_unique<SyncSession>(m_server);
    picker = std::make_shared<ScriptedFolderPicker>();
    // The session holds the scripted picker before start() runs; from then on tests change the
    // object itself and never swap it.
    s->folderPicker = picker;
    QVERIFY2(s->start(), qPrintable(s->error));
}

void TestImport::cleanup() {
    s.reset();
}

void TestImport::existingNameGetsTimeStampedName() {
    s->write(QStringLiteral("report.pdf"), "old");
    // The two clock readings enclose the import, so the time stamp in the new name must lie
    // between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    drop({source(QStringLiteral("report.pdf"), "new")});
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QMap<QString, QByteArray> files = filesIn(s->folder);
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.value(QStringLiteral("report.pdf")), QByteArray("old"));
    // Takes whichever of the two keys is not the old name. Digits sort before letters, so with
    // 1709283903250-report.pdf and report.pdf the last key is the old name and the first is the
    // copy. The size check above matters here, as firstKey() and lastKey() need a map that is not
    // empty.
    const QString copy = files.lastKey() == u"report.pdf" ? files.firstKey() : files.lastKey();
    const QRegularExpressionMatch stamp =
        QRegularExpression(QStringLiteral("^(\\d+)-report\\.pdf$")).match(copy);
    QVERIFY2(stamp.hasMatch(), qPrintable(copy));
    // Both bounds are inclusive because the whole import may finish within one millisecond.
    QVERIFY(stamp.captured(1).toLongLong() >= before && stamp.captured(1).toLongLong() <= after);
    QCOMPARE(files.value(copy), QByteArray("new"));
    QCOMPARE(s->messages().last(), QStringLiteral("드래그앤드롭 파일 추가: 1개"));
}

void TestImport::sameNameDroppedRepeatedlyNeverOverwrites() {
    // Three files named a.txt in one drop land within the same millisecond more often than not:
    // none of them may replace another.
    drop({source(QStringLiteral("1/a.txt"), "first"), source(QStringLiteral("2/a.txt"), "second"),
          source(QStringLiteral("3/a.txt"), "third")});
    const QMap<QString, QByteArray> files = filesIn(s->folder);
    // The folder starts without an a.txt, so the first file keeps its plain name and only the
    // later two need another one.
    QCOMPARE(files.value(QStringLiteral("a.txt")), QByteArray("first"));
    QStringList contents;
    for (const QByteArray& content : files)
        contents.append(QString::fromUtf8(content));
    // Which stamped name sorts first is not part of the rule, so contents are compared as a sorted
    // set. An overwritten file would leave fewer than three.
    contents.sort();
    QCOMPARE(contents, (QStringList{"first", "second", "third"}));
    for (const QString& name : files.keys())
        QVERIFY2(name.endsWith(QStringLiteral("a.txt")) && !name.startsWith(u'.'),
                 qPrintable(name));
    QCOMPARE(s->messages().last(), QStringLiteral("드래그앤드롭 파일 추가: 3개"));
}

void TestImport::namesAreCleanedAndFoldersIgnored() {
    const QString directory = s->home.filePath(QStringLiteral("elsewhere/a folder"));
    QDir().mkpath(directory);
    // None of the three entries is a file to copy: a folder, an empty path and a path where
    // nothing exists.
    drop({directory, QString(), s->home.filePath(QStringLiteral("missing.txt"))});
    // The folder is scanned even when nothing was copied, but no line about added files may
    // appear.
    QVERIFY(s->logged(QStringLiteral("폴더 스캔 완료: 0개 파일")));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("드래그앤드롭 파일 추가")));
    QVERIFY(filesIn(s->folder).isEmpty());

    drop({source(QStringLiteral("a:b.txt"), "colon"),
          source(QStringLiteral(" two   blanks "), "x")});
    // The colon turns into an underscore. In the second name the outer blanks go and the three
    // inner ones shrink to one.
    QCOMPARE(filesIn(s->folder).keys(), (QStringList{"a_b.txt", "two blanks"}));
}

void TestImport::droppedFilesAreCopiedAndListedWithoutUpload() {
    // Starting the session may already have caused requests, so the test compares the count before
    // and after the import rather than expecting zero.
    const qsizetype requests = s->serverLog().count("devserver: ");
    const QString first = source(QStringLiteral("x.txt"), "x");
    drop({first, source(QStringLiteral("y.txt"), "y"), source(QStringLiteral("회의록.txt"), "z")});
    QCOMPARE(s->messages().last(), QStringLiteral("드래그앤드롭 파일 추가: 3개"));
    QStringList listed;
    for (const LocalFileEntry& file : s->state->localFiles)
        listed.append(file.relativePath);
    // Sorted here so that the check does not depend on the order of localFiles.
    listed.sort();
    QCOMPARE(listed, (QStringList{"x.txt", "y.txt", QStringLiteral("회의록.txt")}));
    QVERIFY(QFileInfo::exists(first)); // copied, not moved
    QCOMPARE(s->serverLog().count("devserver: "), requests);
}

void TestImport::failingCopyEndsImportWithMessage() {
    // Reading /proc/self/mem at offset 0 fails with EIO: a source that breaks during the copy.
    drop({source(QStringLiteral("first.txt"), "1"), QStringLiteral("/proc/self/mem"),
          source(QStringLiteral("last.txt"), "3")});
    // The import stops at the first failure without undoing earlier copies: first.txt stays,
    // last.txt is never reached, and the broken source leaves neither a partial nor a hidden file.
    QCOMPARE(filesIn(s->folder).keys(), QStringList{"first.txt"});
    QCOMPARE(s->ui.messages.size(), 1);
    // Only the beginning is compared, since the rest of the message carries the details of the
    // error.
    QVERIFY2(s->ui.messages.first().startsWith(QStringLiteral("파일 추가 실패: ")),
             qPrintable(s->ui.messages.first()));
    QVERIFY(!s->loggedStartingWith(QStringLiteral("드래그앤드롭 파일 추가")));
    // The failure also skips the folder scan that otherwise follows an import.
    QVERIFY(!s->loggedStartingWith(QStringLiteral("폴더 스캔 완료")));
}

void TestImport::noGroup() {
    s->state->groupId.reset();
    drop({source(QStringLiteral("x.txt"), "x")});
    QCOMPARE(s->messages(), QStringList{QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요.")});
    QVERIFY(filesIn(s->folder).isEmpty());
    // An empty drop is ignored silently: even without a group the message count stays at one.
    drop({});
    QCOMPARE(s->messages().size(), 1);
}

void TestImport::draggingFlag() {
    int updates = 0;
    connect(s->state.get(), &DesktopHomeState::changed, this, [&] { ++updates; });
    s->state->setDraggingFiles(false);
    // The flag starts as false, so setting it to false again is no change and sends no signal.
    QCOMPARE(updates, 0);
    s->state->setDraggingFiles(true);
    s->state->setDraggingFiles(true);
    // Two calls with true give one signal, because only the first changes the value.
    QCOMPARE(updates, 1);
    QCOMPARE(s->state->draggingFiles, true);
    // After dispose() even a real change, from true to false, must not emit changed().
    s->state->dispose();
    s->state->setDraggingFiles(false);
    QCOMPARE(updates, 1);
}

void TestImport::pickerOpensAtSensiblePlace_data() {
    // Taken relative to the session's home, except for the blank row, which is used as it stands.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // "-" for none
    QTest::newRow("existing folder") << "share"
                                     << "share";
    QTest::newRow("missing folder, existing parent") << "share/gone"
                                                     << "share";
    // Only the direct parent is tried. The home above "nowhere" does exist, yet it is not offered.
    QTest::newRow("missing folder and parent") << "nowhere/gone"
                                               << "-";
    QTest::newRow("blank") << " "
                           << "-";
}

void TestImport::pickerOpensAtSensiblePlace() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // A blank value must not be joined to the home: the result would be a path whose parent
    // exists, and the picker would open there instead of nowhere.
    s->state->localFolderPath =
        stored.isEmpty() || stored.trimmed().isEmpty() ? stored : s->home.filePath(stored);
    const std::optional<QString> initial = s->state->folderPickerInitialDirectory();
    QCOMPARE(initial, expected == u"-" ? std::optional<QString>()
                                       : std::optional(s->home.filePath(expected)));
    // The picker has no answer set and acts as cancelled; this step only checks that the dialog
    // gets the directory computed above, and gets it once.
    runTask(s->state->pickFolder());
    QCOMPARE(picker->openedAt, QList<std::optional<QString>>{initial});
}

void TestImport::pickedFolderBecomesGroupFolder() {
    QVERIFY(s->registerFolder());
    // Kept to show below that choosing another local folder leaves the group's registration on the
    // server side unchanged.
    const qint64 folderId = *s->state->syncFolderId;
    const QString chosen = s->home.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen + QStringLiteral("/sub"));
    // One file lies in a subfolder, so the expected count of 2 also proves that the scan goes
    // below the top level.
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}) {
        QFile file(chosen + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    picker->answer = chosen;
    // Emptied so that the message checked at the end can only come from this choice.
    s->state->activityLog.clear();

    runTask(s->state->pickFolder());
    QCOMPARE(s->state->localFolderPath, chosen);
    QCOMPARE(s->store->getString(groupFolderPathKey(s->groupId)), chosen);
    QCOMPARE(s->state->syncFolderId, folderId);
    QCOMPARE(s->state->localFiles.size(), 2);
    // Checked before the next line dereferences it; the watch must have moved to the new folder
    // too.
    QVERIFY(s->state->folderWatchSubscription);
    QCOMPARE(s->state->folderWatchSubscription->folder(), chosen);
    QCOMPARE(s->messages().last(),
             QStringLiteral("로컬 폴더 변경: ") + chosen + QStringLiteral(" (2개 파일)"));
}

void TestImport::pickerCancelledOrNoGroup() {
    const QString before = *s->state->localFolderPath;
    picker->answer.reset();
    runTask(s->state->pickFolder());
    // The dialog did open, but cancelling leaves the path and the log untouched.
    QCOMPARE(picker->openedAt.size(), 1);
    QCOMPARE(*s->state->localFolderPath, before);
    QVERIFY(s->state->activityLog.isEmpty());

    s->state->groupId.reset();
    picker->answer = s->home.filePath(QStringLiteral("other"));
    runTask(s->state->pickFolder());
    // Still one: without a group the dialog is not opened at all, and the prepared answer goes
    // unused.
    QCOMPARE(picker->openedAt.size(), 1);
    QCOMPARE(s->messages(), QStringList{QStringLiteral("먼저 그룹을 선택해주세요.")});
}

// The keyboard's way to add files goes through the same import as a drop: copied (an existing
// name is not overwritten), listed, nothing uploaded.
void TestImport::pickedFilesAreImportedLikeDroppedOnes() {
    s->write(QStringLiteral("plan.txt"), "old");
    const qsizetype requests = s->serverLog().count("devserver: ");
    picker->filesAnswer = {source(QStringLiteral("plan.txt"), "new"),
                           source(QStringLiteral("회의록.txt"), "z")};
    runTask(s->state->pickFilesToImport());
    QCOMPARE(picker->filePickerOpened, 1);
    QCOMPARE(s->messages().last(), QStringLiteral("드래그앤드롭 파일 추가: 2개"));
    const QMap<QString, QByteArray> files = filesIn(s->folder);
    // The old plan.txt, its renamed newcomer and the second picked file make three.
    QCOMPARE(files.size(), 3);
    QCOMPARE(files.value(QStringLiteral("plan.txt")), QByteArray("old"));
    QCOMPARE(files.value(QStringLiteral("회의록.txt")), QByteArray("z"));
    QCOMPARE(s->state->localFiles.size(), 3);
    QCOMPARE(s->serverLog().count("devserver: "), requests);
}

void TestImport::filePickerCancelledOrNoGroup() {
    // An empty list is how the file picker reports a cancelled dialog.
    picker->filesAnswer.clear();
    runTask(s->state->pickFilesToImport());
    QCOMPARE(picker->filePickerOpened, 1);
    QVERIFY(filesIn(s->folder).isEmpty());
    QVERIFY(s->state->activityLog.isEmpty());

    s->state->groupId.reset();
    picker->filesAnswer = {source(QStringLiteral("x.txt"), "x")};
    runTask(s->state->pickFilesToImport());
    // The count stays at one because the missing group is noticed before the dialog would open.
    QCOMPARE(picker->filePickerOpened, 1);
    QCOMPARE(s->messages(), QStringList{QStringLiteral("그룹을 선택한 뒤 파일을 추가해주세요.")});
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
