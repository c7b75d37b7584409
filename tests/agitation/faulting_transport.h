#pragma once

#include "platform/http_transport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel::agitation {

// What a request can meet on the way, made real by the reference server's /__faults.
enum class RequestFault {
    Drop,        // the connection closes without an answer
    Delay,       // the server serves it only after the client's time limit has passed
    ServerError, // a 5xx answer
    CutOff,      // the answer stops before its announced end
};
QString faultName(RequestFault fault);
std::optional<RequestFault> faultNamed(const QString& name);

// The client's transport in the random sequences, in front of the recording one: numbers the
// requests of each command, and when the n-th goes out arms the fault planned for it on the
// server (for that one request: its method, path and file), and runs what is planned to happen
// meanwhile (the member cancels, edits a file; another member changes one). Keeps what each
// request met, and how many are still on their way.
class FaultingTransport : public HttpTransport {
public:
    // `control` sends the arming requests to the server at `base` with `apiKey`.
    FaultingTransport(std::shared_ptr<HttpTransport> inner, std::shared_ptr<HttpTransport> control,
                      QUrl base, QByteArray apiKey);

    // The time limit of a delayed request, and how long the server holds it.
    static constexpr std::chrono::milliseconds kDelayedLimit{300};
    static constexpr int kServerDelayMs = 1500;

    // ---- planned for one command; beginCommand() clears the plan and the record ----
    void beginCommand();
    QMap<int, RequestFault> faults; // by request number, 1 for the command's first
    // Called when the request of that number is about to go out.
    QMap<int, QList<std::function<void()>>> actions;

    struct Sent {
        QByteArray method;
        QString path;
        QString relativePath; // of an upload
        QString outcome;      // the status, or the failure that ended it
    };
    QList<Sent> sent;
    struct Fired {
        RequestFault fault;
        QByteArray method;
        QString path;
    };
    QList<Fired> fired;
    QString armingError; // set when the server refused to arm a fault
    int inFlight() const { return m_inFlight; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    QCoro::Task<bool> arm(RequestFault fault, const HttpRequest& request, int number);

    std::shared_ptr<HttpTransport> m_inner;
    std::shared_ptr<HttpTransport> m_control;
    QUrl m_base;
    QByteArray m_apiKey;
    int m_count = 0;
    int m_inFlight = 0;
};

} // namespace ostrel::agitation
