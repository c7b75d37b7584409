// The reference server over real HTTPS, through the client's own transport.
#include "devserver_fixture.h"
#include "integration_test_case.h"

#include "errors.h"
#include "platform/qt_http_transport.h"
#include "run_task.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace ostrel;
using namespace ostrel::test;
using Json = nlohmann::ordered_json;

namespace {

// A list of pairs and not a map, so the parameters keep the order they are written in. The
// inherited constructors let a call pass them as a braced list.
struct Query : QList<std::pair<QString, QString>> {
    using QList::QList;
    // Form encoding as the client sends it: every byte outside the unreserved set escaped.
    QString encoded() const {
        // Only the values are escaped; the names are plain words from this file. "1+2 & 100%"
        // becomes "1%2B2%20%26%20100%25", so the plus is not read as a blank and the ampersand
        // does not end the parameter. Text outside ASCII is escaped byte by byte from its UTF-8
        // form.
        QStringList parts;
        for (const auto& [name, value] : *this)
            parts << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
        return parts.join(u'&');
    }
};

// Each byte is drawn from 0 to 255, zeros and line ends included, so content treated as text on
// the way would not come back equal.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The last argument turns exceptions off: a body that is not JSON, an empty one included, gives a
// discarded value instead of a throw. The fault test asks for exactly that with is_discarded().
Json parse(const QByteArray& body) {
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// A null, a number or any other type gives an empty string, so a wrong answer fails the comparison
// that follows instead of throwing out of the test.
QString text(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Gives an empty string for a body that is not JSON, is not an object or has no text under
// "detail". The checks come first because reading a missing key of a const document is not
// allowed.
QString detailOf(const HttpResponse& response) {
    const Json json = parse(response.body);
    return json.is_object() && json.contains("detail") && json["detail"].is_string()
               ? QString::fromStdString(json["detail"].get<std::string>())
               : QString();
}

} // namespace

// The test functions share one server with the demo data, started in initTestCase, and mostly make
// accounts and groups of their own, so that one test's files do not change the listings or usage
// another one counts. The tests that restart a server or start it with other options run a second
// one beside it.
class TestDevServer : public IntegrationTestCase {
    Q_OBJECT

public:
    // demoSeeded() has to be static: it is called for an argument of the base constructor, before
    // this object exists.
    TestDevServer() : IntegrationTestCase(QStringLiteral("member"), demoSeeded()) {}

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void signInAnswersMemberAndToken();
    void refusedSignIn_data();
    void refusedSignIn();
    void signUpSignsInAndRefusesATakenLoginId();
    void demoSeedHasNestedGroupsRolesAndHangulFile();
    void accessRules_data();
    void accessRules();
    void uploadListDownloadIsByteIdentical();
    void secondUploadOfAPathReplacesIt();
    void unsafeRelativePathsAreRefused_data();
    void unsafeRelativePathsAreRefused();
    void deletingAnotherMembersFileNeedsARole_data();
    void deletingAnotherMembersFileNeedsARole();
    void uploadOverQuotaIsRefusedWith413();
    void injectedFaults_data();
    void injectedFaults();
    void faultMatchedByQueryFailsOnlyTheSecondOfThreeUploads();
    void trickledAnswerArrivesWholeAndSlowly_data();
    void trickledAnswerArrivesWholeAndSlowly();
    void severalClientsAtOnce();
    void restartKeepsAccountsFilesAndCertificateAuthority();
    void listingAnswersNotModifiedToItsTag_data();
    void listingAnswersNotModifiedToItsTag();
    void listingTagChangesWithTheListing_data();
    void listingTagChangesWithTheListing();
    void listingTagsCanBeTurnedOff();

private:
    HttpResponse send(const QByteArray& method, const QString& path, const Query& query = {},
                      const QByteArray& body = {}, const QString& token = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    HttpRequest makeRequest(const QByteArray& method, const QString& path, const Query& query,
                            const QString& token) const;
    DevServerFixture::Account newAccount(const QString& loginId);
    qint64 registerFolder(const DevServerFixture::Account& account, qint64 groupId);
    HttpResponse upload(const DevServerFixture::Account& account, qint64 folderId,
                        const QString& relativePath, const QByteArray& content);
    Json listing(const DevServerFixture::Account& account, qint64 folderId);
    // GET /sync/files of a folder (or of every folder), with If-None-Match when given.
    HttpResponse conditionalListing(const DevServerFixture::Account& account,
                                    std::optional<qint64> folderId,
                                    const QByteArray& ifNoneMatch = {});

    static DevServerFixture::Options demoSeeded() {
        DevServerFixture::Options options;
        options.seedDemo = true;
        return options;
    }

    std::unique_ptr<QtHttpTransport> m_transport;
    // The two demo accounts with the tokens of their sign-in in initTestCase. Qt Test runs that
    // before the data functions, so those can already build rows from the ids.
    DevServerFixture::Account m_demo;
    DevServerFixture::Account m_mina;
    // Raised by newAccount and not reset between rows, which keeps the login ids apart.
    int m_accountCounter = 0;
};

void TestDevServer::initTestCase() {
    QVERIFY(startServer());
    // Names under .test are reserved and do not resolve in public DNS, so the server is reached
    // only through the development mapping.
    QVERIFY(m_server.baseUrl().startsWith(QStringLiteral("https://ostrel.test:")));
    // Created after the start: the transport reads the development mapping from the environment.
    m_transport = std::make_unique<QtHttpTransport>();

    const auto demo = m_server.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
    const auto mina = m_server.signIn(QStringLiteral("mina"), QStringLiteral("mina-password"));
    // Both must hold a value before they are dereferenced below.
    QVERIFY(demo && mina);
    m_demo = *demo;
    m_mina = *mina;
}

// Runs after each row, also one that failed halfway. A fault armed without a limit would otherwise
// stay and break the tests after it.
void TestDevServer::cleanup() {
    QVERIFY(m_server.clearFaults());
}

// The transport goes first, while the server it has connections to is still running.
void TestDevServer::cleanupTestCase() {
    m_transport.reset();
    stopServer();
}

// Builds a request with the valid API key. An empty token leaves out the Authorization header,
// which is how sign-in and sign-up are sent. Callers add the body, a file to stream or a time
// limit to the result before they send it.
HttpRequest TestDevServer::makeRequest(const QByteArray& method, const QString& path,
                                       const Query& query, const QString& token) const {
    HttpRequest request;
    request.method = method;
    QString address = m_server.baseUrl() + path;
    if (!query.isEmpty())
        address += u'?' + query.encoded();
    // Strict mode does not repair a malformed address, so a value that was not escaped properly
    // makes the URL invalid instead of being quietly corrected.
    request.url = QUrl(address, QUrl::StrictMode);
    request.headers.append({"X-API-Key", m_server.apiKey().toUtf8()});
    if (!token.isEmpty())
        request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    request.headers.append({"Content-Type", method == "PUT" ? QByteArray("application/octet-stream")
                                                            : QByteArray("application/json")});
    return request;
}

// Sends through the shared transport and returns once the answer is there. An HTTP error such as
// 404 comes back as a normal response, while a lost connection or a passed time limit is thrown as
// NetworkError or TimeoutError.
HttpResponse TestDevServer::send(const QByteArray& method, const QString& path, const Query& query,
                                 const QByteArray& body, const QString& token,
                                 std::chrono::milliseconds timeout) {
    HttpRequest request = makeRequest(method, path, query, token);
    request.body = body;
    request.timeout = timeout;
    return test::runTask(m_transport->send(std::move(request)));
}

// The counter is appended to the login id, so the rows of a data-driven test, which all ask for
// the same name, get different accounts: "author" might become "author4" in one row and "author7"
// in the next. The password is "pw-" followed by the full login id.
DevServerFixture::Account TestDevServer::newAccount(const QString& loginId) {
    const QString unique = loginId + QString::number(++m_accountCounter);
    const auto account = m_server.createAccount(unique, QStringLiteral("pw-") + unique);
    // The helper returns a value, so QVERIFY, which leaves the function with a plain return,
    // cannot be used here.
    if (!account)
        qFatal("cannot create the account %s", qPrintable(unique));
    return *account;
}

// Registering a group again gives the same folder id, for the same member or another one, so tests
// may call this repeatedly.
qint64 TestDevServer::registerFolder(const DevServerFixture::Account& account, qint64 groupId) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. The nullptr is sent as null.
    const Json body{{"member_id", account.id}, {"group_id", groupId},
                    {"group_name", "group"},   {"name", "desktop"},
                    {"device_type", "linux"},  {"local_identifier", nullptr}};
    const HttpResponse response = send("POST", QStringLiteral("/folders"), {},
                                       QByteArray::fromStdString(body.dump()), account.token);
    const Json answer = parse(response.body);
    // An answer that is not JSON ends here too, since contains() is false for anything but an
    // object.
    if (!response.ok() || !answer.contains("id"))
        qFatal("folder registration failed: %d %s", response.status, response.body.constData());
    return answer["id"].get<qint64>();
}

// Sends the content from memory with a fixed modification time. The tests expect 201 for a path
// new to the folder and 200 when it replaces a file already there. The response is returned
// unchecked, because some callers expect a refusal.
HttpResponse TestDevServer::upload(const DevServerFixture::Account& account, qint64 folderId,
                                   const QString& relativePath, const QByteArray& content) {
    return send("PUT", QStringLiteral("/sync/files"),
                {{QStringLiteral("member_id"), QString::number(account.id)},
                 {QStringLiteral("folder_id"), QString::number(folderId)},
                 {QStringLiteral("relative_path"), relativePath},
                 {QStringLiteral("modified_at"), QStringLiteral("2024-03-01T09:05:03.250Z")}},
                content, account.token, std::chrono::seconds(30));
}

// The files of one folder as a JSON array. A refused request gives a null value, whose size is 0,
// so a test that expects entries fails on its size comparison.
Json TestDevServer::listing(const DevServerFixture::Account& account, qint64 folderId) {
    const HttpResponse response = send("GET", QStringLiteral("/sync/files"),
                                       {{QStringLiteral("member_id"), QString::number(account.id)},
                                        {QStringLiteral("folder_id"), QString::number(folderId)}},
                                       {}, account.token);
    return response.ok() ? parse(response.body) : Json();
}

// Signs in by a plain request and not through the fixture, so that the fields of the answer itself
// can be checked.
void TestDevServer::signInAnswersMemberAndToken() {
    const Json body{{"login_id", "demo"},
                    {"password", "demo-password"},
                    {"platform", "linux"},
                    {"device_label", "Ostrel Desktop"}};
    const HttpResponse response =
        send("POST", QStringLiteral("/auth/login"), {}, QByteArray::fromStdString(body.dump()));
    QCOMPARE(response.status, 200);
    const Json answer = parse(response.body);
    QCOMPARE(answer["member"]["id"].get<qint64>(), m_demo.id);
    QCOMPARE(text(answer["member"]["name"]), QStringLiteral("Demo"));
    QCOMPARE(text(answer["member"]["login_id"]), QStringLiteral("demo"));
    const QString token = QString::fromStdString(answer["token"].get<std::string>());
    QVERIFY(token.size() >= 32);
    QVERIFY(token != m_demo.token); // every sign-in gets its own token

    // Uses the token from this answer, not the one in m_demo, to show that the new token is
    // accepted.
    const HttpResponse groups =
        send("GET", QStringLiteral("/groups"),
             {{QStringLiteral("member_id"), QString::number(m_demo.id)},
              {QStringLiteral("actor_member_id"), QString::number(m_demo.id)}},
             {}, token);
    QCOMPARE(groups.status, 200);
}

// A login id and password that do not belong together get 401, whether the id exists or not, while
// a missing password is a malformed request and gets 400. The row with the blank at the end shows
// that the password is compared as typed, without trimming.
void TestDevServer::refusedSignIn_data() {
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::newRow("wrong password") << "demo"
                                    << "demo-passwort" << 401;
    QTest::newRow("password differing only by a blank") << "demo"
                                                        << "demo-password " << 401;
    QTest::newRow("unknown login id") << "nobody"
                                      << "demo-password" << 401;
    QTest::newRow("empty password") << "demo"
                                    << "" << 400;
}

void TestDevServer::refusedSignIn() {
    QFETCH(QString, loginId);
    QFETCH(QString, password);
    QFETCH(int, status);
    const Json body{{"login_id", loginId.toStdString()}, {"password", password.toStdString()}};
    const HttpResponse response =
        send("POST", QStringLiteral("/auth/login"), {}, QByteArray::fromStdString(body.dump()));
    QCOMPARE(response.status, status);
    QVERIFY(!detailOf(response).isEmpty());
    // A refusal must not carry a token beside its message.
    QVERIFY(!parse(response.body).contains("token"));
}

// Posts the same body twice: the first creates the account, the second meets the taken login id
// and gets 409. The id is fixed and not numbered by newAccount, so nothing else on this server may
// register it earlier.
void TestDevServer::signUpSignsInAndRefusesATakenLoginId() {
    const Json body{{"login_id", "newcomer"}, {"password", "secret pw"},
                    {"platform", "linux"},    {"device_label", "Ostrel Desktop"},
                    {"name", "새 회원"},      {"email", "newcomer@ostrel.test"}};
    const HttpResponse created =
        send("POST", QStringLiteral("/auth/register"), {}, QByteArray::fromStdString(body.dump()));
    QVERIFY(created.ok());
    const Json answer = parse(created.body);
    QCOMPARE(text(answer["member"]["name"]), QStringLiteral("새 회원"));
    QCOMPARE(text(answer["member"]["login_id"]), QStringLiteral("newcomer"));
    QVERIFY(answer["token"].is_string());
    QVERIFY(m_server.signIn(QStringLiteral("newcomer"), QStringLiteral("secret pw")));

    // The body is unchanged, password included, so the conflict can come only from the account
    // already being there.
    const HttpResponse again =
        send("POST", QStringLiteral("/auth/register"), {}, QByteArray::fromStdString(body.dump()));
    QCOMPARE(again.status, 409);
    QVERIFY(!detailOf(again).isEmpty());

    // The password is kept only as a salted hash.
    QFile database(m_server.dataDir() + QStringLiteral("/devserver.sqlite3"));
    QVERIFY(database.open(QIODevice::ReadOnly));
    // In write-ahead mode SQLite keeps recent changes in this second file until they are moved
    // over, so a search of the main file alone could miss the new row. When the file does not
    // exist, the main file is searched alone.
    QFile wal(m_server.dataDir() + QStringLiteral("/devserver.sqlite3-wal"));
    const QByteArray stored =
        database.readAll() + (wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray());
    QVERIFY(!stored.contains("secret pw"));
    // The session token must not be found in readable form either.
    QVERIFY(!stored.contains(answer["token"].get<std::string>().c_str()));
}

void TestDevServer::demoSeedHasNestedGroupsRolesAndHangulFile() {
    const HttpResponse response =
        send("GET", QStringLiteral("/groups"),
             {{QStringLiteral("member_id"), QString::number(m_demo.id)},
              {QStringLiteral("actor_member_id"), QString::number(m_demo.id)}},
             {}, m_demo.token);
    QCOMPARE(response.status, 200);
    const Json groups = parse(response.body)["groups"];
    QCOMPARE(groups.size(), 3u);
    QSet<QString> roles;
    // Zero stands for not found; both ids are checked to be positive after the loop.
    qint64 nestedFolder = 0;
    qint64 topFolder = 0;
    for (const Json& group : groups) {
        roles.insert(QString::fromStdString(group["role"].get<std::string>()));
        if (group["parent_id"].is_number()) {
            // The parent of a nested group has to be in the same answer, or a client could not
            // place the group in its tree.
            QVERIFY(std::any_of(groups.begin(), groups.end(), [&](const Json& other) {
                return other["id"] == group["parent_id"];
            }));
            // A nested group without a folder gives 0 here, which the check after the loop
            // reports.
            nestedFolder = group.value("folder_id", qint64{0});
        } else if (group.contains("folder_id") && !topFolder) {
            // Keeps the first top-level group that has a folder; the listing below is taken from
            // it.
            topFolder = group["folder_id"].get<qint64>();
        }
    }
    // A set, because three groups share two roles between them: only the presence of both matters,
    // not which group has which.
    QCOMPARE(roles, (QSet<QString>{QStringLiteral("owner"), QStringLiteral("member")}));
    QVERIFY(nestedFolder > 0 && topFolder > 0);

    // The second account has uploaded into the shared group, among them a Hangul file name.
    const Json files = listing(m_demo, topFolder);
    const auto hangul = std::find_if(files.begin(), files.end(), [](const Json& file) {
        return file["relative_path"] == "회의록.txt";
    });
    QVERIFY(hangul != files.end());
    // Checks the uploader as well, since the file has to come from another member than the one who
    // lists it.
    QCOMPARE((*hangul)["uploader_member_id"].get<qint64>(), m_mina.id);
    const HttpResponse content =
        send("GET", QStringLiteral("/sync/files/%1/download").arg((*hangul)["id"].get<qint64>()),
             {{QStringLiteral("member_id"), QString::number(m_demo.id)}}, {}, m_demo.token);
    QCOMPARE(content.status, 200);
    // The size in the listing has to be the number of bytes that the download delivers.
    QCOMPARE(content.body.size(), (*hangul)["size_bytes"].get<qsizetype>());
    QVERIFY(QString::fromUtf8(content.body).contains(QStringLiteral("회의록")));

    const HttpResponse members =
        send("GET", QStringLiteral("/groups/%1/members").arg(groups[0]["id"].get<qint64>()),
             {{QStringLiteral("actor_member_id"), QString::number(m_demo.id)},
              {QStringLiteral("member_id"), QString::number(m_demo.id)}},
             {}, m_demo.token);
    QCOMPARE(members.status, 200);
    // The parsed body is kept in a variable: a range over a member of a temporary would iterate
    // a document already destroyed.
    const Json listed = parse(members.body);
    QVERIFY(listed.contains("members") && listed.at("members").is_array());
    QVERIFY(!listed.at("members").empty());
    for (const Json& member : listed.at("members"))
        QVERIFY(member.contains("member_id") && member.contains("role") && member.contains("name"));
}

// Each path carries its own query, so a row can name a member other than the owner of the token.
// 401 means that the key or the token is missing or not known, 403 that a known member asks for
// what belongs to others, and 404 that there is nothing at the path.
void TestDevServer::accessRules_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who"); // whose token: demo, mina, none, forged
    QTest::addColumn<QByteArray>("apiKey");
    QTest::addColumn<int>("status");

    const QString demo = QString::number(m_demo.id);
    const QString mina = QString::number(m_mina.id);
    const QByteArray key = m_server.apiKey().toUtf8();
    // The token here is a good one: it does not make up for the missing key.
    QTest::newRow("no API key") << QByteArray("GET") << "/groups"
                                << "demo" << QByteArray() << 401;
    QTest::newRow("wrong API key") << QByteArray("GET") << "/groups"
                                   << "demo" << QByteArray("swap-that") << 401;
    QTest::newRow("no token") << QByteArray("GET") << "/groups?member_id=" + demo << "none" << key
                              << 401;
    QTest::newRow("forged token") << QByteArray("GET") << "/groups?member_id=" + demo << "forged"
                                  << key << 401;
    QTest::newRow("no token for a file listing")
        << QByteArray("GET") << "/sync/files?member_id=" + demo << "none" << key << 401;
    QTest::newRow("another member's id in the query")
        << QByteArray("GET") << "/groups?member_id=" + mina << "demo" << key << 403;
    QTest::newRow("another actor id in the query")
        << QByteArray("GET") << "/groups?member_id=" + demo + "&actor_member_id=" + mina << "demo"
        << key << 403;
    QTest::newRow("another member's storage")
        << QByteArray("GET") << "/members/" + mina + "/storage"
        << "demo" << key << 403;
    QTest::newRow("own storage") << QByteArray("GET") << "/members/" + demo + "/storage"
                                 << "demo" << key << 200;
    // Depends on the ids of the demo data: group 3 has to exist and mina must not be in it. The
    // next row asks for a group that does not exist and gets 404, so the two cases stay apart.
    QTest::newRow("members of a group one is not in")
        << QByteArray("GET") << "/groups/3/members?member_id=" + mina << "mina" << key << 403;
    QTest::newRow("members of an unknown group") << QByteArray("GET") << "/groups/999/members"
                                                 << "demo" << key << 404;
    QTest::newRow("unknown path") << QByteArray("GET") << "/nothing/here"
                                  << "demo" << key << 404;
    // Needs the API key but no token, since whoever forgot a password cannot sign in. The rows
    // after it pin down that similar reset paths are not served.
    QTest::newRow("reset request answers") << QByteArray("POST") << "/auth/forgot-password"
                                           << "none" << key << 200;
    QTest::newRow("reset path 1 is missing") << QByteArray("POST") << "/auth/password-reset"
                                             << "none" << key << 404;
    QTest::newRow("reset path 3 is missing") << QByteArray("POST") << "/auth/password/forgot"
                                             << "none" << key << 404;
    QTest::newRow("reset path 4 is missing") << QByteArray("POST") << "/auth/reset-password/request"
                                             << "none" << key << 404;
}

// Builds the request by hand, because makeRequest adds the valid API key and these rows have to
// leave it out or send a wrong one.
void TestDevServer::accessRules() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, who);
    QFETCH(QByteArray, apiKey);
    QFETCH(int, status);

    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_server.baseUrl() + path);
    if (!apiKey.isEmpty())
        request.headers.append({"X-API-Key", apiKey});
    // "forged" gives 64 letters that no sign-in has handed out. "none" falls through to an empty
    // string, for which no header is sent.
    const QString token = who == u"demo"     ? m_demo.token
                          : who == u"mina"   ? m_mina.token
                          : who == u"forged" ? QString(64, u'a')
                                             : QString();
    if (!token.isEmpty())
        request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    // All the POST rows send the same body, so what tells the 200 from the 404 is the path alone.
    if (method == "POST")
        request.body = R"({"login_id": "demo", "email": "demo@ostrel.test", "platform": "linux"})";
    const HttpResponse response = test::runTask(m_transport->send(std::move(request)));
    QCOMPARE(response.status, status);
    // Each refusal, whatever its status, has to come with a message in "detail".
    if (status >= 400)
        QVERIFY2(!detailOf(response).isEmpty(), response.body.constData());
}

