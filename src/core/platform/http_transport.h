#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QFile;

namespace ostrel {

class Cancellation;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET"; // GET, POST, PUT or DELETE
    QUrl url;
    HeaderList headers;   // sent in this order
    QByteArray body;      // used when bodyFile is empty
    QString bodyFile;     // when set, the body is streamed from this file
    QString responseFile; // when set, a 2xx body is streamed into this file (truncated first)
    // When set, a 2xx body is streamed into this open file instead, through the descriptor
    // the caller already holds (no path looked up again); responseFile then only names it in
    // messages.
    std::shared_ptr<QFile> responseSink;
    std::chrono::milliseconds timeout{20000};
    // false: the limit counts from the start of the request to its end.
    // true: the limit counts inactivity (no byte moved in either direction for that long).
    bool timeoutCountsInactivity = false;
    // Called on the user-interface thread as bytes move: (done, total); total -1 when unknown.
    std::function<void(qint64, qint64)> uploadProgress;
    std::function<void(qint64, qint64)> downloadProgress;
    // When set: a request whose cancellation is already set is not sent, and one in flight is
    // aborted at once when it is set; both throw CancelledError.
    std::shared_ptr<Cancellation> cancellation;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;        // empty when the body went to HttpRequest::responseFile
    QByteArray contentType; // the Content-Type header as received
    QByteArray etag;        // the ETag header as received; empty when the server sent none
    // The Content-Encoding header, set only when the request named its own Accept-Encoding:
    // the body is then as the server sent it (see decodeContent()); otherwise Qt has decoded it.
    QByteArray contentEncoding;
    bool ok() const { return status >= 200 && status <= 299; }
    // The body as text, in the charset the content type declares; without one, UTF-8 for
    // application/json and Latin-1 otherwise.
    QString bodyText() const;
};

// The HTTP client behind every request. Redirects are never followed (a 3xx is returned as
// it is) and certificate errors are never ignored.
// Throws TimeoutError when the limit passes, NetworkError for failures below HTTP,
// FileSystemError when bodyFile cannot be read or responseFile cannot be written, and
// CancelledError when the request's cancellation stopped it.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

} // namespace ostrel
