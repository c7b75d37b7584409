/*
 * Turns the address, key and token held by the home screen into API requests, and turns replies
 * and exceptions into text for the user. An address passes through normalizeRemoteApiBaseUrl(),
 * which admits only HTTPS hosts that are not local or private, before apiUri() appends a path to
 * it. sendApi() then joins that URL with the headers and body and hands the request to send(). The
 * error helpers build on each other: diagnosticErrorMessage() puts a category in front of what
 * userErrorMessage() leaves.
 */
#include "request_helpers.h"

#include "app_config.h"
#include "errors.h"
#include "home_state.h"
#include "json_util.h"
#include "platform/preferences.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace ostrel {

namespace {
const QString kNotSet = QStringLiteral("API 주소가 설정되지 않았습니다.");
const QString kLocalRefused = QStringLiteral("로컬 또는 사설망 API 주소는 사용할 수 없습니다.");
const QString kHttpsOnly = QStringLiteral("API 주소는 HTTPS 원격 주소만 사용할 수 있습니다.");

bool isPrivateIpv4(quint32 address) {
    const quint32 a = address >> 24;
    const quint32 b = (address >> 16) & 0xff;
    return a == 0 || a == 10 || a == 127 || (a == 192 && b == 168) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254);
}

// Addresses the text rule cannot see: parsed forms, IPv6 embeddings of private IPv4 addresses.
bool isRefusedAddress(const QString& host) {
    QString bare = host;
    bare.remove(u'[').remove(u']');
    QHostAddress address;
    // A host name is not an address literal, so it ends here as not refused; names are judged by
    // isLocalOrPrivateHost() alone, and nothing is looked up in DNS.
    if (!address.setAddress(bare))
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPrivateIpv4(address.toIPv4Address());
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool allZeroPrefix = true;
    for (int i = 0; i < 10; ++i)
        allZeroPrefix = allZeroPrefix && v6[i] == 0;
    // The last four bytes, where the embedded forms below carry their IPv4 address, put in the
    // order isPrivateIpv4() expects.
    const quint32 tail =
        (quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) | (quint32(v6[14]) << 8) | v6[15];
    if (allZeroPrefix && v6[10] == 0 && v6[11] == 0) // ::, ::1 and IPv4-compatible ::a.b.c.d
        return tail <= 1 || isPrivateIpv4(tail);
    if (allZeroPrefix && v6[10] == 0xff && v6[11] == 0xff) // IPv4-mapped ::ffff:a.b.c.d
        return isPrivateIpv4(tail);
    const bool nat64 = v6[0] == 0x00 && v6[1] == 0x64 && v6[2] == 0xff && v6[3] == 0x9b;
    bool nat64Zero = true;
    for (int i = 4; i < 12; ++i)
        nat64Zero = nat64Zero && v6[i] == 0;
    if (nat64 && nat64Zero) // 64:ff9b::a.b.c.d
        return isPrivateIpv4(tail);
    // A /10 prefix covers the first byte and the top two bits of the second, so the mask accepts
    // fe80 up to febf.
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) // fe80::/10 link-local
        return true;
    // The mask drops the lowest bit of the first byte, so fc and fd both match.
    if ((v6[0] & 0xfe) == 0xfc) // fc00::/7 unique local
        return true;
    return false;
}

QString withoutTrailingDots(QString host) {
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}
} // namespace

QString defaultApiBaseUrl() {
    return QString::fromUtf8(config::defaultApiBaseUrl);
}

bool isLocalOrPrivateHost(const QString& host) {
    QString h = host.toLower();
    h.remove(u'[').remove(u']');
    if (h == u"localhost" || h.endsWith(u".localhost") || h.endsWith(u".local") || h == u"::1" ||
        h.startsWith(u"fe80:") || h.startsWith(u"fc") || h.startsWith(u"fd"))
        return true;
    // Only text of exactly four decimal parts from 0 to 255 is judged as IPv4 here; anything else
    // returns false and is left to isRefusedAddress().
    const QStringList parts = h.split(u'.');
    if (parts.size() != 4)
        return false;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<qint64> n = parseDecimalInt(parts[i]);
        if (!n || *n < 0 || *n > 255)
            return false;
        numbers[i] = int(*n);
    }
    const int a = numbers[0];
    const int b = numbers[1];
    return a == 0 || a == 10 || a == 127 || (a == 192 && b == 168) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 169 && b == 254);
}