// Takes one large file through upload, listing, download and both usage figures. The account and
// the group are new, so the figures can be compared with the size of this single file.
void TestDevServer::uploadListDownloadIsByteIdentical() {
    const auto account = newAccount(QStringLiteral("uploader"));
    const qint64 group = *m_server.createGroup(QStringLiteral("업로드"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);
    QCOMPARE(registerFolder(account, group), folder); // the same group keeps its folder

    // Streamed from a file and into a file, as the client moves large bodies.
    QTemporaryDir dir;
    // 3 MiB and 17 bytes, 3145745 in all: more than fits one read or one packet, with an odd
    // remainder, so a lost or padded last piece would show.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    QFile source(dir.filePath(QStringLiteral("source.bin")));
    QVERIFY(source.open(QIODevice::WriteOnly) && source.write(content) == content.size());
    // Writes out what is still buffered before the transport opens the file by its name.
    source.close();
    // A folder, blanks, Hangul, a plus, an ampersand and a percent sign: each of the last three
    // has a meaning of its own in a query, so the path survives only if both sides escape and
    // decode it alike.
    const QString relativePath = QStringLiteral("보고서 초안/회의록 1+2 & 100%.bin");
    HttpRequest put =
        makeRequest("PUT", QStringLiteral("/sync/files"),
                    {{QStringLiteral("member_id"), QString::number(account.id)},
                     {QStringLiteral("folder_id"), QString::number(folder)},
                     {QStringLiteral("relative_path"), relativePath},
                     {QStringLiteral("modified_at"), QStringLiteral("2024-03-01T09:05:03.250Z")}},
                    account.token);
    // Set in place of the body, so the content is read from the file.
    put.bodyFile = source.fileName();
    put.timeout = std::chrono::seconds(30);
    put.timeoutCountsInactivity = true;
    const HttpResponse stored = test::runTask(m_transport->send(std::move(put)));
    QVERIFY2(stored.ok(), stored.body.constData());

    const Json files = listing(account, folder);
    QCOMPARE(files.size(), 1u);
    QCOMPARE(QString::fromStdString(files[0]["relative_path"].get<std::string>()), relativePath);
    QCOMPARE(files[0]["uploader_member_id"].get<qint64>(), account.id);
    QCOMPARE(files[0]["size_bytes"].get<qsizetype>(), content.size());

    HttpRequest get = makeRequest(
        "GET", QStringLiteral("/sync/files/%1/download").arg(files[0]["id"].get<qint64>()),
        {{QStringLiteral("member_id"), QString::number(account.id)}}, account.token);
    // The body goes to this file, so the comparison below reads the file and not the response.
    get.responseFile = dir.filePath(QStringLiteral("downloaded.bin"));
    get.timeout = std::chrono::seconds(30);
    get.timeoutCountsInactivity = true;
    const HttpResponse downloaded = test::runTask(m_transport->send(std::move(get)));
    QCOMPARE(downloaded.status, 200);
    QCOMPARE(downloaded.contentType, QByteArray("application/octet-stream"));
    QFile result(dir.filePath(QStringLiteral("downloaded.bin")));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QVERIFY(result.readAll() == content);

    // Both usage figures count the file.
    const Json account_ = parse(
        send("GET", QStringLiteral("/members/%1/storage").arg(account.id), {}, {}, account.token)
            .body);
    // The member's figure counts what the member uploaded, the folder's figure what the folder
    // holds. With one file by one member the two are equal.
    QCOMPARE(account_["used_bytes"].get<qsizetype>(), content.size());
    // The quota of an account for which none was set: 1024 * 1024 * 1024 bytes, or 1 GiB.
    QCOMPARE(account_["quota_bytes"].get<qint64>(), 1073741824);
    QCOMPARE(account_["file_count"].get<int>(), 1);
    const Json group_ = parse(send("GET", QStringLiteral("/sync/files/storage"),
                                   {{QStringLiteral("member_id"), QString::number(account.id)},
                                    {QStringLiteral("folder_id"), QString::number(folder)}},
                                   {}, account.token)
                                  .body);
    QCOMPARE(group_["used_bytes"].get<qsizetype>(), content.size());
    QCOMPARE(group_["file_count"].get<int>(), 1);

    // The client's path is listing data only: nothing was created under that name on disk.
    QVERIFY(!QFile::exists(m_server.dataDir() + QStringLiteral("/files/") + relativePath));
}

// A path names one file in a folder, whoever uploads it. The second member's upload takes over the
// entry, its size and its uploader, and with them the bytes counted against the quota.
void TestDevServer::secondUploadOfAPathReplacesIt() {
    const auto first = newAccount(QStringLiteral("first"));
    const auto second = newAccount(QStringLiteral("second"));
    const qint64 group = *m_server.createGroup(
        QStringLiteral("shared"), std::nullopt,
        {{first.id, QStringLiteral("owner")}, {second.id, QStringLiteral("member")}});
    const qint64 folder = registerFolder(first, group);
    QCOMPARE(registerFolder(second, group), folder); // one folder per group, for every member

    const QDir blobs(m_server.dataDir() + QStringLiteral("/files"));
    QCOMPARE(upload(first, folder, QStringLiteral("a.txt"), "old content").status, 201);
    // Taken after the first upload, because the directory also holds the content of other tests.
    // If the replaced content were kept, the count after the second upload would be one higher.
    const qsizetype blobsBefore = blobs.entryList(QDir::Files).size();
    QCOMPARE(upload(second, folder, QStringLiteral("a.txt"), "new").status, 200);
    // The replaced content is gone from disk: one blob per listing entry.
    QCOMPARE(blobs.entryList(QDir::Files).size(), blobsBefore);

    const Json files = listing(first, folder);
    QCOMPARE(files.size(), 1u);
    // The 3 bytes of "new" in place of the 11 of "old content".
    QCOMPARE(files[0]["size_bytes"].get<int>(), 3);
    QCOMPARE(files[0]["uploader_member_id"].get<qint64>(), second.id);
    const HttpResponse content =
        send("GET", QStringLiteral("/sync/files/%1/download").arg(files[0]["id"].get<qint64>()),
             {{QStringLiteral("member_id"), QString::number(first.id)}}, {}, first.token);
    QCOMPARE(content.body, QByteArray("new"));
    // The first member's only file now belongs to the second, so nothing is left on the first
    // member's account.
    QCOMPARE(
        parse(send("GET", QStringLiteral("/members/%1/storage").arg(first.id), {}, {}, first.token)
                  .body)["used_bytes"]
            .get<int>(),
        0);
}

// Some of these paths lead out of a folder: "a/../../escape.txt" comes down to "../escape.txt".
// Others, such as "a//b.txt" or "./a.txt", would be second spellings of a plain path and could
// give one file two entries. A backslash and a drive letter matter to clients on Windows, even
// when the server runs elsewhere.
void TestDevServer::unsafeRelativePathsAreRefused_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("parent segment") << "../escape.txt";
    QTest::newRow("parent segment inside") << "a/../../escape.txt";
    QTest::newRow("absolute") << "/etc/escape.txt";
    QTest::newRow("drive") << "C:/escape.txt";
    QTest::newRow("backslash parent") << "..\\escape.txt";
    QTest::newRow("empty segment") << "a//b.txt";
    QTest::newRow("dot segment") << "./a.txt";
    QTest::newRow("control character") << "a\nb.txt";
    QTest::newRow("empty") << "";
}

