// Reading a response body as text: the declared charset, else UTF-8 for JSON and Latin-1
// otherwise.
#include "platform/http_transport.h"

#include <QStringDecoder>
#include <QTest>

using namespace ostrel;

class TestHttpResponse : public QObject {
    Q_OBJECT

private slots:
    void bodyText_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray utf8 = QStringLiteral("그룹 없음 é").toUtf8();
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
        QTest::newRow("declared Latin-1 wins over JSON")
            << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("caf\xe9")
            << QStringLiteral("café");
        QTest::newRow("declared ASCII") << QByteArray("text/plain; charset=us-ascii")
                                        << QByteArray("plain") << QStringLiteral("plain");
        QTest::newRow("unknown charset read as undeclared JSON")
            << QByteArray("application/json; charset=x-nonsense") << utf8
            << QStringLiteral("그룹 없음 é");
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
};

QTEST_GUILESS_MAIN(TestHttpResponse)
#include "tst_http_response.moc"
