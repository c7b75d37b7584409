#include "faulting_transport.h"

#include "cancellation.h"
#include "errors.h"

#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include <array>

namespace ostrel::agitation {

namespace {
const QList<std::pair<RequestFault, QString>> kNames = {
    {RequestFault::Drop, QStringLiteral("drop")},
    {RequestFault::Delay, QStringLiteral("delay")},
    {RequestFault::ServerError, QStringLiteral("5xx")},
    {RequestFault::CutOff, QStringLiteral("cut")},
};

QString uploadPath(const QUrl& url) {
    return QUrlQuery(url).queryItemValue(QStringLiteral("relative_path"), QUrl::FullyDecoded);
}

QString failureName(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const TimeoutError&) {
        return QStringLiteral("time-out");
    } catch (const NetworkError&) {
        return QStringLiteral("network");
    } catch (const FileSystemError&) {
        return QStringLiteral("file");
    } catch (...) {
        return QStringLiteral("other");
    }
}
} // namespace

QString faultName(RequestFault fault) {
    for (const auto& [kind, name] : kNames) {
        if (kind == fault)
            return name;
    }
    return {};
}

std::optional<RequestFault> faultNamed(const QString& name) {
    for (const auto& [kind, text] : kNames) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

FaultingTransport::FaultingTransport(std::shared_ptr<HttpTransport> inner,
                                     std::shared_ptr<HttpTransport> control, QUrl base,
                                     QByteArray apiKey)
    : m_inner(std::move(inner)), m_control(std::move(control)), m_base(std::move(base)),
      m_apiKey(std::move(apiKey)) {}

void FaultingTransport::beginCommand() {
    faults.clear();
    actions.clear();
    sent.clear();
    fired.clear();
    armingError.clear();
    m_count = 0;
}

QCoro::Task<bool> FaultingTransport::arm(RequestFault fault, const HttpRequest& request,
                                         int number) {
    nlohmann::ordered_json body{{"method", request.method.toStdString()},
                                {"path", request.url.path().toStdString()},
                                {"times", 1}};
    switch (fault) {
    case RequestFault::Drop:
        body["kind"] = "drop";
        // Qt sends a GET again when its connection closes before an answer: a drop that it
        // gets round is no fault, so the path stays dropped until the command ends.
        if (request.method == "GET")
            body["times"] = 0;
        break;
    case RequestFault::Delay:
        // A request with a body is held once the server has done its work, while its answer
        // goes out: held before the server reads it, the body may or may not still be there
        // to read when the wait ends (the client has closed the connection by then), and the
        // same seed would change the server in one run and not in the next.
        body["kind"] = request.body.isEmpty() && request.bodyFile.isEmpty() ? "delay" : "trickle";
        body["delay_ms"] = kServerDelayMs;
        break;
    case RequestFault::ServerError:
        body["kind"] = "status";
        body["status"] = std::array{500, 502, 503}[number % 3];
        break;
    case RequestFault::CutOff:
        body["kind"] = "cut_off";
        break;
    }
    const QString file = uploadPath(request.url);
    if (!file.isEmpty())
        body["match_query"] = (QStringLiteral("relative_path=") + file).toStdString();
    HttpRequest arming;
    arming.method = "POST";
    arming.url = m_base.resolved(QUrl(QStringLiteral("/__faults")));
    // A connection of its own each time: a POST is not sent again on a kept-alive connection
    // that the server closed while it was idle, so one taken from the pool could fail to arm.
    arming.headers = {
        {"X-API-Key", m_apiKey}, {"Content-Type", "application/json"}, {"Connection", "close"}};
    arming.body = QByteArray::fromStdString(body.dump());
    HttpResponse answer;
    try {
        answer = co_await m_control->send(std::move(arming));
    } catch (const std::exception& failure) {
        armingError = QString::fromUtf8(failure.what());
        co_return false;
    }
    if (!answer.ok())
        armingError = QStringLiteral("status %1").arg(answer.status);
    co_return answer.ok();
}

QCoro::Task<HttpResponse> FaultingTransport::send(HttpRequest request) {
    const int number = ++m_count;
    Sent record{request.method, request.url.path(), uploadPath(request.url), {}};
    for (const std::function<void()>& action : actions.value(number))
        action();
    ++m_inFlight;
    if (const auto planned = faults.constFind(number); planned != faults.constEnd()) {
        if (co_await arm(*planned, request, number)) {
            fired.append({*planned, request.method, request.url.path()});
            if (*planned == RequestFault::Delay)
                request.timeout = kDelayedLimit;
        }
    }
    std::exception_ptr failure;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = m_inner->send(std::move(request));
        response = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    --m_inFlight;
    record.outcome = failure ? failureName(failure) : QString::number(response.status);
    sent.append(record);
    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}

} // namespace ostrel::agitation
