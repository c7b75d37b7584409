#pragma once

#include "json_util.h"
#include "platform/http_transport.h"

#include <QString>
#include <QUrlQuery>

#include <exception>
#include <optional>

namespace ostrel {

class Preferences;

// The default server base URL compiled into this build.
QString defaultApiBaseUrl();

// Accepts a server base URL: trimmed, the default for none or empty, HTTPS with a host that is
// neither local nor private, trailing slashes removed. Throws StateError with the message to
// show for a refused address.
QString normalizeRemoteApiBaseUrl(const std::optional<QString>& text);
QString normalizeRemoteApiBaseUrl(const std::optional<QString>& text, const QString& defaultUrl);

// The host rule: localhost and *.localhost, *.local, ::1, fe80:*, fc*, fd*, and dotted IPv4
// in 0/8, 10/8, 127/8, 192.168/16, 172.16/12, 169.254/16.
bool isLocalOrPrivateHost(const QString& host);

// The host rule applied to a parsed address: the host as typed, the host as the URL parser
// normalised it (127.1, 2130706433, 0x7f.0.0.1), IPv6 forms that embed such an IPv4 address,
// the unspecified address, the full form of ::1, and names with trailing dots.
bool isRefusedApiHost(const QString& typedHost, const QString& normalisedHost);

// The base URL to use at start: the stored "api_base_url" normalised, or the default when the
// policy refuses it.
QString apiBaseUrlFromPrefs(const Preferences& prefs);

// The message for a response outside 200 to 299: "detail" text, first "msg" of a "detail"
// list, the list's elements on lines, "message" text, else "API <status> 오류가 발생했습니다.".
QString apiErrorMessage(const HttpResponse& response);

// The JSON body of an answer with a status from 200 to 299. Throws StateError with
// apiErrorMessage() for another status, FormatError for a body that is not JSON.
Json successJsonBody(const HttpResponse& response);

// The failure's text without a "Bad state: " or "Exception: " prefix.
QString userErrorMessage(const std::exception& failure);
QString userErrorMessage(const QString& failureText);

bool isPermissionErrorMessage(const QString& text);
bool isPermissionError(const std::exception& failure);

// The failure's text with a kind prefix: "권한 오류: ", "파일 시스템 오류: " or "시간 초과: ".
QString diagnosticErrorMessage(const std::exception& failure);

// The permission hint written after a permission failure on a file.
QString permissionHintLine();

// The operating system this client runs on, as the server records it for a device: "macos",
// "windows" or "linux".
const char* clientPlatformName();

// Form-encodes query parameters in order (UTF-8 percent-encoding, a space as "+").
QString formEncodedQuery(const QList<std::pair<QString, QString>>& parameters);

} // namespace ostrel