void TestDevServer::unsafeRelativePathsAreRefused() {
    QFETCH(QString, relativePath);
    // Group 3 comes with the demo data and has to have the demo member in it. Every row gets the
    // same folder, since registering again returns the existing one.
    const qint64 folder = registerFolder(m_demo, 3);
    const HttpResponse response = upload(m_demo, folder, relativePath, "payload");
    QCOMPARE(response.status, 400);
    QVERIFY(!detailOf(response).isEmpty());
    // The refused path must not have got into the listing either.
    for (const Json& file : listing(m_demo, folder))
        QVERIFY(QString::fromStdString(file["relative_path"].get<std::string>()) != relativePath);
    // Looks beside the data directory, which is where "../escape.txt" and "a/../../escape.txt"
    // both lead when they are resolved from it.
    QVERIFY(
        !QFile::exists(QDir(m_server.dataDir()).absoluteFilePath(QStringLiteral("../escape.txt"))));
}

void TestDevServer::deletingAnotherMembersFileNeedsARole_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("status");
    QTest::newRow("owner") << "owner" << 200;
    QTest::newRow("admin") << "admin" << 200;
    QTest::newRow("manager") << "manager" << 200;
    QTest::newRow("member") << "member" << 403;
}

// The uploader is a plain member, so the right to delete the file can come only from having
// uploaded it. The attempts run in a fixed order on one file. For "owner" they give 403 to the
// outsider, 200 to the deleter and 404 to the uploader; for "member" 403, 403, then 200 to the
// uploader and 404 at the end.
void TestDevServer::deletingAnotherMembersFileNeedsARole() {
    QFETCH(QString, role);
    QFETCH(int, status);
    const auto uploader = newAccount(QStringLiteral("author"));
    const auto deleter = newAccount(QStringLiteral("deleter"));
    const auto outsider = newAccount(QStringLiteral("outsider"));
    const qint64 group =
        *m_server.createGroup(QStringLiteral("team"), std::nullopt,
                              {{uploader.id, QStringLiteral("member")}, {deleter.id, role}});
    const qint64 folder = registerFolder(uploader, group);
    const HttpResponse stored = upload(uploader, folder, QStringLiteral("theirs.txt"), "x");
    const qint64 fileId = parse(stored.body)["id"].get<qint64>();
    // Sends the id and the token of the same account, so a 403 is about the file and not about a
    // foreign id in the query.
    const auto remove = [&](const DevServerFixture::Account& who) {
        return send("DELETE", QStringLiteral("/sync/files/%1").arg(fileId),
                    {{QStringLiteral("member_id"), QString::number(who.id)}}, {}, who.token)
            .status;
    };

    // Reading is closed to someone outside the group just as deleting is. This comes first, while
    // the file still exists, since afterwards the answer would be 404.
    const HttpResponse outsiderDownload =
        send("GET", QStringLiteral("/sync/files/%1/download").arg(fileId),
             {{QStringLiteral("member_id"), QString::number(outsider.id)}}, {}, outsider.token);
    QCOMPARE(outsiderDownload.status, 403);
    QCOMPARE(remove(outsider), 403);
    QCOMPARE(remove(deleter), status);
    QCOMPARE(listing(uploader, folder).size(), status == 200 ? 0u : 1u);
    if (status != 200)
        QCOMPARE(remove(uploader), 200); // one's own file needs no role
    // By now the file is gone in every row, by the deleter or by the uploader.
    QCOMPARE(remove(uploader), 404);
}

