// The listing reader that parses straight into elements (nlohmann's SAX interface) against
// the document parser it replaces on the listing path: for every body, the same records, paths,
// sizes, and the same failure with the same text.
#include "listing_outcome.h"

#include <QTest>

using namespace ostrel::test;

// Each row holds only a body and no expected value: the document parser's outcome is the
// expectation. A new case therefore needs just one more row, and a deliberate change in behaviour
// has to be made in both readers.
class TestListingElements : public QObject {
    Q_OBJECT

private slots:
    void readsAsTheDocumentParserDoes_data() {
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char* name, const QByteArray& body) {
            QTest::newRow(name) << body;
        };
        row("empty list", "[]");
        row("an ordinary listing",
            R"([{"id": 1, "folder_id": 4, "relative_path": "docs/a.pdf", "uploader_member_id": 2,
                 "size_bytes": 2048, "modified_at": "2024-03-01T09:05:03.250Z"},
                {"id": 2, "relative_path": "보고서/회의록 1.txt", "uploader_member_id": 3}])");
        // Covers the separate ways nlohmann reports numbers: signed, unsigned and floating point.
        // 9223372036854775808 is one above the largest signed 64-bit value and arrives as
        // unsigned, 18446744073709551615 is the largest unsigned one, and 99999999999999999999
        // fits neither and becomes a double.
        row("ids and sizes of every kind",
            R"([{"id": "12", "relative_path": "a", "uploader_member_id": "-3", "size_bytes": "7"},
                {"id": "+5", "relative_path": "b", "uploader_member_id": 1, "size_bytes": 1.5},
                {"id": 5.0, "relative_path": "c", "uploader_member_id": 1, "size_bytes": true},
                {"id": 1e2, "relative_path": "d", "uploader_member_id": 1, "size_bytes": null},
                {"id": " 5", "relative_path": "e", "uploader_member_id": 1, "size_bytes": [1]},
                {"id": -9223372036854775808, "relative_path": "f", "uploader_member_id": 9223372036854775807},
                {"id": 9223372036854775808, "relative_path": "g", "uploader_member_id": 1},
                {"id": 18446744073709551615, "relative_path": "h", "uploader_member_id": 1},
                {"id": 99999999999999999999, "relative_path": "i", "uploader_member_id": 1},
                {"id": {"n": 1}, "relative_path": "j", "uploader_member_id": 1},
                {"id": null, "relative_path": "k", "uploader_member_id": 1},
                {"relative_path": "l", "uploader_member_id": 1}])");
        // A path that is an object or a list reaches a SAX reader as a run of events, whereas the
        // document parser has it as one finished value. The backslash escapes sit in a raw string,
        // so the JSON parser decodes them, not the compiler.
        row("paths of every kind",
            R"([{"id": 1, "relative_path": 12, "uploader_member_id": 1},
                {"id": 2, "relative_path": 1.5e3, "uploader_member_id": 1},
                {"id": 3, "relative_path": false, "uploader_member_id": 1},
                {"id": 4, "relative_path": {"a": [1, {"b": null, "c": "x/y"}], "d": {}},
                 "uploader_member_id": 1},
                {"id": 5, "relative_path": [], "uploader_member_id": 1},
                {"id": 6, "relative_path": "caf\u00e9\n\ttab", "uploader_member_id": 1},
                {"id": 7, "relative_path": "  ", "uploader_member_id": 1},
                {"id": 8, "relative_path": "\t\n", "uploader_member_id": 1},
                {"id": 9, "relative_path": "trailing ", "uploader_member_id": 1},
                {"id": 10, "relative_path": null, "uploader_member_id": 1},
                {"id": 11, "uploader_member_id": 1},
                {"id": 12, "relative_path": "\ud83d\ude00 emoji", "uploader_member_id": 1}])");
        // Not a raw string: an escaped quote inside one would confuse moc.
        row("an escaped quote inside a path that is an object",
            "[{\"id\": 1, \"relative_path\": {\"c\": \"x\\\"y\"}, \"uploader_member_id\": 1}]");
        // A document keeps one value per name, but SAX events deliver every repetition. In the
        // second element a good id is followed by "x", so the earlier 1 must not survive.
        row("a later member of the same name wins",
            R"([{"id": 1, "relative_path": "first", "relative_path": "second", "uploader_member_id": 1},
                {"id": 1, "id": "x", "relative_path": "a", "uploader_member_id": 1},
                {"id": 1, "relative_path": {"a": 1, "a": 2, "b": 3}, "uploader_member_id": 1}])");
        // SAX reports keys at every depth. The inner id 9 comes before the element's own id 1, so
        // a reader that ignored depth would mix them up.
        row("members inside other members do not count",
            R"([{"meta": {"relative_path": "inner", "id": 9}, "id": 1, "uploader_member_id": 1},
                {"id": 2, "relative_path": "outer", "uploader_member_id": 1,
                 "extra": [{"relative_path": "x"}, [{"id": 3}]]}])");
        // The object inside the nested lists looks like a record but is not an element of the
        // outer list; the last object is.
        row("elements that are not objects",
            R"([7, "x", null, true, [], [[{"id": 1, "relative_path": "in a list"}]], {},
                {"id": 1, "relative_path": "after", "uploader_member_id": 1}])");
        row("an element without an uploader",
            R"([{"id": 1, "relative_path": "a", "uploader_member_id": 2},
                {"id": 2, "relative_path": "c"}])");
        row("an unusable element whose path is blank", R"([{"id": "x", "relative_path": " "}])");
        row("an object instead of a list", R"({"files": [{"id": 1, "relative_path": "a"}]})");
        // The body is a JSON string whose text happens to be a pair of brackets, not a list.
        row("a text instead of a list", R"("[]")");
        row("a number instead of a list", "5");
        row("null instead of a list", "null");
        // An empty body is a syntax error, unlike the valid null above.
        row("nothing", "");
        row("cut off", R"([{"id": 1, "relative_path": "a")");
        row("a trailing comma", R"([{"id": 1}, ])");
        // The first list is complete when the error turns up, so the element reader has already
        // been through all of it and must still report failure.
        row("text after the list", R"([] [])");
        row("a comment", "[] // no");
        // Here the compiler turns the escapes into the raw bytes 0xFF and 0xFE, which never occur
        // in UTF-8.
        row("invalid UTF-8", "[{\"relative_path\": \"\xff\xfe\"}]");
        row("an unpaired surrogate", R"([{"relative_path": "\ud800"}])");
        // A double ends near 1.8e308, so the number is well formed but cannot be represented.
        row("a number too large for a double", R"([{"size_bytes": 1e400}])");
        // Two failures compete: the first element has no uploader, and the text breaks off later.
        // Parsing a whole document meets the broken text before any element is examined, so the
        // streaming reader must not let the earlier problem win.
        row("an unusable element, then broken text",
            R"([{"id": 1, "relative_path": "a"}, {"id": )");
        row("an object instead of a list, then broken text", R"({"a": 1,)");
        row("nested too deeply", QByteArray(600, '[') + QByteArray(600, ']'));
        // One outer list plus 400 inner ones make 401 levels, against 600 in the row before.
        row("nested within the limit",
            "[" + QByteArray(400, '[') + "1" + QByteArray(400, ']') + "]");
    }

    void readsAsTheDocumentParserDoes() {
        QFETCH(QByteArray, body);
        // Both outcomes are plain text, so one comparison covers records and error messages alike,
        // and a mismatch prints both.
        const QString expected = listingByDocument(body);
        QCOMPARE(listingByElements(body), expected);
    }
};

QTEST_GUILESS_MAIN(TestListingElements)
#include "tst_listing_elements.moc"
