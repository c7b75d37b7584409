// What the automatic sync decides from two listings and its failures: which files it fetches,
// how long it waits before trying again, and the record of the listing it acted on.
#include "sync/auto_sync_plan.h"

#include <QTest>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// The member id given to arrivedFiles as the own one. In the listing lines the fourth field is the
// uploader, so 7 means an own upload, and 8 and 9 are other members.
constexpr qint64 kSelf = 7;

// A listing from "path id size uploader [modified [uploaded]]" lines.
ListedVersions listing(const QStringList& lines) {
    ListedVersions versions;
    for (const QString& line : lines) {
        const QStringList parts = line.split(u' ');
        // The first four fields are indexed directly, so each line must have them; value() gives
        // an empty string for a time left out. "a.txt 1 10 9" becomes id 1, size 10, uploader 9
        // and two empty times. Fields are split at single blanks, so a path here cannot contain
        // one.
        versions.put(parts[0],
                     ListedVersion{parts[1].toLongLong(), parts[2].toLongLong(),
                                   parts[3].toLongLong(), parts.value(4), parts.value(5)});
    }
    return versions;
}

// Keeps the order of the files, so arrivals() checks the order of the fetched list as well as its
// content.
QStringList paths(const QList<std::pair<QString, ListedVersion>>& files) {
    QStringList names;
    for (const auto& file : files)
        names.append(file.first);
    return names;
}

} // namespace

// The slots pass plain values to the planning functions. No server or folder takes part, and the
// retry delays are computed without being waited for.
class TestAutoSyncPlan : public QObject {
    Q_OBJECT

private slots:
    void arrivals_data() {
        QTest::addColumn<QStringList>("actedOn");
        QTest::addColumn<QStringList>("now");
        QTest::addColumn<QStringList>("fetched");

        // One entry without a modification time and one with it. Most rows reuse base[0] or
        // base[1] unchanged, so that a single difference decides the result.
        const QStringList base{"a.txt 1 10 9", "d/b.txt 2 20 9 2024-03-01T09:05:03Z"};
        QTest::newRow("nothing changed") << base << base << QStringList();
        QTest::newRow("everything is new without a listing acted on")
            << QStringList() << base << QStringList{"a.txt", "d/b.txt"};
        QTest::newRow("a new file")
            << base << base + QStringList{"c.txt 3 5 9"} << QStringList{"c.txt"};
        // The id goes from 1 to 4 while size 10 and uploader 9 stay, so a comparison by size alone
        // would miss this upload.
        QTest::newRow("a new upload of a file (new id, same size)")
            << base << QStringList{"a.txt 4 10 9", base[1]} << QStringList{"a.txt"};
        QTest::newRow("only the size changed")
            << base << QStringList{"a.txt 1 11 9", base[1]} << QStringList{"a.txt"};
        QTest::newRow("only the uploader changed")
            << base << QStringList{"a.txt 1 10 8", base[1]} << QStringList{"a.txt"};
        QTest::newRow("only the modification time changed")
            << base << QStringList{base[0], "d/b.txt 2 20 9 2024-03-02T10:00:00Z"}
            << QStringList{"d/b.txt"};
        // Only the sixth field differs: it is empty in base and set now. The upload time must
        // therefore be part of the comparison.
        QTest::newRow("a new upload under the same id, size and time")
            << base
            << QStringList{base[0], "d/b.txt 2 20 9 2024-03-01T09:05:03Z 2024-03-05T08:00:00Z"}
            << QStringList{"d/b.txt"};
        QTest::newRow("this member's own upload is not fetched")
            << base << base + QStringList{"mine.txt 5 1 7"} << QStringList();
        // The uploader of the current entry decides. That the version acted on came from member 7
        // does not hold back the one from member 9.
        QTest::newRow("another member's new version of this member's file")
            << QStringList{"a.txt 1 10 7"} << QStringList{"a.txt 6 10 9"} << QStringList{"a.txt"};
        QTest::newRow("a deletion on the server fetches and deletes nothing")
            << base << QStringList{base[1]} << QStringList();
        // The first a.txt entry equals the one in base, so keeping it instead of id 8 would fetch
        // nothing.
        QTest::newRow("a path listed twice counts with its later entry")
            << base << QStringList{base[0], base[1], "a.txt 8 10 9"} << QStringList{"a.txt"};
    }
    void arrivals() {
        QFETCH(QStringList, actedOn);
        QFETCH(QStringList, now);
        QFETCH(QStringList, fetched);
        QCOMPARE(paths(arrivedFiles(listing(actedOn), listing(now), kSelf)), fetched);
    }