void TestDevServer::uploadOverQuotaIsRefusedWith413() {
    const auto account = newAccount(QStringLiteral("quota"));
    QVERIFY(m_server.setQuota(account.id, 1000));
    const qint64 group = *m_server.createGroup(QStringLiteral("quota"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);

    // 600 of 1000 bytes fit. Another 600 would make 1200 and are refused. Replacing the first file
    // with 1000 bytes gives 600 - 600 + 1000 = 1000, which just reaches the quota and is allowed;
    // counted in full it would be 1600.
    QVERIFY(upload(account, folder, QStringLiteral("a.bin"), QByteArray(600, 'a')).ok());
    const HttpResponse refused =
        upload(account, folder, QStringLiteral("b.bin"), QByteArray(600, 'b'));
    QCOMPARE(refused.status, 413);
    QVERIFY2(detailOf(refused).contains(QStringLiteral("quota")), refused.body.constData());
    // Only the first file is listed: the refused one has left no entry.
    QCOMPARE(listing(account, folder).size(), 1u);
    // Replacing one's own file counts only the difference.
    QVERIFY(upload(account, folder, QStringLiteral("a.bin"), QByteArray(1000, 'c')).ok());

    const Json storage = parse(
        send("GET", QStringLiteral("/members/%1/storage").arg(account.id), {}, {}, account.token)
            .body);
    QCOMPARE(storage["quota_bytes"].get<int>(), 1000);
    // The second upload of the same path replaced its 600 bytes, it did not add to them.
    QCOMPARE(storage["used_bytes"].get<int>(), 1000);
    // The connection is still usable after a refused body.
    QCOMPARE(listing(account, folder).size(), 1u);
}

void TestDevServer::injectedFaults_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");      // expected status, 0 when the transport must fail
    QTest::addColumn<QString>("failure"); // expected failure: network, timeout or none
    QTest::addColumn<bool>("json");       // whether the body is JSON
    QTest::newRow("status with a detail") << "status" << 503 << "none" << true;
    QTest::newRow("body that is not JSON") << "non_json" << 200 << "none" << false;
    QTest::newRow("body cut off") << "cut_off" << 0 << "network" << false;
    QTest::newRow("connection dropped") << "drop" << 0 << "network" << false;
    QTest::newRow("answer later than the time limit") << "delay" << 0 << "timeout" << false;
}

