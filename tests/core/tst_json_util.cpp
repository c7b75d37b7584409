// Parsing of server bodies: the nesting limit, and a large listing parsed in time that grows
// with its size.
#include "errors.h"
#include "json_util.h"

#include <QElapsedTimer>
#include <QTest>

using namespace ostrel;

namespace {
// `levels` lists inside each other around `inner`.
QByteArray nested(int levels, const QByteArray& inner) {
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}
} // namespace

class TestJsonUtil : public QObject {
    Q_OBJECT
private slots:
    void nestingLimit_data();
    void nestingLimit();
    void largeListIsParsedInLinearTime();
};

void TestJsonUtil::nestingLimit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("512 levels holding a value") << nested(512, "1") << true;
    QTest::newRow("513 levels holding a value") << nested(513, "1") << false;
    QTest::newRow("an empty list on level 513") << nested(512, "[ ]") << true;
    QTest::newRow("an empty object on level 513") << nested(512, "{}") << true;
    QTest::newRow("an object holding a member on level 513") << nested(512, R"({"a": 1})") << false;
    QTest::newRow("brackets inside a string do not count")
        << nested(500, '"' + QByteArray(100, '[') + '"') << true;
    QTest::newRow("an escaped quote does not end the string")
        << nested(500, R"("\"[[[[[[[[[[[[[[[[[[[[")") << true;
    QTest::newRow("deep nesting after a string with an escaped quote")
        << QByteArray(R"(["\"", )") + nested(600, "1") + ']' << false;
    QTest::newRow("not JSON") << QByteArray("[1, 2") << false;
}

void TestJsonUtil::nestingLimit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QCOMPARE(parseJson(text).has_value(), accepted);
    if (!accepted)
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJsonOrThrow(text));
}

void TestJsonUtil::largeListIsParsedInLinearTime() {
    // The shape of a server listing of a large folder. Parsing that revisits the list for each
    // element takes minutes at this size; a linear parse well under a second.
    constexpr int count = 300000;
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"id":)" + QByteArray::number(i) + R"(,"relative_path":"d/f)" +
                QByteArray::number(i) + R"(.dat","size_bytes":4096})";
    }
    text += ']';
    QElapsedTimer clock;
    clock.start();
    const std::optional<Json> parsed = parseJson(text);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->size(), size_t(count));
    QCOMPARE((*parsed)[count - 1].value("relative_path", std::string()),
             "d/f" + std::to_string(count - 1) + ".dat");
    QVERIFY2(elapsed < 10000, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(TestJsonUtil)
#include "tst_json_util.moc"
