// The file list's change as data: the steps diffRows() finds between two scans, with no model or
// view. Every case also replays the steps on the held paths, which must give the new list's
// paths, and checks the changed rows against the entries themselves.
#include "pages/row_diff.h"

#include <QSet>
#include <QTest>

using namespace ostrel;

namespace {

// "path:size" rows as entries.
QList<LocalFileEntry> entries(const QStringList& rows) {
    // Splits "b:2" into relativePath "b" and sizeBytes 2, with path "/data/group/b". The other
    // fields keep their defaults, so two entries with the same path differ by size alone. A path
    // in these rows can't hold a colon.
    QList<LocalFileEntry> result;
    for (const QString& row : rows) {
        LocalFileEntry entry;
        entry.relativePath = row.section(QLatin1Char(':'), 0, 0);
        entry.path = QStringLiteral("/data/group/") + entry.relativePath;
        entry.sizeBytes = row.section(QLatin1Char(':'), 1).toLongLong();
        result.append(entry);
    }
    return result;
}

// "remove 1-1, insert 0-1, move 4->3, change 3-3", or "reset".
QString describe(const RowDiff& diff) {
    // Writes the steps in the order they are applied, then the changed runs, whose rows count in
    // the new list. No steps and no changes give an empty text, which is how the table writes
    // "nothing to do".
    if (diff.reset)
        return QStringLiteral("reset");
    QStringList parts;
    auto range = [](const RowRange& rows) {
        // The last row is inclusive: first 1 with count 2 is written "1-2", and a single row 4 is
        // "4-4".
        return QStringLiteral("%1-%2").arg(rows.first).arg(rows.first + rows.count - 1);
    };
    for (const RowStep& step : diff.steps) {
        switch (step.kind) {
        case RowStep::Remove:
            parts.append(QStringLiteral("remove ") + range(step.rows));
            break;
        case RowStep::Insert:
            parts.append(QStringLiteral("insert ") + range(step.rows));
            break;
        case RowStep::Move:
            parts.append(QStringLiteral("move %1->%2").arg(step.rows.first).arg(step.to));
            break;
        }
    }
    for (const RowRange& rows : diff.changed)
        parts.append(QStringLiteral("change ") + range(rows));
    return parts.join(QStringLiteral(", "));
}

// `count` rows "k000:1", "k001:1", ...; `step` keeps every step-th row only.
QStringList numbered(int count, int step = 1) {
    // numbered(4) gives k000 to k003 and numbered(4, 2) gives k000 and k002, so the second list is
    // the first without its odd rows.
    QStringList rows;
    for (int index = 0; index < count; index += step)
        rows.append(QStringLiteral("k%1:1").arg(index, 3, 10, QLatin1Char('0')));
    return rows;
}

// Removing every odd row of numbered(2 * runs): one removal per row, from the bottom up.
QString oddRowsRemoved(int runs) {
    // With runs = 2 the rows are 3 and 1, giving "remove 3-3, remove 1-1". The one arg() call
    // fills both places of %1.
    QStringList steps;
    for (int row = 2 * runs - 1; row > 0; row -= 2)
        steps.append(QStringLiteral("remove %1-%1").arg(row));
    return steps.join(QStringLiteral(", "));
}

} // namespace