// Arms one fault, sends a request that meets it, and then a second request that has to be served
// as usual. The outcome is either a status or a thrown failure, and each row says which.
void TestDevServer::injectedFaults() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, failure);
    QFETCH(bool, json);
    Json fault{{"method", "GET"}, {"path", "/groups"}, {"kind", kind.toStdString()}};
    if (kind == u"status") {
        fault["status"] = 503;
        fault["body"] = R"({"detail": "maintenance"})";
    }
    // Well beyond the 500 ms that the request below allows, so the time limit passes first.
    if (kind == u"delay")
        fault["delay_ms"] = 3000;
    // Qt sends a request again when its connection closes early, so these stay until cleared.
    const bool closesConnection = kind == u"cut_off" || kind == u"drop";
    // Zero means no limit on how often the fault applies.
    if (closesConnection)
        fault["times"] = 0;
    QVERIFY(m_server.armFault(fault));

    const Query query{{QStringLiteral("member_id"), QString::number(m_demo.id)}};
    QString caught;
    // Stays as constructed when send throws, which is why the failing rows expect status 0.
    HttpResponse response;
    // The time limit has a handler of its own, ahead of the network one, so that the two are told
    // apart.
    try {
        response = send("GET", QStringLiteral("/groups"), query, {}, m_demo.token,
                        std::chrono::milliseconds(500));
    } catch (const TimeoutError&) {
        caught = QStringLiteral("timeout");
    } catch (const NetworkError&) {
        caught = QStringLiteral("network");
    }
    QCOMPARE(caught.isEmpty() ? QStringLiteral("none") : caught, failure);
    QCOMPARE(response.status, status);
    if (status) {
        // The body that is not JSON arrives with status 200, so only parsing it shows the fault.
        QCOMPARE(!parse(response.body).is_discarded(), json);
        if (json)
            QCOMPARE(detailOf(response), QStringLiteral("maintenance"));
    }

    // Once the fault is used up (or cleared), requests are served normally.
    if (closesConnection)
        QVERIFY(m_server.clearFaults());
    QCOMPARE(send("GET", QStringLiteral("/groups"), query, {}, m_demo.token).status, 200);
}