    // Of the seven entries, four are dropped: no id, a blank path, an id that is not a number, and
    // a plain string. The remaining three name a.txt twice, which leaves two files.
    void aListingIsReadAsTheDownloadReadsIt() {
        const Json list = Json::parse(R"([
            {"id": 1, "relative_path": "a.txt", "size_bytes": 10, "uploader_member_id": 9,
             "modified_at": "2024-03-01T09:05:03Z"},
            {"id": "2", "relative_path": "b.txt"},
            {"relative_path": "no-id.txt"},
            {"id": 3, "relative_path": "   "},
            {"id": "x", "relative_path": "bad-id.txt"},
            "not an object",
            {"id": 4, "relative_path": "a.txt", "size_bytes": 12, "uploader_member_id": 9,
             "modified_at": null, "uploaded_at": "2024-03-04T10:00:00Z"}
        ])");
        const ListedVersions versions = listedVersions(list);
        QCOMPARE(versions.files.size(), 2);
        // The later a.txt entry takes the place of the first one, so it still comes before b.txt.
        QCOMPARE(versions.files[0].first, QStringLiteral("a.txt"));
        // Nothing is carried over from the replaced entry: the null modification time reads as
        // empty, not as the earlier time.
        QCOMPARE(versions.files[0].second,
                 (ListedVersion{4, 12, 9, QString(), QStringLiteral("2024-03-04T10:00:00Z")}));
        QCOMPARE(versions.files[1].first, QStringLiteral("b.txt"));
        // An id sent as the text "2" is accepted as a number. A missing size or uploader becomes
        // -1, and missing times become empty.
        QCOMPARE(versions.files[1].second, (ListedVersion{2, -1, -1, QString(), QString()}));
    }

    void retriesBackOffFrom30SecondsTo15Minutes() {
        std::optional<std::chrono::milliseconds> wait;
        QList<qint64> seconds;
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Each result is the next input, starting from no earlier wait. The delay doubles from
            // 30 up to 480 seconds; the next step would be 960, so it is held at 15 minutes, which
            // is 900.
            wait = nextRetryDelay(wait, 30s, 15min);
            seconds.append(std::chrono::duration_cast<std::chrono::seconds>(*wait).count());
        }
        QCOMPARE(seconds, (QList<qint64>{30, 60, 120, 240, 480, 900, 900, 900}));
    }

    // A run waits while the system says there is no network, and the network's return (or
    // the system saying it is reachable) starts a waiting run without its back-off. Where the
    // system does not say, runs are tried and back off.
    void theNetworkReportStartsOrHoldsRuns_data() {
        using R = NetworkStatus::Reachability;
        QTest::addColumn<R>("before");
        QTest::addColumn<R>("now");
        QTest::addColumn<bool>("triesNow");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("the network went away") << R::Online << R::Offline << false << false;
        QTest::newRow("the network came back") << R::Offline << R::Online << true << true;
        QTest::newRow("the system stopped saying, after no network")
            << R::Offline << R::Unknown << true << true;
        QTest::newRow("the system says it is reachable, after not saying")
            << R::Unknown << R::Online << true << true;
        // Losing the report is no sign that the network returned, so a run is allowed but its
        // back-off stays.
        QTest::newRow("the system stopped saying, while reachable")
            << R::Online << R::Unknown << true << false;
        QTest::newRow("no network, after not saying") << R::Unknown << R::Offline << false << false;
        QTest::newRow("no change while reachable") << R::Online << R::Online << true << false;
        QTest::newRow("no change without a network") << R::Offline << R::Offline << false << false;
    }
    void theNetworkReportStartsOrHoldsRuns() {
        using R = NetworkStatus::Reachability;
        QFETCH(R, before);
        QFETCH(R, now);
        QFETCH(bool, triesNow);
        QFETCH(bool, atOnce);
        // Permission depends on the present state alone. Starting at once also needs the state
        // before: Unknown starts a run after Offline, but not after Online.
        QCOMPARE(mayTryNow(now), triesNow);
        QCOMPARE(triesOnNetworkChange(before, now), atOnce);
    }

    void theRecordOfTheListingActedOnReadsBack() {
        const ListedVersions versions =
            listing({"a.txt 1 10 9 2024-03-01T09:05:03Z 2024-03-02T00:00:00Z", "폴더/b 2 -1 -1"});
        // The tag includes its own quotation marks, which the JSON text has to escape and give
        // back byte for byte.
        const auto back = actedOnRecordFromText(actedOnRecordText("\"tag-1\"", versions));
        QVERIFY(back);
        QCOMPARE(back->first, QByteArray("\"tag-1\""));
        QVERIFY(back->second == versions);
        QCOMPARE(back->second.find(QStringLiteral("폴더/b"))->id, 2);
    }

    void anUnreadableRecordIsNoRecord_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, ");
        QTest::newRow("another version") << QByteArray(R"({"version":2,"etag":"","files":[]})");
        QTest::newRow("files not a list") << QByteArray(R"({"version":1,"etag":"","files":{}})");
        // The entry has five fields where six are needed; the upload time is absent.
        QTest::newRow("a short file entry")
            << QByteArray(R"({"version":1,"etag":"","files":[["a",1,2,3,""]]})");
        // The record is read more strictly than a server listing, where an id given as text is
        // accepted. One such entry makes the whole record unusable.
        QTest::newRow("an id that is text")
            << QByteArray(R"({"version":1,"etag":"","files":[["a","1",2,3,"",""]]})");
    }
    void anUnreadableRecordIsNoRecord() {
        QFETCH(QByteArray, text);
        QVERIFY(!actedOnRecordFromText(text));
    }
};

QTEST_GUILESS_MAIN(TestAutoSyncPlan)
#include "tst_auto_sync_plan.moc"