// Checks the host both as typed and as QUrl reports it, since QUrl may rewrite a host while
// parsing. One refused form is enough to refuse the address.
bool isRefusedApiHost(const QString& typedHost, const QString& normalisedHost) {
    for (const QString& candidate : {typedHost, normalisedHost}) {
        if (isLocalOrPrivateHost(candidate) || isRefusedAddress(candidate))
            return true;
        // A trailing dot marks a fully qualified name and would slip past the text comparisons:
        // "localhost." matches nothing until it is stripped to "localhost".
        const QString stripped = withoutTrailingDots(candidate);
        if (stripped != candidate && (isLocalOrPrivateHost(stripped) || isRefusedAddress(stripped)))
            return true;
    }
    return false;
}

namespace {
// The host exactly as typed between "//" (after any user info) and the port or path.
QString typedHostOf(const QString& url) {
    const qsizetype start = url.indexOf(QStringLiteral("//"));
    if (start < 0)
        return {};
    QString authority = url.mid(start + 2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    // The path and query are already gone, so an "@" inside them cannot be taken for the end of
    // the user info.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // An IPv6 literal contains colons itself, so it ends at its bracket and the port search below
    // must not see it. The brackets stay in the result; the host checks remove them.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close >= 0 ? authority.left(close + 1) : authority;
    }
    const qsizetype colon = authority.lastIndexOf(u':');
    return colon >= 0 ? authority.left(colon) : authority;
}
} // namespace

QString normalizeRemoteApiBaseUrl(const std::optional<QString>& text) {
    return normalizeRemoteApiBaseUrl(text, defaultApiBaseUrl());
}

// Missing or blank text falls back to defaultUrl, which then has to pass the same checks as a
// typed address. Throws StateError with a message for the user when no address is left or the
// address is not accepted.
QString normalizeRemoteApiBaseUrl(const std::optional<QString>& text, const QString& defaultUrl) {
    QString value = text ? text->trimmed() : QString();
    if (value.isEmpty())
        value = defaultUrl.trimmed();
    if (value.isEmpty())
        throw StateError(kNotSet);
    const QUrl url(value, QUrl::StrictMode);
    const bool hasAuthority = value.contains(QStringLiteral("//")) && !url.host().isEmpty();
    const bool accepted = url.isValid() && hasAuthority && url.scheme().toLower() == u"https";
    // Tested before the general refusal so that an HTTPS address on a private host gets its own
    // message. An http address to localhost is not accepted in the first place and gets the HTTPS
    // message.
    if (accepted && isRefusedApiHost(typedHostOf(value), url.host()))
        throw StateError(kLocalRefused);
    if (!accepted)
        throw StateError(kHttpsOnly);
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    return value.remove(trailingSlashes);
}

// Does not throw for a stored address that is refused: the built-in address is used instead,
// returned as compiled in and without normalising.
QString apiBaseUrlFromPrefs(const Preferences& prefs) {
    const std::optional<QString> stored = prefs.cachedString(QStringLiteral("api_base_url"));
    try {
        return normalizeRemoteApiBaseUrl(stored);
    } catch (const StateError&) {
        return defaultApiBaseUrl();
    }
}

Json successJsonBody(const HttpResponse& response) {
    if (!response.ok())
        throw StateError(apiErrorMessage(response));
    return parseJsonOrThrow(response.bodyText());
}

