#include "recording_transport.h"

namespace ostrel::test {

QCoro::Task<HttpResponse> RecordingTransport::send(HttpRequest request) {
    if (keepRequests)
        requests.append(request);
    if (m_inner) {
        // A named task: GCC 12 miscompiles a co_await on a temporary.
        QCoro::Task<HttpResponse> forwarded = m_inner->send(std::move(request));
        co_return co_await forwarded;
    }
    const auto it = m_table.constFind(request.method + ' ' + request.url.path().toUtf8());
    if (it != m_table.constEnd())
        co_return *it;
    HttpResponse unavailable;
    unavailable.status = 503;
    unavailable.body = R"({"detail":"unavailable"})";
    unavailable.contentType = "application/json";
    co_return unavailable;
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
