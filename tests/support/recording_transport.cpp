/*
 * Takes each request through send(), which gets the answer from m_inner if there is one, else from
 * m_table, and shows it to onAnswer before returning it; sent() and paths() read the copies kept
 * on the way.
 */
#include "recording_transport.h"

namespace ostrel::test {

QCoro::Task<HttpResponse> RecordingTransport::send(HttpRequest request) {
    if (keepRequests)
        requests.append(request);
    // Copied now because the request may be moved into m_inner below; without a callback the copy
    // is spared.
    const HttpRequest sent = onAnswer ? request : HttpRequest();
    HttpResponse response;
    if (m_inner) {
        QCoro::Task<HttpResponse> forwarded = m_inner->send(std::move(request));
        response = co_await forwarded;
    } else {
        // Same key form as in answer(). The query is left out: GET on /files?page=2 looks up "GET
        // /files".
        const auto it = m_table.constFind(request.method + ' ' + request.url.path().toUtf8());
        if (it != m_table.constEnd()) {
            response = *it;
        } else {
            response.status = 503;
            response.body = R"({"detail":"unavailable"})";
            response.contentType = "application/json";
        }
    }
    if (onAnswer)
        onAnswer(sent, response);
    co_return response;
}

QList<HttpRequest> RecordingTransport::sent(const QByteArray& method, const QString& path) const {
    QList<HttpRequest> matching;
    for (const HttpRequest& request : requests) {
        if (request.method == method && request.url.path() == path)
            matching.append(request);
    }
    return matching;
}

QStringList RecordingTransport::paths() const {
    QStringList result;
    for (const HttpRequest& request : requests)
        result.append(request.url.path());
    return result;
}

} // namespace ostrel::test
