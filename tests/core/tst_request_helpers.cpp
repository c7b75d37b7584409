// Server address policy, error texts and failure texts.
#include "errors.h"
#include "request_helpers.h"

#include <QTest>

using namespace ostrel;

namespace {
// Pins down the helpers around server requests: which base addresses are accepted, what text a
// failed response or exception turns into, and how a form query is encoded. Most tests are tables,
// with a _data slot listing inputs and expected texts and the slot of the same name running one
// row at a time. Refusals are compared by their full message, so the constants here must match the
// texts of the policy exactly. The helpers policy() and response() reduce a call to one value that
// fits in a table.
const QString kLocal = QStringLiteral("로컬 또는 사설망 API 주소는 사용할 수 없습니다.");
const QString kHttpsOnly = QStringLiteral("API 주소는 HTTPS 원격 주소만 사용할 수 있습니다.");
const QString kDefault = QStringLiteral("https://api.ostrel.example");

// The result of the policy: the accepted text, or the refusal message prefixed with "refused: ".
QString policy(const std::optional<QString>& text, const QString& defaultUrl = kDefault) {
    // Folding both outcomes into one string lets a single column expect either. Only StateError
    // counts as a refusal; another exception type would escape and fail the test.
    try {
        return normalizeRemoteApiBaseUrl(text, defaultUrl);
    } catch (const StateError& error) {
        return QStringLiteral("refused: ") + error.message();
    }
}

// Builds a response without any network. The content type defaults to JSON and matters because it
// decides how the body bytes are decoded.
HttpResponse response(int status, const QByteArray& body,
                      const QByteArray& contentType = "application/json") {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}
} // namespace

class TestRequestHelpers : public QObject {
    Q_OBJECT
private slots:
    void addressPolicy_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString local = QStringLiteral("refused: ") + kLocal;
        const QString https = QStringLiteral("refused: ") + kHttpsOnly;

        QTest::newRow("blanks and trailing slashes") << "  https://api.example.com/v1///  "
                                                     << "https://api.example.com/v1";
        // The scheme is compared without regard to case, but the text comes back as it was typed.
        QTest::newRow("upper-case scheme accepted") << "HTTPS://api.example.com"
                                                    << "HTTPS://api.example.com";
        QTest::newRow("port, query and fragment kept") << "https://api.example.com:8443/a?x=1#f"
                                                       << "https://api.example.com:8443/a?x=1#f";
        QTest::newRow("http refused") << "http://api.example.com" << https;
        QTest::newRow("bare host refused") << "api.example.com" << https;
        // A valid URL with the right scheme but no host, so checking the scheme alone is not
        // enough.
        QTest::newRow("no authority refused") << "https:api.example.com" << https;
        QTest::newRow("ftp refused") << "ftp://api.example.com" << https;

        QTest::newRow("localhost") << "https://localhost" << local;
        QTest::newRow("localhost with port") << "https://localhost:8443" << local;
        QTest::newRow(".local name") << "https://printer.local" << local;
        QTest::newRow(".localhost name") << "https://app.localhost" << local;
        QTest::newRow("IPv6 loopback") << "https://[::1]:443" << local;
        QTest::newRow("IPv6 link-local") << "https://[fe80::1]" << local;
        for (const char* host : {"0.0.0.0", "127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.254",
                                 "192.168.0.10", "169.254.1.1"})
            QTest::newRow(host) << QStringLiteral("https://%1").arg(QLatin1String(host)) << local;
        // The rule looks at the text of the host, so a name starting with fd is refused along with
        // IPv6 addresses that start that way. hostRuleOnText has the same case for fc.
        QTest::newRow("public name starting with fd") << "https://fdserver.example.com" << local;

        for (const char* host : {"172.15.0.1", "172.32.0.1", "192.169.0.1", "169.253.0.1",
                                 "203.0.113.5", "300.1.1.1", "api.example.com"})
            QTest::newRow(host) << QStringLiteral("https://%1").arg(QLatin1String(host))
                                << QStringLiteral("https://%1").arg(QLatin1String(host));

