#pragma once

#include "platform/http_transport.h"
#include "platform/system_proxy_factory.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace ostrel {

// Development-only name mapping, like curl's --resolve and --cacert: requests to host:port go
// to address instead, with the certificate still verified for host, and an extra certificate
// authority is trusted besides the system's. As with curl, the mapping does not apply to a
// request that goes through a proxy: the proxy resolves the name.
struct DevNetworkMapping {
    struct Resolve {
        QString host; // lower case
        int port = 0;
        QString address;
    };
    std::optional<Resolve> resolve;
    QString caFile;

    // Reads OSTREL_DEV_RESOLVE=host:port:address and OSTREL_DEV_CA_FILE=path; a malformed
    // value is ignored with a warning.
    static DevNetworkMapping fromEnvironment();
};

// The HTTP transport on one QNetworkAccessManager, so that connections to the server are
// reused. Requests go through the system's proxy (SystemProxyFactory). Lives on the
// user-interface thread and must outlive the requests it sends.
class QtHttpTransport : public HttpTransport {
public:
    // Reads the development mapping from the environment, once.
    QtHttpTransport();
    explicit QtHttpTransport(const DevNetworkMapping& mapping);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    QNetworkAccessManager m_manager;
    SystemProxyFactory* m_proxies = nullptr; // owned by m_manager
    std::optional<DevNetworkMapping::Resolve> m_resolve;
    std::optional<QSslConfiguration> m_sslConfiguration;
};

} // namespace ostrel