// A trickle fault keeps a transfer under way for a known time: the body comes whole, one 1 KiB
// piece per pause, for a streamed download as for a plain JSON answer.
void TestDevServer::trickledAnswerArrivesWholeAndSlowly_data() {
    QTest::addColumn<bool>("download");
    QTest::newRow("a streamed download") << true;
    QTest::newRow("a listing") << false;
}
void TestDevServer::trickledAnswerArrivesWholeAndSlowly() {
    QFETCH(bool, download);
    const auto account = newAccount(QStringLiteral("trickle"));
    const qint64 group = *m_server.createGroup(QStringLiteral("trickle"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);
    const QByteArray content = randomBytes(4 * 1024 + 100);
    QVERIFY(upload(account, folder, QStringLiteral("slow.bin"), content).ok());
    // Read before the fault is armed: it supplies the file id for the download and is the body
    // expected from the slowed listing.
    const QByteArray listed = send("GET", QStringLiteral("/sync/files"),
                                   {{QStringLiteral("member_id"), QString::number(account.id)},
                                    {QStringLiteral("folder_id"), QString::number(folder)}},
                                   {}, account.token)
                                  .body;
    const QString path =
        download
            ? QStringLiteral("/sync/files/%1/download").arg(parse(listed)[0]["id"].get<qint64>())
            : QStringLiteral("/sync/files");
    QVERIFY(m_server.armFault(Json{
        {"method", "GET"}, {"path", path.toStdString()}, {"kind", "trickle"}, {"delay_ms", 100}}));

    // Started only now, so the preparation does not count towards the time measured.
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = send("GET", path,
                                       {{QStringLiteral("member_id"), QString::number(account.id)},
                                        {QStringLiteral("folder_id"), QString::number(folder)}},
                                       {}, account.token);
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, download ? content : listed);
    // Each piece came after a pause.
    const qint64 pieces = (response.body.size() + 1023) / 1024;
    // The sum rounds up to whole pieces: the download has 4196 bytes, (4196 + 1023) / 1024 gives 5
    // pieces and so at least 500 ms. A listing of up to 1024 bytes is one piece and takes at least
    // 100 ms. There is no upper bound, since a busy machine may be slower.
    QVERIFY2(clock.elapsed() >= pieces * 100, qPrintable(QString::number(clock.elapsed())));
}

