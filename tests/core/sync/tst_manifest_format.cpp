// The file signature and the manifest text: byte for byte, whatever the computer's time zone.
#include "errors.h"
#include "sync/manifest.h"
#include "sync/signature.h"

#include <QTest>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace ostrel;

namespace {
using Entries = QList<std::pair<QString, QString>>;
using FileMap = QHash<QString, QString>;

// Builds an instant from its UTC parts, with month and day counted from 1. The parts are not
// checked, so an impossible date would give an invalid QDateTime instead of an error.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// Qt Test runs initTestCase() first, so the time zone is in force before any row is built. Each
// slot ending in _data fills a table, and the slot of the same name then runs once per row,
// fetching its values by column name; a renamed column must be renamed in both.
class TestManifestFormat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signature_data();
    void signature();
    void recordKey();
    void text_data();
    void text();
    void read_data();
    void read();
    void readRejectsBrokenText_data();
    void readRejectsBrokenText();
    void largeManifestRoundTrip();
};

void TestManifestFormat::initTestCase() {
    // Far from UTC, so that a local time written as if it were UTC shows.
    qputenv("TZ", "Asia/Seoul");
    // qputenv only changes the environment; tzset makes the C library take the zone from it.
    // Without this, toLocalTime() in signature() could still work in the zone of the computer.
    tzset();
}

void TestManifestFormat::signature_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("utcTime");
    // The part of the time below one millisecond, 0 to 999.
    QTest::addColumn<int>("micros");
    QTest::addColumn<QString>("expected");
    QTest::newRow("milliseconds only")
        << qint64(2048) << utc(2024, 3, 1, 9, 5, 3, 250) << 0 << "2048:2024-03-01T09:05:03.250Z";
    // 250 ms and 17 µs give the fraction 250017: the microseconds are padded to three digits.
    // Unpadded they would read .25017, which is another instant.
    QTest::newRow("microseconds appended") << qint64(2048) << utc(2024, 3, 1, 9, 5, 3, 250) << 17
                                           << "2048:2024-03-01T09:05:03.250017Z";
    QTest::newRow("one millisecond later differs")
        << qint64(2048) << utc(2024, 3, 1, 9, 5, 3, 251) << 0 << "2048:2024-03-01T09:05:03.251Z";
    // 15:00 UTC on 31 December is 00:00 on 1 January 2024 in Seoul, nine hours ahead. A signature
    // made from the local fields would show the wrong day, month and year.
    QTest::newRow("local midnight is the previous UTC day")
        << qint64(0) << utc(2023, 12, 31, 15, 0, 0, 0) << 0 << "0:2023-12-31T15:00:00.000Z";
    // Both fractions are at their largest, 999 ms and 999 µs, and must not round up into the next
    // second. In Seoul this instant already falls on 1 March.
    QTest::newRow("leap day") << qint64(1) << utc(2024, 2, 29, 23, 59, 59, 999) << 999
                              << "1:2024-02-29T23:59:59.999999Z";
    // One millisecond before the epoch is -1 in milliseconds. Splitting it with a division that
    // rounds towards zero would give second 0 and a negative fraction instead of 59.999.
    QTest::newRow("before 1970") << qint64(5) << utc(1969, 12, 31, 23, 59, 59, 999) << 0
                                 << "5:1969-12-31T23:59:59.999Z";
    // 253402300800000 ms is the first instant of the year 10000. From there on the year is written
    // with a sign and six digits.
    QTest::newRow("year beyond four digits")
        << qint64(7) << QDateTime::fromMSecsSinceEpoch(253402300800000LL, Qt::UTC) << 0
        << "7:+010000-01-01T00:00:00.000Z";
    // 5000000000 does not fit in 32 bits, so the size has to stay a 64-bit number all the way into
    // the text. The 6 ms are padded to 006.
    QTest::newRow("large size") << qint64(5000000000LL) << utc(2030, 1, 2, 3, 4, 5, 6) << 0
                                << "5000000000:2030-01-02T03:04:05.006Z";
}

void TestManifestFormat::signature() {
    QFETCH(qint64, size);
    QFETCH(QDateTime, utcTime);
    QFETCH(int, micros);
    QFETCH(QString, expected);
    LocalFileEntry file;
    file.sizeBytes = size;
    file.modifiedAt = utcTime.toLocalTime(); // the scan reports local times
    // QDateTime stops at milliseconds, so the finer part of the time travels in a field of its
    // own.
    file.modifiedAtMicros = micros;
    QCOMPARE(localFileSignature(file), expected);
}

