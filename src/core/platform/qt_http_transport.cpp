#include "platform/qt_http_transport.h"

#include "cancellation.h"
#include "errors.h"
#include "platform/single_send_body.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcHttp, "ostrel.http")

// Qt buffers at most this much of a response before it stops reading from the socket, so a
// body of any size passes through in bounded memory. The size also sets how the HTTP thread
// hands the body over: while this much waits here, the decrypted data gathers on its side and
// goes over in one piece when this thread has read; with more room it goes over in a piece per
// 4 KiB that the TLS layer decrypts, each piece an event and a wake-up of this thread. 64 KiB
// took the system calls of a download to less than half of what 256 KiB (or no limit) took.
constexpr qint64 kReadBufferSize = 64 * 1024;
// A failed response whose body was meant for a file is kept in memory for its message only.
constexpr qsizetype kErrorBodyLimit = 1024 * 1024;

QString describeLimit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

// errno as the failed call left it, or the likeliest one when the call did not set it.
int fileErrorCode(const QFile& file, int savedErrno) {
    if (savedErrno != 0)
        return savedErrno;
    if (file.error() == QFileDevice::PermissionsError)
        return EACCES;
    return file.exists() ? EIO : ENOENT;
}

int defaultPort(const QUrl& url) {
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Ends a reply that the coroutine no longer waits for (finished, failed or abandoned).
struct ReplyCloser {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

DevNetworkMapping DevNetworkMapping::fromEnvironment() {
    DevNetworkMapping mapping;
    const QString resolve = qEnvironmentVariable("OSTREL_DEV_RESOLVE").trimmed();
    if (!resolve.isEmpty()) {
        const QStringList parts = resolve.split(u':');
        bool portOk = false;
        const int port = parts.value(1).toInt(&portOk);
        if (parts.size() == 3 && !parts[0].isEmpty() && portOk && port > 0 && port < 65536 &&
            !parts[2].isEmpty())
            mapping.resolve = Resolve{parts[0].toLower(), port, parts[2]};
        else
            qCWarning(lcHttp) << "OSTREL_DEV_RESOLVE is not host:port:address, ignored:" << resolve;
    }
    mapping.caFile = qEnvironmentVariable("OSTREL_DEV_CA_FILE");
    return mapping;
}

QtHttpTransport::QtHttpTransport() : QtHttpTransport(DevNetworkMapping::fromEnvironment()) {}

QtHttpTransport::QtHttpTransport(const DevNetworkMapping& mapping) : m_resolve(mapping.resolve) {
    // The manager's HTTP thread, started with the first request, runs Qt's own event loop
    // instead of GLib's: a body crosses between that thread and this one in 16 KiB chunks,
    // several posted events each, and GLib's loop wakes the receiving thread with a system
    // call for every event where Qt's wakes it once until it runs. This holds for every thread
    // started from now on; the window's thread keeps GLib's loop, which the platform's dialogs
    // and the keyring need. An explicit setting in the environment is left alone.
    if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
        qputenv("QT_NO_THREADED_GLIB", "1");
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    std::optional<SystemProxyFactory::Endpoint> mapped;
    if (m_resolve)
        mapped = SystemProxyFactory::Endpoint{m_resolve->address, m_resolve->port};
    m_proxies = new SystemProxyFactory(mapped);
    m_manager.setProxyFactory(m_proxies);
    if (!mapping.caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(mapping.caFile);
        if (extra.isEmpty())
            qCWarning(lcHttp) << "OSTREL_DEV_CA_FILE holds no certificate:" << mapping.caFile;
        // Setting a list turns off the on-demand loading of system roots, so they go in too.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
        m_sslConfiguration = configuration;
    }
}

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request) {
    // A run cancelled before this request sends nothing more.
    if (request.cancellation && request.cancellation->isCancelled())
        throw CancelledError();
    // 1. The request: address (with the development mapping), headers in order, no redirects.
    QUrl url = request.url;
    QNetworkRequest networkRequest;
    if (m_resolve && url.host().compare(m_resolve->host, Qt::CaseInsensitive) == 0 &&
        url.port(defaultPort(url)) == m_resolve->port && !m_proxies->usesProxy(url)) {
        // The connection goes to the mapped address; the certificate and the Host header
        // still name the original host.
        networkRequest.setPeerVerifyName(url.host());
        networkRequest.setRawHeader("Host", url.host().toUtf8() + ':' +
                                                QByteArray::number(m_resolve->port));
        url.setHost(m_resolve->address);
    }
    networkRequest.setUrl(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    if (m_sslConfiguration)
        networkRequest.setSslConfiguration(*m_sslConfiguration);
    for (const auto& [name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);

    // 2. The body of a request that changes the server: bytes, or streamed from the file (Qt
    // reads it in chunks as the socket takes them; the file is never read whole). It is never
    // rewound, so Qt cannot send the request a second time after a broken connection; a DELETE
    // gets an empty one for the same reason. A GET goes without and Qt may repeat it.
    const QByteArray method = request.method.toUpper();
    std::unique_ptr<SingleSendBody> body;
    if (!request.bodyFile.isEmpty()) {
        auto file = std::make_unique<QFile>(request.bodyFile);
        errno = 0;
        if (!file->open(QIODevice::ReadOnly)) {
            const int savedErrno = errno;
            throw FileSystemError(QStringLiteral("Cannot open file"), request.bodyFile,
                                  fileErrorCode(*file, savedErrno));
        }
        body = std::make_unique<SingleSendBody>(std::move(file));
    } else if (method != "GET") {
        body = std::make_unique<SingleSendBody>(request.body);
    }
    if (body) {
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }

    // 3. Send.
    QNetworkReply* sent = nullptr;
    if (method == "GET" && !body)
        sent = m_manager.get(networkRequest);
    else if (method == "POST")
        sent = m_manager.post(networkRequest, body.get());
    else if (method == "PUT")
        sent = m_manager.put(networkRequest, body.get());
    else
        sent = m_manager.sendCustomRequest(networkRequest, method, body.get());
    const std::unique_ptr<QNetworkReply, ReplyCloser> reply(sent);
    SingleSendBody* const sentBody = body.get();
    if (body)
        body.release()->setParent(reply.get()); // Qt reads it until the reply ends
    reply->setReadBufferSize(kReadBufferSize);

    // 4. Follow the reply. Every handler below is tied to `context`, which goes before the
    // reply does, so none runs once this coroutine has ended.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setInterval(request.timeout);
    bool timedOut = false;
    bool cancelled = false;
    std::optional<FileSystemError> fileFailure;
    std::shared_ptr<QFile> sink; // responseFile or responseSink, once a 2xx status is known
    bool statusKnown = false;
    QByteArray responseBody;
    const QObject context;

    const auto failWithFile = [&](const QString& message, int savedErrno) {
        fileFailure =
            FileSystemError(message, request.responseFile, fileErrorCode(*sink, savedErrno));
        sink.reset();
        reply->abort();
    };
    // Once the status is known: a 2xx body goes to responseSink, or to responseFile (opened
    // and truncated now); any other body stays in memory for the caller's message.
    const bool toFile = !request.responseFile.isEmpty() || request.responseSink;
    const auto takeStatus = [&] {
        if (statusKnown)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        statusKnown = true;
        const int code = status.toInt();
        if (!toFile || code < 200 || code > 299)
            return;
        if (request.responseSink) {
            sink = request.responseSink;
            return;
        }
        sink = std::make_shared<QFile>(request.responseFile);
        errno = 0;
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate))
            failWithFile(QStringLiteral("Cannot write file"), errno);
    };
    const auto takeBody = [&] {
        takeStatus();
        if (fileFailure)
            return;
        if (sink) {
            while (reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(kReadBufferSize);
                errno = 0;
                if (sink->write(chunk) != chunk.size()) {
                    failWithFile(QStringLiteral("Cannot write file"), errno);
                    return;
                }
            }
        } else if (toFile) {
            const QByteArray chunk = reply->readAll();
            responseBody.append(
                chunk.left(qMax<qsizetype>(0, kErrorBodyLimit - responseBody.size())));
        } else {
            responseBody.append(reply->readAll());
        }
    };
    const auto moved = [&] {
        if (request.timeoutCountsInactivity && !reply->isFinished())
            limit.start();
    };

    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [&] {
        moved();
        takeStatus();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, [&] {
        moved();
        takeBody();
    });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &context,
                     [&](qint64 done, qint64 total) {
                         moved();
                         // Qt ends every upload with a report of (0, 0), after the real ones.
                         if (request.uploadProgress && (done > 0 || total > 0))
                             request.uploadProgress(done, total);
                     });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &context,
                     [&](qint64 done, qint64 total) {
                         moved();
                         if (request.downloadProgress)
                             request.downloadProgress(done, total);
                     });
    QObject::connect(reply.get(), &QNetworkReply::finished, &limit, &QTimer::stop);
    QObject::connect(&limit, &QTimer::timeout, &context, [&] {
        if (reply->isFinished())
            return;
        timedOut = true;
        reply->abort();
    });
    if (request.cancellation) {
        // Aborted at once, not after the transfer ends: a trickling server can always be left.
        QObject::connect(request.cancellation.get(), &Cancellation::cancelled, &context, [&] {
            if (reply->isFinished())
                return;
            cancelled = true;
            reply->abort();
        });
    }
    limit.start();

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    limit.stop();

    // 5. The outcome: a cancel, a time-out, a file failure, a failure below HTTP, or the
    // response.
    if (cancelled)
        throw CancelledError();
    // The body's file could not be read to its end: the failure is the file's, not the
    // connection's.
    if (sentBody && sentBody->readFailure())
        throw *sentBody->readFailure();
    if (timedOut) {
        const QString after = describeLimit(request.timeout);
        throw TimeoutError(request.timeoutCountsInactivity
                               ? QStringLiteral("Timed out: no data moved for %1").arg(after)
                               : QStringLiteral("Timed out after %1").arg(after));
    }
    if (!fileFailure)
        takeBody();
    if (fileFailure)
        throw *fileFailure;
    const QNetworkReply::NetworkError error = reply->error();
    // Qt wanted to send the request again because the connection closed before an answer:
    // that is the failure to report.
    if (error == QNetworkReply::ContentReSendError && sentBody && sentBody->rewindRefused())
        throw NetworkError(QStringLiteral("Connection closed before the server answered"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors 1 to 99 are the connection's (refused, dropped, TLS, ...): even after a status
    // line they mean the body is incomplete. Qt reports the other codes for HTTP statuses,
    // which the caller reads from the response.
    const bool connectionFailed = error >= QNetworkReply::ConnectionRefusedError &&
                                  error <= QNetworkReply::UnknownNetworkError;
    if (error != QNetworkReply::NoError && (connectionFailed || !status.isValid()))
        throw NetworkError(reply->errorString());
    if (!status.isValid())
        throw NetworkError(QStringLiteral("No HTTP response from %1").arg(request.url.host()));
    if (sink) {
        errno = 0;
        if (!sink->flush()) {
            failWithFile(QStringLiteral("Cannot write file"), errno);
            throw *fileFailure;
        }
        sink->close();
    }

    HttpResponse response;
    response.status = status.toInt();
    response.body = std::move(responseBody);
    response.contentType = reply->rawHeader("Content-Type");
    response.etag = reply->rawHeader("ETag");
    // Qt inflates only the answers whose Accept-Encoding it wrote itself, and does so on this
    // thread; a caller that wrote its own gets the body as sent, with its coding.
    const bool ownAcceptEncoding =
        std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto& header) {
            return header.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
        });
    if (ownAcceptEncoding)
        response.contentEncoding = reply->rawHeader("Content-Encoding");
    co_return response;
}

} // namespace ostrel