void TestDevServer::faultMatchedByQueryFailsOnlyTheSecondOfThreeUploads() {
    const auto account = newAccount(QStringLiteral("three"));
    const qint64 group = *m_server.createGroup(QStringLiteral("three"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);
    // All uploads use the same method and path, so only the query can single out one file. With
    // "times" at 0 the fault stays armed for the later attempt as well.
    QVERIFY(m_server.armFault(Json{{"method", "PUT"},
                                   {"path", "/sync/files"},
                                   {"status", 500},
                                   {"times", 0},
                                   {"match_query", "relative_path=b.txt"}}));
    QCOMPARE(upload(account, folder, QStringLiteral("a.txt"), "a").status, 201);
    QCOMPARE(upload(account, folder, QStringLiteral("b.txt"), "b").status, 500);
    QCOMPARE(upload(account, folder, QStringLiteral("c.txt"), "c").status, 201);
    QCOMPARE(upload(account, folder, QStringLiteral("b.txt"), "b").status, 500); // until cleared

    // A pattern with "*" stands for one path segment.
    QVERIFY(m_server.armFault(Json{{"path", "/sync/files/*/download"}, {"status", 404}}));
    // The listing is not caught by the new fault, because its path lacks the last two segments of
    // the pattern. It has two entries, since both uploads of b.txt failed.
    const Json files = listing(account, folder);
    QCOMPARE(files.size(), 2u);
    const auto download = [&] {
        return send("GET",
                    QStringLiteral("/sync/files/%1/download").arg(files[0]["id"].get<qint64>()),
                    {{QStringLiteral("member_id"), QString::number(account.id)}}, {}, account.token)
            .status;
    };
    // Without a "times" the fault is used up by one request, so the same download succeeds the
    // second time.
    QCOMPARE(download(), 404);
    QCOMPARE(download(), 200);
}

void TestDevServer::severalClientsAtOnce() {
    const auto account = newAccount(QStringLiteral("parallel"));
    const qint64 group = *m_server.createGroup(QStringLiteral("parallel"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);

    // Two transports (two clients) with several connections each, all in flight together.
    QtHttpTransport other;
    // Twelve uploads, six on each transport: even numbers go through the shared one, odd ones
    // through the other.
    constexpr int uploads = 12;
    int done = 0;
    int succeeded = 0;
    // Keeps the tasks until the end of the test, while their requests are still under way.
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < uploads; ++i) {
        HttpRequest request = makeRequest(
            "PUT", QStringLiteral("/sync/files"),
            {{QStringLiteral("member_id"), QString::number(account.id)},
             {QStringLiteral("folder_id"), QString::number(folder)},
             {QStringLiteral("relative_path"), QStringLiteral("parallel/%1.bin").arg(i)}},
            account.token);
        request.body = randomBytes(64 * 1024);
        // The cast gives both branches the same type, a reference to the interface, so that
        // neither transport is copied.
        HttpTransport& transport = i % 2 ? static_cast<HttpTransport&>(other) : *m_transport;
        // The lambda captures nothing on purpose. It is a temporary that is gone after this
        // statement, and captures would go with it while the coroutine is still waiting.
        // Parameters live in the coroutine itself; those passed by reference refer to objects that
        // outlast the wait below.
        tasks.push_back([](HttpTransport& transport, HttpRequest request, int& done,
                           int& succeeded) -> QCoro::Task<> {
            const HttpResponse response = co_await transport.send(std::move(request));
            succeeded += response.status == 201 ? 1 : 0;
            ++done;
        }(transport, std::move(request), done, succeeded));
    }
    // Counts answers of any status. A send that throws never reaches the increment, so it shows up
    // here as a timeout, while a refused upload shows up in the next comparison.
    QTRY_COMPARE_WITH_TIMEOUT(done, uploads, 30000);
    QCOMPARE(succeeded, uploads);
    QCOMPARE(listing(account, folder).size(), static_cast<std::size_t>(uploads));
}

// Uses a server of its own, because the shared one has to keep running for the other tests.
// Everything to be found again is stored before the stop: the account, its token, a file and the
// certificate authority.
void TestDevServer::restartKeepsAccountsFilesAndCertificateAuthority() {
    QTemporaryDir data;
    DevServerFixture::Options options;
    // A directory that belongs to the test and not to the fixture. It is declared before the
    // server, so it is removed only after the server object is gone.
    options.dataDir = data.path();
    DevServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const auto account =
        server.createAccount(QStringLiteral("keeper"), QStringLiteral("keeper-pw"));
    QVERIFY(account);
    const qint64 group = *server.createGroup(QStringLiteral("kept"), std::nullopt,
                                             {{account->id, QStringLiteral("owner")}});
    // Only the two ids are sent; the registration does without the names and the device type.
    const Json registration{{"member_id", account->id}, {"group_id", group}};
    const auto folderReply =
        server.request("POST", QStringLiteral("/folders"),
                       QByteArray::fromStdString(registration.dump()), account->token);
    const qint64 folder = folderReply.json()["id"].get<qint64>();
    const QByteArray content = randomBytes(1000);
    // The escaped path has to be the last argument filled in. The UTF-8 bytes of its Hangul give
    // text such as "%82", which QString::arg would take for another place marker if a further call
    // followed.
    QCOMPARE(server
                 .request("PUT",
                          QStringLiteral("/sync/files?member_id=%1&folder_id=%2&relative_path=%3")
                              .arg(account->id)
                              .arg(folder)
                              .arg(QString::fromLatin1(
                                  QUrl::toPercentEncoding(QStringLiteral("남김.bin")))),
                          content, account->token, "application/octet-stream")
                 .status,
             201);
    QFile ca(server.caPath());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray authority = ca.readAll();
    ca.close();

    // The same fixture object is started again, so it runs with the same options and finds the
    // same data directory.
    server.stop();
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    // Opened anew, so that it reads the file as it is after the restart and from its beginning.
    ca.open(QIODevice::ReadOnly);
    QCOMPARE(ca.readAll(), authority); // clients that trust it keep trusting the server
    // The old token still works, and so does signing in again.
    const auto again = server.signIn(QStringLiteral("keeper"), QStringLiteral("keeper-pw"));
    QVERIFY(again);
    QCOMPARE(again->id, account->id);
    // Sent with the token from before the restart, while the download below uses the one from the
    // new sign-in, so both are covered.
    const auto files = server
                           .request("GET",
                                    QStringLiteral("/sync/files?member_id=%1&folder_id=%2")
                                        .arg(account->id)
                                        .arg(folder),
                                    {}, account->token)
                           .json();
    QCOMPARE(files.size(), 1u);
    QCOMPARE(text(files[0]["relative_path"]), QStringLiteral("남김.bin"));
    const auto downloaded = server.request("GET",
                                           QStringLiteral("/sync/files/%1/download?member_id=%2")
                                               .arg(files[0]["id"].get<qint64>())
                                               .arg(account->id),
                                           {}, again->token);
    QCOMPARE(downloaded.body, content);

    // The client's own transport reaches the restarted server on its new port.
    QtHttpTransport transport;
    HttpRequest request;
    request.url = QUrl(server.baseUrl() + QStringLiteral("/members/%1/storage").arg(account->id));
    request.headers = {{"X-API-Key", server.apiKey().toUtf8()},
                       {"Authorization", "Bearer " + again->token.toUtf8()}};
    const HttpResponse storage = test::runTask(transport.send(std::move(request)));
    QCOMPARE(storage.status, 200);
    QCOMPARE(parse(storage.body)["used_bytes"].get<int>(), 1000);
}

// Without a folder id the parameter is left out, and the listing covers every folder the member
// can see. An empty tag leaves out the header, which makes it a plain listing. The whole response
// is returned, since the callers compare status, tag and body.
HttpResponse TestDevServer::conditionalListing(const DevServerFixture::Account& account,
                                               std::optional<qint64> folderId,
                                               const QByteArray& ifNoneMatch) {
    Query query{{QStringLiteral("member_id"), QString::number(account.id)}};
    if (folderId)
        query.append({QStringLiteral("folder_id"), QString::number(*folderId)});
    HttpRequest request = makeRequest("GET", QStringLiteral("/sync/files"), query, account.token);
    if (!ifNoneMatch.isEmpty())
        request.headers.append({"If-None-Match", ifNoneMatch});
    return test::runTask(m_transport->send(std::move(request)));
}

void TestDevServer::listingAnswersNotModifiedToItsTag_data() {
    // How the request names the tag: %1 stands for the tag the listing was sent with.
    QTest::addColumn<QString>("ifNoneMatch");
    QTest::addColumn<int>("status");
    // The first three rows name the current tag, alone, in a list with loose blanks, or through
    // "*", and get 304. The others do not name it and get the full listing: a comma inside quotes
    // belongs to the tag, and a value that is no tag at all is passed over instead of being
    // refused with 400.
    QTest::newRow("the tag as sent") << "%1" << 304;
    QTest::newRow("among other tags") << R"("stale", %1 , W/"older")" << 304;
    QTest::newRow("any tag") << "*" << 304;
    QTest::newRow("another tag") << R"(W/"stale")" << 200;
    QTest::newRow("a tag with a comma inside") << R"("a,b")" << 200;
    QTest::newRow("unquoted garbage") << "garbage" << 200;
}

void TestDevServer::listingAnswersNotModifiedToItsTag() {
    QFETCH(QString, ifNoneMatch);
    QFETCH(int, status);
    const auto account = newAccount(QStringLiteral("tagged"));
    const qint64 group = *m_server.createGroup(QStringLiteral("tags"), std::nullopt,
                                               {{account.id, QStringLiteral("owner")}});
    const qint64 folder = registerFolder(account, group);
    QVERIFY(upload(account, folder, QStringLiteral("a.txt"), "a").ok());
    const HttpResponse first = conditionalListing(account, folder);
    QCOMPARE(first.status, 200);
    QVERIFY(!first.etag.isEmpty());
    // Two equal listings have to carry equal tags, or a client would never see a 304.
    QCOMPARE(conditionalListing(account, folder).etag, first.etag); // nothing changed

    // Only the rows with a "%1" take in the tag; the others are sent as they stand.
    const HttpResponse again = conditionalListing(
        account, folder, ifNoneMatch.arg(QString::fromLatin1(first.etag)).toUtf8());
    // The transport hands a 304 over as a status like any other, without a body.
    QCOMPARE(again.status, status);
    // The 304 carries the tag too, so a client can go on using it.
    QCOMPARE(again.etag, first.etag);
    QCOMPARE(again.body.isEmpty(), status == 304);
}

// Four changes are tried on both kinds of listing, which makes eight rows. The membership change
// has a row only for the whole listing, because joining another group does not alter what one
// folder of this group holds.
void TestDevServer::listingTagChangesWithTheListing_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("wholeListing"); // the listing without folder_id
    for (const bool whole : {false, true}) {
        const char* suffix = whole ? ", every folder" : ", one folder";
        for (const char* change : {"upload", "replace by another member", "delete",
                                   "row written straight into the store"})
            QTest::addRow("%s%s", change, suffix) << QString::fromLatin1(change) << whole;
    }
    QTest::newRow("membership, every folder") << QStringLiteral("membership") << true;
}

