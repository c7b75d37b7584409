// What a server clean-up decides from a listing body and the local folder's paths: the files to
// delete and the number listed, or the listing's failure.
#include "errors.h"
#include "sync/cleanup_plan.h"
#include "sync/server_listing.h"

#include <QTest>

using namespace ostrel;

// Feeds raw listing bodies to planCleanup and checks either the plan it returns or the exception
// it throws. QTest runs plan and unreadableListing once per row of the matching _data slot, which
// supplies the body and the expected outcome. No server or folder is involved: the local side is
// just a set of path strings, so the rows share no state.
class TestCleanupPlan : public QObject {
    Q_OBJECT
private slots:
    void plan_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("deletions"); // "id path"
        QTest::addColumn<qint64>("listed");
        // Only id 2 equals the local path exactly. Id 3 keeps its leading space, so its expected
        // text has two spaces: the separator and the path's own.
        QTest::newRow("exact text, not case or a trimmed form")
            << QByteArray(R"([{"id": 1, "relative_path": "Docs/A.txt"},
                              {"id": 2, "relative_path": "docs/a.txt"},
                              {"id": 3, "relative_path": " docs/a.txt"}])")
            << QStringList{"docs/a.txt"} << QStringList{"1 Docs/A.txt", "3  docs/a.txt"}
            << qint64(3);
        // An id given as text counts when it reads as a number: "5" is listed as 5, "seven" is
        // skipped, and unknown fields such as "extra" do no harm.
        QTest::newRow("no readable id or no path: skipped and not counted")
            << QByteArray(R"([{"relative_path": "no-id.txt"},
                              {"id": "seven", "relative_path": "bad-id.txt"},
                              {"id": 4},
                              {"id": "5", "relative_path": "text-id.txt", "extra": [1, {}]}])")
            << QStringList{} << QStringList{"5 text-id.txt"} << qint64(1);
        QTest::newRow("everything local") << QByteArray(R"([{"id": 6, "relative_path": "a"}])")
                                          << QStringList{"a", "b"} << QStringList{} << qint64(1);
        QTest::newRow("empty listing")
            << QByteArray("[]") << QStringList{"a"} << QStringList{} << qint64(0);
    }
    void plan() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, local);
        const CleanupPlan plan = planCleanup(body, QSet<QString>(local.cbegin(), local.cend()));
        QStringList deletions;
        // The lists are compared in order, so deletions must follow the order of the listing.
        for (const CleanupPlan::Deletion& deletion : plan.deletions)
            deletions.append(QString::number(deletion.id) + u' ' + deletion.relativePath);
        QTEST(deletions, "deletions");
        QTEST(plan.listed, "listed");
    }

    // A listing that cannot be read deletes nothing: the whole plan fails.
    void unreadableListing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("formatError"); // otherwise the malformed-listing StateError
        // The first element alone would give a deletion, so this row shows that no partial plan is
        // returned.
        QTest::newRow("an element that is not an object, after a deletable one")
            << QByteArray(R"([{"id": 1, "relative_path": "gone.txt"}, 2])") << false;
        QTest::newRow("not a list") << QByteArray(R"({"id": 1, "relative_path": "a"})") << false;
        // The closing bracket is missing, so parsing itself fails, unlike the rows above, which
        // are valid JSON of the wrong shape.
        QTest::newRow("not JSON") << QByteArray(R"([{"id": 1, "relative_path": "a"})") << true;
    }
    void unreadableListing() {
        QFETCH(QByteArray, body);
        QFETCH(bool, formatError);
        try {
            planCleanup(body, {});
            // Reached only when nothing was thrown; without it, a returned plan would pass
            // unnoticed.
            QFAIL("a plan from an unreadable listing");
        } catch (const FormatError&) {
            QVERIFY(formatError);
        } catch (const StateError& failure) {
            QVERIFY(!formatError);
            QCOMPARE(failure.message(), malformedListingMessage());
        }
    }
};

QTEST_GUILESS_MAIN(TestCleanupPlan)
#include "tst_cleanup_plan.moc"
