// Server relative paths turned into local paths: the result must never leave the folder.
#include "sync/safe_path.h"

#include <QTest>

using namespace ostrel;

// Two layers are tested: sanitizeFileName() treats a single segment, and
// safeLocalPathForRelativePath() treats a whole path. Parent segments are a matter for the second
// only, so the two tables expect different things of the same dots.
class TestSafePath : public QObject {
    Q_OBJECT
private slots:
    void localPath_data();
    void localPath();
    void fileName_data();
    void fileName();
};

void TestSafePath::localPath_data() {
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    const QString f = QStringLiteral("/home/u/group_3");
    QTest::newRow("plain path") << "docs/a.txt" << f + "/docs/a.txt";
    QTest::newRow("backslashes split like slashes") << "a\\b\\c.txt" << f + "/a/b/c.txt";
    // In the C++ literal each pair of backslashes is one character. Empty segments between
    // separators vanish.
    QTest::newRow("mixed runs of separators") << "a//\\\\b///c" << f + "/a/b/c";
    QTest::newRow("leading slash stays inside") << "/docs/a.txt" << f + "/docs/a.txt";
    // Parent segments are left out, not resolved against the folder.
    QTest::newRow("parent segments dropped") << "../../etc/x" << f + "/etc/x";
    // The segment before a parent segment stays too: resolving would have given c alone, dropping
    // gives a/b/c.
    QTest::newRow("parent segments in the middle") << "a/../../b/../c" << f + "/a/b/c";
    QTest::newRow("dot segment dropped") << "a/./b" << f + "/a/b";
    // The colon becomes an underscore, which leaves the drive as an ordinary directory name below
    // the folder.
    QTest::newRow("windows drive") << "C:/q?.txt" << f + "/C_/q_.txt";
    QTest::newRow("windows drive with backslash")
        << "C:\\Windows\\x.dll" << f + "/C_/Windows/x.dll";
    // With no segment left the path would be the folder itself, so a fixed file name stands in.
    QTest::newRow("only parent") << ".." << f + "/synced.bin";
    QTest::newRow("only separators") << "//\\\\" << f + "/synced.bin";
    QTest::newRow("empty") << "" << f + "/synced.bin";
    // A blank segment is not an empty one: it survives the split and is then named received.bin,
    // once for the directory and once for the file.
    QTest::newRow("blank directory and file") << " /  " << f + "/received.bin/received.bin";
    QTest::newRow("blank segment becomes received.bin")
        << "a/   /b.txt" << f + "/a/received.bin/b.txt";
    // The blanks have to be trimmed before the test for parent segments. In the other order this
    // one would pass as a name and become a parent segment afterwards.
    QTest::newRow("dots with blanks collapse to parent") << " .. /x" << f + "/x";
    QTest::newRow("three dots are a name") << ".../x" << f + "/.../x";
    // The length of 10 is needed because fromUtf16 would otherwise stop at the first NUL.
    QTest::newRow("NUL cannot cut the path")
        << QString::fromUtf16(u"a\u0000b/c\u0000.txt", 10) << f + "/a_b/c_.txt";
    QTest::newRow("hangul kept") << QStringLiteral("회의록/1월.txt")
                                 << f + QStringLiteral("/회의록/1월.txt");
}

void TestSafePath::localPath() {
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    const QString folder = QStringLiteral("/home/u/group_3");
    const QString result = safeLocalPathForRelativePath(folder, relative);
    QCOMPARE(result, expected);
    // The slash belongs to the prefix: without it a sibling such as group_33 would pass.
    QVERIFY(result.startsWith(folder + u'/'));
    // System calls read a path only up to the first NUL, so they would open another file than the
    // one checked.
    QVERIFY(!result.contains(QChar(0)));
    for (const QString& segment : result.mid(folder.size() + 1).split(u'/'))
        QVERIFY2(segment != u".." && segment != u"." && !segment.isEmpty(), qPrintable(result));
}

void TestSafePath::fileName_data() {
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unchanged") << "report.pdf"
                               << "report.pdf";
    // Each of the nine characters turns into one underscore, so the length stays the same.
    QTest::newRow("every forbidden character") << "a\\b/c:d*e?f\"g<h>i|j"
                                               << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("run of blanks becomes one") << "two   words.txt"
                                               << "two words.txt";
    // Control characters that count as blanks are folded into one space and do not become
    // underscores.
    QTest::newRow("tabs and newlines are blanks") << "a\t\n b"
                                                  << "a b";
    QTest::newRow("blanks at both ends removed") << "  name  "
                                                 << "name";
    // A no-break space and an ideographic space form one run and end up as a single plain space.
    QTest::newRow("unicode blank") << QStringLiteral("a\u00a0\u3000b") << "a b";
    QTest::newRow("blanks only") << "   "
                                 << "received.bin";
    QTest::newRow("empty") << ""
                           << "received.bin";
    QTest::newRow("NUL replaced") << QString::fromUtf16(u"x\u0000y", 3) << "x_y";
    // A single name keeps its dots; leaving out parent segments is the work of
    // safeLocalPathForRelativePath().
    QTest::newRow("dot dot kept here") << ".."
                                       << "..";
}

void TestSafePath::fileName() {
    QFETCH(QString, segment);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeFileName(segment), expected);
}

QTEST_GUILESS_MAIN(TestSafePath)
#include "tst_safe_path.moc"