class TestRowDiff : public QObject {
    Q_OBJECT

private slots:
    // Each step's row numbers hold for the list as the steps before it have left it, not for the
    // held list. The numbers after "change" are rows of the finished list.
    void steps_data() {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");

        const QStringList base{"a:1", "b:1", "c:1", "d:1"};
        QTest::newRow("same scan again") << base << base << "";
        QTest::newRow("both empty") << QStringList{} << QStringList{} << "";
        QTest::newRow("first scan") << QStringList{} << base << "reset";
        QTest::newRow("folder emptied") << base << QStringList{} << "reset";
        QTest::newRow("one file changed in place")
            << base << QStringList{"a:1", "b:1", "c:9", "d:1"} << "change 2-2";
        QTest::newRow("neighbours changed: one run")
            << base << QStringList{"a:1", "b:2", "c:2", "d:1"} << "change 1-2";
        QTest::newRow("first and last changed")
            << base << QStringList{"a:2", "b:1", "c:1", "d:2"} << "change 0-0, change 3-3";
        QTest::newRow("one new file on top")
            << base << QStringList{"n:1", "a:1", "b:1", "c:1", "d:1"} << "insert 0-0";
        QTest::newRow("one new file at the end")
            << base << QStringList{"a:1", "b:1", "c:1", "d:1", "n:1"} << "insert 4-4";
        QTest::newRow("three new files together: one run")
            << base << QStringList{"a:1", "x:1", "y:1", "z:1", "b:1", "c:1", "d:1"} << "insert 1-3";
        QTest::newRow("one file removed")
            << base << QStringList{"a:1", "c:1", "d:1"} << "remove 1-1";
        QTest::newRow("two files together removed: one run")
            << base << QStringList{"a:1", "d:1"} << "remove 1-2";
        // Row 3 goes before row 1, so the removal below doesn't shift the row that is still to be
        // removed.
        QTest::newRow("two files apart removed: bottom up")
            << QStringList{"a:1", "b:1", "c:1", "d:1", "e:1"} << QStringList{"a:1", "c:1", "e:1"}
            << "remove 3-3, remove 1-1";
        // The path is what identifies a file: d is the same file with another size, so it moves
        // with its row and is then marked as changed at its new place.
        QTest::newRow("modified file moves to the top")
            << base << QStringList{"d:5", "a:1", "b:1", "c:1"} << "move 3->0, change 0-0";
        QTest::newRow("as many files, two swapped")
            << base << QStringList{"b:1", "a:1", "c:1", "d:1"} << "move 1->0";
        QTest::newRow("as many files, one replaced by another")
            << base << QStringList{"a:1", "b:1", "x:1", "d:1"} << "remove 2-2, insert 2-2";
        QTest::newRow("one file added, files before and after it changed")
            << base << QStringList{"a:2", "b:1", "n:1", "c:1", "d:3"}
            << "insert 2-2, change 0-0, change 4-4";
        QTest::newRow("one file removed, the last changed")
            << base << QStringList{"a:1", "c:1", "d:4"} << "remove 1-1, change 2-2";
        // a b c d loses row 0 and becomes b c d; x and y go in at 0 and 1, giving x y b c d;
        // moving 4 to 3 gives x y b d c. Then d, now at row 3, has size 2 instead of 1.
        QTest::newRow("several kinds at once")
            << base << QStringList{"x:1", "y:1", "b:1", "d:2", "c:1"}
            << "remove 0-0, insert 0-1, move 4->3, change 3-3";
        // a b c d becomes d a b c, then d c a b, then d c b a. Three moves are enough, as the last
        // row is then in place.
        QTest::newRow("reversed") << base << QStringList{"d:1", "c:1", "b:1", "a:1"}
                                  << "move 3->0, move 3->1, move 3->2";
        // Paths serve as keys, so a path that stands twice, in either list, can't be matched to
        // one row and the answer is a reset.
        QTest::newRow("new list repeats a path")
            << base << QStringList{"a:1", "x:1", "x:2", "d:1"} << "reset";
        QTest::newRow("held list repeats a path") << QStringList{"a:1", "x:1", "b:1", "x:1", "c:1"}
                                                  << QStringList{"c:1", "x:1", "a:1"} << "reset";
        // Removing alternate rows leaves no two removals next to each other, so none can be
        // joined: 2 * kMaxRowSteps rows need exactly kMaxRowSteps steps. The next case has two
        // rows more and needs one step above the limit.
        QTest::newRow("as many steps as a view takes one by one")
            << numbered(2 * kMaxRowSteps) << numbered(2 * kMaxRowSteps, 2)
            << oddRowsRemoved(kMaxRowSteps);
        QTest::newRow("one step more: a reset, and no step before it")
            << numbered(2 * kMaxRowSteps + 2) << numbered(2 * kMaxRowSteps + 2, 2) << "reset";
    }

