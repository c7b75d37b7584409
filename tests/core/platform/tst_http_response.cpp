// Reading a response body as text: the declared charset, else UTF-8 for JSON and Latin-1
// otherwise; and a body as sent, decoded by its content coding.
#include "errors.h"
#include "platform/content_encoding.h"
#include "platform/http_transport.h"

#include <QStringDecoder>
#include <QTest>

#include <zlib.h>

using namespace ostrel;

namespace {
// `data` compressed with a gzip wrapper, as a server sends it.
QByteArray gzipped(const QByteArray& data) {
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
    // zlib wrapper.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    // deflateBound gives the largest size the result can take, so one deflate call with Z_FINISH
    // has room to finish. The buffer is left uninitialized because it is cut to the bytes written.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    // The cast only satisfies the type of next_in; deflate reads the input and does not write to
    // it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // A failed compression gives a null array, which decodeContent catches with its check that the
    // body is not null.
    return status == Z_STREAM_END ? out : QByteArray();
}
} // namespace

// Two table-driven tests: one sets a content type and body on an HttpResponse and compares its
// text, the other passes a body and its coding name to decodeContent. Both work on values in
// memory, without a server. In the second table a null expected value means that FormatError must
// be thrown.
class TestHttpResponse : public QObject {
    Q_OBJECT

private slots:
    void bodyText_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("그룹 없음 é").toUtf8();
        // The same bytes read one character each: "é" is two bytes in UTF-8 and becomes "Ã©". The
        // rows can thus tell which of the two decodings was used.
        const QString asLatin1 = QString::fromLatin1(utf8);

