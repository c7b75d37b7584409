/*
 * Checks the status of a listing response, parses its body on a worker thread and returns the
 * array. A parse failure comes back as data in ParsedListing and is thrown again in the awaiting
 * coroutine.
 */
#include "sync/server_listing.h"

#include "errors.h"
#include "request_helpers.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace ostrel {

namespace {
struct ParsedListing {
    Json value;
    bool failed = false;
    QString error;
};

ParsedListing parseListing(const QByteArray& body) {
    ParsedListing parsed;
    try {
        parsed.value = parseJsonOrThrow(body);
    } catch (const FormatError& failure) {
        static const QString prefix = QStringLiteral("FormatException: ");
        parsed.failed = true;
        // Cuts by length without comparing, so the error's text must begin with this prefix.
        parsed.error = failure.text().mid(prefix.size());
    }
    return parsed;
}
} // namespace

QString malformedListingMessage() {
    return QStringLiteral("서버 파일 목록 형식이 올바르지 않습니다.");
}

QCoro::Task<Json> serverListingArray(HttpResponse response) {
    if (!response.ok())
        throw StateError(apiErrorMessage(response));
    // A listing of a large folder is megabytes of JSON: parsed on a worker thread.
    ParsedListing parsed = co_await QtConcurrent::run(parseListing, response.body);
    if (parsed.failed)
        throw FormatError(parsed.error);
    if (!parsed.value.is_array())
        throw StateError(malformedListingMessage());
    // A member of a local is not moved implicitly; without std::move the whole list would be
    // copied.
    co_return std::move(parsed.value);
}

} // namespace ostrel