    void steps() {
        QFETCH(QStringList, held);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        const QList<LocalFileEntry> heldEntries = entries(held);
        const QList<LocalFileEntry> newEntries = entries(files);
        const RowDiff diff = diffRows(heldEntries, newEntries);
        QCOMPARE(describe(diff), expected);
        // A reset tells the view to take the whole new list, so it must carry no steps or changes,
        // and there is nothing to replay.
        if (diff.reset) {
            QVERIFY(diff.steps.isEmpty() && diff.changed.isEmpty());
            return;
        }
        QCOMPARE(diff.keepsPaths(), diff.steps.isEmpty());

        // The steps, replayed on the held paths, give the new list's paths.
        QStringList paths;
        for (const LocalFileEntry& entry : heldEntries)
            paths.append(entry.relativePath);
        // The replay applies the steps strictly in order to a plain list of paths. The range
        // checks come before each removal and move, since a QList must not be used outside its
        // size.
        for (const RowStep& step : diff.steps) {
            QVERIFY(step.rows.count > 0);
            switch (step.kind) {
            case RowStep::Remove:
                QVERIFY(step.rows.first + step.rows.count <= paths.size());
                paths.remove(step.rows.first, step.rows.count);
                break;
            case RowStep::Insert:
                // The path is read from the new list at the very row it is inserted at. An insert
                // therefore has to use the row's final number, or the comparison after the loop
                // fails.
                for (int row = step.rows.first; row < step.rows.first + step.rows.count; ++row)
                    paths.insert(row, newEntries.at(row).relativePath);
                break;
            case RowStep::Move:
                QCOMPARE(step.rows.count, 1);
                // Moves take one row and go upwards only; the rows from "to" to just before the
                // old place slide down by one.
                QVERIFY(step.to < step.rows.first && step.rows.first < paths.size());
                paths.move(step.rows.first, step.to);
                break;
            }
        }
        QStringList newPaths;
        for (const LocalFileEntry& entry : newEntries)
            newPaths.append(entry.relativePath);
        QCOMPARE(paths, newPaths);

        // Exactly the rows whose entry differs from the held one of its path are changed.
        QHash<QString, LocalFileEntry> heldByPath;
        // No path is overwritten here, because held lists that repeat a path have ended in a reset
        // above.
        for (const LocalFileEntry& entry : heldEntries)
            heldByPath.insert(entry.relativePath, entry);
        QSet<int> differing;
        for (int row = 0; row < newEntries.size(); ++row) {
            const auto found = heldByPath.constFind(newEntries.at(row).relativePath);
            // A path that is not found belongs to an inserted row, which is new and not counted as
            // changed.
            if (found != heldByPath.cend() && !(*found == newEntries.at(row)))
                differing.insert(row);
        }
        // Sets compare the rows alone; how they are grouped into runs is covered by the expected
        // text and by rowRuns().
        QSet<int> changed;
        for (const RowRange& rows : diff.changed)
            for (int row = rows.first; row < rows.first + rows.count; ++row)
                changed.insert(row);
        QCOMPARE(changed, differing);
    }

    // Changed rows reach the view as ascending runs, whatever order they were found in.
    void rowRuns_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("expected"); // first, count, first, count, ...
        QTest::newRow("none") << QList<int>{} << QList<int>{};
        QTest::newRow("one") << QList<int>{7} << QList<int>{7, 1};
        QTest::newRow("neighbours out of order") << QList<int>{5, 3, 4} << QList<int>{3, 3};
        // Sorted, the rows are 0, 1, 8, 9: two from row 0 and two from row 8, flattened to 0, 2,
        // 8, 2.
        QTest::newRow("two runs") << QList<int>{9, 0, 1, 8} << QList<int>{0, 2, 8, 2};
    }
    void rowRuns() {
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, expected);
        QList<int> flat;
        // The qualified name is needed, as the slot rowRuns() hides the free function inside this
        // class.
        for (const RowRange& run : ostrel::rowRuns(rows))
            flat << run.first << run.count;
        QCOMPARE(flat, expected);
    }
};

// Without widgets a QCoreApplication is enough, so this test needs no display.
QTEST_GUILESS_MAIN(TestRowDiff)
#include "tst_row_diff.moc"