        QTest::newRow("JSON without charset is UTF-8")
            << QByteArray("application/json") << utf8 << QStringLiteral("그룹 없음 é");
        QTest::newRow("media type compared without case")
            << QByteArray("Application/JSON") << utf8 << QStringLiteral("그룹 없음 é");
        QTest::newRow("HTML without charset is Latin-1")
            << QByteArray("text/html") << utf8 << asLatin1;
        QTest::newRow("no content type is Latin-1") << QByteArray() << utf8 << asLatin1;
        QTest::newRow("declared UTF-8 on text")
            << QByteArray("text/plain; charset=utf-8") << utf8 << QStringLiteral("그룹 없음 é");
        QTest::newRow("declared charset quoted, upper case")
            << QByteArray("text/plain;CHARSET=\"UTF-8\"") << utf8 << QStringLiteral("그룹 없음 é");
        // The lone byte 0xE9 is "é" in Latin-1 but not valid UTF-8, so this row fails if the JSON
        // default overrides the declared charset.
        QTest::newRow("declared Latin-1 wins over JSON")
            << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("caf\xe9")
            << QStringLiteral("café");
        QTest::newRow("declared ASCII") << QByteArray("text/plain; charset=us-ascii")
                                        << QByteArray("plain") << QStringLiteral("plain");
        // A charset name that cannot be resolved is no error; the media type decides as though
        // none were declared.
        QTest::newRow("unknown charset read as undeclared JSON")
            << QByteArray("application/json; charset=x-nonsense") << utf8
            << QStringLiteral("그룹 없음 é");
        // Which charsets beyond the built-in ones can be decoded depends on how Qt was built, so
        // the row is added only where a decoder exists.
        if (QStringDecoder("EUC-KR").isValid())
            QTest::newRow("declared EUC-KR")
                << QByteArray("text/plain; charset=euc-kr") << QByteArray("\xb1\xd7\xb7\xec")
                << QStringLiteral("그룹");
    }
    void bodyText() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        HttpResponse response;
        response.status = 400;
        response.contentType = contentType;
        response.body = body;
        QCOMPARE(response.bodyText(), expected);
    }

    void decodeContent_data() {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // null: FormatError
        const QByteArray json =
            QStringLiteral(R"([{"id":1,"relative_path":"그룹/a.txt"}])").toUtf8();
        // Over the bomb threshold at a listing's usual ratio, and large enough that its
        // inflation takes many rounds of the output buffer.
        QByteArray listing;
        // The counter is 64 bits wide because the product outgrows 32: 399999 * 7919 is
        // 3,167,592,081, above the int limit of 2,147,483,647.
        for (qint64 i = 0; i < 400000; ++i) {
            listing.append("{\"id\":").append(QByteArray::number(i));
            listing.append(",\"relative_path\":\"d/").append(QByteArray::number(i * 7919));
            listing.append(".bin\"},");
        }
        // Runs of zeros compress far better than a listing. Of two such bodies the 9 MiB one must
        // pass and the 20 MiB one must be refused, while the big listing passes thanks to its
        // ordinary ratio.
        const QByteArray zeros9(9 * 1024 * 1024, '\0');
        const QByteArray zeros20(20 * 1024 * 1024, '\0');
        const QByteArray compressed = gzipped(json);

        QTest::newRow("no coding") << QByteArray() << json << json;
        QTest::newRow("identity") << QByteArray("identity") << json << json;
        QTest::newRow("gzip") << QByteArray("gzip") << compressed << json;
        QTest::newRow("coding named in capitals, spaced")
            << QByteArray(" GZIP ") << compressed << json;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << compressed << json;
        QTest::newRow("listing of 14 MB") << QByteArray("gzip") << gzipped(listing) << listing;
        // The decoder sizes its buffer from the size the gzip trailer states; a trailer that
        // states another size than the text's is refused all the same.
        QByteArray misstated = gzipped(listing);
        // A gzip stream ends with the uncompressed length in four bytes, lowest first, so 00 00 00
        // 02 states 0x02000000, or 33,554,432 bytes. The explicit length of 4 is needed because
        // the literal starts with a zero byte, where a plain construction would stop.
        misstated.replace(misstated.size() - 4, 4, QByteArray("\0\0\0\x02", 4));
        QTest::newRow("listing whose trailer states 32 MiB")
            << QByteArray("gzip") << misstated << QByteArray();
        QTest::newRow("9 MiB of zeros, under the bomb threshold")
            << QByteArray("gzip") << gzipped(zeros9) << zeros9;
        QTest::newRow("20 MiB of zeros, a bomb")
            << QByteArray("gzip") << gzipped(zeros20) << QByteArray();
        // Half the stream lacks its end and trailer; the part that could be inflated must not be
        // returned as if it were complete.
        QTest::newRow("cut short")
            << QByteArray("gzip") << compressed.left(compressed.size() / 2) << QByteArray();
        // QByteArray("") is empty but not null, so it passes the null check in the test and
        // reaches the decoder.
        QTest::newRow("empty body named gzip")
            << QByteArray("gzip") << QByteArray("") << QByteArray();
        QTest::newRow("not gzip") << QByteArray("gzip") << json << QByteArray();
        // An unsupported coding is refused instead of handing the still encoded bytes on as
        // content.
        QTest::newRow("a coding never asked for") << QByteArray("br") << json << QByteArray();
    }
    void decodeContent() {
        QFETCH(QByteArray, coding);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QVERIFY(!body.isNull());
        // Separates null from empty: a row expecting an empty result would have to use
        // QByteArray(""), since QByteArray() means failure.
        if (expected.isNull()) {
            // Qualified because the slot decodeContent hides the free function here.
            QVERIFY_THROWS_EXCEPTION(FormatError, ostrel::decodeContent(body, coding));
            return;
        }
        const QByteArray decoded = ostrel::decodeContent(body, coding);
        QCOMPARE(decoded, expected);
        // A large listing is held while it is read: its buffer is not left at twice its size.
        if (decoded.size() > 1024 * 1024)
            QVERIFY2(decoded.capacity() <= decoded.size() + decoded.size() / 8 + 1,
                     qPrintable(QStringLiteral("%1 bytes held for %2")
                                    .arg(decoded.capacity())
                                    .arg(decoded.size())));
    }
};

QTEST_GUILESS_MAIN(TestHttpResponse)
#include "tst_http_response.moc"
