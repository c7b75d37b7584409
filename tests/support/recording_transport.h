#pragma once

#include "platform/http_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace ostrel::test {

// The client's transport in tests: keeps a copy of every request sent through it, and either
// passes each one on to another transport (the Qt transport that reaches the reference server)
// or answers it from a table of responses by method and path, with 503 for anything the table
// does not name.
class RecordingTransport : public HttpTransport {
public:
    // Answers from the table.
    RecordingTransport() = default;
    // Passes every request on to `inner`.
    explicit RecordingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}

    // The requests sent so far, in order.
    QList<HttpRequest> requests;
    // While false, requests pass without a copy being kept (for runs that measure the client).
    bool keepRequests = true;
    // When set, called with each answer as it arrives, before the client sees it.
    std::function<void(const HttpRequest&, const HttpResponse&)> onAnswer;

    // The table's answer to `method` on `path` from now on.
    void answer(const QByteArray& method, const QString& path, HttpResponse response) {
        m_table.insert(method + ' ' + path.toUtf8(), std::move(response));
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    // The requests whose method and path match, in order.
    QList<HttpRequest> sent(const QByteArray& method, const QString& path) const;
    // The path of every request, in order.
    QStringList paths() const;

private:
    std::shared_ptr<HttpTransport> m_inner;
    QHash<QByteArray, HttpResponse> m_table;
};

} // namespace ostrel::test