// Looks for the most specific text first: a "detail" string, then a "detail" array, then
// "message". A body that is empty, not a JSON object or without usable text gives the generic
// line, so status 502 with no body reads "API 502 오류가 발생했습니다."
QString apiErrorMessage(const HttpResponse& response) {
    const QString body = response.bodyText().trimmed();
    if (!body.isEmpty()) {
        if (const std::optional<Json> value = parseJson(body); value && value->is_object()) {
            const Json* detail = jsonMember(*value, "detail");
            if (detail && detail->is_string()) {
                const QString text = QString::fromStdString(detail->get<std::string>()).trimmed();
                if (!text.isEmpty())
                    return text;
            }
            if (detail && detail->is_array() && !detail->empty()) {
                const Json& first = detail->front();
                // Only the first element's "msg" is shown, even when the array holds several. When
                // it has none, all elements are listed, one per line.
                if (const Json* msg = jsonMember(first, "msg"); msg && !msg->is_null())
                    return jsonTextForm(*msg);
                QStringList lines;
                for (const Json& element : *detail)
                    lines.append(jsonTextForm(element));
                return lines.join(u'\n');
            }
            const Json* message = jsonMember(*value, "message");
            if (message && message->is_string()) {
                const QString text = QString::fromStdString(message->get<std::string>()).trimmed();
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return QStringLiteral("API ") + QString::number(response.status) +
           QStringLiteral(" 오류가 발생했습니다.");
}

// Removes at most one prefix: "Bad state: Exception: x" becomes "Exception: x".
QString userErrorMessage(const QString& text) {
    static const QString badState = QStringLiteral("Bad state: ");
    static const QString exception = QStringLiteral("Exception: ");
    if (text.startsWith(badState))
        return text.mid(badState.size());
    if (text.startsWith(exception))
        return text.mid(exception.size());
    return text;
}

QString userErrorMessage(const std::exception& failure) {
    return userErrorMessage(failureText(failure));
}

bool isPermissionErrorMessage(const QString& text) {
    const QString lower = text.toLower();
    return lower.contains(u"operation not permitted") || lower.contains(u"permission denied") ||
           lower.contains(u"access is denied") || lower.contains(u"entitlement") ||
           lower.contains(u"권한");
}

// A matching system code settles it; a FileSystemError with another code, such as 0 for no system
// error, is still judged by its text like other exceptions.
bool isPermissionError(const std::exception& failure) {
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&failure)) {
        const int code = fs->osErrorCode();
        if (code == 1 || code == 5 || code == 13)
            return true;
    }
    return isPermissionErrorMessage(failureText(failure));
}

QString diagnosticErrorMessage(const std::exception& failure) {
    const QString text = userErrorMessage(failure);
    // Permission comes before the type tests because a denied file access is usually a
    // FileSystemError as well and would otherwise get the general file system label.
    if (isPermissionError(failure) || isPermissionErrorMessage(text))
        return QStringLiteral("권한 오류: ") + text;
    if (dynamic_cast<const FileSystemError*>(&failure))
        return QStringLiteral("파일 시스템 오류: ") + text;
    if (dynamic_cast<const TimeoutError*>(&failure))
        return QStringLiteral("시간 초과: ") + text;
    return text;
}

const char* clientPlatformName() {
#if defined(Q_OS_MACOS)
    return "macos";
#elif defined(Q_OS_WIN)
    return "windows";
#else
    return "linux";
#endif
}

QString permissionHintLine() {
    return QStringLiteral(
        "권한 안내: 시스템 설정 > 개인정보 보호 및 보안 > 파일 및 폴더/전체 디스크 접근 권한에서 "
        "Ostrel Desktop을 허용하거나, Documents/Ostrel 아래 폴더를 선택해주세요.");
}

QString formEncodedQuery(const QList<std::pair<QString, QString>>& parameters) {
    QStringList pairs;
    for (const auto& [name, value] : parameters) {
        const auto encode = [](const QString& text) {
            // Spaces are kept out of the percent-encoding and then turned into "+". A "+" in the
            // text has become %2B by then, so the two cannot be confused: "a b+c" gives "a+b%2Bc".
            return QString::fromLatin1(QUrl::toPercentEncoding(text, " ").replace(' ', '+'));
        };
        pairs.append(encode(name) + u'=' + encode(value));
    }
    return pairs.join(u'&');
}

// ---- home-state request helpers ----

QUrl DesktopHomeState::apiUri(const QString& path) {
    // Once the screen is gone its address field is too; falling back to the built-in address
    // would send the member's token to a server the member did not choose.
    if (!apiBaseUrlController)
        throw StateError(QStringLiteral("the window was closed"));
    // Throws StateError for a refused address, before the field is changed. On success the field
    // shows the normalised address that the request uses.
    const QString base = normalizeRemoteApiBaseUrl(apiBaseUrlController->text());
    apiBaseUrlController->setText(base);
    return QUrl(base + path);
}

namespace {
// A blank key or token leaves its header out instead of sending an empty one. Both are trimmed, so
// spaces or line breaks pasted around them do not reach the header.
HeaderList headersWithContentType(const DesktopHomeState& state, const QByteArray& contentType) {
    HeaderList result;
    const QString key =
        state.apiKeyController ? state.apiKeyController->text().trimmed() : QString();
    if (!key.isEmpty())
        result.append({"X-API-Key", key.toUtf8()});
    if (state.apiToken) {
        const QString token = state.apiToken->trimmed();
        if (!token.isEmpty())
            result.append({"Authorization", "Bearer " + token.toUtf8()});
    }
    result.append({"Content-Type", contentType});
    return result;
}
} // namespace

HeaderList DesktopHomeState::headers() const {
    return headersWithContentType(*this, "application/json");
}

HeaderList DesktopHomeState::binaryHeaders() const {
    return headersWithContentType(*this, "application/octet-stream");
}

// The parameters are taken by value because the coroutine may be suspended in send() long after
// the caller's own variables are gone.
QCoro::Task<HttpResponse>
DesktopHomeState::sendApi(QByteArray method, QString path, QList<std::pair<QString, QString>> query,
                          QByteArray body, std::chrono::milliseconds timeout,
                          HeaderList extraHeaders, std::shared_ptr<Cancellation> cancellation,
                          Until until) {
    // Comes first, so that when this check throws, the address field is neither read nor rewritten
    // by apiUri().
    m_lifetime.checkServing(until);
    QUrl url = apiUri(path);
    // With no parameters the URL is left without a query, so no bare "?" is added. The text is
    // already percent-encoded, as strict mode requires.
    if (!query.isEmpty())
        url.setQuery(formEncodedQuery(query), QUrl::StrictMode);
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    request.headers = headers() + extraHeaders;
    request.body = std::move(body);
    request.timeout = timeout;
    request.cancellation = std::move(cancellation);
    co_return co_await send(std::move(request), until);
}

// Not a coroutine itself: it builds the arguments and returns the task of sendApi(), which owns
// them from then on. Without folderId the folder_id parameter is left out entirely.
QCoro::Task<HttpResponse>
DesktopHomeState::requestFileListing(qint64 member, std::optional<qint64> folderId,
                                     QByteArray ifNoneMatch,
                                     std::shared_ptr<Cancellation> cancellation) {
    QList<std::pair<QString, QString>> query = {
        {QStringLiteral("member_id"), QString::number(member)},
    };
    if (folderId)
        query.append({QStringLiteral("folder_id"), QString::number(*folderId)});
    // The listing of a large folder is tens of megabytes compressed: asked for in gzip by
    // name, it arrives as sent and is inflated on the worker that reads it, not on the
    // window's thread (where Qt inflates what it asks for itself).
    HeaderList extra = {{"Accept-Encoding", "gzip"}};
    // With an entity tag the server may answer 304 without a body when the listing is unchanged;
    // an empty tag makes the request unconditional.
    if (!ifNoneMatch.isEmpty())
        extra.append({"If-None-Match", std::move(ifNoneMatch)});
    return sendApi("GET", QStringLiteral("/sync/files"), std::move(query), QByteArray(),
                   m_deps.timings.listing, std::move(extra), std::move(cancellation));
}

} // namespace ostrel