void TestManifestFormat::recordKey() {
    // The number and the absolute path go into the key unchanged, slashes included. Another
    // spelling would no longer find records stored under this key.
    QCOMPARE(uploadRecordKey(12, QStringLiteral("/home/u/Documents/Ostrel/groups/group_3/r.pdf")),
             QStringLiteral("uploaded_file_12_/home/u/Documents/Ostrel/groups/group_3/r.pdf"));
}

void TestManifestFormat::text_data() {
    // A list of pairs, not a map, so that the order and repeated paths reach manifestText() as
    // given.
    QTest::addColumn<Entries>("files");
    QTest::addColumn<QDateTime>("updatedAt");
    QTest::addColumn<QByteArray>("expected");
    const QDateTime ten = utc(2024, 3, 1, 10, 0, 0, 0);

    // Two blanks of indent per level and no newline after the last brace. One file makes seven
    // lines and so six newlines, the count that largeManifestRoundTrip() builds on.
    QTest::newRow("seven-line example")
        << Entries{{"docs/report.pdf", "2048:2024-03-01T09:05:03.250Z"}} << ten
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {\n"
                      "    \"docs/report.pdf\": \"2048:2024-03-01T09:05:03.250Z\"\n"
                      "  }\n"
                      "}");
    // Without files the braces stay together on one line, instead of an opening and a closing line
    // with nothing between them.
    QTest::newRow("five-line empty form")
        << Entries{} << ten
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {}\n"
                      "}");
    // The same instant at nine hours ahead reads 19:00, yet the text must say 10:00 with a Z.
    QTest::newRow("writing time given in another zone is written in UTC")
        << Entries{} << ten.toTimeZone(QTimeZone(9 * 3600))
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {}\n"
                      "}");
    // b.txt stays before a.txt, so the writer does not sort. The last member has no comma, as JSON
    // demands.
    QTest::newRow("order kept, commas between members")
        << Entries{{"b.txt", "1:x"}, {"a.txt", "2:y"}} << ten
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {\n"
                      "    \"b.txt\": \"1:x\",\n"
                      "    \"a.txt\": \"2:y\"\n"
                      "  }\n"
                      "}");
    QTest::newRow("hangul unescaped, quote backslash and control characters escaped")
        << Entries{{QStringLiteral("회의록/\"a\\b\".txt"), QStringLiteral("x\ny\u0001/")}} << ten
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {\n"
                      "    \"\xed\x9a\x8c\xec\x9d\x98\xeb\xa1\x9d/\\\"a\\\\b\\\".txt\": "
                      "\"x\\ny\\u0001/\"\n"
                      "  }\n"
                      "}");
    // The third entry changes the value of the first in place: a becomes 3 and stays ahead of b.
    // Writing a twice would leave the choice between the values to the reader.
    QTest::newRow("repeated path keeps its first place and the later value")
        << Entries{{"a", "1"}, {"b", "2"}, {"a", "3"}} << ten
        << QByteArray("{\n"
                      "  \"version\": 1,\n"
                      "  \"updated_at\": \"2024-03-01T10:00:00.000Z\",\n"
                      "  \"files\": {\n"
                      "    \"a\": \"3\",\n"
                      "    \"b\": \"2\"\n"
                      "  }\n"
                      "}");
}

void TestManifestFormat::text() {
    QFETCH(Entries, files);
    QFETCH(QDateTime, updatedAt);
    QFETCH(QByteArray, expected);
    QCOMPARE(manifestText(files, updatedAt), expected);
}