// Takes a listing with its tag, makes one change, and asks again with the old tag. The answer has
// to be a full listing with a new tag and another body, and the new tag has to hold in turn.
void TestDevServer::listingTagChangesWithTheListing() {
    QFETCH(QString, change);
    QFETCH(bool, wholeListing);
    const auto owner = newAccount(QStringLiteral("owner"));
    const auto other = newAccount(QStringLiteral("other"));
    const qint64 group = *m_server.createGroup(
        QStringLiteral("changes"), std::nullopt,
        {{owner.id, QStringLiteral("owner")}, {other.id, QStringLiteral("member")}});
    const qint64 folder = registerFolder(owner, group);
    QVERIFY(upload(owner, folder, QStringLiteral("kept.txt"), "kept").ok());
    QVERIFY(upload(owner, folder, QStringLiteral("a.txt"), "a").ok());
    // For the membership change: another group with a file the owner does not see yet.
    const qint64 elsewhere = *m_server.createGroup(QStringLiteral("elsewhere"), std::nullopt,
                                                   {{other.id, QStringLiteral("owner")}});
    QVERIFY(upload(other, registerFolder(other, elsewhere), QStringLiteral("x"), "x").ok());
    // No value stands for the listing of every folder.
    const std::optional<qint64> scope = wholeListing ? std::nullopt : std::optional(folder);
    const HttpResponse before = conditionalListing(owner, scope);
    QCOMPARE(before.status, 200);
    // Shows that the tag was good before the change, so that the 200 afterwards can come only from
    // the change.
    QCOMPARE(conditionalListing(owner, scope, before.etag).status, 304);

    if (change == u"upload") {
        QVERIFY(upload(other, folder, QStringLiteral("new.txt"), "new").ok());
    } else if (change == u"replace by another member") {
        // The same paths afterwards: only the uploader and the size differ.
        QVERIFY(upload(other, folder, QStringLiteral("a.txt"), "changed").ok());
    } else if (change == u"delete") {
        // The owner uploaded both files in the listing, so either may be deleted without a special
        // role; index 1 is simply the second of them.
        const qint64 id = parse(before.body)[1]["id"].get<qint64>();
        QCOMPARE(send("DELETE", QStringLiteral("/sync/files/%1").arg(id),
                      {{QStringLiteral("member_id"), QString::number(owner.id)}}, {}, owner.token)
                     .status,
                 200);
    } else if (change == u"row written straight into the store") {
        // Goes past the upload request, so a tag that was renewed only there would stay the same
        // and fail this row.
        QVERIFY(m_server.seedFiles(folder, other.id, {{QStringLiteral("seeded.bin"), 5}}));
    } else {
        // The other group's file becomes visible to the owner.
        QCOMPARE(
            m_server
                .request(
                    "PUT",
                    QStringLiteral("/__admin/groups/%1/members/%2").arg(elsewhere).arg(owner.id),
                    R"({"role": "member"})")
                .status,
            200);
    }

    // Asks with the tag from before the change, which must no longer match.
    const HttpResponse after = conditionalListing(owner, scope, before.etag);
    QCOMPARE(after.status, 200);
    QVERIFY(after.etag != before.etag);
    QVERIFY(after.body != before.body);
    // The listing has settled again, so its new tag is answered with 304.
    QCOMPARE(conditionalListing(owner, scope, after.etag).status, 304);
}

// Needs a server of its own, since the option is given at the start and the shared server runs
// with tags.
void TestDevServer::listingTagsCanBeTurnedOff() {
    DevServerFixture::Options options;
    options.extraArguments = {QStringLiteral("--etags"), QStringLiteral("off")};
    DevServerFixture server(options);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const auto account = server.createAccount(QStringLiteral("untagged"), QStringLiteral("pw"));
    QVERIFY(account);
    QtHttpTransport transport;
    HttpRequest request;
    request.url =
        QUrl(server.baseUrl() + QStringLiteral("/sync/files?member_id=%1").arg(account->id));
    // "*" matches whatever tag a listing has, and the server with tags answers it with 304. Here
    // there is no tag to match, so the full listing has to come back.
    request.headers = {{"X-API-Key", server.apiKey().toUtf8()},
                       {"Authorization", "Bearer " + account->token.toUtf8()},
                       {"If-None-Match", "*"}};
    const HttpResponse response = test::runTask(transport.send(std::move(request)));
    QCOMPARE(response.status, 200);
    QVERIFY(response.etag.isEmpty());
    // The new account is in no group, so its listing is an empty array and not an empty body.
    QCOMPARE(response.body, QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