        // Other notations of loopback and private addresses are refused as well.
        for (const char* host :
             {"127.1", "2130706433", "0x7f.0.0.1", "0177.0.0.1", "[::ffff:127.0.0.1]",
              "[::ffff:7f00:1]", "[64:ff9b::7f00:1]", "[::]", "[0:0:0:0:0:0:0:1]", "localhost.",
              "127.0.0.1.", "[::ffff:10.0.0.1]", "[fc00::1]"})
            QTest::newRow(host) << QStringLiteral("https://%1/").arg(QLatin1String(host)) << local;
    }
    void addressPolicy() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(policy(input), expected);
    }

    // Absent, blank and empty input all mean "not set" and take the default.
    void emptyAddressTakesTheDefault() {
        QCOMPARE(policy(std::nullopt), kDefault);
        QCOMPARE(policy(QStringLiteral("   ")), kDefault);
        QCOMPARE(policy(QString()), kDefault);
        // With no default to fall back on, the refusal has a message of its own, different from
        // the two about the kind of address.
        QCOMPARE(policy(std::nullopt, QString()),
                 QStringLiteral("refused: API 주소가 설정되지 않았습니다."));
    }

    // Calls the host check directly with a bare host, without the URL parsing that addressPolicy
    // goes through first.
    void hostRuleOnText_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("LOCALHOST upper case") << "LOCALHOST" << true;
        QTest::newRow("bracketed ::1") << "[::1]" << true;
        QTest::newRow("name starting with fc") << "fcserver.example" << true;
        // Starts like a private address but has five parts, so the range rule does not apply to
        // it. The next row fails the same way, because 256 is above the largest part, 255.
        QTest::newRow("five parts") << "10.0.0.0.1" << false;
        QTest::newRow("part out of range") << "10.0.0.256" << false;
        QTest::newRow("172.16 lower edge") << "172.16.0.0" << true;
        QTest::newRow("public IPv4") << "8.8.8.8" << false;
    }
    void hostRuleOnText() {
        QFETCH(QString, host);
        QFETCH(bool, refused);
        QCOMPARE(isLocalOrPrivateHost(host), refused);
    }

    // The text is taken from detail first, then from message; if neither gives a usable text, a
    // general sentence with the status code is used.
    void apiErrorMessages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("detail text") << 400 << QByteArray(R"({"detail": "Group not found"})")
                                     << QByteArray("application/json") << "Group not found";
        QTest::newRow("detail list with msg")
            << 400 << QByteArray(R"({"detail": [{"msg": "field required"}]})")
            << QByteArray("application/json") << "field required";
        // Entries of a list are joined with line breaks, and plain texts appear without their JSON
        // quotes.
        QTest::newRow("detail list of texts") << 400 << QByteArray(R"({"detail": ["a", "b"]})")
                                              << QByteArray("application/json") << "a\nb";
        // A null msg gives no text, so the entries are written out as compact JSON, one on each
        // line.
        QTest::newRow("detail list first msg null")
            << 400 << QByteArray(R"({"detail": [{"msg": null}, 3]})")
            << QByteArray("application/json") << "{\"msg\":null}\n3";
        QTest::newRow("message trimmed")
            << 400 << QByteArray(R"({"message": "  quota exceeded  "})")
            << QByteArray("application/json") << "quota exceeded";
        QTest::newRow("blank detail")
            << 404 << QByteArray(R"({"detail": "   "})") << QByteArray("application/json")
            << "API 404 오류가 발생했습니다.";
        QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                                   << QByteArray("text/html") << "API 502 오류가 발생했습니다.";
        QTest::newRow("empty body")
            << 500 << QByteArray() << QByteArray() << "API 500 오류가 발생했습니다.";
        // Valid JSON, but not an object, so there is no field to look up.
        QTest::newRow("list body")
            << 400 << QByteArray(R"(["x"])") << QByteArray("application/json")
            << "API 400 오류가 발생했습니다.";
        // A detail that is neither text nor list is passed over, and message gets its turn.
        QTest::newRow("detail number") << 409 << QByteArray(R"({"detail": 5, "message": "m"})")
                                       << QByteArray("application/json") << "m";
        // Must end in the general sentence like other unreadable bodies. A parser calling itself
        // once for each bracket could run out of stack on this input.
        QTest::newRow("deeply nested")
            << 400 << QByteArray(100000, '[') << QByteArray("application/json")
            << "API 400 오류가 발생했습니다.";
        QTest::newRow("utf-8 json without charset")
            << 400 << QByteArray(R"({"detail": "그룹 없음"})") << QByteArray("application/json")
            << "그룹 없음";
        // The byte e9 is é in Latin-1 but is not valid UTF-8 on its own, so this row passes only
        // if the declared charset is honoured.
        QTest::newRow("declared latin-1")
            << 400 << QByteArray("{\"detail\": \"caf\xe9\"}")
            << QByteArray("application/json; charset=iso-8859-1") << "café";
    }
    void apiErrorMessages() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(apiErrorMessage(response(status, body, contentType)), expected);
    }

    // The same five bytes are read in three ways. As Latin-1, c3 and a9 become two characters; as
    // UTF-8 they form the single é. A charset in the content type wins over the default for
    // text/plain.
    void bodyWithoutCharsetIsLatin1UnlessJson() {
        QCOMPARE(response(200, "caf\xc3\xa9", "text/plain").bodyText(),
                 QString::fromLatin1("caf\xc3\xa9"));
        QCOMPARE(response(200, "caf\xc3\xa9", "application/json").bodyText(),
                 QStringLiteral("café"));
        QCOMPARE(response(200, "caf\xc3\xa9", "text/plain; charset=utf-8").bodyText(),
                 QStringLiteral("café"));
    }

    void failureTexts_data() {
        // Selects the exception built by the switch in failureTexts. An empty user column means
        // that the user text is not checked for that row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("diagnostic");
        QTest::addColumn<bool>("permission");
        QTest::newRow("own failure") << 0 << "동기화할 그룹을 먼저 선택해주세요."
                                     << "동기화할 그룹을 먼저 선택해주세요." << false;
        // In POSIX, 13 is EACCES and 1 is EPERM. Both count as permission failures, while 2,
        // ENOENT, is an ordinary file system error.
        QTest::newRow("errno 13") << 1 << QString() << "권한 오류: " << true;
        QTest::newRow("errno 1") << 2 << QString() << "권한 오류: " << true;
        QTest::newRow("errno 2") << 3 << QString() << "파일 시스템 오류: " << false;
        QTest::newRow("time-out") << 4 << "Timed out after 30 s"
                                  << "시간 초과: Timed out after 30 s" << false;
        QTest::newRow("network") << 5 << "Connection refused"
                                 << "Connection refused" << false;
        // A plain exception with no error number: the permission is recognised from the wording
        // alone, and the leading "Exception: " is gone from both texts.
        QTest::newRow("message mentions permission")
            << 6 << "access is denied by policy"
            << "권한 오류: access is denied by policy" << true;
    }
    void failureTexts() {
        QFETCH(int, kind);
        QFETCH(QString, user);
        QFETCH(QString, diagnostic);
        QFETCH(bool, permission);
        // Taking the base class by reference keeps the real type, which the helpers need to tell
        // the failures apart. A failed check returns from this lambda only; the switch then breaks
        // and the test ends.
        const auto check = [&](const std::exception& failure) {
            if (!user.isEmpty())
                QCOMPARE(userErrorMessage(failure), user);
            // Only the beginning is compared, so what follows the label of a file system error is
            // left open here.
            QVERIFY2(diagnosticErrorMessage(failure).startsWith(diagnostic),
                     qPrintable(diagnosticErrorMessage(failure)));
            QCOMPARE(isPermissionError(failure), permission);
        };
        // There is no default, so a row with a new kind needs its own case here, or nothing would
        // be checked for it.
        switch (kind) {
        case 0:
            check(StateError(QStringLiteral("동기화할 그룹을 먼저 선택해주세요.")));
            break;
        case 1:
            check(FileSystemError(QStringLiteral("Cannot open"), QStringLiteral("/x"), 13));
            break;
        case 2:
            check(FileSystemError(QStringLiteral("Cannot open"), QStringLiteral("/x"), 1));
            break;
        case 3:
            check(FileSystemError(QStringLiteral("Cannot open"), QStringLiteral("/x"), 2));
            break;
        case 4:
            check(TimeoutError(QStringLiteral("Timed out after 30 s")));
            break;
        case 5:
            check(NetworkError(QStringLiteral("Connection refused")));
            break;
        case 6:
            check(std::runtime_error("Exception: access is denied by policy"));
            break;
        }
    }

    // Exactly one known prefix is removed, and only at the front; a second one behind it stays,
    // whichever of the two comes first.
    void userErrorMessageRemovesOnePrefix() {
        QCOMPARE(userErrorMessage(QStringLiteral("Bad state: Exception: x")),
                 QStringLiteral("Exception: x"));
        QCOMPARE(userErrorMessage(QStringLiteral("Exception: Bad state: x")),
                 QStringLiteral("Bad state: x"));
        QCOMPARE(userErrorMessage(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    void permissionMessages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("operation not permitted") << "Operation not permitted" << true;
        // The phrase is found anywhere in the message and in any letter case.
        QTest::newRow("permission denied") << "open: PERMISSION DENIED" << true;
        QTest::newRow("entitlement") << "missing entitlement" << true;
        QTest::newRow("korean") << "권한이 없습니다" << true;
        QTest::newRow("other") << "No such file or directory" << false;
    }
    void permissionMessages() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isPermissionErrorMessage(text), expected);
    }

    // Form rules differ from plain percent encoding in that a blank becomes +. The separators /, &
    // and = inside a value are escaped, and ü becomes its two UTF-8 bytes. The pairs keep the
    // order given, with relative_path ahead of member_id.
    void formEncoding() {
        QCOMPARE(
            formEncodedQuery({{QStringLiteral("relative_path"), QStringLiteral("a b/c&d=ü.txt")},
                              {QStringLiteral("member_id"), QStringLiteral("7")}}),
            QStringLiteral("relative_path=a+b%2Fc%26d%3D%C3%BC.txt&member_id=7"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRequestHelpers)
#include "tst_request_helpers.moc"