void TestManifestFormat::read_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<FileMap>("expected");
    // The only row that goes through the writer first. The quote and the tab have to be escaped
    // there and restored here.
    QTest::newRow("written text reads back")
        << manifestText({{QStringLiteral("회의록 \"1\".txt"), "1:a\tb"}, {"docs/b", "2:c"}},
                        utc(2024, 3, 1, 10, 0, 0, 0))
        << FileMap{{QStringLiteral("회의록 \"1\".txt"), "1:a\tb"}, {"docs/b", "2:c"}};
    // Sound JSON of the wrong shape gives an empty map, not an exception; only text that cannot be
    // parsed throws, as readRejectsBrokenText() checks.
    QTest::newRow("top level list") << QByteArray("[]") << FileMap{};
    QTest::newRow("top level string") << QByteArray("\"files\"") << FileMap{};
    QTest::newRow("files is a list") << QByteArray(R"({"files": ["a", "b"]})") << FileMap{};
    QTest::newRow("files missing") << QByteArray(R"({"version": 1})") << FileMap{};
    // Only a member of the outermost object counts; the same name one level down is passed over.
    QTest::newRow("files nested deeper is not files")
        << QByteArray(R"({"x": {"files": {"a": "1"}}})") << FileMap{};
    QTest::newRow("number value as its digits")
        << QByteArray(R"({"files": {"a": 5}})") << FileMap{{"a", "5"}};
    // A nested object comes back as compact text, without the blanks after colon and comma. A null
    // is kept as the word null, so its path is not lost.
    QTest::newRow("other values in their JSON text form")
        << QByteArray(R"({"files": {"f": 1.5, "t": true, "n": null, "o": {"k": [1, "v"]}}})")
        << FileMap{{"f", "1.5"}, {"t", "true"}, {"n", "null"}, {"o", R"({"k":[1,"v"]})"}};
    // The second object replaces the first as a whole. Merging them would leave a in the result.
    QTest::newRow("later files member wins")
        << QByteArray(R"({"files": {"a": "1"}, "files": {"b": "2"}})") << FileMap{{"b", "2"}};
    // What was read from the first member has to be given up when the second turns out to be a
    // number.
    QTest::newRow("later files member that is not an object empties")
        << QByteArray(R"({"files": {"a": "1"}, "files": 3})") << FileMap{};
    QTest::newRow("members before and after files ignored")
        << QByteArray(R"({"a": {"b": [{}]}, "files": {"x": "1"}, "z": [[]]})")
        << FileMap{{"x", "1"}};
}

void TestManifestFormat::read() {
    QFETCH(QByteArray, content);
    QFETCH(FileMap, expected);
    QCOMPARE(manifestFilesFromText(content), expected);
}

void TestManifestFormat::readRejectsBrokenText_data() {
    QTest::addColumn<QByteArray>("content");
    const QByteArray whole = manifestText({{"docs/a.txt", "1:x"}}, utc(2024, 3, 1, 10, 0, 0, 0));
    // Cuts just before the value, so the text ends on its opening quote.
    QTest::newRow("cut off in the middle of a member") << whole.left(whole.indexOf("1:x"));
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("manifest");
    // The byte FF never occurs in UTF-8.
    QTest::newRow("ill-formed UTF-8") << QByteArray("{\"files\": {\"\xff\": \"1\"}}");
    // The reader must answer 100,000 open brackets with a FormatError; one that calls itself for
    // each level could run out of stack first.
    QTest::newRow("nested without end")
        << QByteArray(R"({"files": {"a": )") + QByteArray(100000, '[');
}

void TestManifestFormat::readRejectsBrokenText() {
    QFETCH(QByteArray, content);
    // The exception lets a caller tell a damaged manifest from one that lists no files.
    QVERIFY_THROWS_EXCEPTION(FormatError, manifestFilesFromText(content));
}

void TestManifestFormat::largeManifestRoundTrip() {
    // A folder of 100,000 files: writing and reading must stay linear (a quadratic insert
    // would not finish within the test's time limit).
    Entries entries;
    FileMap expected;
    for (int i = 0; i < 100000; ++i) {
        // A hundred files share a directory: 12345 gives dir123/file12345.txt. The number in the
        // file name keeps all paths distinct, so none is merged away.
        const QString path = QStringLiteral("dir%1/file%2.txt").arg(i / 100).arg(i);
        const QString signature = QStringLiteral("%1:2024-03-01T09:05:03.250Z").arg(i);
        entries.append({path, signature});
        expected.insert(path, signature);
    }
    const QByteArray text = manifestText(entries, utc(2024, 3, 1, 10, 0, 0, 0));
    // One newline per file and five more: after the opening brace, the version, the time, the line
    // that opens files and the brace that closes it.
    QCOMPARE(text.count('\n'), 100000 + 5);
    QCOMPARE(manifestFilesFromText(text), expected);
}

QTEST_GUILESS_MAIN(TestManifestFormat)
#include "tst_manifest_format.moc"
